// The texture path from a file to a view, as a model's texture takes it: the input is written to a
// file named as a texture, loaded within a texture budget and viewed on the headless scene's device.
// The name follows the content, so that the seeds are plain image files: "tex.bmp" for a BMP (its
// alpha rule), "tex.png" for the other decoders' files, "tex.tga" for anything else (TGA files start
// with no mark). Images go up to the largest a device takes and the run has a malloc limit a little
// above the budget (image_file.flags), so that whatever the budget fails to hold back is found; a
// loaded texture keeps its pixels in the budget until its charge goes, and then nothing is left taken.
#include "Direct3DUtil/SceneTarget.h"
#include "Direct3DUtil/Texture.h"
#include "InputFile.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace {

// Smaller than the program's, so that a run stays light; a 16384 × 16384 image is far above it.
constexpr uint64_t Budget = uint64_t(256) << 20;

Direct3DUtil::ID3D11Device* Device() {
    static const std::unique_ptr<Direct3DUtil::CSceneTarget> target = [] {
        auto created = std::make_unique<Direct3DUtil::CSceneTarget>();
        CStatus status;
        if (!created->Create(4, 4, &status))
            std::abort();
        return created;
    }();
    return target->GetDevice().GetDevice11();
}

CFuzzInputFile& FileFor(const uint8_t* data, size_t size) {
    using namespace std::literals;
    static CFuzzInputFile bmp("tex.bmp"), png("tex.png"), tga("tex.tga");
    const auto startsWith = [&](std::string_view mark) {
        return size >= mark.size() && std::memcmp(data, mark.data(), mark.size()) == 0;
    };
    if (startsWith("BM"sv))
        return bmp;
    for (const std::string_view mark : {"\x89PNG"sv, "\xFF\xD8\xFF"sv, "GIF8"sv, "II*\0"sv, "MM\0*"sv})
        if (startsWith(mark))
            return png;
    return tga;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Direct3DUtil::CTextureBudget budget(Budget);
    const CString& path = FileFor(data, size).Write(data, size);
    {
        Direct3DUtil::CShaderResourceView11 view;
        Direct3DUtil::CTextureCharge charge(&budget);
        CStatus status;
        const BOOL loaded = view.CreateFromFile(Device(), path.GetString(), &charge, &status);
        if (IsFatalCode(status.GetStatus()) || (loaded && (!view.GetView() || charge.GetBytes() == 0)) ||
            (!loaded && charge.GetBytes() != 0))
            std::abort();
        status.Clear();
    }
    if (budget.GetUsed() != 0)
        std::abort();
    return 0;
}
