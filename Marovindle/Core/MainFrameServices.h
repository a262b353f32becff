// What the application core calls of the main window: the device manager it holds, the output pane,
// the status bar, the panes' fills and refreshes, the motion view's selection and rows, and the frame
// timer. The Qt main window implements it; tests record the calls. Everything runs on the
// user-interface thread.
//
// The pane operations take the document's own data so that the panes show what the document holds;
// they fail only when a pane cannot be filled. A frame of 0xFFFFFFFF means "the shown one" or "the
// document's current one", as each operation says.
#pragma once

#include "Common/Status.h"
#include "Common/VecArray.h"
#include "Platform/String.h"

#include <cstdint>

namespace DocData {
class CDocBones;
class CDocData;
class CDocMaterials;
class CDocModel;
class CDocMorfs;
} // namespace DocData

namespace Direct3DUtil {
class CDevice3DManager11;
} // namespace Direct3DUtil

namespace Application {

class CMarovindleDoc;
class CPropItem;

inline constexpr uint32_t AllFrames = 0xFFFFFFFF;

class IMainFrame {
public:
    // The device manager the main window made at its creation; null before that and when it failed.
    // Callers lock it through PCDevice3DManagerWithLock before they touch anything the render thread
    // reads.
    virtual Direct3DUtil::CDevice3DManager11* GetDevice3DManager() = 0;
    // The document of the active document window; null when none is open.
    virtual CMarovindleDoc* GetCurrentDoc() = 0;
    // The document's title changed (the modified mark "*" included): its windows show the new one.
    virtual void OnDocumentTitleChanged(CMarovindleDoc& document) = 0;

    // The automatic-save settings start-up read, kept with the main window's settings values.
    virtual void SetAutoSaveSettings(uint32_t enable, uint32_t intervalMilliseconds,
                                     const CString& folder) = 0;

    // The status bar's message text, and its idle text.
    virtual void SetMessageText(const CString& text) = 0;
    virtual void SetIdleMessageText() = 0;
    // Shows the output pane and appends each "\n"-separated line of the text, with the "\r" at its ends
    // taken off, after the prefix when one is given.
    virtual void AddOutputMessage(const CString& text, const CString* pPrefix) = 0;

    // The model pane's rows for the document data with the index selected (-1: none); one row again.
    virtual BOOL FillModelView(const DocData::CDocData* pDocData, int32_t selected, CStatus* pStatus) = 0;
    virtual BOOL RefreshModelView(const DocData::CDocData* pDocData, uint32_t modelIndex,
                                  CStatus* pStatus) = 0;
    // Refills the model, material, bone, morph, properties and motion panes for the document data's
    // model at the index at that frame; null data or index -1 empties them.
    virtual void UpdateAllPanes(const DocData::CDocData* pDocData, int32_t activeModel, uint32_t frame,
                                uint32_t flag) = 0;
    virtual BOOL RefreshMaterialView(const DocData::CDocMaterials* pMaterials, CStatus* pStatus) = 0;
    virtual BOOL RefreshBoneView(const DocData::CDocBones* pBones, CStatus* pStatus) = 0;
    virtual BOOL RefreshMorfView(const DocData::CDocMorfs* pMorfs, CStatus* pStatus) = 0;
    // The properties pane's rows; null empties it.
    virtual BOOL UpdatePropertiesWnd(const CVecArray<CPropItem>* pItems, CStatus* pStatus) = 0;

    // The motion view: its key selection, its vertical (frame range) selection (from > to: none), its
    // rows for a model, their key marks, difference marks and the model row, the frame it shows.
    virtual void ClearMotionSelection() = 0;
    virtual BOOL GetVerticalSelectionRange(uint32_t* pFrom, uint32_t* pTo, CStatus* pStatus) = 0;
    virtual BOOL SetVerticalSelectionFrom(uint32_t frame, CStatus* pStatus) = 0;
    virtual BOOL SetVerticalSelectionTo(uint32_t frame, CStatus* pStatus) = 0;
    // frame AllFrames keeps the shown frame.
    virtual BOOL RebuildMotionView(const DocData::CDocModel* pModel, uint32_t frame, CStatus* pStatus) = 0;
    virtual BOOL ReloadMotionViewKeys(const DocData::CDocModel* pModel, CStatus* pStatus) = 0;
    virtual BOOL RefreshMotionView(const DocData::CDocModel* pModel, CStatus* pStatus) = 0;
    virtual BOOL RefreshMotionViewMarks(const DocData::CDocModel* pModel, CStatus* pStatus) = 0;
    virtual BOOL RefreshMotionViewModelRow(const DocData::CDocModel* pModel, CStatus* pStatus) = 0;
    // Shows the frame (AllFrames: the current document's) and refreshes the morph pane for it.
    virtual BOOL UpdateCurrentFrameViews(uint32_t frame, CStatus* pStatus) = 0;
    virtual void GetMotionViewFrame(uint32_t* pFrame) = 0;
    virtual void SetMotionViewIkEnabled(uint32_t enabled) = 0;
    virtual void SetFrameSliderEnable(BOOL enabled) = 0;
    // 1 when the frame edit has the focus and holds a number (at most 9999999), which is read out and
    // the focus given back; otherwise 0 (StatusWrongState without focus, StatusNoData when empty, and
    // StatusBadData for text that is no number, which the edit drops, showing the frame again).
    virtual BOOL ApplyFrameEditText(uint32_t* pFrame, CStatus* pStatus) = 0;

    // The frame timer, and the two recording counters it keeps.
    virtual void StopFrameTimer() = 0;
    // intervalMilliseconds -1: the default 33 ms.
    virtual void StartFrameTimer(int32_t intervalMilliseconds) = 0;
    virtual uint32_t* GetRecordTickCount() = 0;
    virtual uint32_t* GetFrameTimerBacklog() = 0;

    // The 3D display zoom of the shared state with both flags 0; 0.0 without a device manager.
    virtual float GetDisplayZoom(BOOL first, BOOL second, CStatus* pStatus) = 0;

protected:
    ~IMainFrame() = default;
};

} // namespace Application
