// The main window's answers to what the user does in the model, material, bone and morph panes: each
// notification becomes one command of the command manager (and so one undo step), or a question to the
// document. The morph slider's drag keeps its start here from its first move to its release, so that
// the drag's live changes end in a single undo step.
//
//     CPaneNotificationHandler handler(manager);
//     handler.Attach(modelView); handler.Attach(materialView); ...
#pragma once

#include "Common/ElementWrappers.h"
#include "Doc/DocElement.h"
#include "Marovindle/Panes/PaneNotifications.h"

#include <QtGlobal>
#include <cstdint>

namespace Application {

class CBoneView;
class CMarovindleMan;
class CMaterialView;
class CModelView;
class CMorfView;
class CMotionView;

class CPaneNotificationHandler {
public:
    explicit CPaneNotificationHandler(CMarovindleMan& manager) : m_manager(manager) {}
    CPaneNotificationHandler(const CPaneNotificationHandler&) = delete;
    CPaneNotificationHandler& operator=(const CPaneNotificationHandler&) = delete;

    // The pane's notifications come to this handler from now on.
    void Attach(CModelView& view);
    void Attach(CMaterialView& view);
    void Attach(CBoneView& view);
    void Attach(CMorfView& view);
    // The motion view hands on what it does not act on itself.
    void Attach(CMotionView& view);

    // Each gives the answer the pane's notification asks for (0 where it asks nothing).
    qintptr OnModelViewNotify(CModelView& view, NMHDR& record);
    qintptr OnMaterialViewNotify(CMaterialView& view, NMHDR& record);
    qintptr OnBoneViewNotify(NMHDR& record);
    qintptr OnMorfViewNotify(NMHDR& record);
    qintptr OnMotionViewNotify(CMotionView& view, NMHDR& record);

    // Whether a morph drag is under way (its start is held).
    bool HoldsMorfDragStart() const { return static_cast<bool>(m_dragStart); }

private:
    // The document's active model index, or -1.
    int32_t ActiveModelIndex() const;
    void OnMorfScroll(const NMLISTVIEWWITHCONTROL& record);
    // The bone a bone track of the active model's motion drives; FALSE without one.
    BOOL BoneOfTrack(uint32_t track, uint32_t* pBone) const;

    CMarovindleMan& m_manager;
    CUnqP<DocData::CDocElement> m_dragStart;
    uint32_t m_dragModified = 0;
};

} // namespace Application
