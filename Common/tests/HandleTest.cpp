#include "Common/Handle.h"

#include "Common/HandleArray.h"
#include "Common/VecArray.h"

#include <gtest/gtest.h>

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
    ASSERT_TRUE(numbers.RemoveAtWithHandles(1, nullptr, &status));
    EXPECT_EQ(first.Get(&status), nullptr);
    EXPECT_EQ(status.GetStatus(), StatusNotFound);
    EXPECT_EQ(second.Get(&status), nullptr);
}

TEST(HandleRegistry, RefusesToIssueWithoutAHandle) {
    Numbers numbers;
    CStatus status;
    ASSERT_TRUE(numbers.AddWithHandle(5, nullptr, &status));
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
