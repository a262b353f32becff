// The two IK switches of the shared state: IK on or off, and IK only while a motion plays. The
// render thread reads both, so they are read and written under the device-manager lock. And how a
// scene's textures are decoded while it opens.
#include "Direct3DUtil/Device3DManager11.h"
#include "Direct3DUtil/TextureFilePrefetch.h"
#include "Marovindle/Core/MainFrameServices.h"
#include "Marovindle/Core/MarovindleDoc.h"
#include "Marovindle/Core/MarovindleMan.h"
#include "Marovindle/Core/UpdateItem.h"

namespace Application {

using Direct3DUtil::CDevice3DManager11;
using Direct3DUtil::PCDevice3DManagerWithLock;

namespace {

constexpr uint32_t TimePerFrame = 100;

} // namespace

uint32_t CMarovindleMan::DefaultSceneDecodeWorkers() {
    return Direct3DUtil::CTextureFilePrefetch::DefaultWorkers();
}

CDevice3DManager11* CMarovindleMan::DeviceManagerOrNull() const {
    return m_mainFrame ? m_mainFrame->GetDevice3DManager() : nullptr;
}

BOOL CMarovindleMan::OnEnableIk(CStatus* pStatus) {
    CDevice3DManager11* pDevice = DeviceManagerOrNull();
    if (!pDevice)
        return SilentReturn(pStatus, StatusWrongState);
    PCDevice3DManagerWithLock lock(pDevice);
    uint32_t& enableIk = pDevice->GetSharedState().GetEnableIK();
    enableIk = enableIk ? 0 : 1;
    CStatus status;
    CMarovindleDoc* pDocument = m_activeDocument;
    DocData::CDocModel* pModel =
        pDocument && pDocument->HasActiveModel() ? pDocument->GetActiveModel(&status) : nullptr;
    if (m_mainFrame && pModel)
        ApplyIkSwitchToModel(*pDocument, *pModel, enableIk);
    return SuccessReturn(pStatus);
}

// With the automatic IK-off setting on, the model's IK bones follow the switch: off, or as the
// motion's IK keys say at the current frame. The motion view's marks and rows follow the bones.
void CMarovindleMan::ApplyIkSwitchToModel(CMarovindleDoc& document, DocData::CDocModel& model,
                                          uint32_t enableIk) {
    uint32_t frame = 0;
    document.GetCurrentFrame(frame);
    CStatus status;
    if (!m_autoIkOff) {
        m_mainFrame->SetMotionViewIkEnabled(1);
    } else {
        m_mainFrame->SetMotionViewIkEnabled(enableIk);
        if (enableIk)
            model.ApplyIKState(frame * TimePerFrame);
        else
            model.GetBones().SetIKEnabledAll(0, &status);
    }
    BOOL changed = 0;
    model.GetMotions().MarkIKChangesAtFrame(frame, model.GetBones(), DocData::UnmatchedIndex, &changed);
    m_mainFrame->RefreshMotionViewMarks(&model, &status);
    m_mainFrame->RefreshMotionView(&model, &status);
}

void CMarovindleMan::OnUpdateEnableIk(IUpdateItem& item) const {
    CDevice3DManager11* pDevice = DeviceManagerOrNull();
    if (!pDevice)
        return;
    PCDevice3DManagerWithLock lock(pDevice);
    item.SetCheck(pDevice->GetSharedState().GetEnableIK() ? 1 : 0);
}

BOOL CMarovindleMan::OnEnableIkWhileMotionPlay(CStatus* pStatus) {
    CDevice3DManager11* pDevice = DeviceManagerOrNull();
    if (!pDevice)
        return SilentReturn(pStatus, StatusWrongState);
    PCDevice3DManagerWithLock lock(pDevice);
    uint32_t& whilePlaying = pDevice->GetSharedState().GetEnableIKWhileMotionPlay();
    whilePlaying = whilePlaying ? 0 : 1;
    return SuccessReturn(pStatus);
}

// The setting matters only while IK is off; its mark still shows the stored value.
void CMarovindleMan::OnUpdateEnableIkWhileMotionPlay(IUpdateItem& item) const {
    CDevice3DManager11* pDevice = DeviceManagerOrNull();
    if (!pDevice)
        return;
    PCDevice3DManagerWithLock lock(pDevice);
    const Direct3DUtil::CDevice3DManagerState& state = pDevice->GetSharedState();
    item.Enable(state.GetEnableIK() ? 0 : 1);
    item.SetCheck(state.GetEnableIKWhileMotionPlay() ? 1 : 0);
}

void CMarovindleMan::EnableCommandUI(IUpdateItem& item) {
    item.Enable(1);
}

} // namespace Application
