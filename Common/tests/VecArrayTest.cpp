/*
 * Exercises CVecArray, mostly with an element type that counts its constructions and destructions
 * and can throw at a chosen one. Three parameterised suites start from an array holding 1 to 4 and
 * cover changes that succeed, changes interrupted by a throwing element, and misuse that is
 * refused with a known status code. Further tests cover lookups, plain and over-aligned records,
 * arrays nested in arrays, and the trace lines that failures write. A failed change must leave the
 * contents as they were and report its fatal code once, when the caller's status ends.
 */
#include "Common/VecArray.h"

#include "Common/tests/CountedElement.h"
#include "Common/tests/LogCapture.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using test::CCounted;
using test::CFatalCounter;
using test::FailNthConstruction;
using test::FillOneToFour;
using test::ValuesOf;
using Array = CVecArray<CCounted>;
using ChangeCase = test::ChangeCase<Array>;

class VecArrayChange : public test::CountedTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(VecArrayChange, KeepsOrderAndDestroysEachElementOnce) {
    {
        // The array has to be gone before the live count is read, so it gets a block of its own.
        Array array;
        FillOneToFour(array);
        // The failure code shows whether the change really stores a success.
        CStatus status(StatusFailed);
        EXPECT_TRUE(GetParam().change(array, &status));
        EXPECT_EQ(status.GetStatus(), StatusSuccess);
        EXPECT_EQ(ValuesOf(array), GetParam().expected);
    }
    // Constructions and destructions have to balance: a leaked element or one destroyed twice
    // moves the count away from 0.
    EXPECT_EQ(test::g_counts.Live(), 0);
}

