/*
 * Pins down who releases a block held by CPAllocatableArray or CPAllocatable, when that happens,
 * and which count, pointer and status the holder reports afterwards. Where releases matter, a
 * recording allocator takes the place of the default one and its lists show what was handed out
 * and taken back. It is declared before the arrays so that it outlives them, and an inner scope
 * ends the arrays before the final lists are checked. Elements are reached by passing the result
 * of Lock to a lookup, which reports through a CStatus.
 */
#include "Common/Allocator.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

namespace {

using Block = CPAllocatableArray<unsigned char>;

// The default allocator's behaviour, with every block it hands out and takes back recorded.
class CRecordingAllocator : public CAllocatorNew<unsigned char> {
public:
    // The refusal comes before the recording, so a refused request leaves no null in the list and
    // it can be compared with freed directly.
    unsigned char* Allocate(uint32_t count) override {
        if (refuse)
            return nullptr;
        unsigned char* block = CAllocatorNew::Allocate(count);
        allocated.push_back(block);
        return block;
    }
    void Free(unsigned char* block) override {
        freed.push_back(block);
        CAllocatorNew::Free(block);
    }
    // Counts the call and then answers as the default allocator does, so a test can tell which of
    // the two lookup forms the array used.
    const unsigned char* GetPointerConst(unsigned char* block, unsigned char* locked, uint32_t index,
                                         CStatus* pStatus) override {
        ++constLookups;
        return CAllocatorNew::GetPointerConst(block, locked, index, pStatus);
    }

