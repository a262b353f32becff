/*
 * Worker threads decode the queued files in order, and the building thread takes the results in
 * that same order, turns them into textures and remembers each outcome by file key. One mutex
 * guards the queue, its two cursors, the running count and the flags, and one condition variable
 * announces their changes. The queued keys, the outcomes and the replayed budget are used without
 * the mutex, so QueueModel and LoadTexture must not run side by side.
 */
#include "Direct3DUtil/TextureFilePrefetch.h"

#include <algorithm>

namespace Direct3DUtil {

namespace {

// How many files the decodes may run ahead of the builds, per worker: enough to keep every worker
// busy while a build makes its textures, few enough that decoded images do not pile up.
constexpr size_t AheadPerWorker = 2;
constexpr uint32_t MostWorkers = 8;

} // namespace

uint32_t CTextureFilePrefetch::DefaultWorkers() {
    // hardware_concurrency may return 0 when the number is unknown; the lower bound turns that
    // into one worker.
    return std::clamp<uint32_t>(std::thread::hardware_concurrency(), 1, MostWorkers);
}

CTextureFilePrefetch::CTextureFilePrefetch(uint32_t workers)
    : m_budget(CTextureBudget::Program()), m_replay(UINT64_MAX), m_replayHeld(&m_replay),
      m_aheadLimit(AheadPerWorker * workers) {
    // What is taken stays taken under a lower limit, as in the budget itself.
    m_replayHeld.Take(m_budget.GetUsed());
    // Set only after the Take: under the largest limit, the bytes already in use can be charged
    // even if they exceed the program's limit.
    m_replay.SetLimit(m_budget.GetLimit());
    for (uint32_t i = 0; i < workers; ++i)
        m_workers.emplace_back([this] { Work(); });
}

CTextureFilePrefetch::~CTextureFilePrefetch() {
    {
        std::unique_lock lock(m_mutex);
        StopDecodingAhead(lock);
    }
    // The lock is released by now, since a worker has to take the mutex to see m_stopping and
    // return.
    for (std::thread& worker : m_workers)
        worker.join();
}

void CTextureFilePrefetch::QueueModel(MMDFileUtil::CFilePMX& file, const char16_t* toonFolder) {
    const uint32_t model = m_models++;
    if (m_workers.empty())
        return;
    const SMeshTextureFiles list = CPrimitiveMesh11::ListTextureFiles(file, toonFolder, 0);
    std::vector<CString> files;
    for (const CString& path : list.files)
        if (m_queuedFiles.insert(TextureFileKey(path)).second)
            files.push_back(path);
    std::lock_guard lock(m_mutex);
    for (CString& path : files)
        m_loads.push_back({std::move(path), model, nullptr});
    m_changed.notify_all();
}

void CTextureFilePrefetch::WaitForModel(uint32_t model) {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return ModelDecoded(model); });
}

bool CTextureFilePrefetch::IsModelDecoded(uint32_t model) {
    std::lock_guard lock(m_mutex);
    return ModelDecoded(model);
}

bool CTextureFilePrefetch::ModelDecoded(uint32_t model) const {
    if (m_stopping || m_paused)
        return true;
    // Files past the window cannot be started until a build takes one, so waiting for them could
    // block forever. With a limit of 4 and nothing handed out, a model with files 2 to 6 waits for
    // 2 and 3 only.
    for (size_t i = m_nextHanded; i < m_loads.size() && i < m_nextHanded + m_aheadLimit; ++i)
        if (m_loads[i].model == model && !m_loads[i].decoded)
            return false;
    return true;
}

bool CTextureFilePrefetch::CanStartDecode() const {
    return !m_paused && !m_stopping && m_nextDecode < m_loads.size() &&
           m_nextDecode - m_nextHanded < m_aheadLimit;
}

void CTextureFilePrefetch::Work() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [&] { return m_stopping || CanStartDecode(); });
        if (m_stopping)
            return;
        // Advancing the cursor under the lock gives the entry to one worker. The reference stays
        // good while unlocked because the queue is cleared only once m_running is 0.
        SLoad& load = m_loads[m_nextDecode++];
        ++m_running;
        const CString path = load.path;
        lock.unlock();
        auto decoded = std::make_unique<CDecodedTextureFile>();
        DecodeTextureFile(path.GetString(), &m_budget, *decoded);
        lock.lock();
        load.decoded = std::move(decoded);
        --m_running;
        m_changed.notify_all();
    }
}

