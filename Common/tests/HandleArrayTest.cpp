/*
 * Runs one set of tests over four kinds of handle array and expects handles to keep naming their
 * elements, or to fail with a definite code, whatever the array goes through. A small struct for
 * each kind supplies the array type, the way to build and read an element, and the code of a
 * failed lookup. The fixture adds elements, resolves handles into comparable results, and inherits
 * the check that no counted element leaks. Separate tests at the end cover moving elements between
 * arrays and copying an array. Many expected keys are exact, so the order and number of handles
 * issued in a test matter.
 */
#include "Common/HandleArray.h"

#include "Common/StrideArray.h"
#include "Common/VecArray.h"
#include "Common/VecArrayMove.h"
#include "Common/tests/CountedElement.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using test::CCounted;
using test::CMoveCounted;

// What the table needs of each kind: how to add an element of a value and read it back.
struct CopiedRecords {
    using Array = CHandleArray<CVecArray<CCounted>>;
    // The code left by removing at an index that does not exist. It differs by kind: the two
    // CHandleArray kinds report StatusOutOfRange, the two CHandleArrayMove kinds StatusWrongState.
    static constexpr uint32_t kLookupFailure = StatusOutOfRange;
    static void Prepare(Array&) {}
    static CCounted Make(int value) { return CCounted(value); }
    static int ValueOf(const CCounted* element) { return element->GetValue(); }
};

// Each record is four bytes wide, so Prepare must set the stride before the first element is
// added. Make gives one byte, and ValueOf compares the first and last bytes of the record. A
// record that was only partly written or moved reads as -2, a value no test adds.
struct StridedRecords {
    using Array = CHandleArray<CVecArrayStride<unsigned char>>;
    static constexpr uint32_t kLookupFailure = StatusOutOfRange;
    static void Prepare(Array& array) { array.Reset(4); }
    static unsigned char Make(int value) { return static_cast<unsigned char>(value); }
    static int ValueOf(const unsigned char* element) { return element[0] == element[3] ? element[0] : -2; }
};

struct MovedRecords {
    using Array = CHandleArrayMove<CVecArrayMove<CMoveCounted>>;
    static constexpr uint32_t kLookupFailure = StatusWrongState;
    static void Prepare(Array&) {}
    static CMoveCounted Make(int value) { return CMoveCounted(value); }
    static int ValueOf(const CMoveCounted* element) { return element->GetValue(); }
};

// Same element type as the kind above, but in a list, whose elements are expected to keep their
// addresses.
struct ListedRecords {
    using Array = CHandleArrayMove<CListArrayMove<CMoveCounted>>;
    static constexpr uint32_t kLookupFailure = StatusWrongState;
    static void Prepare(Array&) {}
    static CMoveCounted Make(int value) { return CMoveCounted(value); }
    static int ValueOf(const CMoveCounted* element) { return element->GetValue(); }
};

template <class Kind> class HandleArray : public test::CountedTest {
protected:
    using Array = typename Kind::Array;
    using Handle = CHandleTemp<Array>;

    // The base must run first, since it zeroes the counts. Both arrays are prepared alike, so that
    // either can take elements.
    void SetUp() override {
        test::CountedTest::SetUp();
        Kind::Prepare(m_array);
        Kind::Prepare(m_other);
    }
    // The arrays are members and are destroyed only after TearDown returns, so elements left in
    // them would still count as live in the base check.
    void TearDown() override {
        m_array.Clear(); // the elements go before the counts are checked
        m_other.Clear();
        test::CountedTest::TearDown();
    }

    Handle Add(Array& array, int value) {
        Handle handle;
        CStatus status;
        // EXPECT rather than ASSERT, because ASSERT needs a function returning void. On failure
        // the caller gets the handle as the call left it.
        EXPECT_TRUE(array.AddWithHandle(Kind::Make(value), &handle, &status));
        return handle;
    }
    std::vector<Handle> AddValues(std::initializer_list<int> values) {
        std::vector<Handle> handles;
        for (int value : values)
            handles.push_back(Add(m_array, value));
        return handles;
    }
    // The value a handle names, or the code it fails with.
    struct Resolved {
        // Stays 0 on failure, so comparing whole results checks the value and the code together.
        int value;
        uint32_t code;
        bool operator==(const Resolved&) const = default;
    };
    static Resolved Resolve(Handle& handle) {
        // A fresh status for each call, so a code left by an earlier failure cannot pass for this
        // one.
        CStatus status;
        const auto* element = handle.Get(&status);
        return element ? Resolved{Kind::ValueOf(element), status.GetStatus()}
                       : Resolved{0, status.GetStatus()};
    }
    static Resolved Value(int value) { return {value, StatusSuccess}; }
    static Resolved Fails(uint32_t code) { return {0, code}; }

    // Taking the address of the dereferenced iterator gives ValueOf a plain pointer, whatever type
    // the iterator is. For the strided kind that is the record's first byte, from which ValueOf
    // reads on to the fourth.
    std::vector<int> Values() const {
        std::vector<int> values;
        CStatus status;
        for (uint32_t i = 0; i < m_array.GetCount(); ++i)
            values.push_back(Kind::ValueOf(std::addressof(*m_array.IteratorAtConst(i, &status))));
        return values;
    }

    // Where the handle's element is, as the array sees it now.
    typename Array::Iterator PositionOf(Handle& handle) {
        // Asked anew for each use, because a removal or insertion can shift the element or move
        // the storage.
        CStatus status;
        return m_array.IteratorFromHandle(handle, &status);
    }

    Array m_array;
    Array m_other;
};

