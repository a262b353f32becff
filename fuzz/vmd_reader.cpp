// The VMD reader over arbitrary bytes: it must fail cleanly or load, and what it loads must save and
// load again to the same bytes.
#include "File/FileVMD.h"
#include "fuzz/SavedBytes.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string SaveToBytes(MMDFileUtil::CFileVMD& vmd) {
    return SavedBytes(
        [&](FileUtil::CFileMemory& file, CStatus* pStatus) { return vmd.SaveToMemory(file, pStatus); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFF)
        return 0;
    MMDFileUtil::CFileVMD vmd;
    CStatus status;
    if (!vmd.LoadFromMemory(data, uint32_t(size), &status))
        return 0;
    const std::string saved = SaveToBytes(vmd);
    // Everything the reader took in is written back: the input up to its last section's end, padded
    // with empty sections when the input stopped early.
    if (saved.size() < 50 || std::memcmp(saved.data(), data, std::min(size, saved.size())) != 0)
        std::abort();
    MMDFileUtil::CFileVMD again;
    if (!again.LoadFromMemory(saved.data(), uint32_t(saved.size()), &status) || SaveToBytes(again) != saved)
        std::abort();
    return 0;
}
