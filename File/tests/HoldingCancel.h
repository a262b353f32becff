// A slow disk, as a load's cancel sees it: wrapped round the cancel a load was given, it holds the
// load at its second look (after the first piece of the file) until that cancel is requested, and
// counts the looks the load takes once it was.
#pragma once

#include "File/FileBase.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace FileUtil::test {

class CHoldingCancel : public CLoadCancel {
public:
    explicit CHoldingCancel(const CLoadCancel* pGiven) : m_pGiven(pGiven) {}
    bool IsRequested() const override {
        std::unique_lock lock(m_mutex);
        if (++m_looks == 2) {
            m_holding = true;
            m_changed.notify_all();
            // Nothing tells the given cancel's request: it is looked at again and again, for a minute
            // at most.
            for (int tries = 0; tries < 60000 && !Given(); ++tries)
                m_changed.wait_for(lock, std::chrono::milliseconds(1));
        }
        const bool requested = Given();
        m_looksAfter += requested ? 1 : 0;
        return requested;
    }
    void WaitUntilHolding() const {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_holding; });
    }
    bool IsHolding() const {
        std::lock_guard lock(m_mutex);
        return m_holding;
    }
    uint32_t LooksAfterTheRequest() const {
        std::lock_guard lock(m_mutex);
        return m_looksAfter;
    }

private:
    bool Given() const { return m_pGiven && m_pGiven->IsRequested(); }

    const CLoadCancel* m_pGiven;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    mutable uint32_t m_looks = 0, m_looksAfter = 0;
    mutable bool m_holding = false;
};

} // namespace FileUtil::test