using Kinds = ::testing::Types<CopiedRecords, StridedRecords, MovedRecords, ListedRecords>;
// Each TYPED_TEST below is compiled once per kind. The fixture is then a dependent base, which is
// why its members are reached through this->.
TYPED_TEST_SUITE(HandleArray, Kinds);

// Removes 20 by handle, 10 by index and 40 by iterator, leaving 30, 50, 60, then swaps the outer
// two. A handle must follow its element, not its position: after the swap h[2] still reads 30,
// although 30 is now last.
TYPED_TEST(HandleArray, HandlesFollowTheirElementsThroughRemovalsAndSwaps) {
    auto h = this->AddValues({10, 20, 30, 40, 50, 60});
    CStatus status;
    // The address is kept for the list check at the end of the test.
    const auto* sixty = this->m_array.GetElement(h[5], &status);
    EXPECT_EQ(h[0].GetKey(), 1u);
    EXPECT_EQ(h[5].GetKey(), 6u);

    ASSERT_TRUE(this->m_array.RemoveByHandle(h[1], nullptr, &status));
    EXPECT_EQ(this->Resolve(h[1]), this->Fails(StatusNotFound));
    ASSERT_TRUE(this->m_array.RemoveAtWithHandles(0, nullptr, &status));
    EXPECT_EQ(this->Resolve(h[0]), this->Fails(StatusNotFound));
    this->m_array.Erase(this->PositionOf(h[3]));
    EXPECT_EQ(this->Resolve(h[3]), this->Fails(StatusNotFound));
    EXPECT_EQ(this->Values(), (std::vector<int>{30, 50, 60}));

    const BOOL swapped = this->m_array.Swap(this->PositionOf(h[2]), this->PositionOf(h[5]), &status);
    // An ordinary if, so both branches must compile for every kind, and only the running differs.
    // The refused swap must also leave the order as it was.
    if (std::is_same_v<TypeParam, StridedRecords>) {
        EXPECT_FALSE(swapped) << "the strided array exchanges single bytes, not records";
        EXPECT_EQ(status.GetStatus(), StatusNotSupported);
        EXPECT_EQ(this->Values(), (std::vector<int>{30, 50, 60}));
    } else {
        EXPECT_TRUE(swapped);
        EXPECT_EQ(this->Values(), (std::vector<int>{60, 50, 30}));
    }
    EXPECT_EQ(this->Resolve(h[2]), this->Value(30));
    EXPECT_EQ(this->Resolve(h[4]), this->Value(50));
    EXPECT_EQ(this->Resolve(h[5]), this->Value(60));
    // Three removals and a swap must leave the element holding 60 at the address taken at the
    // start, so the list has to relink it rather than exchange contents.
    if (std::is_same_v<TypeParam, ListedRecords>) {
        EXPECT_EQ(this->m_array.GetElement(h[5], &status), sixty) << "a list element moved";
    }
}

