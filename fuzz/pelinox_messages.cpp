// The phone server's reading of what a client sends, over arbitrary bytes: the input is a connection's
// byte stream (and its first 30 bytes a discovery datagram). Reading must end cleanly at the end of the
// bytes, every profile's size must come out within the stream's bounds, and no payload length may make
// the reader take memory or read past what arrived.
#include "Pelinox/PelinoxProtocol.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

using namespace PelinoxUtil;

class CFuzzBytes final : public IPelinoxByteSource {
public:
    CFuzzBytes(const uint8_t* data, size_t size) : m_data(data), m_left(size) {}
    BOOL ReadExact(void* buffer, uint32_t length, CStatus* pStatus) override {
        if (length > m_left)
            return ErrorReturn(pStatus, StatusShortRead);
        std::memcpy(buffer, m_data, length);
        m_data += length;
        m_left -= length;
        return SuccessReturn(pStatus);
    }

private:
    const uint8_t* m_data;
    size_t m_left;
};

bool IsStreamable(const SPelinoxProfile& profile) {
    return profile.width >= MinFrameWidth && profile.width <= MaxFrameWidth && profile.width % 32 == 0 &&
           profile.height >= MinFrameHeight && profile.height <= MaxFrameHeight && profile.height % 2 == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size >= DiscoveryQuerySize && IsDiscoveryQuery(data, DiscoveryQuerySize)) {
        const CDiscoveryReply reply =
            MakeDiscoveryReply(std::string_view(reinterpret_cast<const char*>(data), size));
        if (reply[DiscoveryReplySize - 1] != 0)
            std::abort();
    }
    CFuzzBytes bytes(data, size);
    for (;;) {
        SPelinoxMessage message;
        CStatus status;
        if (!ReadMessage(bytes, &message, &status))
            break;
        if (message.kind == EPelinoxMessage::Profile && !IsStreamable(message.profile))
            std::abort();
        if (message.kind != EPelinoxMessage::Other && !DrainPayload(bytes, message.payloadLength, &status))
            break;
    }
    return 0;
}