// Three cases pass the array its own elements: AddOfOwnElementWhileFull, InsertOfOwnElement and
// InsertArrayOfOwnElements. The source then lies in storage that is about to be shifted or
// replaced, so its values have to be secured first. Inserting elements 0 to 2 at position 1, for
// example, must give 1, then 1, 2, 3, then 2, 3, 4.
INSTANTIATE_TEST_SUITE_P(
    Operations, VecArrayChange,
    ::testing::Values(
        ChangeCase{"AddGrowsTheFullStorage",
                   [](Array& a, CStatus* s) {
                       CCounted* added = nullptr;
                       BOOL ok = a.Add(CCounted(5), &added, s);
                       // The slot is looked up after the call because growth may have replaced the
                       // storage.
                       EXPECT_EQ(added, a.GetAt(4));
                       return ok;
                   },
                   {1, 2, 3, 4, 5}},
        ChangeCase{"AddOfOwnElementWhileFull",
                   [](Array& a, CStatus* s) { return a.Add(*a.GetAt(0), nullptr, s); },
                   {1, 2, 3, 4, 1}},
        ChangeCase{"InsertAtFront",
                   [](Array& a, CStatus* s) {
                       Array::Iterator inserted = nullptr;
                       BOOL ok = a.Insert(a.GetBegin(), CCounted(0), &inserted, s);
                       EXPECT_EQ(inserted, a.GetBegin());
                       return ok;
                   },
                   {0, 1, 2, 3, 4}},
        ChangeCase{"InsertInMiddle",
                   [](Array& a, CStatus* s) {
                       Array::Iterator inserted = nullptr;
                       BOOL ok = a.Insert(a.GetBegin() + 2, CCounted(9), &inserted, s);
                       // The insertion goes before the given position, so the new element takes
                       // index 2 and the old 3 moves to index 3.
                       EXPECT_EQ(inserted, a.GetAt(2));
                       return ok;
                   },
                   {1, 2, 9, 3, 4}},
        ChangeCase{"InsertAtEndAppends",
                   [](Array& a, CStatus* s) { return a.Insert(a.GetEnd(), CCounted(9), nullptr, s); },
                   {1, 2, 3, 4, 9}},
        ChangeCase{"InsertOfOwnElement",
                   [](Array& a, CStatus* s) { return a.Insert(a.GetBegin(), *a.GetAt(3), nullptr, s); },
                   {4, 1, 2, 3, 4}},
        ChangeCase{"InsertArrayInMiddle",
                   [](Array& a, CStatus* s) {
                       const CCounted source[] = {7, 8};
                       Array::Iterator first = nullptr;
                       BOOL ok = a.InsertArray(a.GetBegin() + 1, source, 2, &first, s);
                       // The out argument names the first of the inserted elements, not the last,
                       // and the old element 2 follows them at index 3.
                       EXPECT_EQ(first, a.GetAt(1));
                       return ok;
                   },
                   {1, 7, 8, 2, 3, 4}},
        ChangeCase{"InsertArrayOfNothing",
                   [](Array& a, CStatus* s) {
                       Array::Iterator first = nullptr;
                       // A null source is acceptable when the count is 0. The call succeeds,
                       // changes nothing and still hands back the requested position.
                       BOOL ok = a.InsertArray(a.GetBegin() + 2, nullptr, 0, &first, s);
                       EXPECT_EQ(first, a.GetAt(2));
                       return ok;
                   },
                   {1, 2, 3, 4}},
        ChangeCase{"InsertArrayOfOwnElements",
                   [](Array& a, CStatus* s) { return a.InsertArray(a.GetBegin() + 1, a.GetAt(0), 3, nullptr, s); },
                   {1, 1, 2, 3, 2, 3, 4}},
        ChangeCase{"EraseInMiddle",
                   [](Array& a, CStatus* s) {
                       // The returned position is the one that was erased, now holding the
                       // following element, so a loop can continue from it.
                       Array::Iterator next = a.Erase(a.GetBegin() + 1);
                       EXPECT_EQ(next->GetValue(), 3);
                       return SuccessReturn(s);
                   },
                   {1, 3, 4}},
        ChangeCase{"RemoveAtFront",
                   [](Array& a, CStatus* s) {
                       Array::Iterator next = nullptr;
                       BOOL ok = a.RemoveAt(0, &next, s);
                       // After the front element goes, the next one sits at the front, so the
                       // position handed back is the beginning again.
                       EXPECT_EQ(next, a.GetBegin());
                       return ok;
                   },
                   {2, 3, 4}},
        ChangeCase{"RemoveAtLast",
                   [](Array& a, CStatus* s) {
                       Array::Iterator next = nullptr;
                       BOOL ok = a.RemoveAt(3, &next, s);
                       // Removing the last element leaves no successor, which is expressed as the
                       // end position.
                       EXPECT_EQ(next, a.GetEnd());
                       return ok;
                   },
                   {1, 2, 3}},
        ChangeCase{"SwapFirstAndLast",
                   [](Array& a, CStatus* s) {
                       CCounted* first = a.GetAt(0);
                       BOOL ok = a.Swap(a.GetBegin(), a.GetBegin() + 3, s);
                       // Pointers into the array must stay valid across a swap: the values trade
                       // places while the storage stays put.
                       EXPECT_EQ(a.GetAt(0), first) << "swap moved the slots";
                       return ok;
                   },
                   {4, 2, 3, 1}},
        ChangeCase{"ClearKeepsStorage",
                   [](Array& a, CStatus* s) {
                       // Remembering the address lets the case tell reuse of the old block from a
                       // new allocation after Clear.
                       const CCounted* storage = a.GetBegin();
                       a.Clear();
                       EXPECT_EQ(a.GetCount(), 0u);
                       for (int value = 5; value <= 8; ++value)
                           EXPECT_TRUE(a.Add(CCounted(value), nullptr, s));
                       EXPECT_EQ(a.GetBegin(), storage) << "adding within the old capacity reallocated";
                       return BOOL(1);
                   },
                   {5, 6, 7, 8}},
        ChangeCase{"ResizeLargerAddsDefaultElements", [](Array& a, CStatus* s) { return a.Resize(6, s); },
                   {1, 2, 3, 4, 0, 0}},
        ChangeCase{"ResizeSmallerDestroysTheTail", [](Array& a, CStatus* s) { return a.Resize(1, s); }, {1}},
        ChangeCase{"AssignFromAnotherArray",
                   [](Array& a, CStatus* s) {
                       Array other;
                       FillOneToFour(other);
                       other.Erase(other.GetBegin());
                       // Assignment replaces all four elements with the three of the other array.
                       // Changing the source afterwards must not show in the result, which proves
                       // that the elements were copied and not shared.
                       a = other;
                       *other.GetAt(0) = CCounted(100);
                       return SuccessReturn(s);
                   },
                   {2, 3, 4}},
        ChangeCase{"AssignToItself",
                   [](Array& a, CStatus* s) {
                       Array& same = a;
                       // Source and target are one object here; destroying the old elements before
                       // copying would leave nothing to copy.
                       a = same;
                       return SuccessReturn(s);
                   },
                   {1, 2, 3, 4}},
        ChangeCase{"CopyIsIndependent",
                   [](Array& a, CStatus* s) {
                       Array copy(a);
                       *copy.GetAt(0) = CCounted(100);
                       // The copy is changed both in value and in length, and the original must
                       // still read 1 to 4 at the end.
                       EXPECT_TRUE(copy.RemoveAt(1, nullptr, s));
                       EXPECT_EQ(ValuesOf(copy), (std::vector<int>{100, 3, 4}));
                       return BOOL(1);
                   },
                   {1, 2, 3, 4}}),
    [](const auto& info) { return info.param.name; });

