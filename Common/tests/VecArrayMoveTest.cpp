/*
 * Exercises CVecArrayMove, the array that transfers its elements by move, using an element type
 * that counts copies and moves and can be told to throw. The parameterised suites run one change
 * on an array holding 1 to 4 and compare the values afterwards: successful changes must make no
 * copy, and a move that throws must leave the array as it was. Separate tests cover
 * MoveElementsFrom, which keeps what it has moved so far when an element throws, then the status
 * codes of refused calls and which of them reach the log.
 */
#include "Common/VecArrayMove.h"

#include "Common/tests/CountedElement.h"
#include "Common/tests/LogCapture.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using test::CFatalCounter;
using test::CMoveCounted;
using test::FailNthConstruction;
using test::FillOneToFour;
using test::ValuesOf;
using Array = CVecArrayMove<CMoveCounted>;
using ChangeCase = test::ChangeCase<Array>;

class VecArrayMoveChange : public test::CountedTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(VecArrayMoveChange, KeepsOrderNeverCopiesAndDestroysEachElementOnce) {
    {
        // The inner block ends the array before the copy counter is read, so the check covers the
        // array's whole life, its destruction included.
        Array array;
        FillOneToFour(array);
        // Starting from a failure code proves that the change itself stored the success.
        CStatus status(StatusFailed);
        EXPECT_TRUE(GetParam().change(array, &status));
        EXPECT_EQ(status.GetStatus(), StatusSuccess);
        EXPECT_EQ(ValuesOf(array), GetParam().expected);
    }
    EXPECT_EQ(test::g_counts.copies, 0);
}

// The last argument turns each case's name into part of its test name, so names have to be unique
// and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Operations, VecArrayMoveChange,
    ::testing::Values(
        ChangeCase{"AddGrowsTheFullStorage",
                   [](Array& a, CStatus* s) {
                       CMoveCounted* added = nullptr;
                       BOOL ok = a.Add(CMoveCounted(5), &added, s);
                       // GetAt is called after Add, since growth may have moved the storage; the
                       // out pointer must refer to the new location.
                       EXPECT_EQ(added, a.GetAt(4));
                       return ok;
                   },
                   {1, 2, 3, 4, 5}},
        ChangeCase{"AddOfOwnElementWhileFull",
                   [](Array& a, CStatus* s) {
                       // The argument lives in the storage that growth replaces, so its value has
                       // to be taken before the old block goes. The new element gets the 2, and
                       // slot 1 is left moved-from until the case puts a 2 back for the final
                       // comparison.
                       BOOL ok = a.Add(std::move(*a.GetAt(1)), nullptr, s);
                       EXPECT_EQ(a.GetAt(1)->GetValue(), CMoveCounted::kMovedFrom);
                       *a.GetAt(1) = CMoveCounted(2);
                       return ok;
                   },
                   {1, 2, 3, 4, 2}},
        ChangeCase{"InsertAtFront",
                   [](Array& a, CStatus* s) {
                       Array::Iterator inserted = nullptr;
                       BOOL ok = a.Insert(a.GetBegin(), CMoveCounted(0), &inserted, s);
                       EXPECT_EQ(inserted, a.GetBegin());
                       return ok;
                   },
                   {0, 1, 2, 3, 4}},
        ChangeCase{"InsertInMiddle",
                   [](Array& a, CStatus* s) {
                       Array::Iterator inserted = nullptr;
                       BOOL ok = a.Insert(a.GetBegin() + 2, CMoveCounted(9), &inserted, s);
                       EXPECT_EQ(inserted, a.GetAt(2));
                       return ok;
                   },
                   {1, 2, 9, 3, 4}},
        ChangeCase{"InsertAtEndAppends",
                   [](Array& a, CStatus* s) { return a.Insert(a.GetEnd(), CMoveCounted(9), nullptr, s); },
                   {1, 2, 3, 4, 9}},
        ChangeCase{"EraseInMiddle",
                   [](Array& a, CStatus* s) {
                       // Element 3 slides into the freed slot, so the returned position refers to
                       // it. Erase takes no status, which is why the case stores the success
                       // itself.
                       Array::Iterator next = a.Erase(a.GetBegin() + 1);
                       EXPECT_EQ(next->GetValue(), 3);
                       return SuccessReturn(s);
                   },
                   {1, 3, 4}},
        ChangeCase{"RemoveAtLast",
                   [](Array& a, CStatus* s) {
                       Array::Iterator next = nullptr;
                       BOOL ok = a.RemoveAt(3, &next, s);
                       // Nothing follows the removed last element, so the next position is the
                       // end.
                       EXPECT_EQ(next, a.GetEnd());
                       return ok;
                   },
                   {1, 2, 3}},
        ChangeCase{"SwapFirstAndLast",
                   [](Array& a, CStatus* s) { return a.Swap(a.GetBegin(), a.GetBegin() + 3, s); },
                   {4, 2, 3, 1}},
        ChangeCase{"ClearKeepsStorage",
                   [](Array& a, CStatus* s) {
                       // The address is kept to show that Clear destroys the elements but holds on
                       // to the block: four additions must fit without a new one.
                       const CMoveCounted* storage = a.GetBegin();
                       a.Clear();
                       for (int value = 5; value <= 8; ++value)
                           EXPECT_TRUE(a.Add(CMoveCounted(value), nullptr, s));
                       EXPECT_EQ(a.GetBegin(), storage);
                       return SuccessReturn(s);
                   },
                   {5, 6, 7, 8}},
        ChangeCase{"MoveElementsFromAnother",
                   [](Array& a, CStatus* s) {
                       Array source;
                       for (int value : {7, 8, 9})
                           EXPECT_TRUE(source.Add(CMoveCounted(value), nullptr, s));
                       // The transfer replaces the target's contents and does not append, so 1 to
                       // 4 disappear. The source keeps its count of three, but its elements are
                       // moved-from.
                       a.MoveElementsFrom(source);
                       EXPECT_EQ(source.GetCount(), 3u);
                       EXPECT_EQ(source.GetAt(0)->GetValue(), CMoveCounted::kMovedFrom);
                       return SuccessReturn(s);
                   },
                   {7, 8, 9}},
        ChangeCase{"MoveElementsFromEmpty",
                   [](Array& a, CStatus* s) {
                       Array source;
                       // An empty source still replaces the contents, so the target ends up empty.
                       a.MoveElementsFrom(source);
                       return SuccessReturn(s);
                   },
                   {}},
        ChangeCase{"MoveElementsFromItself",
                   [](Array& a, CStatus* s) {
                       // Emptying the target before reading the source would lose all four values
                       // here, because both are the same array.
                       a.MoveElementsFrom(a);
                       return SuccessReturn(s);
                   },
                   {1, 2, 3, 4}}),
    [](const auto& info) { return info.param.name; });

