/*
 * Exercises CVecArrayStride over bytes, where an element is a run of bytes whose length is the
 * stride. Reset picks the stride and empties the array; from then on counts and indices are
 * measured in elements while positions are byte pointers, so many checks convert between the two.
 * Several tests number the bytes by position, which makes a shifted or lost byte show in the
 * contents. Refused calls are checked for their status and for leaving the array alone.
 */
#include "Common/StrideArray.h"

#include "Common/tests/LogCapture.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <numeric>
#include <vector>

namespace {

using Bytes = CVecArrayStride<unsigned char>;

std::vector<unsigned char> BytesOf(const Bytes& array) {
    return std::vector<unsigned char>(array.GetBegin(), array.GetEnd());
}

// count elements of the given stride, byte i holding the value i.
void FillNumbered(Bytes& array, uint32_t stride, uint32_t count) {
    // The stride has to be set first, because Resize measures its count in elements of the current
    // stride: stride 12 and count 2 give bytes 0 to 23.
    array.Reset(stride);
    CStatus status;
    ASSERT_TRUE(array.Resize(count, &status));
    std::iota(array.GetBegin(), array.GetEnd(), static_cast<unsigned char>(0));
}

TEST(StrideArray, NewArrayIsAPlainByteArray) {
    Bytes array;
    CStatus status;
    EXPECT_EQ(array.GetStride(), 1u);
    ASSERT_TRUE(array.Add(7, nullptr, &status));
    ASSERT_TRUE(array.Add(8, nullptr, &status));
    EXPECT_EQ(array.GetCount(), 2u);
    EXPECT_EQ(BytesOf(array), (std::vector<unsigned char>{7, 8}));
}

TEST(StrideArray, ResizeCountsElementsAndRefusesLengthsBeyond32Bits) {
    Bytes array;
    array.Reset(32);
    CStatus status;
    ASSERT_TRUE(array.Resize(3, &status));
    EXPECT_EQ(array.GetCount(), 3u);
    const std::vector<unsigned char> zeros(96, 0);
    EXPECT_EQ(BytesOf(array), zeros);
    array.GetAt(1)[0] = 5;

    // 0x08000000 elements of 32 bytes come to 0x100000000, one more than 32 bits can hold. Cut to
    // 32 bits the length would be 0.
    EXPECT_FALSE(array.Resize(0x08000000, &status));
    EXPECT_EQ(status.GetStatus(), StatusOutOfRange);
    EXPECT_EQ(array.GetCount(), 3u);
    EXPECT_EQ(array.GetAt(1)[0], 5) << "a refused resize changed the bytes";
}

TEST(StrideArray, ResetWithStrideZeroIsRefused) {
    Bytes array;
    FillNumbered(array, 4, 2);
    array.Reset(0);
    EXPECT_EQ(array.GetStride(), 4u);
    EXPECT_EQ(array.GetCount(), 2u) << "a refused reset emptied the array";
    // An accepted stride drops the contents, even though the eight bytes held would make exactly
    // one new element.
    array.Reset(8);
    EXPECT_EQ(array.GetStride(), 8u);
    EXPECT_EQ(array.GetCount(), 0u);
}

TEST(StrideArray, AddFillsOneElementAndPointsAtItsLastByte) {
    Bytes array;
    FillNumbered(array, 12, 2);
    CStatus status;
    unsigned char* added = nullptr;
    ASSERT_TRUE(array.Add(0, &added, &status));
    EXPECT_EQ(array.GetCount(), 3u);
    // Three elements of 12 bytes take 36, so the last byte is at offset 35. Going back, 35 / 12 is
    // 2 with remainder 11, the index and offset expected below.
    EXPECT_EQ(added, array.GetBegin() + 35);
    EXPECT_TRUE(std::all_of(array.GetAt(2), array.GetAt(2) + 12, [](unsigned char b) { return b == 0; }));
    EXPECT_EQ(array.IndexOf(added, &status), 2u);
    EXPECT_EQ(array.OffsetInElement(added, &status), 11u);
    EXPECT_EQ(status.GetStatus(), StatusSuccess);
}

TEST(StrideArray, InsertAndRemoveWholeElements) {
    Bytes array;
    FillNumbered(array, 4, 3); // 0..11
    CStatus status;
    Bytes::Iterator next = nullptr;
    ASSERT_TRUE(array.RemoveAt(1, &next, &status));
    // Bytes 4 to 7 are gone and the last element has moved into their place. Two elements remain,
    // so index 2 is now the first one refused.
    EXPECT_EQ(next, array.GetBegin() + 4);
    EXPECT_EQ(BytesOf(array), (std::vector<unsigned char>{0, 1, 2, 3, 8, 9, 10, 11}));
    EXPECT_FALSE(array.RemoveAt(2, &next, &status));
    EXPECT_EQ(status.GetStatus(), StatusOutOfRange);

    const unsigned char source[] = {20, 21, 22, 23, 24, 25, 26, 27};
    Bytes::Iterator first = nullptr;
    ASSERT_TRUE(array.InsertArray(array.GetBegin(), source, 2, &first, &status));
    EXPECT_EQ(first, array.GetBegin());
    EXPECT_EQ(array.GetCount(), 4u);
    EXPECT_EQ(*array.GetAt(1), 24);

    // The one value fills all four bytes of the new element. Positions are fetched again after the
    // call, since an insertion may move the storage.
    ASSERT_TRUE(array.Insert(array.GetAt(3), 9, &first, &status));
    EXPECT_EQ(first, array.GetAt(3));
    EXPECT_EQ(BytesOf(array), (std::vector<unsigned char>{20, 21, 22, 23, 24, 25, 26, 27, 0,  1,
                                                          2,  3,  9,  9,  9,  9,  8,  9,  10, 11}));
    EXPECT_EQ(*array.Erase(array.GetAt(0)), 24);
    EXPECT_EQ(array.GetCount(), 4u);
}

TEST(StrideArray, BytePositionsMapToElementsAndOffsets) {
    Bytes array;
    FillNumbered(array, 6, 8);
    CStatus status;
    EXPECT_EQ(array.IndexOf(array.GetAt(5) + 3, &status), 5u);
    EXPECT_EQ(array.OffsetInElement(array.GetAt(5) + 3, &status), 3u);
    EXPECT_EQ(array.IteratorAt(7, &status), array.GetBegin() + 42);
    EXPECT_EQ(array.ByteIteratorAt(2, 5, &status), array.GetBegin() + 17);
    const Bytes& constant = array;
    EXPECT_EQ(constant.ByteIteratorAtConst(2, 5, &status), constant.GetBegin() + 17);
    EXPECT_EQ(status.GetStatus(), StatusSuccess);

    // The end is byte 48, and 48 / 6 would give 8, which is the count and no element's index.
    EXPECT_EQ(array.IndexOf(array.GetEnd(), &status), NoIndex);
    EXPECT_EQ(status.GetStatus(), StatusWrongState);
    EXPECT_EQ(array.OffsetInElement(array.GetEnd(), &status), NoIndex);
    EXPECT_EQ(status.GetStatus(), StatusWrongState);
    // Byte 2 * 6 + 6 = 18 exists, but it belongs to element 3; an offset must stay below the
    // stride of 6.
    EXPECT_EQ(array.ByteIteratorAt(2, 6, &status), array.GetEnd());
    EXPECT_EQ(status.GetStatus(), StatusOutOfRange);
    EXPECT_EQ(array.IteratorAt(8, &status), array.GetEnd());
    EXPECT_EQ(status.GetStatus(), StatusOutOfRange);
    EXPECT_TRUE(array.IsValidByte(7, 5));
    EXPECT_FALSE(array.IsValidByte(7, 6));
    EXPECT_FALSE(array.IsValidByte(8, 0));
}

TEST(StrideArray, SwapExchangesOnlySingleBytes) {
    Bytes array;
    FillNumbered(array, 4, 2);
    CStatus status;
    // Both arguments are byte positions, so bytes 0 and 4 change places and the rest of each
    // element stays.
    ASSERT_TRUE(array.Swap(array.GetAt(0), array.GetAt(1), &status));
    EXPECT_EQ(BytesOf(array), (std::vector<unsigned char>{4, 1, 2, 3, 0, 5, 6, 7}));
    EXPECT_FALSE(array.Swap(array.GetAt(0), array.GetAt(0), &status));
    EXPECT_EQ(status.GetStatus(), StatusBadArgument);
}

TEST(StrideArray, CopyTakesBytesAndStride) {
    Bytes array;
    FillNumbered(array, 3, 2);
    Bytes copy(array);
    EXPECT_EQ(copy.GetStride(), 3u);
    EXPECT_EQ(BytesOf(copy), BytesOf(array));
    copy.GetAt(0)[0] = 99;
    EXPECT_EQ(array.GetAt(0)[0], 0);
}

using StrideArrayTrace = LogTest;

TEST_F(StrideArrayTrace, EmptyArrayHasNoValidByteAndTracesNothingForIt) {
    Bytes array;
    array.Reset(4);
    // Offset 3 would fit a stride of 4, so here it is the count of 0 that has to refuse it.
    for (uint32_t index : {0u, 1u, NoIndex})
        for (uint32_t offset : {0u, 3u})
            EXPECT_FALSE(array.IsValidByte(index, offset));
    EXPECT_EQ(ReadLog(), "");
    array.Reset(0);
    const std::vector<std::string> lines = SplitLines(ReadLog());
    ASSERT_EQ(lines.size(), 1u) << "the refused stride is not traced";
    EXPECT_EQ(lines[0].rfind("Common/StrideArray.h(", 0), 0u) << lines[0];
}

} // namespace