struct FailureCase {
    std::string name;
    // Which construction throws, counted from the moment the test arms it. With 0 nothing is
    // armed, and the case arms its own failure once its preparation is done.
    int failingConstruction;
    std::function<BOOL(Array&, CStatus*, Array::Iterator*)> change;
};

// Gives GoogleTest a readable name for the parameter in its messages.
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class VecArrayFailure : public test::CountedTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(VecArrayFailure, ThrowingElementLeavesArrayAsItWasAndReportsFatalOnce) {
    CFatalCounter fatal;
    {
        Array array;
        FillOneToFour(array);
        // A recognisable address that is never dereferenced. Unlike null, it also reveals a
        // failing call that clears the out argument.
        Array::Iterator untouched = reinterpret_cast<Array::Iterator>(0x10);
        {
            CStatus status;
            // Armed only after the array has been filled, so the constructions counted belong to
            // the change.
            FailNthConstruction(GetParam().failingConstruction);
            EXPECT_FALSE(GetParam().change(array, &status, &untouched));
            EXPECT_EQ(status.GetStatus(), StatusFatalNoMemory);
            // The failing call only stores the fatal code; the report has to wait for the end of
            // the status in this block.
            EXPECT_TRUE(fatal.codes.empty()) << "reported before the caller's status ended";
        }
        EXPECT_EQ(fatal.codes, std::vector<uint32_t>{StatusFatalNoMemory});
        EXPECT_EQ(untouched, reinterpret_cast<Array::Iterator>(0x10)) << "out argument written on failure";
        EXPECT_EQ(ValuesOf(array), (std::vector<int>{1, 2, 3, 4}));
        // Switches the failure off so that the addition below tests the array and not the armed
        // element.
        test::FailNthConstruction(0);
        CStatus status;
        EXPECT_TRUE(array.Add(CCounted(5), nullptr, &status)) << "array unusable after the failure";
    }
}