// Uses the plain container operations, which are given no handle, and checks that they still
// update the positions behind existing handles. Inserting 5 at the front and 25 before 30 moves
// 10, 20, 30 from indices 0, 1, 2 to 1, 2, 4.
TYPED_TEST(HandleArray, ContainerOperationsKeepHandlesOnTheirElements) {
    auto h = this->AddValues({10, 20, 30});
    CStatus status;
    ASSERT_TRUE(this->m_array.Insert(this->m_array.GetBegin(), TypeParam::Make(5), nullptr, &status));
    ASSERT_TRUE(this->m_array.Insert(this->PositionOf(h[2]), TypeParam::Make(25), nullptr, &status));
    EXPECT_EQ(this->Values(), (std::vector<int>{5, 10, 20, 25, 30}));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(this->Resolve(h[i]), this->Value(10 * (i + 1)));

    // A kind whose array has no such method skips the block at compile time.
    if constexpr (requires { this->m_array.RemoveAt(0, nullptr, &status); }) {
        // Index 1 is 10, since 5 now stands at the front. Afterwards 20 occupies that index, and
        // h[0] must not resolve to it.
        ASSERT_TRUE(this->m_array.RemoveAt(1, nullptr, &status));
        EXPECT_EQ(this->Resolve(h[0]), this->Fails(StatusNotFound))
            << "the removed element's handle names another";
        EXPECT_EQ(this->Resolve(h[1]), this->Value(20));
        EXPECT_EQ(this->Resolve(h[2]), this->Value(30));
        // An index equal to the count is the first invalid one.
        EXPECT_FALSE(this->m_array.RemoveAt(this->m_array.GetCount(), nullptr, &status));
        EXPECT_EQ(status.GetStatus(), TypeParam::kLookupFailure);
    }
    if constexpr (requires { this->m_array.Resize(0, &status); }) {
        const auto source = TypeParam::Make(1);
        // InsertArray takes two records. For the strided kind these are 2 * 4 = 8 bytes, hence
        // eight entries; the other kinds read only the first two. The const is removed because a
        // vector cannot hold const elements.
        const auto sources = std::vector<std::remove_const_t<decltype(source)>>(8, source);
        ASSERT_TRUE(this->m_array.InsertArray(this->m_array.GetBegin(), sources.data(), 2, nullptr, &status));
        EXPECT_EQ(this->Resolve(h[1]), this->Value(20));
        const uint32_t count = this->m_array.GetCount();
        ASSERT_TRUE(this->m_array.Resize(count - 1, &status)); // drops 30
        EXPECT_EQ(this->Resolve(h[2]), this->Fails(StatusNotFound));
        // The new last slot has the index that 30 had. The handle must stay dead, so shrinking has
        // to drop its key rather than leave it pointing at that index.
        ASSERT_TRUE(this->m_array.Resize(count, &status));
        EXPECT_EQ(this->Resolve(h[2]), this->Fails(StatusNotFound))
            << "a regrown slot took over a dropped key";
        EXPECT_EQ(this->Resolve(h[1]), this->Value(20));
    }
}

// Invalidation keeps the elements but moves the generation from 0 to 1, so handles carrying 0 no
// longer match. The key counter is not restarted: keys 1 and 2 were issued, so the new handle gets
// 3.
TYPED_TEST(HandleArray, InvalidatedHandlesAreStaleAndNewOnesCarryTheNextGeneration) {
    auto h = this->AddValues({10, 20});
    this->m_array.InvalidateHandles();
    CStatus status;
    EXPECT_FALSE(this->m_array.HandleToIndex(h[0], nullptr, &status));
    EXPECT_EQ(status.GetStatus(), StatusStaleHandle);
    // For the same stale handle GetElement reports StatusNotFound, while HandleToIndex and the
    // handle's own Get report StatusStaleHandle.
    EXPECT_EQ(this->m_array.GetElement(h[0], &status), nullptr);
    EXPECT_EQ(status.GetStatus(), StatusNotFound);
    EXPECT_EQ(this->Resolve(h[1]), this->Fails(StatusStaleHandle));
    EXPECT_EQ(this->m_array.GetCount(), 2u);

    typename TestFixture::Handle fresh;
    ASSERT_TRUE(this->m_array.CreateHandleAt(1, &fresh, &status));
    EXPECT_EQ(fresh.GetGeneration(), 1u);
    EXPECT_EQ(fresh.GetKey(), 3u);
    EXPECT_EQ(this->Resolve(fresh), this->Value(20));
}

