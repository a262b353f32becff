// The model and its motion as the document loads them, for the commands that pose or draw a model.
#include "Inspect.h"
#include "Platform/TextCodec.h"

using namespace DocData;

namespace {

CString PathText(const std::string& path) {
    return CString(Platform::Utf8ToUtf16(path));
}

BOOL ReadModel(const std::string& path, CDocModel& model, CStatus* pStatus) {
    if (!model.GetModelFile().LoadFile(PathText(path), pStatus) || !model.InitElements(pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

// The elements link to the file objects where the model stands now, so this comes after any move of
// it. The motion is the document's own import: tracks matched to the model's bones and morphs by name.
BOOL AttachWithMotion(const std::string& motion, CDocModel& model, CStatus* pStatus) {
    model.AttachElements();
    if (motion.empty())
        return SuccessReturn(pStatus);
    if (!model.GetMotionFile().LoadFile(PathText(motion), pStatus) || !model.InitMotions(pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

} // namespace

BOOL LoadModelAndMotion(const std::string& model, const std::string& motion, CDocModel& target,
                        CStatus* pStatus) {
    if (!ReadModel(model, target, pStatus) || !AttachWithMotion(motion, target, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

BOOL LoadModelAndMotion(const std::string& model, const std::string& motion, CDocModelStore& store,
                        CDocModelHandle* pHandle, CStatus* pStatus) {
    CDocModel loaded;
    if (!ReadModel(model, loaded, pStatus) || !store.AddWithHandle(std::move(loaded), pHandle, pStatus))
        return PassThrough(pStatus);
    CDocModel* pStored = pHandle->Get(pStatus);
    if (!pStored || !AttachWithMotion(motion, *pStored, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}
