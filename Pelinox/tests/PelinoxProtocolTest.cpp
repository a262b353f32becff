/*
 * Checks the wire format between phone and server without a socket: the discovery query and reply,
 * the messages the phone sends, and the header before each frame. Messages are built byte by byte
 * with the append helpers, wrapped in an in-memory byte source and parsed by ReadMessage, which
 * leaves a message's payload for DrainPayload to consume. Each source keeps its read position, so
 * successive reads must follow the order of the bytes.
 */
#include "Pelinox/PelinoxProtocol.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace PelinoxUtil;

// The head takes bytes 0 to 17, the free byte is at 18 and the tail fills 19 to 29, 30 bytes in
// all.
std::string Query(char any = 'x') {
    return std::string("VuskoVRClient:v010") + any + " query host";
}

bool IsQuery(const std::string& datagram) {
    return IsDiscoveryQuery(reinterpret_cast<const uint8_t*>(datagram.data()),
                            static_cast<uint32_t>(datagram.size()));
}

TEST(PelinoxDiscovery, OnlyTheExactThirtyByteQueryIsAnswered) {
    EXPECT_TRUE(IsQuery(Query()));
    // A zero in the free byte still counts towards the size, as std::string keeps it; the query
    // must not be handled as a C string.
    EXPECT_TRUE(IsQuery(Query('\0')));
    std::string wrongHead = Query(), wrongTail = Query();
    wrongHead[2] = 'z';
    wrongTail[29] = 'T';
    // One byte short, one byte long, and one wrong byte on either side of the free one.
    for (const std::string& refused : {Query().substr(0, 29), Query() + " ", wrongHead, wrongTail})
        EXPECT_FALSE(IsQuery(refused)) << refused;
}

TEST(PelinoxDiscovery, TheReplyCarriesTheComputerNameCutTo15BytesAndZeroPadded) {
    const CDiscoveryReply shortName = MakeDiscoveryReply("desk");
    // The fixed text takes 24 bytes, so a four-letter name ends at byte 28 and the rest must be
    // zero.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(shortName.data()), 28),
              "VuskoVRServer:v0100 hostdesk");
    for (size_t i = 28; i < DiscoveryReplySize; ++i)
        EXPECT_EQ(shortName[i], 0) << i;

    const CDiscoveryReply longName = MakeDiscoveryReply("a-very-long-machine-name");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(longName.data()) + 24, 15), "a-very-long-mac");
    // The name field is bytes 24 to 39: 15 for the name, the last kept zero however long the name
    // is.
    EXPECT_EQ(longName[39], 0);
}