// Both arrays number their keys from 1, so the two handles have equal keys and only the owner
// tells them apart. If the key alone were checked, the removal below would take the wrong element.
TYPED_TEST(HandleArray, HandleOfAnotherArrayIsStale) {
    auto mine = this->AddValues({10});
    auto theirs = this->Add(this->m_other, 99);
    EXPECT_EQ(theirs.GetKey(), mine[0].GetKey());
    // 0 stands for no key, as real keys start at 1.
    EXPECT_EQ(this->m_array.KeyIfCurrent(theirs), 0u);
    CStatus status;
    EXPECT_FALSE(this->m_array.HandleToIndex(theirs, nullptr, &status));
    EXPECT_EQ(status.GetStatus(), StatusStaleHandle);
    EXPECT_FALSE(this->m_array.RemoveByHandle(theirs, nullptr, &status));
    EXPECT_EQ(this->m_array.GetCount(), 1u);
}

// Clear drops the elements and their keys but neither restarts the counter nor changes the
// generation. Old handles therefore fail as not found rather than stale, and the next key after 1,
// 2, 3 is 4, which no old handle can match.
TYPED_TEST(HandleArray, KeysContinueAfterClear) {
    auto h = this->AddValues({10, 20, 30});
    this->m_array.Clear();
    EXPECT_EQ(this->m_array.GetCount(), 0u);
    EXPECT_EQ(this->Resolve(h[0]), this->Fails(StatusNotFound));
    auto next = this->Add(this->m_array, 40);
    EXPECT_EQ(next.GetKey(), 4u);
    EXPECT_EQ(next.GetGeneration(), 0u);
    EXPECT_EQ(this->Resolve(h[2]), this->Fails(StatusNotFound)) << "an old key names the new element";
    EXPECT_EQ(this->Resolve(next), this->Value(40));
}

TYPED_TEST(HandleArray, EmptyAndMissingHandles) {
    typename TestFixture::Handle empty;
    CStatus status;
    EXPECT_FALSE(empty.IsValid(&status));
    EXPECT_EQ(status.GetStatus(), StatusWrongState);
    EXPECT_EQ(this->Resolve(empty), this->Fails(StatusWrongState));
    // Index 0 is out of range as well, since the array is empty, so this also fixes the order of
    // the checks: the missing handle is reported first.
    EXPECT_FALSE(this->m_array.CreateHandleAt(0, nullptr, &status));
    EXPECT_EQ(status.GetStatus(), StatusBadArgument);
    EXPECT_FALSE(this->m_array.CreateHandleAt(0, &empty, &status));
    EXPECT_EQ(status.GetStatus(), StatusOutOfRange);
    EXPECT_FALSE(this->m_array.RemoveAtWithHandles(0, nullptr, &status));
    EXPECT_EQ(status.GetStatus(), TypeParam::kLookupFailure);

    ASSERT_TRUE(this->m_array.AddWithHandle(TypeParam::Make(7), nullptr, &status));
    auto h = this->AddValues({8});
    EXPECT_EQ(h[0].GetKey(), 1u) << "an element added without a handle used a key";
    typename TestFixture::Handle second;
    // A second handle for the element at index 1. Removing that element must end both, as the
    // lines below check.
    ASSERT_TRUE(this->m_array.CreateHandleFromIterator(this->PositionOf(h[0]), &second, &status));
    EXPECT_EQ(this->Resolve(second), this->Value(8));
    ASSERT_TRUE(this->m_array.RemoveAtWithHandles(1, nullptr, &status));
    EXPECT_EQ(this->Resolve(h[0]), this->Fails(StatusNotFound));
    EXPECT_EQ(this->Resolve(second), this->Fails(StatusNotFound));
    // Erasing the end position removes nothing and returns the end again.
    EXPECT_TRUE(this->m_array.Erase(this->m_array.GetEnd()) == this->m_array.GetEnd());
    EXPECT_EQ(this->m_array.GetCount(), 1u);
}

// A registry near the end of its keys; the counter is the array's own state.
template <class Array> class CNearlyExhausted : public Array {
public:
    // The largest 32-bit key, so exactly one more handle can be issued.
    CNearlyExhausted() { this->m_nextKey = 0xFFFFFFFF; }
};

