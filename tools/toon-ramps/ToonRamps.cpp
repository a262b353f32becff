// Writes the ten shared toon ramps toon01.bmp to toon10.bmp into the folder it is given: 32 x 32
// 24-bit images, white in the top rows (surfaces facing the light) turning through a short soft band
// into a tinted shadow in the bottom rows. Each ramp has a shadow colour of its own.
//
//     mv_toon_ramps OUTPUT_FOLDER
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

constexpr int Size = 32;

struct SColour {
    uint8_t r, g, b;
};

// The shadow colour of each ramp, from a neutral grey through warm and cool tints.
constexpr SColour Shadows[10] = {
    {205, 205, 205}, {214, 190, 190}, {222, 196, 172}, {200, 210, 180}, {178, 200, 222},
    {196, 184, 220}, {160, 160, 160}, {232, 206, 206}, {190, 214, 214}, {224, 218, 178},
};

void PutLittleEndian(std::vector<uint8_t>& bytes, uint32_t value, int count) {
    for (int i = 0; i < count; ++i)
        bytes.push_back(uint8_t(value >> (8 * i)));
}

// How much of the shadow colour a row takes: none above the band, all below it.
float ShadowShare(int row) {
    const float v = (float(row) + 0.5f) / Size; // 0 at the top
    const float start = 0.45f, end = 0.6f;
    if (v <= start)
        return 0;
    if (v >= end)
        return 1;
    return (v - start) / (end - start);
}

std::vector<uint8_t> RampBitmap(const SColour& shadow) {
    const uint32_t rowBytes = Size * 3, pixelBytes = rowBytes * Size, headerBytes = 14 + 40;
    std::vector<uint8_t> bytes = {'B', 'M'};
    PutLittleEndian(bytes, headerBytes + pixelBytes, 4);
    PutLittleEndian(bytes, 0, 4);
    PutLittleEndian(bytes, headerBytes, 4);
    PutLittleEndian(bytes, 40, 4);
    PutLittleEndian(bytes, Size, 4);
    PutLittleEndian(bytes, Size, 4); // positive height: rows bottom-up
    PutLittleEndian(bytes, 1, 2);
    PutLittleEndian(bytes, 24, 2);
    PutLittleEndian(bytes, 0, 4);
    PutLittleEndian(bytes, pixelBytes, 4);
    PutLittleEndian(bytes, 2835, 4);
    PutLittleEndian(bytes, 2835, 4);
    PutLittleEndian(bytes, 0, 4);
    PutLittleEndian(bytes, 0, 4);
    const auto mix = [](uint8_t shade, float share) {
        return uint8_t(255.0f + (float(shade) - 255.0f) * share + 0.5f);
    };
    for (int stored = 0; stored < Size; ++stored) {
        const float share = ShadowShare(Size - 1 - stored);
        for (int x = 0; x < Size; ++x) {
            bytes.push_back(mix(shadow.b, share));
            bytes.push_back(mix(shadow.g, share));
            bytes.push_back(mix(shadow.r, share));
        }
    }
    return bytes;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder(argv[1]);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    for (int i = 0; i < 10; ++i) {
        char name[16];
        std::snprintf(name, sizeof(name), "toon%02d.bmp", i + 1);
        const std::vector<uint8_t> bytes = RampBitmap(Shadows[i]);
        std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], (folder / name).c_str());
            return 1;
        }
    }
    return 0;
}
