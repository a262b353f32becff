// The motion view pane as the main window's commands use it: each query and action goes to the pane,
// which is gone when its dock closes with the window.
#pragma once

#include "Marovindle/Frame/FrameCommandRules.h"
#include "Marovindle/Panes/MotionView.h"

#include <QPointer>

namespace Application {

class CMotionViewCommands final : public IFrameMotionView {
public:
    explicit CMotionViewCommands(const QPointer<CMotionView>& view) : m_view(view) {}

    BOOL HasSelectedKeys() override;
    BOOL HasSelectedRow() override;
    BOOL GetSelectedKeyFrames(MotionRows* pRows) override;
    BOOL GetSelectedKeysFrameRange(uint32_t* pFirst, uint32_t* pLast) override;
    BOOL GetVerticalSelectionRange(uint32_t* pFrom, uint32_t* pTo) override;
    BOOL GetHorizontalSelectionSource(uint32_t* pRow) override;
    BOOL GetHorizontalSelectionTarget(uint32_t* pRow) override;
    BOOL GetMotionItem(uint32_t row, CMotionItem* pItem) override;
    BOOL GetSelectedUnmatchedItems(MotionItems* pItems) override;
    void ClearSelection() override;
    void ClearVerticalSelection() override;
    void ClearAllSelection() override;
    void SelectHorizontal() override;
    void SelectVertical() override;
    BOOL CanSelectVertical() override;
    BOOL CanUnselect() override;
    void Refresh() override;
    void DisplayOnlyModified() override;
    void StepFrameForward(uint32_t frames) override;
    void StepFrameBackward(uint32_t frames) override;
    void MoveToNextKeyFrame() override;
    void MoveToPreviousKeyFrame() override;
    void SelectPreviousRow() override;
    void SelectNextRow() override;

private:
    const QPointer<CMotionView>& m_view;
};

} // namespace Application