// After the last key the counter must not wrap: 0 means no key, and the keys from 1 up may still
// be held by old handles. Adding with a handle must be refused before the element goes in, while
// adding without one still works because it uses no key.
TYPED_TEST(HandleArray, NoHandleIsIssuedOnceTheKeysAreUsedUp) {
    CNearlyExhausted<typename TypeParam::Array> array;
    TypeParam::Prepare(array);
    typename TestFixture::Handle last, refused;
    CStatus status;
    ASSERT_TRUE(array.AddWithHandle(TypeParam::Make(1), &last, &status));
    EXPECT_EQ(last.GetKey(), 0xFFFFFFFFu);
    EXPECT_FALSE(array.AddWithHandle(TypeParam::Make(2), &refused, &status));
    EXPECT_EQ(status.GetStatus(), StatusTooLarge);
    EXPECT_EQ(array.GetCount(), 1u) << "an element was added without its handle";
    EXPECT_FALSE(array.CreateHandleAt(0, &refused, &status));
    EXPECT_EQ(status.GetStatus(), StatusTooLarge);
    EXPECT_EQ(refused.GetKey(), 0u);
    ASSERT_TRUE(array.AddWithHandle(TypeParam::Make(3), nullptr, &status))
        << "elements without handles still fit";
    EXPECT_EQ(this->Resolve(last), this->Value(1));
}

class HandleArrayMoveTransfer : public test::CountedTest {};

// MoveElementsFrom replaces the target's content, so 100 and its handle go. The source keeps its
// three slots, whose values have been moved out, and its handles stay current.
TEST_F(HandleArrayMoveTransfer, MovesElementsInOrderAndIssuesNoKeys) {
    using Array = CHandleArrayMove<CVecArrayMove<CMoveCounted>>;
    Array source, target;
    CStatus status;
    // sourceHandle is overwritten by each addition and ends up naming the third element, with key
    // 3.
    CHandleTemp<Array> kept, sourceHandle;
    ASSERT_TRUE(target.AddWithHandle(CMoveCounted(100), &kept, &status));
    for (int value : {1, 2, 3})
        ASSERT_TRUE(source.AddWithHandle(CMoveCounted(value), &sourceHandle, &status));

    target.MoveElementsFrom(source);
    EXPECT_EQ(test::ValuesOf(target), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(kept.Get(&status), nullptr) << "the target's old keys survived";
    EXPECT_EQ(source.GetCount(), 3u);
    EXPECT_EQ(source.KeyIfCurrent(sourceHandle), 3u);
    CHandleTemp<Array> next;
    // The target had issued only key 1, so getting 2 here shows that the three moved elements used
    // none.
    ASSERT_TRUE(target.CreateHandleAt(0, &next, &status));
    EXPECT_EQ(next.GetKey(), 2u) << "the transfer issued keys";

    Array empty;
    // An empty source still replaces the content, leaving the target with no elements and its
    // handle dead.
    target.MoveElementsFrom(empty);
    EXPECT_EQ(target.GetCount(), 0u);
    EXPECT_EQ(next.Get(&status), nullptr);
}

// The copy continues the original's key count, so its first own handle gets key 2. The original's
// handle still names the original as its owner and is refused by the copy.
TEST(HandleArrayCopy, CopyTakesElementsStrideAndKeysButNotTheHandles) {
    using Array = CHandleArray<CVecArrayStride<unsigned char>>;
    Array original;
    original.Reset(2);
    CStatus status;
    CHandleTemp<Array> handle;
    ASSERT_TRUE(original.AddWithHandle(7, &handle, &status));
    Array copy(original);
    EXPECT_EQ(copy.GetStride(), 2u);
    EXPECT_EQ(copy.GetCount(), 1u);
    EXPECT_FALSE(copy.HandleToIndex(handle, nullptr, &status))
        << "the original's handle resolves in the copy";
    CHandleTemp<Array> next;
    ASSERT_TRUE(copy.CreateHandleAt(0, &next, &status));
    EXPECT_EQ(next.GetKey(), 2u);
    // Through the reference the assignment has one object as source and target. It must not
    // discard the keys before copying them.
    const Array& same = copy;
    copy = same;
    EXPECT_TRUE(copy.HandleToIndex(next, nullptr, &status)) << "assigning the copy to itself lost its keys";
}

} // namespace
