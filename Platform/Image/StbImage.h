// The image layer's hold on stb_image's memory (StbImage.cpp): blocks stb asks for beyond a limit
// are refused, which stb reports as a memory shortage.
#pragma once

#include <cstddef>

namespace Platform::Image {

// While it lives, no block stb_image asks for on this thread may take more than bytes.
class CStbBlockLimit {
public:
    explicit CStbBlockLimit(size_t bytes);
    CStbBlockLimit(const CStbBlockLimit&) = delete;
    CStbBlockLimit& operator=(const CStbBlockLimit&) = delete;
    ~CStbBlockLimit();

private:
    size_t m_previous;
};

} // namespace Platform::Image