// Most cases pass an element of the array itself, so that no temporary is built and the armed
// number counts only constructions made by the array.
INSTANTIATE_TEST_SUITE_P(
    Operations, VecArrayFailure,
    ::testing::Values(FailureCase{"AddNewElement", 1,
                                  [](Array& a, CStatus* s, Array::Iterator* out) {
                                      return a.Add(*a.GetAt(1), out, s);
                                  }},
                      FailureCase{"AddWhileGrowthCopiesOldElements", 3,
                                  [](Array& a, CStatus* s, Array::Iterator* out) {
                                      // Growth needs the new element plus the four old ones in the
                                      // new block. At the third construction the block is only
                                      // partly built, and what exists has to be destroyed again
                                      // while the old block stays in use.
                                      return a.Add(*a.GetAt(1), out, s);
                                  }},
                      FailureCase{"InsertAtFront", 1,
                                  [](Array& a, CStatus* s, Array::Iterator* out) {
                                      return a.Insert(a.GetBegin(), *a.GetAt(2), out, s);
                                  }},
                      FailureCase{"InsertInMiddlePartWay", 3,
                                  [](Array& a, CStatus* s, Array::Iterator* out) {
                                      return a.Insert(a.GetBegin() + 2, *a.GetAt(0), out, s);
                                  }},
                      FailureCase{"InsertAtEnd", 5,
                                  [](Array& a, CStatus* s, Array::Iterator* out) {
                                      // Four old elements and one new one need at least five
                                      // constructions, so a failure at the fifth comes after most
                                      // of the work and still has to be undone.
                                      return a.Insert(a.GetEnd(), *a.GetAt(0), out, s);
                                  }},
                      FailureCase{"InsertArrayPartWay", 4,
                                  [](Array& a, CStatus* s, Array::Iterator* out) {
                                      const CCounted source[] = {7, 8, 9};
                                      // The three source elements are constructions too. Arming
                                      // again starts the count at the call; otherwise the first
                                      // construction inside InsertArray would be the failing one.
                                      test::FailNthConstruction(4);
                                      return a.InsertArray(a.GetBegin() + 1, source, 3, out, s);
                                  }},
                      FailureCase{"InsertArrayIntoSpareCapacityPartWay", 0,
                                  [](Array& a, CStatus* s, Array::Iterator* out) {
                                      // Growing to five and dropping one leaves room for the three
                                      // new elements, so the insertion works inside the existing
                                      // block and cannot fall back on an untouched old one.
                                      EXPECT_TRUE(a.Add(CCounted(5), nullptr, s));
                                      EXPECT_TRUE(
                                          a.RemoveAt(4, nullptr, s)); // four elements in storage for eight
                                      const CCounted source[] = {7, 8, 9};
                                      test::FailNthConstruction(3);
                                      return a.InsertArray(a.GetBegin() + 3, source, 3, out, s);
                                  }},
                      FailureCase{"ResizeDefaultConstructionPartWay", 2,
                                  [](Array& a, CStatus* s, Array::Iterator*) {
                                      // Growing to eight needs four more elements. The second
                                      // construction throws, so whatever was built has to go and
                                      // the count stays at four. Resize has no out argument to
                                      // check.
                                      return a.Resize(8, s);
                                  }}),
    [](const auto& info) { return info.param.name; });

// Refused calls change nothing, write no out argument and give the code each check is known by.
struct MisuseCase {
    std::string name;
    // Each function checks the refused call's return value itself, while the code and the
    // unchanged contents are checked by the test.
    std::function<void(Array&, CStatus*)> misuse;
    uint32_t code;
};

void PrintTo(const MisuseCase& c, std::ostream* os) {
    *os << c.name;
}

class VecArrayMisuse : public test::CountedTest, public ::testing::WithParamInterface<MisuseCase> {};

TEST_P(VecArrayMisuse, IsRefusedWithItsCode) {
    Array array;
    FillOneToFour(array);
    CStatus status;
    GetParam().misuse(array, &status);
    // A refusal stores its code in the caller's status, and the contents are compared afterwards
    // to catch a check that comes too late.
    EXPECT_EQ(status.GetStatus(), GetParam().code);
    EXPECT_EQ(ValuesOf(array), (std::vector<int>{1, 2, 3, 4}));
}

