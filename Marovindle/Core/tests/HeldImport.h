// An import from a slow disk: its read holds after the first piece of the file until the import is
// cancelled, by the user's キャンセル or by a request to end the program.
#pragma once

#include "File/tests/HoldingCancel.h"
#include "Marovindle/Core/ModelImportProcedure.h"

#include <memory>
#include <mutex>

namespace Application::test {

class CHeldImportProcedure final : public CModelImportProcedure {
public:
    using CModelImportProcedure::CModelImportProcedure;
    ~CHeldImportProcedure() override { StopReading(); }

    // Whether the read has come to its hold (and waits there until the cancel).
    bool IsHolding() {
        std::lock_guard lock(m_mutex);
        return m_pHolding && m_pHolding->IsHolding();
    }
    // The looks the read took at its cancel once that was requested; 1 when it stopped at the first.
    uint32_t LooksAfterTheRequest() {
        std::lock_guard lock(m_mutex);
        return m_pHolding ? m_pHolding->LooksAfterTheRequest() : 0;
    }

protected:
    BOOL LoadModelFile(DocData::CDocModel& model, const CString& path, const FileUtil::SLoadLimits& limits,
                       CStatus* pStatus) override {
        FileUtil::test::CHoldingCancel* pHolding = nullptr;
        {
            std::lock_guard lock(m_mutex);
            m_pHolding = std::make_unique<FileUtil::test::CHoldingCancel>(limits.pCancel);
            pHolding = m_pHolding.get();
        }
        return CModelImportProcedure::LoadModelFile(
            model, path, FileUtil::SLoadLimits{limits.acceptedLength, pHolding}, pStatus);
    }

private:
    std::mutex m_mutex;
    std::unique_ptr<FileUtil::test::CHoldingCancel> m_pHolding;
};

} // namespace Application::test
