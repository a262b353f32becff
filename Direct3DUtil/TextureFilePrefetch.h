// The texture files of the meshes a scene open is about to build, decoded ahead on worker threads
// while the open reads its models, and handed to the mesh builds as they ask for them. Only the
// decoding moves: the textures are made where the builds run, under the device-manager lock. A file
// that several models name (copies of one model, say) is decoded and made once: every build after
// the first that asks for it gets the texture the first got (or its failure), and they hold its
// pixels' share of the budget together, which goes back with the last of them.
//
//     CTextureFilePrefetch prefetch(CTextureFilePrefetch::DefaultWorkers());
//     prefetch.QueueModel(model.GetModelFile(), toonFolder);  // each model, in the builds' order
//     prefetch.WaitForModel(0);                               // before the lock is taken
//     world.SetTextureFileLoader(&prefetch);
//     world.AddModel(...);                                    // the builds, in the same order
//
// The budget admits each texture as builds one after another would admit them, each file once. The decodes
// take their shares when they run, side by side; what a build gets is then decided in the builds' order, by
// the budget's own rules replayed on a copy of it that holds only what the textures before keep. A texture
// the builds one by one would refuse is refused; one that the decodes beside it crowded out is decoded again
// once no other decode holds a share. So the textures, and the budget left, are those of builds that load
// each file themselves the first time it is asked for, whatever the threads' timing. Nothing else may take
// from the budget between the prefetch's making and the end of the builds it serves.
#pragma once

#include "Direct3DUtil/PrimitiveMesh.h"
#include "Direct3DUtil/Texture.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace Direct3DUtil {

class CTextureFilePrefetch final : public ITextureFileLoader {
public:
    // One worker per processor, up to 8.
    static uint32_t DefaultWorkers();

    // Pays from the program's budget, as the meshes do. workers 0: nothing is decoded ahead; each file
    // is decoded when its build asks for it.
    explicit CTextureFilePrefetch(uint32_t workers);
    CTextureFilePrefetch(const CTextureFilePrefetch&) = delete;
    CTextureFilePrefetch& operator=(const CTextureFilePrefetch&) = delete;
    // Stops the workers; decodes no build took give their shares back.
    ~CTextureFilePrefetch();

    // The files a build of the model will ask for (CPrimitiveMesh11::ListTextureFiles of a new mesh),
    // queued after those of the models queued before; a file queued for one of them already is not
    // queued again.
    void QueueModel(MMDFileUtil::CFilePMX& file, const char16_t* toonFolder);
    // Waits until the files of the index-th queued model are decoded, as far as the workers may run
    // ahead of the builds.
    void WaitForModel(uint32_t model);
    // Whether WaitForModel would return at once.
    bool IsModelDecoded(uint32_t model);
    // The texture an earlier build got of the file, or the next queued file's; a path other than the
    // one queued next ends the decoding ahead, and every file from then on is decoded when it is
    // first asked for.
    SFileTexture LoadTexture(ID3D11Device* device, const CString& path, HRESULT& failure) override;

private:
    struct SLoad {
        CString path;
        uint32_t model;
        std::unique_ptr<CDecodedTextureFile> decoded;
    };
    struct SMade {
        SFileTexture texture;
        HRESULT failure = E_FAIL;
    };

    void Work();
    bool CanStartDecode() const;
    // The mutex is held.
    bool ModelDecoded(uint32_t model) const;
    // The next queued file's decode, waited for; null when it is not decoded ahead.
    std::unique_ptr<CDecodedTextureFile> TakeDecoded(const CString& path);
    // Decodes the file here, once no decode beside it holds a share of the budget: the workers pause,
    // the decodes queued behind it are dropped and done again later.
    std::unique_ptr<CDecodedTextureFile> DecodeAlone(const CString& path);
    // Ends the decoding ahead and drops what it decoded; the mutex is held.
    void StopDecodingAhead(std::unique_lock<std::mutex>& lock);
    // The texture the builds one by one would get from the decode.
    SFileTexture MakeTexture(ID3D11Device* device, const CString& path, CDecodedTextureFile& decoded,
                             HRESULT& failure);

    CTextureBudget& m_budget;
    // The budget as the builds one by one would leave it: what it held when the prefetch was made,
    // and the shares of the textures handed out.
    CTextureBudget m_replay;
    CTextureCharge m_replayHeld;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Deque: a worker's load stays where it is while more are queued.
    std::deque<SLoad> m_loads;
    size_t m_nextDecode = 0;
    size_t m_nextHanded = 0;
    size_t m_running = 0;
    size_t m_aheadLimit;
    uint32_t m_models = 0;
    // The builds' side, by the files' keys (TextureFileKey): the files queued, and what the builds
    // got of each file so far.
    std::set<std::u16string> m_queuedFiles;
    std::map<std::u16string, SMade> m_made;
    bool m_paused = false;
    bool m_stopping = false;
    std::vector<std::thread> m_workers;
};

} // namespace Direct3DUtil
