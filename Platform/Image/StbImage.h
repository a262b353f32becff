// The image layer's hold on stb_image's memory (StbImage.cpp): blocks stb asks for beyond a limit
// of all its blocks together are refused, which stb reports as a memory shortage.
#pragma once

#include <cstddef>

namespace Platform::Image {

// While it lives, the blocks stb_image holds on this thread may take at most bytes together.
class CStbMemoryLimit {
public:
    explicit CStbMemoryLimit(size_t bytes);
    CStbMemoryLimit(const CStbMemoryLimit&) = delete;
    CStbMemoryLimit& operator=(const CStbMemoryLimit&) = delete;
    ~CStbMemoryLimit();

    // The most the blocks took together so far.
    size_t GetPeak() const;

private:
    size_t m_previousLimit;
    size_t m_previousHeld;
    size_t m_previousPeak;
};

} // namespace Platform::Image
