// The memory that textures loaded from image files may take, for the whole program: the pixels of
// every such texture for as long as its holder keeps it (the meshes of every model of every open
// document), and, while a texture loads, what the load holds beside them. A load takes its share
// before the image's data is read, so a picture that cannot fit is refused undecoded; once the
// texture is made it keeps only the texture's pixels, which go back when its holder lets it go.
//
//     CTextureCharge charge(&CTextureBudget::Program());   // held beside the textures it pays for
//     view.CreateFromFile(device, path, &charge, pStatus);  // the texture's pixels are added to it
#pragma once

#include <algorithm>
#include <cstdint>
#include <mutex>

namespace Direct3DUtil {

// What loading an image of pixelBytes takes at its peak: the decoded image, beside it first what the
// decoder holds of its own (decodeBytes: the file's bytes, the decoder's blocks), then the texture
// made from it.
inline uint64_t TextureLoadBytes(uint64_t pixelBytes, uint64_t decodeBytes) {
    return pixelBytes + std::max(pixelBytes, decodeBytes);
}

class CTextureBudget {
public:
    // Room for a scene of real models, whose textures are at most 4096 or 8192 pixels square; a colour
    // PNG or JPEG of the largest size a device takes (16384 × 16384, 1 GiB of pixels) cannot load, as
    // decoding it takes more than twice that.
    static constexpr uint64_t ProgramLimit = uint64_t(2) << 30;

    explicit CTextureBudget(uint64_t limit) : m_limit(limit) {}
    CTextureBudget(const CTextureBudget&) = delete;
    CTextureBudget& operator=(const CTextureBudget&) = delete;

    // The program's budget, of ProgramLimit bytes, made on first use and kept to process exit.
    static CTextureBudget& Program();

    uint64_t GetLimit() const;
    // What is taken stays taken: a lower limit refuses only what comes after.
    void SetLimit(uint64_t limit);
    uint64_t GetUsed() const;
    uint64_t GetLeft() const;
    // The most that was taken at once since the budget was made or the peak was last reset.
    uint64_t GetPeak() const;
    void ResetPeak();

private:
    friend class CTextureCharge;
    // Takes bytes when they fit in what is left; nothing otherwise.
    bool Take(uint64_t bytes);
    void GiveBack(uint64_t bytes);

    // Meshes are built and released under the device-manager lock, but a budget of the whole
    // program does not rely on that.
    mutable std::mutex m_mutex;
    uint64_t m_limit;
    uint64_t m_used = 0;
    uint64_t m_peak = 0;
};

// A share of a budget, given back when the charge is released or goes; without a budget, a share
// of no limit. Moves, never copies.
class CTextureCharge {
public:
    explicit CTextureCharge(CTextureBudget* budget = nullptr) : m_budget(budget) {}
    CTextureCharge(CTextureCharge&& other) noexcept;
    CTextureCharge& operator=(CTextureCharge&& other) noexcept;
    ~CTextureCharge() { Release(); }

    CTextureBudget* GetBudget() const { return m_budget; }
    uint64_t GetBytes() const { return m_bytes; }
    // Takes bytes more off the budget; false, with nothing taken, when they do not fit.
    bool Take(uint64_t bytes);
    // Gives back what the charge holds beyond bytes.
    void Keep(uint64_t bytes);
    // Takes over what other holds; both must draw on the same budget.
    void Join(CTextureCharge& other);
    void Release() { Keep(0); }

private:
    CTextureBudget* m_budget;
    uint64_t m_bytes = 0;
};

} // namespace Direct3DUtil
