/*
 * Checks handles on their own terms: what they resolve to, when they count as empty, and how
 * several of them share one element. Arrays of int serve as the owners, and a handle reaches its
 * element through the owner and the key it was given. Other tests look at issuing handles through
 * the registry base and at inserting a run of elements.
 */
#include "Common/Handle.h"

#include "Common/HandleArray.h"
#include "Common/VecArray.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using Numbers = CHandleArray<CVecArray<int>>;
using NumberHandle = CHandleTemp<Numbers>;

TEST(Handle, BareHandleNeverNamesAnElementButItsTypedCopyDoes) {
    Numbers numbers;
    NumberHandle typed;
    CStatus status;
    ASSERT_TRUE(numbers.AddWithHandle(42, &typed, &status));
    EXPECT_EQ(typed.GetKey(), 1u);
    EXPECT_EQ(typed.GetGeneration(), 0u);

    // The bare copy fails with StatusWrongState, although the typed handle it was made from stays
    // valid.
    CHandleBase<> bare(typed);
    EXPECT_FALSE(bare.IsValid(&status));
    EXPECT_EQ(status.GetStatus(), StatusWrongState);

    EXPECT_TRUE(typed.IsValid(&status));
    EXPECT_EQ(typed.GetOwner(), &numbers);
    const NumberHandle& constant = typed;
    EXPECT_EQ(constant.GetOwner(), &numbers);
    ASSERT_NE(typed.GetConst(&status), nullptr);
    EXPECT_EQ(*typed.GetConst(&status), 42);
}

// A handle array of another type: its handles are not of the typed handle's array type.
TEST(Handle, HandleFromAnArrayOfAnotherTypeIsEmpty) {
    CHandleArray<CVecArray<uint64_t>> wide;
    CHandleTemp<CHandleArray<CVecArray<uint64_t>>> wideHandle;
    CStatus status;
    ASSERT_TRUE(wide.AddWithHandle(7, &wideHandle, &status));
    NumberHandle misread;
    // Assigning through the base puts a handle of the uint64_t array into one typed for int. The
    // mismatch must show as a null owner, or the elements would be read as the wrong type.
    static_cast<CHandleBase<>&>(misread) = wideHandle;
    EXPECT_EQ(misread.GetOwner(), nullptr);
    EXPECT_EQ(misread.Get(&status), nullptr);
    EXPECT_EQ(status.GetStatus(), StatusWrongState);
}

TEST(Handle, TwoHandlesOfOneElementResolveAndGoTogether) {
    Numbers numbers;
    CStatus status;
    for (int value : {1, 2, 3})
        ASSERT_TRUE(numbers.AddWithHandle(value, nullptr, &status));
    NumberHandle first, second;
    ASSERT_TRUE(numbers.CreateHandleAt(1, &first, &status));
    ASSERT_TRUE(numbers.CreateHandleAt(1, &second, &status));
    EXPECT_NE(first.GetKey(), second.GetKey());
    EXPECT_EQ(*first.Get(&status), 2);
    EXPECT_EQ(*second.Get(&status), 2);
    // One removal has to drop both keys of the element, not just the first it finds.
    ASSERT_TRUE(numbers.RemoveAtWithHandles(1, nullptr, &status));
    EXPECT_EQ(first.Get(&status), nullptr);
    EXPECT_EQ(status.GetStatus(), StatusNotFound);
    EXPECT_EQ(second.Get(&status), nullptr);
}

TEST(HandleRegistry, RefusesToIssueWithoutAHandle) {
    Numbers numbers;
    CStatus status;
    ASSERT_TRUE(numbers.AddWithHandle(5, nullptr, &status));
    // The registry is reached through its base, where CreateHandle takes an index and knows
    // nothing of the element type.
    CHandleArrayBase<>& registry = numbers;
    EXPECT_FALSE(registry.CreateHandle(0, nullptr, &status));
    EXPECT_EQ(status.GetStatus(), StatusBadArgument);
    NumberHandle handle;
    ASSERT_TRUE(registry.CreateHandle(0, &handle, &status));
    EXPECT_EQ(handle.GetKey(), 1u) << "the refused call used a key";

    registry.Clear(); // through the registry, the elements go too
    EXPECT_EQ(numbers.GetCount(), 0u);
    EXPECT_EQ(handle.Get(&status), nullptr);
    EXPECT_EQ(status.GetStatus(), StatusNotFound);
}

} // namespace

namespace {

// The run goes in at index 1, so 4 moves from index 1 to 3 and its handle must follow. The run
// gets a single handle, the third key issued, naming its first element, 2.
TEST(HandleArrayInsert, InsertedRunGetsOneHandleAndLaterHandlesFollow) {
    Numbers numbers;
    CStatus status;
    NumberHandle first, last, inserted;
    ASSERT_TRUE(numbers.AddWithHandle(1, &first, &status));
    ASSERT_TRUE(numbers.AddWithHandle(4, &last, &status));
    const int run[] = {2, 3};
    ASSERT_TRUE(numbers.InsertArrayWithHandle(numbers.GetBegin() + 1, run, 2, &inserted, &status));
    EXPECT_EQ(std::vector<int>(numbers.GetBegin(), numbers.GetEnd()), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(*inserted.Get(&status), 2);
    EXPECT_EQ(*first.Get(&status), 1);
    EXPECT_EQ(*last.Get(&status), 4) << "a later handle kept its old index";
    EXPECT_EQ(inserted.GetKey(), 3u);
}

} // namespace