// The bytes of a connection, handed out as the server asks for them.
class CBytes final : public IPelinoxByteSource {
public:
    explicit CBytes(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    // All or nothing: a short read consumes no bytes. Comparing with what is left, as m_read never
    // passes the size, cannot overflow even for a huge length.
    BOOL ReadExact(void* buffer, uint32_t length, CStatus* pStatus) override {
        if (m_bytes.size() - m_read < length)
            return ErrorReturn(pStatus, StatusShortRead);
        std::memcpy(buffer, m_bytes.data() + m_read, length);
        m_read += length;
        return SuccessReturn(pStatus);
    }
    size_t Left() const { return m_bytes.size() - m_read; }

private:
    std::vector<uint8_t> m_bytes;
    size_t m_read = 0;
};

void Append(std::vector<uint8_t>& bytes, const std::string& text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
}
void AppendU32(std::vector<uint8_t>& bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// 26 bytes before any payload: a 10-byte tag with version, then four little-endian words. The
// payload argument is only the declared length; the caller appends the bytes.
std::vector<uint8_t> Profile(uint32_t width, uint32_t height, uint32_t flag = 0, uint32_t payload = 0,
                             const std::string& version = ":v010") {
    std::vector<uint8_t> bytes;
    Append(bytes, "prof" + version + "?");
    AppendU32(bytes, width);
    AppendU32(bytes, height);
    AppendU32(bytes, flag);
    AppendU32(bytes, payload);
    return bytes;
}

TEST(PelinoxMessages, AProfileSizeIsClampedToOneTheStreamCanUse) {
    struct Case {
        uint32_t width, height, clampedWidth, clampedHeight;
    };
    // Sizes in between are rounded down (100 to 96, 101 to 100), small ones rise to 32 x 16 and
    // large ones drop to 5120 x 2560. The all-ones case would expose arithmetic that wraps.
    const Case cases[] = {
        {100, 101, 96, 100},      {0, 0, 32, 16},         {33, 1, 32, 16},
        {6000, 3000, 5120, 2560}, {1280, 720, 1280, 720}, {0xFFFFFFFF, 0xFFFFFFFF, 5120, 2560},
    };
    for (const Case& c : cases) {
        CBytes bytes(Profile(c.width, c.height));
        SPelinoxMessage message;
        CStatus status;
        ASSERT_TRUE(ReadMessage(bytes, &message, &status));
        EXPECT_EQ(message.kind, EPelinoxMessage::Profile);
        EXPECT_EQ(message.profile.width, c.clampedWidth) << c.width;
        EXPECT_EQ(message.profile.height, c.clampedHeight) << c.height;
        EXPECT_TRUE(IsSupportedProfile(message.profile));
    }
}

TEST(PelinoxMessages, OtherVersionsAndFlagsAreNotServed) {
    for (const auto& [bytes, name] :
         {std::pair{Profile(640, 480, 0, 0, ":v011"), "version"}, std::pair{Profile(640, 480, 1), "flag"}}) {
        CBytes source(bytes);
        SPelinoxMessage message;
        CStatus status;
        // Reading succeeds all the same: refusing the profile is left to IsSupportedProfile.
        ASSERT_TRUE(ReadMessage(source, &message, &status)) << name;
        EXPECT_FALSE(IsSupportedProfile(message.profile)) << name;
    }
}

TEST(PelinoxMessages, AHeadPoseIsReadRowByRowAndUnknownTagsStandAlone) {
    std::vector<uint8_t> bytes;
    // An unknown tag is consumed as four bytes alone; were more taken, the head pose behind it
    // would be misread.
    Append(bytes, "ping");
    Append(bytes, "fram");
    for (int i = 0; i < 16; ++i) {
        const float value = static_cast<float>(i) + 0.5f;
        uint32_t word;
        std::memcpy(&word, &value, 4);
        AppendU32(bytes, word);
    }
    AppendU32(bytes, 3);
    Append(bytes, "abc");
    CBytes source(bytes);
    SPelinoxMessage message;
    CStatus status;

    ASSERT_TRUE(ReadMessage(source, &message, &status));
    EXPECT_EQ(message.kind, EPelinoxMessage::Other);
    ASSERT_TRUE(ReadMessage(source, &message, &status));
    ASSERT_EQ(message.kind, EPelinoxMessage::HeadPose);
    EXPECT_EQ(message.headPose.m[0][1], 1.5f);
    // Row 3, column 2 is value 3 * 4 + 2 = 14, hence 14.5; read column by column it would be 11.5.
    EXPECT_EQ(message.headPose.m[3][2], 14.5f);
    EXPECT_EQ(message.payloadLength, 3u);
    ASSERT_TRUE(DrainPayload(source, message.payloadLength, &status));
    EXPECT_EQ(source.Left(), 0u);
}

TEST(PelinoxMessages, APayloadLongerThanTheConnectionFailsTheDrain) {
    std::vector<uint8_t> bytes = Profile(640, 480, 0, 0xFFFFFFFF);
    // Only 40000 bytes back the declared 0xFFFFFFFF, so the drain must pass on the source's short
    // read.
    bytes.resize(bytes.size() + 40000, 0);
    CBytes source(bytes);
    SPelinoxMessage message;
    CStatus status;
    ASSERT_TRUE(ReadMessage(source, &message, &status));
    EXPECT_FALSE(DrainPayload(source, message.payloadLength, &status));
    EXPECT_EQ(status.GetStatus(), StatusShortRead);
}

TEST(PelinoxFrames, ThePacketHeaderIsTheTimeAndTheSizeLittleEndian) {
    const CFramePacketHeader header = MakeFramePacketHeader(0x0102030405060708, 0xA0B0C0D0);
    // Every byte differs, so a swapped order or a misplaced field shows.
    const CFramePacketHeader expected = {8, 7, 6, 5, 4, 3, 2, 1, 0xD0, 0xC0, 0xB0, 0xA0};
    EXPECT_EQ(header, expected);
}

} // namespace
