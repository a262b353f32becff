// The bytes a phone client and the server exchange. All integers are little-endian, texts ASCII without a
// terminator.
//
// Discovery, UDP on the server's port: the client's 30-byte query "VuskoVRClient:v010", any byte,
// " query host"; the server's 40-byte reply "VuskoVRServer:v0100 host" and the computer name (at most 15
// bytes, padded with zero bytes).
//
// The stream, TCP on the same port: the client sends messages, each a 4-byte tag, a fixed body and a
// payload of the length the body gives, which is read and dropped:
//   "prof" (22 bytes): ":v010", any byte, width u32, height u32, flag u32, payload length u32;
//   "fram" (68 bytes): the head pose as 16 floats (a 4x4 matrix, row by row), payload length u32;
//   any other tag stands alone (only its 4 bytes are read).
// The server answers each "fram" with one packet per VP8 frame: presentation time s64, size u32, the
// frame's bytes.
#pragma once

#include "Common/Status.h"
#include "Platform/Math.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace PelinoxUtil {

inline constexpr uint32_t DiscoveryQuerySize = 30;
inline constexpr uint32_t DiscoveryReplySize = 40;
using CDiscoveryReply = std::array<uint8_t, DiscoveryReplySize>;
inline constexpr uint32_t FramePacketHeaderSize = 12;
using CFramePacketHeader = std::array<uint8_t, FramePacketHeaderSize>;

// The frame sizes the server streams: a profile's size is clamped into these bounds, the width down to a
// multiple of 32 and the height down to an even number.
inline constexpr uint32_t MinFrameWidth = 32;
inline constexpr uint32_t MaxFrameWidth = 5120;
inline constexpr uint32_t MinFrameHeight = 16;
inline constexpr uint32_t MaxFrameHeight = 2560;

// Whether a datagram is a client's discovery query (byte 18 may be anything).
bool IsDiscoveryQuery(const uint8_t* data, uint32_t size);
// The reply carrying the computer name, cut to 15 bytes.
CDiscoveryReply MakeDiscoveryReply(std::string_view computerName);

// Where a connection's bytes come from.
class IPelinoxByteSource {
public:
    // Exactly length bytes into buffer. A failure (the client silent too long, the connection closed,
    // the server stopping) ends the connection.
    virtual BOOL ReadExact(void* buffer, uint32_t length, CStatus* pStatus) = 0;

protected:
    ~IPelinoxByteSource() = default;
};

enum class EPelinoxMessage { Profile, HeadPose, Other };

struct SPelinoxProfile {
    bool versionSupported = false; // the version text is ":v010"
    uint32_t width = 0;            // clamped
    uint32_t height = 0;           // clamped
    uint32_t flag = 0;
};

struct SPelinoxMessage {
    EPelinoxMessage kind = EPelinoxMessage::Other;
    SPelinoxProfile profile;       // of a "prof"
    Platform::Float4x4 headPose{}; // of a "fram"
    uint32_t payloadLength = 0;    // the bytes after the body, still to be drained
};

// Reads one message's tag and, for "prof" and "fram", its body; the payload is left to DrainPayload.
BOOL ReadMessage(IPelinoxByteSource& source, SPelinoxMessage* message, CStatus* pStatus);
// Reads and drops length bytes piece by piece into a fixed buffer: what a peer claims as a length never
// decides how much memory is taken.
BOOL DrainPayload(IPelinoxByteSource& source, uint32_t length, CStatus* pStatus);
// A profile's size made one the stream can use (see the bounds above).
void ClampFrameSize(uint32_t& width, uint32_t& height);
// The server serves only clients of version ":v010" whose flag is 0.
bool IsSupportedProfile(const SPelinoxProfile& profile);
CFramePacketHeader MakeFramePacketHeader(int64_t presentationTime, uint32_t size);

} // namespace PelinoxUtil