// The array holds four elements, so index 4, equal to the count, is the first invalid one. Index
// lookups and position lookups answer StatusOutOfRange, while a swap with unusable positions
// answers StatusBadArgument.
INSTANTIATE_TEST_SUITE_P(
    Checks, VecArrayMisuse,
    ::testing::Values(
        MisuseCase{"RemoveAtCount",
                   [](Array& a, CStatus* s) {
                       Array::Iterator next = nullptr;
                       EXPECT_FALSE(a.RemoveAt(4, &next, s));
                       // The out argument must stay as the caller set it when the removal is
                       // refused.
                       EXPECT_EQ(next, nullptr);
                   },
                   StatusOutOfRange},
        MisuseCase{"RemoveAtNoIndex",
                   [](Array& a, CStatus* s) { EXPECT_FALSE(a.RemoveAt(NoIndex, nullptr, s)); },
                   StatusOutOfRange},
        MisuseCase{"IteratorAtCount", [](Array& a, CStatus* s) { EXPECT_EQ(a.IteratorAt(4, s), a.GetEnd()); },
                   StatusOutOfRange},
        MisuseCase{"IteratorAtConstCount",
                   [](Array& a, CStatus* s) {
                       const Array& c = a;
                       EXPECT_EQ(c.IteratorAtConst(4, s), c.GetEnd());
                   },
                   StatusOutOfRange},
        MisuseCase{"IndexOfEnd", [](Array& a, CStatus* s) { EXPECT_EQ(a.IndexOf(a.GetEnd(), s), NoIndex); },
                   StatusOutOfRange},
        MisuseCase{"IndexOfForeignPosition",
                   [](Array& a, CStatus* s) {
                       // A real element outside the array's storage: the position has to be tested
                       // against the array's bounds, since its distance from the beginning means
                       // nothing.
                       CCounted elsewhere;
                       EXPECT_EQ(a.IndexOf(&elsewhere, s), NoIndex);
                   },
                   StatusOutOfRange},
        MisuseCase{"IsValidIndexCount", [](Array& a, CStatus* s) { EXPECT_FALSE(a.IsValidIndex(4, s)); },
                   StatusOutOfRange},
        MisuseCase{"SwapWithItself",
                   [](Array& a, CStatus* s) { EXPECT_FALSE(a.Swap(a.GetBegin(), a.GetBegin(), s)); },
                   StatusBadArgument},
        MisuseCase{"SwapWithEnd",
                   [](Array& a, CStatus* s) { EXPECT_FALSE(a.Swap(a.GetEnd(), a.GetBegin(), s)); },
                   StatusBadArgument}),
    [](const auto& info) { return info.param.name; });

TEST(VecArray, LookupsOfValidIndicesAndPositions) {
    CVecArray<int> array;
    CStatus status(StatusFailed);
    EXPECT_EQ(array.GetBegin(), array.GetEnd());
    // With no elements even index 0 is out of range.
    EXPECT_FALSE(array.IsValidIndex(0, &status));
    for (int value : {10, 20, 30})
        ASSERT_TRUE(array.Add(value, nullptr, &status));
    EXPECT_EQ(array.IndexOf(array.GetBegin() + 2, &status), 2u);
    EXPECT_EQ(status.GetStatus(), StatusSuccess);
    // GetStatus returns a reference, so the code can be set back to a failure to prove that the
    // next lookup stores success.
    status.GetStatus() = StatusFailed;
    EXPECT_EQ(array.IteratorAt(2, &status), array.GetAt(2));
    EXPECT_EQ(status.GetStatus(), StatusSuccess);
    EXPECT_EQ(*array.RBegin(), 30);
    EXPECT_EQ(std::vector<int>(array.RBegin(), array.REnd()), (std::vector<int>{30, 20, 10}));
    EXPECT_EQ(array.GetMinIndex(), 0u);
    // The maximum index is NoIndex and not 2, so it does not follow the number of elements held.
    EXPECT_EQ(array.GetMaxIndex(), NoIndex);
    // The stride counts elements, not bytes, and stays 1 although an int is larger than a byte.
    EXPECT_EQ(array.GetStride(), 1u);
}