    // While true, Allocate returns null as if memory had run out; Free keeps working.
    bool refuse = false;
    int constLookups = 0;
    // Addresses in call order. The heap may hand out a released address again, so a repeated entry
    // is no error in itself.
    std::vector<unsigned char*> allocated;
    std::vector<unsigned char*> freed;
};

TEST(AllocatableArray, NewArrayHasTheDefaultAllocatorAndNoBlock) {
    Block block;
    EXPECT_EQ(block.GetAllocator(), DefaultAllocator<unsigned char>());
    EXPECT_TRUE(block.IsEmpty());
    EXPECT_EQ(block.GetCount(), 0u);
    CStatus status;
    // Without a block even index 0 yields null and StatusWrongState.
    EXPECT_EQ(block.GetAt(0, block.Lock(), &status), nullptr);
    EXPECT_EQ(status.GetStatus(), StatusWrongState);
    EXPECT_EQ(block.Unlock(), 1);
}

TEST(AllocatableArray, AllocateGivesZeroBytesAndReleasesThePreviousBlockFirst) {
    CRecordingAllocator allocator;
    {
        Block block(&allocator);
        // Starts as a failure, so StatusSuccess below proves that Allocate cleared it.
        CStatus status(StatusFailed);
        ASSERT_TRUE(block.Allocate(16, &status));
        EXPECT_EQ(status.GetStatus(), StatusSuccess);
        EXPECT_EQ(block.GetCount(), 16u);
        unsigned char* bytes = block.GetAt(0, block.Lock(), &status);
        EXPECT_TRUE(std::all_of(bytes, bytes + 16, [](unsigned char b) { return b == 0; }));
        EXPECT_EQ(block.GetAt(5, block.Lock(), &status), bytes + 5);
        // Dirties the first block: should the heap return the same memory for the next request, a
        // missing clear could show up as a 7 at index 3.
        bytes[3] = 7;

        ASSERT_TRUE(block.Allocate(8, &status));
        ASSERT_EQ(allocator.freed.size(), 1u);
        EXPECT_EQ(allocator.freed[0], allocator.allocated[0]);
        EXPECT_EQ(block.GetCount(), 8u);
        // The second Allocate left bytes dangling, so the address is looked up anew. The GetAt
        // calls above do not count as const lookups, hence exactly 1 below.
        const unsigned char* again = block.GetAtConst(0, block.Lock(), &status);
        EXPECT_EQ(allocator.constLookups, 1) << "the const lookup did not use the allocator's const form";
        EXPECT_TRUE(std::all_of(again, again + 8, [](unsigned char b) { return b == 0; }));
    }
    // Vector equality checks the order too: the 16-byte block goes at the second Allocate, the
    // 8-byte block in the destructor.
    EXPECT_EQ(allocator.freed, allocator.allocated) << "every block released exactly once";
}

TEST(AllocatableArray, EmptyAllocationIsAUsableBlock) {
    Block first, second;
    CStatus status;
    ASSERT_TRUE(first.Allocate(0, &status));
    ASSERT_TRUE(second.Allocate(0, &status));
    EXPECT_FALSE(first.IsEmpty());
    EXPECT_EQ(first.GetCount(), 0u);
    // Index 0 is answered although the count is 0, so a non-null pointer does not mean there is a
    // byte to read; the count decides that.
    EXPECT_NE(first.GetAt(0, first.Lock(), &status), nullptr);
    EXPECT_EQ(status.GetStatus(), StatusSuccess);
    EXPECT_NE(first.GetAt(0, first.Lock(), &status), second.GetAt(0, second.Lock(), &status));
}

TEST(AllocatableArray, FailuresLeaveTheArrayEmpty) {
    CRecordingAllocator allocator;
    Block block(&allocator);
    CStatus status;
    ASSERT_TRUE(block.Allocate(4, &status));
    allocator.refuse = true;
    // The 4-byte block is already gone when the request for 32 is refused, so a failed Allocate
    // loses the old contents as well.
    EXPECT_FALSE(block.Allocate(32, &status));
    EXPECT_EQ(status.GetStatus(), StatusFatalNoMemory);
    status.Clear(); // handled here; the fatal report is another test's concern
    EXPECT_TRUE(block.IsEmpty());
    EXPECT_EQ(block.GetCount(), 0u);
    EXPECT_EQ(allocator.freed.size(), 1u) << "the old block is released before the new one is asked for";

    block.SetAllocator(nullptr);
    // A missing allocator is told apart from a shortage: StatusWrongState here,
    // StatusFatalNoMemory above.
    EXPECT_FALSE(block.Allocate(4, &status));
    EXPECT_EQ(status.GetStatus(), StatusWrongState);
    EXPECT_TRUE(block.IsEmpty());
}

TEST(AllocatableArray, BlockOverAStaticTableIsNeverReleased) {
    static unsigned char table[96] = {1, 2, 3};
    CRecordingAllocator allocator;
    {
        // This constructor borrows the memory: the null allocator marks the block as not owned,
        // and the count is the one passed in, here 96 one-byte elements.
        Block block(table, sizeof(table));
        EXPECT_EQ(block.GetAllocator(), nullptr);
        EXPECT_EQ(block.GetCount(), 96u);
        CStatus status(StatusFailed);
        EXPECT_EQ(block.GetAt(2, block.Lock(), &status), table + 2);
        EXPECT_EQ(status.GetStatus(), StatusSuccess);
        EXPECT_EQ(block.Lock(), table);
        EXPECT_EQ(block.Unlock(), 0);

        // Moved into an owning array, the table is still not owned: the target only forgets it.
        Block owner(&allocator);
        ASSERT_TRUE(owner.Allocate(4, &status));
        owner = std::move(block);
        // The one release is owner's own 4-byte block, given back through the recording allocator
        // although owner now has the table's null one. The number must still be 1 after Free and
        // both destructors.
        EXPECT_EQ(allocator.freed.size(), 1u);
        EXPECT_EQ(owner.GetCount(), 96u);
        EXPECT_EQ(owner.GetAllocator(), nullptr);
        owner.Free();
    }
    EXPECT_EQ(allocator.freed.size(), 1u);
    EXPECT_EQ(table[2], 3);
}

TEST(AllocatableArray, MovedFromArrayHoldsNothingAndReportsCountZero) {
    CRecordingAllocator allocator;
    {
        Block source(&allocator);
        Block target(&allocator);
        CStatus status;
        ASSERT_TRUE(source.Allocate(12, &status));
        unsigned char* bytes = source.GetAt(0, source.Lock(), &status);
        target = std::move(source);
        EXPECT_TRUE(source.IsEmpty());
        EXPECT_EQ(source.GetCount(), 0u);
        EXPECT_EQ(target.GetCount(), 12u);
        EXPECT_EQ(target.GetAt(0, target.Lock(), &status), bytes);
        // The alias keeps the self-move from being spelled out, which compilers warn about.
        Block& same = target;
        target = std::move(same);
        EXPECT_EQ(target.GetCount(), 12u) << "a move onto itself lost the block";
    }
    // A single block was allocated, so a second release by the emptied source would make freed the
    // longer list.
    EXPECT_EQ(allocator.freed, allocator.allocated);
}

TEST(AllocatableArray, SwapOfArraysExchangesCountsAndSingleSwapDoesNot) {
    static unsigned char table[10];
    Block owned;
    Block borrowed(table, 10);
    CStatus status;
    ASSERT_TRUE(owned.Allocate(3, &status));
    unsigned char* ownedBytes = owned.GetAt(0, owned.Lock(), &status);

    owned.Swap(borrowed);
    EXPECT_EQ(owned.GetCount(), 10u);
    EXPECT_EQ(owned.GetAllocator(), nullptr);
    EXPECT_EQ(owned.GetAt(0, owned.Lock(), &status), table);
    EXPECT_EQ(borrowed.GetCount(), 3u);
    EXPECT_EQ(borrowed.GetAt(0, borrowed.Lock(), &status), ownedBytes);

    // The cast selects the base's Swap, which exchanges the blocks but knows nothing of the
    // counts. Afterwards owned reports 10 over a 3-byte block and borrowed 3 over the 10-byte
    // table, so an index taken from owned's count could run past its block.
    static_cast<CPAllocatable<unsigned char>&>(owned).Swap(borrowed);
    EXPECT_EQ(owned.GetAt(0, owned.Lock(), &status), ownedBytes);
    EXPECT_EQ(owned.GetCount(), 10u) << "the single-element swap leaves the counts in place";
    EXPECT_EQ(borrowed.GetCount(), 3u);
}

TEST(AllocatableArray, SingleElementBlock) {
    CPAllocatable<unsigned char> one;
    CStatus status;
    EXPECT_EQ(one.GetPointer(one.Lock(), &status), nullptr);
    EXPECT_EQ(status.GetStatus(), StatusWrongState);
    ASSERT_TRUE(one.Allocate(&status));
    unsigned char* byte = one.GetPointer(one.Lock(), &status);
    ASSERT_NE(byte, nullptr);
    EXPECT_EQ(*byte, 0);
    EXPECT_EQ(one.GetPointerConst(one.Lock(), &status), byte);
}

} // namespace
