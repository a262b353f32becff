// The payload of a key-frame undo step: a copy of a model's motion together with the model name its
// motion file carries. The name is written with the file on export and is changed by fitting a motion
// to its model, so undo and redo put it back with the key frames.
#pragma once

#include "Doc/DocElement.h"
#include "Doc/DocModel.h"
#include "Doc/DocMotion.h"
#include "File/FileVMD.h"

#include <cstring>

namespace Application {

class CMotionCopy : public DocData::CDocMotions {
public:
    static constexpr uint32_t NameBytes = MMDFileUtil::CFileVMD::ModelNameBytes;

    CMotionCopy() = default;
    explicit CMotionCopy(const DocData::CDocModel& model) : DocData::CDocMotions(model.GetMotions()) {
        std::memcpy(m_fileModelName, NameField(model), NameBytes);
    }
    ~CMotionCopy() override = default;

    // A heap copy of the model's motion and file model name; null with StatusFatalNoMemory.
    static CUnqP<DocData::CDocElement> Of(const DocData::CDocModel& model, CStatus* pStatus) {
        CUnqP<DocData::CDocElement> copy;
        if (!GuardedStorageStep(pStatus, [&] { copy = CUnqP<DocData::CDocElement>(new CMotionCopy(model)); }))
            PassThrough(pStatus);
        return copy;
    }
    BOOL Clone(CUnqP<DocData::CDocElement>* pClone, CStatus* pStatus) const override {
        return DocData::CloneElement(*this, pClone, pStatus);
    }
    // Gives the model's motion file the recorded model name.
    void RestoreFileModelName(DocData::CDocModel& model) const {
        std::memcpy(NameField(model), m_fileModelName, NameBytes);
    }

private:
    static const char* NameField(const DocData::CDocModel& model) {
        return reinterpret_cast<const char*>(model.GetMotionFile().GetHeader() +
                                             MMDFileUtil::CFileVMD::MagicBytes);
    }
    static char* NameField(DocData::CDocModel& model) {
        return reinterpret_cast<char*>(model.GetMotionFile().GetHeader() + MMDFileUtil::CFileVMD::MagicBytes);
    }

    char m_fileModelName[NameBytes] = {};
};

} // namespace Application