struct FailureCase {
    std::string name;
    std::function<BOOL(Array&, CStatus*, Array::Iterator*)> change;
};
// GoogleTest finds this by argument-dependent lookup and prints the name in place of the raw bytes
// of the case.
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class VecArrayMoveFailure : public test::CountedTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(VecArrayMoveFailure, ThrowingMoveLeavesArrayAsItWasAndReportsFatalOnce) {
    CFatalCounter fatal;
    Array array;
    FillOneToFour(array);
    Array::Iterator untouched = nullptr;
    {
        // The status lives in its own block because a fatal code is reported when the status that
        // carries it ends; the report is checked after that.
        CStatus status;
        FailNthConstruction(2); // the argument is built first, then moved into the array
        EXPECT_FALSE(GetParam().change(array, &status, &untouched));
        EXPECT_EQ(status.GetStatus(), StatusFatalNoMemory);
    }
    // One entry means one report: neither the throw nor the refused call may add a second.
    EXPECT_EQ(fatal.codes, std::vector<uint32_t>{StatusFatalNoMemory});
    EXPECT_EQ(untouched, nullptr);
    EXPECT_EQ(ValuesOf(array), (std::vector<int>{1, 2, 3, 4}));
}

INSTANTIATE_TEST_SUITE_P(Operations, VecArrayMoveFailure,
                         ::testing::Values(FailureCase{"AddWhileFull",
                                                       [](Array& a, CStatus* s, Array::Iterator* out) {
                                                           return a.Add(CMoveCounted(5), out, s);
                                                       }},
                                           FailureCase{"InsertAtFront",
                                                       [](Array& a, CStatus* s, Array::Iterator* out) {
                                                           return a.Insert(a.GetBegin(), CMoveCounted(5), out,
                                                                           s);
                                                       }},
                                           FailureCase{"AddWithRoom",
                                                       [](Array& a, CStatus* s, Array::Iterator* out) {
                                                           // The test has already armed a failure, which the
                                                           // preparation below would run into. It is switched
                                                           // off here and armed again just before the call
                                                           // under test, where the count starts afresh:
                                                           // building the 5 is the first construction and
                                                           // moving it in is the second.
                                                           test::FailNthConstruction(0);
                                                           EXPECT_TRUE(a.RemoveAt(3, nullptr, s));
                                                           EXPECT_TRUE(a.Add(CMoveCounted(4), nullptr, s));
                                                           test::FailNthConstruction(2);
                                                           return a.Add(CMoveCounted(5), out, s);
                                                       }}),
                         [](const auto& info) { return info.param.name; });