std::unique_ptr<CDecodedTextureFile> CTextureFilePrefetch::TakeDecoded(const CString& path) {
    std::unique_lock lock(m_mutex);
    if (m_stopping || m_nextHanded >= m_loads.size())
        return nullptr;
    SLoad& load = m_loads[m_nextHanded];
    if (load.path != path) {
        StopDecodingAhead(lock);
        return nullptr;
    }
    // An unclaimed entry here is first in the window, so a worker can start it and this wait ends.
    m_changed.wait(lock, [&] { return load.decoded != nullptr; });
    std::unique_ptr<CDecodedTextureFile> decoded = std::move(load.decoded);
    ++m_nextHanded;
    m_changed.notify_all();
    return decoded;
}

std::unique_ptr<CDecodedTextureFile> CTextureFilePrefetch::DecodeAlone(const CString& path) {
    {
        std::unique_lock lock(m_mutex);
        m_paused = true;
        m_changed.wait(lock, [&] { return m_running == 0; });
        // With m_paused set and no decode running, the entries between the cursors are finished
        // but not taken. With m_nextHanded at 3 and m_nextDecode at 6, files 3, 4 and 5 are
        // dropped and later decoded again.
        for (size_t i = m_nextHanded; i < m_nextDecode; ++i)
            m_loads[i].decoded.reset();
        m_nextDecode = m_nextHanded;
    }
    auto decoded = std::make_unique<CDecodedTextureFile>();
    DecodeTextureFile(path.GetString(), &m_budget, *decoded);
    std::lock_guard lock(m_mutex);
    m_paused = false;
    m_changed.notify_all();
    return decoded;
}

void CTextureFilePrefetch::StopDecodingAhead(std::unique_lock<std::mutex>& lock) {
    m_stopping = true;
    m_changed.notify_all();
    // The wait releases the mutex so that running workers can store their results; clearing
    // earlier would leave them writing to destroyed entries.
    m_changed.wait(lock, [&] { return m_running == 0; });
    m_loads.clear();
    m_nextDecode = m_nextHanded = 0;
}

SFileTexture CTextureFilePrefetch::LoadTexture(ID3D11Device* device, const CString& path, HRESULT& failure) {
    const std::u16string key = TextureFileKey(path);
    if (const auto made = m_made.find(key); made != m_made.end()) {
        failure = made->second.failure;
        return made->second.texture;
    }
    std::unique_ptr<CDecodedTextureFile> decoded = TakeDecoded(path);
    // Refused while other decodes held their shares, or not decoded ahead at all.
    if (!decoded || decoded->result == E_NOTENOUGHQUOTA)
        decoded = DecodeAlone(path);
    // MakeTexture writes failure only when it returns an empty texture; after a success the entry
    // still holds its initial E_FAIL.
    SMade& made = m_made[key];
    made.texture = MakeTexture(device, path, *decoded, made.failure);
    failure = made.failure;
    return made.texture;
}

SFileTexture CTextureFilePrefetch::MakeTexture(ID3D11Device* device, const CString& path,
                                               CDecodedTextureFile& decoded, HRESULT& failure) {
    if (FAILED(decoded.result)) {
        failure = decoded.result;
        return {};
    }
    CTextureCharge admitted(&m_replay);
    if (!admitted.Take(decoded.load.GetBytes())) {
        failure = E_NOTENOUGHQUOTA;
        return {};
    }
    SFileTexture texture{{}, std::make_shared<CTextureCharge>(&m_budget)};
    CShaderResourceView11 view;
    CStatus status;
    const BOOL made =
        view.CreateFromDecoded(device, path.GetString(), decoded, texture.pixels.get(), &status);
    // Follows the creation because only then is the pixels' share known; later textures are
    // admitted against that share instead of the whole load's bytes.
    admitted.Keep(texture.pixels->GetBytes());
    m_replayHeld.Join(admitted);
    if (!made) {
        failure = HRESULT(status.GetHResult());
        return {};
    }
    texture.view = view.GetView();
    return texture;
}

} // namespace Direct3DUtil
