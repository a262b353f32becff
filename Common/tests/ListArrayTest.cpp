/*
 * Exercises a list whose elements stay at one address while they live, using elements that count
 * how they are built and moved. The helpers read the list from beginning to end as values or as
 * addresses; comparing addresses before and after a call tells elements that changed places from
 * contents that were moved. Refused calls show it in their result, many with a status as well, and
 * must leave the contents alone.
 */
#include "Common/ListArray.h"

#include "Common/tests/CountedElement.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using test::CMoveCounted;
using List = CListArrayMove<CMoveCounted>;

std::vector<int> ValuesOf(const List& list) {
    std::vector<int> values;
    for (auto it = list.GetBegin(); it != list.GetEnd(); ++it)
        values.push_back(it->GetValue());
    return values;
}

std::vector<const CMoveCounted*> AddressesOf(const List& list) {
    std::vector<const CMoveCounted*> addresses;
    for (auto it = list.GetBegin(); it != list.GetEnd(); ++it)
        addresses.push_back(&*it);
    return addresses;
}

// Elements 1 to count, with the address of each.
std::vector<CMoveCounted*> Fill(List& list, int count) {
    std::vector<CMoveCounted*> addresses;
    CStatus status;
    for (int value = 1; value <= count; ++value) {
        List::Iterator added;
        EXPECT_TRUE(list.Add(CMoveCounted(value), &added, &status));
        // The address comes from the iterator that Add hands back, so it is that of the element in
        // the list and not of the temporary passed in.
        addresses.push_back(&*added);
    }
    return addresses;
}

class ListArray : public test::CountedTest {};

TEST_F(ListArray, ElementsKeepTheirAddressesThroughAddInsertEraseAndSwap) {
    List list;
    const std::vector<CMoveCounted*> first = Fill(list, 3);
    CStatus status;
    List::Iterator inserted;
    ASSERT_TRUE(list.Insert(list.GetBegin(), CMoveCounted(0), &inserted, &status));
    EXPECT_EQ(inserted, list.GetBegin());
    ASSERT_TRUE(list.Insert(list.GetEnd(), CMoveCounted(9), &inserted, &status));
    EXPECT_EQ(inserted->GetValue(), 9);
    // The order is now 0, 1, 2, 3, 9. Another 37 elements make the list 42 long, which gives
    // growth a chance to disturb the earlier addresses.
    for (int value = 4; value <= 40; ++value)
        ASSERT_TRUE(list.Add(CMoveCounted(value), nullptr, &status));
    EXPECT_EQ(AddressesOf(list)[1], first[0]);
    EXPECT_EQ(AddressesOf(list)[3], first[2]);

    List::Iterator one = list.IteratorAt(1, &status);
    List::Iterator three = list.IteratorAt(3, &status);
    // Swapping places 1 and 3 turns 0, 1, 2, 3 into 0, 3, 2, 1. An iterator follows its element,
    // so one now has index 3.
    ASSERT_TRUE(list.Swap(one, three, &status));
    EXPECT_EQ(&*one, first[0]) << "a swapped iterator lost its element";
    EXPECT_EQ(list.IndexOf(one, &status), 3u);
    EXPECT_EQ(AddressesOf(list)[1], first[2]);

    // Index 2 holds the value 2; erasing it returns the next element, value 1, which drops from
    // index 3 to 2.
    EXPECT_EQ(list.Erase(list.IteratorAt(2, &status))->GetValue(), 1);
    EXPECT_EQ(AddressesOf(list)[1], first[2]);
    EXPECT_EQ(AddressesOf(list)[2], first[0]);
    EXPECT_EQ(test::g_counts.moveAssigns, 0) << "an element was moved after it was built";
}

TEST_F(ListArray, SwapExchangesPlacesOfNeighboursAndEnds) {
    struct SwapCase {
        int a, b;
        std::vector<int> expected;
    };
    const SwapCase cases[] = {
        {0, 2, {3, 2, 1}}, {2, 0, {3, 2, 1}}, {0, 1, {2, 1, 3}}, {1, 0, {2, 1, 3}}, {1, 2, {1, 3, 2}},
    };
    for (const SwapCase& c : cases) {
        List list;
        Fill(list, 3);
        CStatus status;
        const std::vector<const CMoveCounted*> before = AddressesOf(list);
        ASSERT_TRUE(list.Swap(list.IteratorAt(c.a, &status), list.IteratorAt(c.b, &status), &status));
        EXPECT_EQ(ValuesOf(list), c.expected) << "swap of " << c.a << " and " << c.b;
        std::vector<const CMoveCounted*> after = AddressesOf(list);
        // Undoing the exchange among the addresses must restore the old order: for places 0 and 2,
        // p3 p2 p1 becomes p1 p2 p3. Had the values been exchanged instead, the addresses would
        // not have changed order.
        std::swap(after[c.a], after[c.b]);
        EXPECT_EQ(after, before);
    }
}

TEST_F(ListArray, RefusedCallsChangeNothing) {
    List list;
    CStatus status;
    EXPECT_TRUE(list.GetBegin() == list.GetEnd());
    EXPECT_FALSE(list.IsValidIndex(0, &status));
    EXPECT_EQ(status.GetStatus(), StatusOutOfRange);
    EXPECT_TRUE(list.IteratorAt(0, &status) == list.GetEnd());
    EXPECT_EQ(status.GetStatus(), StatusWrongState);
    EXPECT_EQ(list.IndexOf(list.GetEnd(), &status), NoIndex);
    EXPECT_EQ(status.GetStatus(), StatusOutOfRange);
    list.Clear();

    Fill(list, 3);
    // Erasing the end position removes nothing and returns the beginning, whereas erasing the last
    // element, as done below, returns the end.
    EXPECT_TRUE(list.Erase(list.GetEnd()) == list.GetBegin());
    EXPECT_EQ(list.GetCount(), 3u);
    const List& constant = list;
    EXPECT_TRUE(constant.IteratorAtConst(3, &status) == constant.GetEnd());
    EXPECT_EQ(status.GetStatus(), StatusWrongState);
    EXPECT_EQ(list.IteratorAt(2, &status)->GetValue(), 3);
    EXPECT_EQ(status.GetStatus(), StatusSuccess);
    EXPECT_FALSE(list.Swap(list.GetBegin(), list.GetBegin(), &status));
    EXPECT_EQ(status.GetStatus(), StatusBadArgument);
    EXPECT_FALSE(list.Swap(list.GetBegin(), list.GetEnd(), &status));
    EXPECT_EQ(status.GetStatus(), StatusBadArgument);
    EXPECT_EQ(ValuesOf(list), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(list.Erase(list.IteratorAt(2, &status)) == list.GetEnd());
}

TEST_F(ListArray, ThrowingConstructionLeavesTheListAsItWas) {
    test::CFatalCounter fatal;
    List list;
    Fill(list, 2);
    {
        CStatus status;
        List::Iterator untouched = list.GetBegin();
        // The temporary CMoveCounted(5) is the first construction, so the second, which fails,
        // happens inside Insert.
        test::FailNthConstruction(2);
        EXPECT_FALSE(list.Insert(list.GetBegin(), CMoveCounted(5), &untouched, &status));
        EXPECT_EQ(status.GetStatus(), StatusFatalNoMemory);
        EXPECT_TRUE(untouched == list.GetBegin());
    }
    // One failed construction gives one fatal report, besides the false result and the status.
    EXPECT_EQ(fatal.codes.size(), 1u);
    EXPECT_EQ(ValuesOf(list), (std::vector<int>{1, 2}));
}

} // namespace