class VecArrayMoveTransfer : public test::CountedTest {};

// The storage is reserved before anything moves; an element whose move throws stops the transfer,
// and nothing that was moved is destroyed.
TEST_F(VecArrayMoveTransfer, ThrowingElementStopsTheTransferWithoutLosingElements) {
    CFatalCounter fatal;
    {
        Array source, target;
        FillOneToFour(source);
        CStatus status;
        ASSERT_TRUE(target.Add(CMoveCounted(100), nullptr, &status));
        // Values 1 and 2 arrive and the move of 3 throws. The target keeps those two, its old 100
        // is gone, and the source still owns 3 and 4.
        FailNthConstruction(3);
        target.MoveElementsFrom(source);
        EXPECT_EQ(ValuesOf(target), (std::vector<int>{1, 2}));
        EXPECT_EQ(ValuesOf(source),
                  (std::vector<int>{CMoveCounted::kMovedFrom, CMoveCounted::kMovedFrom, 3, 4}));
        // MoveElementsFrom takes no status from the caller, so its failure has been reported by
        // the time it returns.
        EXPECT_EQ(fatal.codes, std::vector<uint32_t>{StatusFatalNoMemory});
    }
}

TEST_F(VecArrayMoveTransfer, MovesEveryElementWithoutGrowingPieceByPiece) {
    Array source, target;
    FillOneToFour(source);
    CStatus status;
    for (int value = 5; value <= 9; ++value)
        ASSERT_TRUE(source.Add(CMoveCounted(value), nullptr, &status));
    // Filling the source made moves of its own, so only the difference from here on counts.
    const int movesBefore = test::g_counts.moves;
    target.MoveElementsFrom(source);
    EXPECT_EQ(ValuesOf(target), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // Nine elements need one move each. Growing on the way would move earlier arrivals again and
    // push the number above 9.
    EXPECT_EQ(test::g_counts.moves - movesBefore, 9) << "the target grew while elements moved in";
}

// The same misuse as in the vector array, with the move array's own codes.
TEST(VecArrayMove, MisuseGivesTheMoveArrayCodes) {
    Array array;
    FillOneToFour(array);
    CStatus status;
    Array::Iterator next = nullptr;
    // With four elements, index 4 is the first invalid one. RemoveAt and both iterator lookups
    // answer StatusWrongState here, where CVecArray gives StatusOutOfRange; IndexOf and
    // IsValidIndex give StatusOutOfRange in both arrays.
    EXPECT_FALSE(array.RemoveAt(4, &next, &status));
    EXPECT_EQ(status.GetStatus(), StatusWrongState);
    EXPECT_EQ(next, nullptr);
    EXPECT_EQ(array.IteratorAt(4, &status), array.GetEnd());
    EXPECT_EQ(status.GetStatus(), StatusWrongState);
    const Array& constant = array;
    EXPECT_EQ(constant.IteratorAtConst(4, &status), constant.GetEnd());
    EXPECT_EQ(status.GetStatus(), StatusWrongState);
    EXPECT_EQ(array.IndexOf(array.GetEnd(), &status), NoIndex);
    EXPECT_EQ(status.GetStatus(), StatusOutOfRange);
    EXPECT_FALSE(array.IsValidIndex(4, &status));
    EXPECT_EQ(status.GetStatus(), StatusOutOfRange);
    EXPECT_FALSE(array.Swap(array.GetBegin(), array.GetBegin(), &status));
    EXPECT_EQ(status.GetStatus(), StatusBadArgument);
    EXPECT_EQ(ValuesOf(array), (std::vector<int>{1, 2, 3, 4}));
    // The last valid index succeeds and overwrites the code left by the refusals above.
    EXPECT_EQ(array.IteratorAt(3, &status), array.GetAt(3));
    EXPECT_EQ(status.GetStatus(), StatusSuccess);
}

using VecArrayMoveTrace = LogTest;

// Wrong-state and out-of-range checks trace in categories that are off, so RemoveAt of the count
// writes nothing to the log; the swap refusal reaches it.
TEST_F(VecArrayMoveTrace, OnlyTheBadArgumentReachesTheLog) {
    Array array;
    FillOneToFour(array);
    CStatus status;
    EXPECT_FALSE(array.RemoveAt(array.GetCount(), nullptr, &status));
    EXPECT_EQ(ReadLog(), "");
    EXPECT_FALSE(array.Swap(array.GetEnd(), array.GetBegin(), &status));
    const std::vector<std::string> lines = SplitLines(ReadLog());
    ASSERT_EQ(lines.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix.
    // The swap check traces from the header named here, not from the move array's own.
    EXPECT_EQ(lines[0].rfind("Common/VecArrayCommon.h(", 0), 0u) << lines[0];
}

} // namespace