TEST(VecArray, PlainRecordsResizeToZeroBytesAndInsertInOrder) {
    struct Plain {
        int a;
        float b;
    };
    CVecArray<Plain> array;
    CStatus status;
    // Plain records have no constructor to set their members, so the zeros must come from Resize.
    ASSERT_TRUE(array.Resize(3, &status));
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_TRUE(array.GetAt(i)->a == 0 && array.GetAt(i)->b == 0.0f);
    const Plain front{1, 1}, middle{2, 2}, back{3, 3};
    // Starting from 0, 0, 0, the front insertion gives 1, 0, 0, 0, the next gives 1, 0, 2, 0, 0,
    // and the last appends 3. Positions are taken anew for each call because the previous one may
    // have moved the storage.
    ASSERT_TRUE(array.Insert(array.GetBegin(), front, nullptr, &status));
    ASSERT_TRUE(array.Insert(array.GetBegin() + 2, middle, nullptr, &status));
    ASSERT_TRUE(array.Insert(array.GetEnd(), back, nullptr, &status));
    std::vector<int> order;
    for (const Plain* p = array.GetBegin(); p != array.GetEnd(); ++p)
        order.push_back(p->a);
    EXPECT_EQ(order, (std::vector<int>{1, 0, 2, 0, 0, 3}));
}

TEST(VecArray, OverAlignedRecordsStayAligned) {
    struct alignas(32) Wide {
        float lanes[8];
    };
    CVecArray<Wide> array;
    CStatus status;
    // Adding 33 elements one at a time makes the array grow repeatedly, and the alignment is
    // checked after each addition so that every new block is covered.
    for (int i = 0; i < 33; ++i) {
        ASSERT_TRUE(array.Add(Wide{{float(i)}}, nullptr, &status));
        ASSERT_EQ(reinterpret_cast<uintptr_t>(array.GetBegin()) % 32, 0u)
            << "after " << i + 1 << " additions";
    }
    // The last record was built from i = 32, so its value shows that data as well as alignment
    // came through.
    EXPECT_EQ(array.GetAt(32)->lanes[0], 32.0f);
}

class VecArrayMovable : public test::CountedTest {};

// Copies are made beside the array before any element moves, so one that throws changes nothing,
// and a successful insertion moves the existing elements instead of copying them.
TEST_F(VecArrayMovable, InsertCopiesTheNewElementsOnlyAndFailsWithoutChange) {
    using Movable = test::CCopyThrowsMoveCannot;
    CFatalCounter fatal;
    CVecArray<Movable> array;
    CStatus status;
    for (int value = 1; value <= 5; ++value)
        ASSERT_TRUE(array.Add(Movable(value), nullptr, &status));
    ASSERT_TRUE(array.RemoveAt(4, nullptr, &status)); // four elements in storage for eight
    const Movable source[] = {7, 8, 9};
    {
        CStatus failing;
        // Armed after the three source elements exist, so the second copy made by InsertArray is
        // the one that throws.
        FailNthConstruction(2);
        EXPECT_FALSE(array.InsertArray(array.GetBegin() + 3, source, 3, nullptr, &failing));
        EXPECT_EQ(failing.GetStatus(), StatusFatalNoMemory);
    }
    // Read after the block above, because the report comes when the failing status ends.
    EXPECT_EQ(fatal.codes.size(), 1u);
    EXPECT_EQ(ValuesOf(array), (std::vector<int>{1, 2, 3, 4}));

    const int copiesBefore = test::g_counts.copies;
    ASSERT_TRUE(array.InsertArray(array.GetBegin() + 1, source, 3, nullptr, &status));
    // The first insertion gives 1, 7, 8, 9, 2, 3, 4, so index 6 is the 4 that goes to the front.
    // It is an element of the array itself, and shifting the others must not change the value
    // being inserted.
    ASSERT_TRUE(array.Insert(array.GetBegin(), *array.GetAt(6), nullptr, &status));
    EXPECT_EQ(ValuesOf(array), (std::vector<int>{4, 1, 7, 8, 9, 2, 3, 4}));
    // Three copies for the inserted array and one for the single element; a higher number means
    // that existing elements were copied to make room.
    EXPECT_EQ(test::g_counts.copies - copiesBefore, 4) << "existing elements were copied, not moved";
}

// A record that owns two arrays, as a morph owns its offset lists: a copy that fails in the second
// list destroys the first again, and the outer array reports the failure and stays as it was.
struct CTwoLists {
    // Members are copied in the order they are declared. The failing construction chosen in the
    // test below relies on this list being copied first.
    CVecArray<CCounted> first;
    CVecArray<CCounted> second;
};

