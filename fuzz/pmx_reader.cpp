// Feeds arbitrary bytes to the PMX reader. A damaged file must fail with an ordinary status, never
// crash and never be taken for a memory shortage; a file that loads must save back as the bytes it
// was read from (everything up to the end of the joint section).
#include "File/FilePMX.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFF) {
        return 0;
    }
    MMDFileUtil::CFilePMX pmx;
    CStatus status;
    if (pmx.LoadFromMemory(data, static_cast<uint32_t>(size), &status)) {
        FileUtil::CFileMemory saved;
        if (!pmx.SaveToMemory(saved, &status) || saved.GetLength() > size ||
            std::memcmp(saved.GetData(), data, saved.GetLength()) != 0) {
            __builtin_trap();
        }
    }
    if (IsFatalCode(status.GetStatus())) {
        __builtin_trap();
    }
    status.Clear();
    return 0;
}
