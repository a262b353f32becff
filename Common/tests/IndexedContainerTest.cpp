/*
 * Checks index-based iterators against a small container backed by a vector. An iterator pairs a
 * container with an index and asks for the count when it needs the end, so the container may grow
 * during a walk. A failed lookup is reported by a status, while advancing too far throws.
 */
#include "Common/IndexedContainer.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

namespace {

// A proxy container over plain numbers; its count can change during a walk.
class CNumbers : public CIndexedConteiner<int> {
public:
    int GetAt(uint32_t index, CStatus* pStatus) override { return GetAtConst(index, pStatus); }
    int GetAtConst(uint32_t index, CStatus* pStatus) const override {
        // An index equal to the count is already refused, so looking up End gives 0 and
        // StatusOutOfRange instead of reading past the vector.
        if (index >= values.size()) {
            ErrorReturn(pStatus, StatusOutOfRange);
            DefaultReturn(pStatus);
            return 0;
        }
        SuccessReturn(pStatus);
        return values[index];
    }
    uint32_t GetCount() const override { return static_cast<uint32_t>(values.size()); }

    std::vector<int> values;
};

using Iterator = CNumbers::Iterator;

TEST(IndexedIterator, WalkVisitsEveryIndexInOrderAndSeesGrowth) {
    CNumbers numbers;
    EXPECT_TRUE(numbers.Begin() == numbers.End());
    numbers.values = {5, 6, 7};
    std::vector<int> seen;
    CStatus status;
    Iterator it = numbers.Begin();
    for (; it != numbers.End(); ++it) {
        seen.push_back(numbers.GetAt(it.GetIndex(), &status));
        // The size is 2 just once, so one element is added; the walk goes on over 7 and 8 and
        // stops at index 4, the grown count.
        if (seen.size() == 2)
            numbers.values.push_back(8); // End is asked anew before every step
    }
    EXPECT_EQ(seen, (std::vector<int>{5, 6, 7, 8}));
    EXPECT_EQ(it.GetIndex(), 4u);
    EXPECT_EQ(it.GetEndIndex(), 4u);
    EXPECT_EQ(it.GetContainer(), &numbers);
}

TEST(IndexedIterator, AdvancesOncePastTheEndAndThenThrows) {
    CNumbers numbers;
    numbers.values = {1, 2};
    Iterator it = numbers.End();
    // End stands at 2 here. The postfix step returns that position and moves to 3; the next step
    // is refused because 3 is beyond the count.
    const Iterator before = it++;
    EXPECT_TRUE(before == numbers.End());
    EXPECT_EQ(it.GetIndex(), 3u);
    try {
        it++;
        FAIL() << "advancing from beyond the end did not throw";
    } catch (const std::range_error& error) {
        EXPECT_STREQ(error.what(), "CIndexedIterator ++ range error");
    }
    EXPECT_EQ(it.GetIndex(), 3u) << "a failed advance moved the iterator";
}

TEST(IndexedIterator, DefaultIteratorStandsAtTheEndOfNothing) {
    Iterator it;
    EXPECT_EQ(it.GetIndex(), 0u);
    EXPECT_EQ(it.GetContainer(), nullptr);
    EXPECT_EQ(it.GetEndIndex(), 0u);
    EXPECT_EQ(it.GetInvalidIndex(), NoIndex);
    // Without a container the end index is 0, so the one step allowed from the end leads to 1.
    ++it;
    EXPECT_EQ(it.GetIndex(), 1u);
    EXPECT_THROW(++it, std::range_error);
}

TEST(IndexedIterator, IteratorsOfDifferentContainersDiffer) {
    CNumbers first, second;
    first.values = second.values = {1};
    // Both iterators stand at index 0 over equal values, so it is the container's identity that
    // tells them apart.
    EXPECT_FALSE(first.Begin() == second.Begin());
    EXPECT_TRUE(first.Begin() == Iterator(&first, 0));
    const CNumbers& constant = first;
    CIndexedIteratorConst<CIndexedConteiner<int>, int> walk(&constant, 0);
    ++walk;
    EXPECT_EQ(walk.GetIndex(), 1u);
    EXPECT_EQ(walk.GetEndIndex(), 1u);
}

TEST(IndexedIterator, FailedLookupGivesAnEmptyProxyAndTheStatus) {
    CNumbers numbers;
    numbers.values = {4};
    CStatus status;
    EXPECT_EQ(numbers.GetAt(numbers.End().GetIndex(), &status), 0);
    EXPECT_EQ(status.GetStatus(), StatusOutOfRange);
}

} // namespace