class VecArrayNested : public test::CountedTest {};

TEST_F(VecArrayNested, CopyFailingInSecondMemberCleansUpTheFirst) {
    CFatalCounter fatal;
    {
        CVecArray<CTwoLists> records;
        CTwoLists record;
        CStatus status;
        for (int value : {1, 2})
            ASSERT_TRUE(record.first.Add(CCounted(value), nullptr, &status));
        ASSERT_TRUE(record.second.Add(CCounted(3), nullptr, &status));
        ASSERT_TRUE(records.Add(record, nullptr, &status));
        // Three elements live in the record and three in its stored copy; the failed addition must
        // bring the count back to exactly this.
        const int liveBefore = test::g_counts.Live();

        FailNthConstruction(3); // the first list copies two elements, the second fails on its first
        EXPECT_FALSE(records.Add(record, nullptr, &status));
        EXPECT_EQ(status.GetStatus(), StatusFatalNoMemory);
        EXPECT_EQ(test::g_counts.Live(), liveBefore) << "the partial copy was not destroyed";
        EXPECT_EQ(records.GetCount(), 1u);
        EXPECT_EQ(ValuesOf(records.GetAt(0)->first), (std::vector<int>{1, 2}));
    }
    // The status ended with the block, so its single report is in by now.
    EXPECT_EQ(fatal.codes.size(), 1u);
}

// An array of arrays (a motion's tracks and their keys) grows by moving the inner arrays: after the
// one copy each Add makes, no inner element is copied again and each inner block stays where it was.
// Moving the outer array takes it whole and leaves the source empty; a move over a full array
// destroys what that array held.
TEST_F(VecArrayNested, AnArrayOfArraysGrowsAndMovesWithoutTouchingAnElement) {
    CStatus status;
    CVecArray<Array> lists;
    std::vector<const CCounted*> blocks;
    for (int value = 0; value < 100; ++value) {
        Array list;
        ASSERT_TRUE(list.Add(CCounted(value), nullptr, &status));
        ASSERT_TRUE(lists.Add(list, nullptr, &status));
        // Address of the inner array's storage right after it was added. If later growth copied
        // the inner array instead of moving it, it would get another block.
        blocks.push_back(lists.GetAt(uint32_t(value))->GetBegin());
    }
    // Everything built so far is the baseline. From here on, one further construction is allowed,
    // the deliberate copy into full.
    const int constructions = test::g_counts.Constructions();
    for (uint32_t i = 0; i < lists.GetCount(); ++i)
        EXPECT_EQ(lists.GetAt(i)->GetBegin(), blocks[i]) << "list " << i << " was copied as the array grew";

    CVecArray<Array> taken(std::move(lists));
    // A moved-from array has to be empty and still usable for calls such as GetCount.
    EXPECT_EQ(lists.GetCount(), 0u);
    ASSERT_EQ(taken.GetCount(), 100u);
    EXPECT_EQ(taken.GetAt(99)->GetBegin(), blocks[99]);

    CVecArray<Array> full;
    ASSERT_TRUE(full.Add(*taken.GetAt(0), nullptr, &status)); // one element copied
    const int liveBefore = test::g_counts.Live();
    // The list that full held is destroyed and its one element with it, while the hundred lists
    // from taken change owner without being rebuilt.
    full = std::move(taken);
    EXPECT_EQ(taken.GetCount(), 0u);
    EXPECT_EQ(ValuesOf(*full.GetAt(42)), (std::vector<int>{42}));
    EXPECT_EQ(test::g_counts.Live(), liveBefore - 1) << "the elements the target held were not destroyed";
    EXPECT_EQ(test::g_counts.Constructions(), constructions + 1) << "an element was copied or moved";
}

} // namespace

