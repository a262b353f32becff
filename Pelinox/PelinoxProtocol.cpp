/*
 * Turns discovery datagrams and the client's stream into values, and builds the server's reply and
 * frame headers. ReadMessage takes a tag and its body from the byte source; the caller then passes
 * payloadLength to DrainPayload before it reads the next message, or payload bytes would be taken
 * for a tag. Nothing is kept between calls: the position in the stream lies in the source alone.
 * Integers are put together byte by byte, so the host's byte order plays no part.
 */
#include "Pelinox/PelinoxProtocol.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace PelinoxUtil {

namespace {

constexpr std::string_view QueryHead = "VuskoVRClient:v010"; // bytes 0..17
constexpr std::string_view QueryTail = " query host";        // bytes 19..29
constexpr std::string_view ReplyHead = "VuskoVRServer:v0100 host";
constexpr size_t ComputerNameLimit = 15;
// 18 + 1 + 11 = 30 for the query and 24 + 15 + 1 = 40 for the reply, so a changed text that no
// longer fits stops the build.
static_assert(QueryHead.size() + 1 + QueryTail.size() == DiscoveryQuerySize);
static_assert(ReplyHead.size() + ComputerNameLimit + 1 == DiscoveryReplySize);

constexpr std::string_view ProfileTag = "prof";
constexpr std::string_view HeadPoseTag = "fram";
constexpr std::string_view SupportedVersion = ":v010";
constexpr uint32_t TagSize = 4;
constexpr uint32_t ProfileBodySize = 22;
constexpr uint32_t HeadPoseBodySize = 68;
// The piece a payload is drained by.
constexpr uint32_t DrainPieceSize = 16384;

// Compares without knowing how many bytes there are: the caller must hold at least text.size() of
// them.
bool HasText(const uint8_t* bytes, std::string_view text) {
    return std::memcmp(bytes, text.data(), text.size()) == 0;
}

uint32_t ReadU32(const uint8_t* bytes) {
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

void WriteLittleEndian(uint8_t* bytes, uint64_t value, size_t size) {
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The version takes bytes 0 to 4 and byte 5 is skipped, hence the offsets 6, 10 and 14. An
// unsupported version is only recorded here; IsSupportedProfile judges it.
SPelinoxProfile ParseProfile(const uint8_t* body) {
    SPelinoxProfile profile;
    profile.versionSupported = HasText(body, SupportedVersion);
    profile.width = ReadU32(body + 6);
    profile.height = ReadU32(body + 10);
    profile.flag = ReadU32(body + 14);
    ClampFrameSize(profile.width, profile.height);
    return profile;
}

Platform::Float4x4 ParseHeadPose(const uint8_t* body) {
    Platform::Float4x4 pose;
    for (int i = 0; i < 16; ++i)
        pose.m[i / 4][i % 4] = std::bit_cast<float>(ReadU32(body + 4 * i));
    return pose;
}

} // namespace

// The size is compared first, so the texts are read only from a datagram of the full 30 bytes.
bool IsDiscoveryQuery(const uint8_t* data, uint32_t size) {
    return size == DiscoveryQuerySize && HasText(data, QueryHead) &&
           HasText(data + QueryHead.size() + 1, QueryTail);
}

CDiscoveryReply MakeDiscoveryReply(std::string_view computerName) {
    // Zeroed first, which pads a short name; as the name stops at 15 bytes, the last byte stays
    // zero.
    CDiscoveryReply reply{};
    std::copy(ReplyHead.begin(), ReplyHead.end(), reply.begin());
    const std::string_view name = computerName.substr(0, ComputerNameLimit);
    std::copy(name.begin(), name.end(), reply.begin() + ReplyHead.size());
    return reply;
}

BOOL ReadMessage(IPelinoxByteSource& source, SPelinoxMessage* message, CStatus* pStatus) {
    *message = SPelinoxMessage{};
    uint8_t tag[TagSize];
    if (!source.ReadExact(tag, TagSize, pStatus))
        return PassThrough(pStatus);
    const bool profile = HasText(tag, ProfileTag);
    // An unknown tag is a success of kind Other with payloadLength 0, not a failure.
    if (!profile && !HasText(tag, HeadPoseTag))
        return SuccessReturn(pStatus);
    // Sized for the longer body, so that it holds either.
    uint8_t body[HeadPoseBodySize];
    const uint32_t bodySize = profile ? ProfileBodySize : HeadPoseBodySize;
    if (!source.ReadExact(body, bodySize, pStatus))
        return PassThrough(pStatus);
    if (profile) {
        message->kind = EPelinoxMessage::Profile;
        message->profile = ParseProfile(body);
    } else {
        message->kind = EPelinoxMessage::HeadPose;
        message->headPose = ParseHeadPose(body);
    }
    // Both bodies end with the length: offset 18 in a profile, 64 in a head pose.
    message->payloadLength = ReadU32(body + bodySize - 4);
    return SuccessReturn(pStatus);
}

// A length of 40000 is read as 16384, 16384 and 7232 bytes; a length of 0 reads nothing.
BOOL DrainPayload(IPelinoxByteSource& source, uint32_t length, CStatus* pStatus) {
    uint8_t piece[DrainPieceSize];
    while (length > 0) {
        const uint32_t size = std::min(length, DrainPieceSize);
        if (!source.ReadExact(piece, size, pStatus))
            return PassThrough(pStatus);
        length -= size;
    }
    return SuccessReturn(pStatus);
}

void ClampFrameSize(uint32_t& width, uint32_t& height) {
    // Clamping comes before rounding down, and the lower bounds are themselves multiples, so the
    // result never falls below them: a width of 20 gives 32, and 1000 gives 992.
    width = std::clamp(width, MinFrameWidth, MaxFrameWidth) & ~uint32_t{31};
    height = std::clamp(height, MinFrameHeight, MaxFrameHeight) & ~uint32_t{1};
}

bool IsSupportedProfile(const SPelinoxProfile& profile) {
    return profile.versionSupported && profile.flag == 0;
}

CFramePacketHeader MakeFramePacketHeader(int64_t presentationTime, uint32_t size) {
    CFramePacketHeader header;
    WriteLittleEndian(header.data(), static_cast<uint64_t>(presentationTime), 8);
    WriteLittleEndian(header.data() + 8, size, 4);
    return header;
}

} // namespace PelinoxUtil
