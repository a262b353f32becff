/*
 * Checks the vertex layout description: its size, the search for an element's offset, comparison,
 * copying, and the change count that decides whether a vertex proxy may still be used. A proxy
 * remembers the count at its creation and turns invalid once a call such as SetElements or Copy
 * advances it. Lookups need an exact match of name, semantic index and format within the format's
 * own input slot, while size and comparison leave that slot aside. Refused calls are told apart by
 * the status they set.
 */
#include "Direct3DUtil/VertexFormat.h"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace Direct3DUtil;

namespace {

// The elements are packed without gaps: 12 bytes, 12 bytes and 8 bytes. The offsets 12 and 24 and
// the size 32 expected in the tests come from here.
const D3D11_INPUT_ELEMENT_DESC kSimpleLayout[] = {
    {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"NORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 24, D3D11_INPUT_PER_VERTEX_DATA, 0},
};

// Uses EXPECT_TRUE because the ASSERT macros work only in functions that return void.
CVertexFormat11 SimpleFormat() {
    CVertexFormat11 format;
    CStatus status;
    EXPECT_TRUE(format.SetElements(kSimpleLayout, 3, &status));
    return format;
}

TEST(VertexFormat, SimpleLayoutSizeAndLookups) {
    const CVertexFormat11 format = SimpleFormat();
    EXPECT_EQ(format.GetVertexSize(), 32u);
    struct SCase {
        const char* name;
        uint32_t index;
        DXGI_FORMAT format;
        uint32_t offset;
        uint32_t status;
    };
    // The last three cases each miss in one part only: the letter case of the name, the semantic
    // index, then the format. A miss gives the offset 0xFFFFFFFF, since 0 is a real offset.
    for (const SCase& c : {SCase{"NORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT, 12, StatusSuccess},
                           SCase{"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 24, StatusSuccess},
                           SCase{"normal", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0xFFFFFFFF, StatusNotFound},
                           SCase{"NORMAL", 1, DXGI_FORMAT_R32G32B32_FLOAT, 0xFFFFFFFF, StatusNotFound},
                           SCase{"NORMAL", 0, DXGI_FORMAT_R32G32_FLOAT, 0xFFFFFFFF, StatusNotFound}}) {
        CStatus status;
        EXPECT_EQ(format.GetElementOffset(c.name, c.index, c.format, &status), c.offset) << c.name;
        EXPECT_EQ(status.GetStatus(), c.status) << c.name;
    }
}

TEST(VertexFormat, UnknownElementSizeMakesTheVertexSizeZero) {
    D3D11_INPUT_ELEMENT_DESC layout[] = {kSimpleLayout[0], kSimpleLayout[1]};
    layout[1].Format = DXGI_FORMAT_UNKNOWN;
    CVertexFormat11 format;
    CStatus status;
    ASSERT_TRUE(format.SetElements(layout, 2, &status));
    // One element of unknown size makes the whole size zero; the 12 bytes of POSITION are not
    // reported as a partial size.
    EXPECT_EQ(format.GetVertexSize(), 0u);
    EXPECT_EQ(CVertexFormat11().GetVertexSize(), 0u);
}

TEST(VertexFormat, LookupSeesOnlyTheFormatsInputSlotButSizeCountsEverySlot) {
    D3D11_INPUT_ELEMENT_DESC layout[] = {kSimpleLayout[0], kSimpleLayout[1], kSimpleLayout[0]};
    layout[1].InputSlot = 1;
    layout[2].AlignedByteOffset = 40; // a second POSITION: the first one wins
    CVertexFormat11 format;
    CStatus status;
    ASSERT_TRUE(format.SetElements(layout, 3, &status));
    // The size is the sum of the element sizes, 3 * 12 = 36, and not the furthest end, which would
    // be 40 + 12 = 52. The repeated POSITION and the element in slot 1 both count.
    EXPECT_EQ(format.GetVertexSize(), 36u);
    EXPECT_EQ(format.GetElementOffset("POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, &status), 0u);
    EXPECT_EQ(format.GetElementOffset("NORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT, &status), 0xFFFFFFFFu);
    // Only the slot to search changes here; the same element list now gives up NORMAL.
    format.GetInputSlot() = 1;
    EXPECT_EQ(format.GetElementOffset("NORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT, &status), 12u);
    // Clear also resets the input slot, so a slot chosen earlier does not survive it.
    format.Clear();
    EXPECT_EQ(format.GetInputSlot(), 0xFFFFFFFFu);
    EXPECT_EQ(format.GetElementCount(), 0u);
}

TEST(VertexFormat, ProxyIsValidOnlyUntilTheElementListChanges) {
    CVertexFormat11 format = SimpleFormat();
    uint8_t vertex[32] = {};
    // The proxy gets the current change count along with the format and the bytes, and is valid
    // while the two counts agree.
    const CVertex proxy(format.GetChangeCount(), &format, vertex);
    CStatus status;
    EXPECT_EQ(proxy.GetPosition(&status), vertex);
    EXPECT_EQ(proxy.GetElementPtr("TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, &status), vertex + 24);
    EXPECT_EQ(proxy.GetElementPtr("COLOR", 0, DXGI_FORMAT_R32G32_FLOAT, &status), nullptr);
    EXPECT_EQ(status.GetStatus(), StatusNotFound);

    // Replacing a single element and setting the count it already has leave the change count
    // alone.
    ASSERT_TRUE(format.SetElement(1, CVertexElementDesc(kSimpleLayout[1]), &status));
    ASSERT_TRUE(format.SetElementCount(3, &status));
    EXPECT_TRUE(proxy.IsValid()); // neither changes the list as a whole

    ASSERT_TRUE(format.SetElements(kSimpleLayout, 3, &status));
    EXPECT_FALSE(proxy.IsValid());
    // A stale proxy returns null instead of an address worked out from a layout that may have
    // moved.
    EXPECT_EQ(proxy.GetPosition(&status), nullptr);
    EXPECT_EQ(status.GetStatus(), StatusWrongState);
}

TEST(VertexFormat, EqualityComparesElementsNotSlotsAndNamesWithCase) {
    CVertexFormat11 a = SimpleFormat();
    CVertexFormat11 b = SimpleFormat();
    b.GetInputSlot() = 3;
    EXPECT_TRUE(a.IsEqual(b));
    D3D11_INPUT_ELEMENT_DESC lower[3] = {kSimpleLayout[0], kSimpleLayout[1], kSimpleLayout[2]};
    // Only the letter case of one name differs, so the inequality below can have no other cause.
    lower[1].SemanticName = "Normal";
    CStatus status;
    ASSERT_TRUE(b.SetElements(lower, 3, &status));
    EXPECT_FALSE(a.IsEqual(b));
}

TEST(VertexFormat, CopyFillsANeutralFormatFromADirect3DOne) {
    const CVertexFormat11 source = SimpleFormat();
    CVertexFormat neutral;
    neutral.GetInputSlot() = 5;
    // Taken after the slot is set, so that the differences below measure the two Copy calls alone.
    const uint32_t before = neutral.GetChangeCount();
    CStatus status;
    ASSERT_TRUE(neutral.Copy(source, &status));
    EXPECT_EQ(neutral.GetVertexSize(), 32u);
    EXPECT_TRUE(neutral.IsEqual(source));
    EXPECT_EQ(neutral.GetInputSlot(), 5u); // the slot is not copied
    EXPECT_EQ(neutral.GetChangeCount(), before + 1);
    // Copying an empty format succeeds, removes the elements and still counts as a change, which
    // ends proxies taken before it.
    ASSERT_TRUE(neutral.Copy(CVertexFormat11(), &status));
    EXPECT_EQ(neutral.GetElementCount(), 0u);
    EXPECT_EQ(neutral.GetChangeCount(), before + 2);
}

TEST(VertexFormat, ElementIndexBeyondTheCountIsRefused) {
    CVertexFormat11 format = SimpleFormat();
    CVertexElementDesc element;
    CStatus status;
    // The three elements have indices 0 to 2. SetElement does not grow the list either: index 3 is
    // refused for writing as for reading.
    EXPECT_FALSE(format.GetElement(3, element, &status));
    EXPECT_EQ(status.GetStatus(), StatusOutOfRange);
    EXPECT_FALSE(format.SetElement(3, element, &status));
    EXPECT_EQ(status.GetStatus(), StatusOutOfRange);
    // Nothing of the format's elements has reached the caller's element through the refused read.
    EXPECT_STREQ(element.GetDesc()->SemanticName, "UNKNOWN");
}

} // namespace