namespace {

// The source file and line that a trace line names, and its message after them.
struct TraceLine {
    std::string where;
    std::string message;
};

// Splits each trace line at the first closing bracket followed by a space. The bracket stays with
// the place, as in Common/VecArray.h(12), and the space is dropped before the message. Every line
// is expected to contain that separator.
std::vector<TraceLine> TraceLines(const std::string& log) {
    std::vector<TraceLine> lines;
    for (const std::string& line : SplitLines(log)) {
        const size_t close = line.find(") ");
        lines.push_back({line.substr(0, close + 1), line.substr(close + 2)});
    }
    return lines;
}

using VecArrayTrace = LogTest;

// Index and position checks trace in the out-of-range category, which is off: they write nothing to
// the log. Bad arguments and growth failures trace in ErrorReturn, each check at its own line.
TEST_F(VecArrayTrace, FailedChecksTraceAtTheirOwnLines) {
    CVecArray<int> array;
    CStatus status;
    for (int value : {1, 2, 3})
        ASSERT_TRUE(array.Add(value, nullptr, &status));

    EXPECT_FALSE(array.RemoveAt(array.GetCount(), nullptr, &status));
    EXPECT_EQ(status.GetStatus(), StatusOutOfRange);
    EXPECT_EQ(array.IndexOf(array.GetEnd(), &status), NoIndex);
    EXPECT_EQ(status.GetStatus(), StatusOutOfRange);
    EXPECT_EQ(ReadLog(), "");

    // The two refusals break different rules, a position at the end and two equal positions. Both
    // give StatusBadArgument, so only the traced line tells them apart.
    EXPECT_FALSE(array.Swap(array.GetEnd(), array.GetBegin(), &status));
    EXPECT_FALSE(array.Swap(array.GetBegin(), array.GetBegin(), &status));
    EXPECT_EQ(status.GetStatus(), StatusBadArgument);
    const std::vector<TraceLine> lines = TraceLines(ReadLog());
    ASSERT_EQ(lines.size(), 2u);
    for (const TraceLine& line : lines) {
        EXPECT_EQ(line.where.rfind("Common/VecArrayCommon.h(", 0), 0u) << line.where;
        // The expected text is UTF-8 and the status is printed in hexadecimal, so a change to the
        // category's name or to the code shows up here.
        EXPECT_EQ(line.message, AsBytes(u8"ErrorReturn エラーリターン (status:80000018)"));
    }
    EXPECT_NE(lines[0].where, lines[1].where) << "the two swap checks share a line";
}

class CThrowingCopy {
public:
    CThrowingCopy() = default;
    // Declaring a copy constructor suppresses the implicit move constructor, so even a temporary
    // passed to the array ends up here and throws.
    CThrowingCopy(const CThrowingCopy&) { throw std::bad_alloc(); }
    CThrowingCopy& operator=(const CThrowingCopy&) = default;
};

TEST_F(VecArrayTrace, GrowthFailureTracesFatalOutOfMemoryOnce) {
    CFatalCounter fatal;
    CVecArray<CThrowingCopy> array;
    {
        CStatus status;
        EXPECT_FALSE(array.Add(CThrowingCopy(), nullptr, &status));
        // The second failure overwrites the code of the first in the same status, so a single
        // fatal report is left for the end of the block. Tracing happens at each failure, which is
        // why two lines are expected in the log.
        EXPECT_FALSE(array.Insert(array.GetEnd(), CThrowingCopy(), nullptr, &status));
    }
    EXPECT_EQ(array.GetCount(), 0u);
    EXPECT_EQ(fatal.codes, std::vector<uint32_t>{StatusFatalNoMemory}) << "only the surviving status reports";
    const std::vector<TraceLine> lines = TraceLines(ReadLog());
    ASSERT_EQ(lines.size(), 2u);
    for (const TraceLine& line : lines) {
        EXPECT_EQ(line.where.rfind("Common/VecArray.h(", 0), 0u) << line.where;
        EXPECT_EQ(line.message, AsBytes(u8"ErrorReturn エラーリターン (status:c0000014)"));
    }
    // Add and Insert must trace from different lines, so that the log tells which of them ran out
    // of memory.
    EXPECT_NE(lines[0].where, lines[1].where);
}

} // namespace
