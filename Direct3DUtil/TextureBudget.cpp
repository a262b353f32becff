/*
 * Counts bytes against a limit under a mutex, while each charge records the part it must return. A
 * charge's Take raises the budget's total, then its own; Keep, which also serves Release and the
 * destructor, lowers both. Moves and Join hand bytes between charges without a new Take. Only the
 * budget locks; a charge's own count does not.
 */
#include "Direct3DUtil/TextureBudget.h"

#include <utility>

namespace Direct3DUtil {

CTextureBudget& CTextureBudget::Program() {
    static CTextureBudget budget(ProgramLimit);
    return budget;
}

uint64_t CTextureBudget::GetLimit() const {
    const std::lock_guard lock(m_mutex);
    return m_limit;
}

void CTextureBudget::SetLimit(uint64_t limit) {
    const std::lock_guard lock(m_mutex);
    m_limit = limit;
}

uint64_t CTextureBudget::GetUsed() const {
    const std::lock_guard lock(m_mutex);
    return m_used;
}

uint64_t CTextureBudget::GetLeft() const {
    const std::lock_guard lock(m_mutex);
    // SetLimit can drop the limit below what is used, where the unsigned difference would wrap.
    return m_used < m_limit ? m_limit - m_used : 0;
}

uint64_t CTextureBudget::GetPeak() const {
    const std::lock_guard lock(m_mutex);
    return m_peak;
}

void CTextureBudget::ResetPeak() {
    const std::lock_guard lock(m_mutex);
    m_peak = m_used;
}

bool CTextureBudget::Take(uint64_t bytes) {
    const std::lock_guard lock(m_mutex);
    // Comparing with the remainder avoids overflow in m_used + bytes: with limit 100 and 80 used,
    // 20 fits and 21 does not.
    if (m_used > m_limit || bytes > m_limit - m_used)
        return false;
    m_used += bytes;
    m_peak = std::max(m_peak, m_used);
    return true;
}

void CTextureBudget::GiveBack(uint64_t bytes) {
    const std::lock_guard lock(m_mutex);
    m_used -= std::min(bytes, m_used);
}

CTextureCharge::CTextureCharge(CTextureCharge&& other) noexcept
    : m_budget(other.m_budget), m_bytes(std::exchange(other.m_bytes, 0)) {}

CTextureCharge& CTextureCharge::operator=(CTextureCharge&& other) noexcept {
    if (&other != this) {
        // The old bytes must go back to the old budget before m_budget is replaced.
        Release();
        m_budget = other.m_budget;
        m_bytes = std::exchange(other.m_bytes, 0);
    }
    return *this;
}

bool CTextureCharge::Take(uint64_t bytes) {
    if (m_budget && !m_budget->Take(bytes))
        return false;
    m_bytes += bytes;
    return true;
}

void CTextureCharge::Keep(uint64_t bytes) {
    if (m_bytes <= bytes)
        return;
    if (m_budget)
        m_budget->GiveBack(m_bytes - bytes);
    m_bytes = bytes;
}

void CTextureCharge::Join(CTextureCharge& other) {
    if (&other == this)
        return;
    // The budget's total stays unchanged; zeroing other stops its destructor from returning these
    // bytes too.
    m_bytes += std::exchange(other.m_bytes, 0);
}

} // namespace Direct3DUtil
