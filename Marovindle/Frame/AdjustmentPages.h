// The four pages of the adjustment panel, which change running values at once: the 3D display's zoom
// and background colour, the view navigation's step sizes, two physics values and the phone stream's
// view correction. They write where the running system reads, through IAdjustmentTarget (the main
// window; tests fake it), and keep no values of their own.
#pragma once

#include "Common/Status.h"

#include <QColor>
#include <QToolButton>
#include <QWidget>
#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;

namespace Direct3DUtil {
class CDevice3DManagerState;
} // namespace Direct3DUtil

namespace Application {

class CAdjustmentSlider;
struct SMainFrameState;

// What the pages change. Without a main window (during shut-down) the panel has no target and its
// actions do nothing.
class IAdjustmentTarget {
public:
    // 0.01..100, else refused with 0x80000013.
    virtual BOOL Set3DDisplayZoom(float zoom, CStatus* pStatus) = 0;
    virtual float Get3DDisplayZoom() = 0;
    virtual BOOL Set3DDisplayBackColor(uint32_t colour, CStatus* pStatus) = 0;
    virtual uint32_t Get3DDisplayBackColor() = 0;
    // The view steps and the step-scaling switch.
    virtual SMainFrameState& GetFrameState() = 0;
    // Runs the change on the shared state under the device-manager lock; 0 without a state.
    virtual BOOL
    ChangeSharedState(const std::function<void(Direct3DUtil::CDevice3DManagerState&)>& change) = 0;
    // The phone's current view becomes the view adjustment (with reset: the identity).
    virtual BOOL SetPelinoxViewAdjustment(BOOL reset, CStatus* pStatus) = 0;

protected:
    ~IAdjustmentTarget() = default;
};

// A button showing a colour; its menu offers the automatic colour and the system's colour chooser.
class CColorButton final : public QToolButton {
    Q_OBJECT
public:
    explicit CColorButton(QWidget* pParent);
    // 0x00BBGGRR, or the automatic colour.
    uint32_t GetColor() const { return m_colour; }
    void SetColor(uint32_t colour);
    // The colour the automatic choice shows.
    void EnableAutomaticButton(const QString& text, uint32_t shownColour);
    void EnableOtherButton(const QString& text);

signals:
    // The user chose a colour (or the automatic one).
    void Chosen();

private:
    void ChooseOther();
    QColor ShownColor() const;

    uint32_t m_colour;
    uint32_t m_automaticShown = 0;
};

// The pages' common start: the target and the sliders. Enter in a slider's edit is taken by the
// slider itself, which applies the typed value through OnHScroll.
class CAdjustmentPage : public QWidget {
    Q_OBJECT
public:
    explicit CAdjustmentPage(QWidget* pParent) : QWidget(pParent) {}
    void SetTarget(IAdjustmentTarget* pTarget) { m_pTarget = pTarget; }
    virtual void UpdateFromSettings() = 0;

protected:
    IAdjustmentTarget* Target() const { return m_pTarget; }
    // A slider of the page as its table lists it.
    CAdjustmentSlider* AddSlider(const char16_t* label, int32_t min, int32_t max, int32_t start, int32_t page,
                                 int32_t line, int32_t ticks, int32_t scale, int32_t logFactor,
                                 const char16_t* format);
    virtual void OnHScroll(CAdjustmentSlider* pSlider) = 0;
    // The slider's value set as by a drag ending there, and applied.
    void ApplyPosition(CAdjustmentSlider* pSlider, int32_t position);

private:
    IAdjustmentTarget* m_pTarget = nullptr;
};

class CDialogAdjust3DDisplay final : public CAdjustmentPage {
    Q_OBJECT
public:
    explicit CDialogAdjust3DDisplay(QWidget* pParent);
    void UpdateFromSettings() override;
    void OnBnClickedDefault();
    CAdjustmentSlider* GetZoomSlider() const { return m_zoom; }
    CColorButton* GetColorButton() const { return m_colour; }

private:
    void OnHScroll(CAdjustmentSlider* pSlider) override;
    void OnColorChosen();

    CAdjustmentSlider* m_zoom;
    CColorButton* m_colour;
};

class CDialogAdjustViewOpe final : public CAdjustmentPage {
    Q_OBJECT
public:
    explicit CDialogAdjustViewOpe(QWidget* pParent);
    void UpdateFromSettings() override;
    void OnBnClickedDefault();
    CAdjustmentSlider* GetMoveXYSlider() const { return m_moveXY; }
    CAdjustmentSlider* GetMoveZSlider() const { return m_moveZ; }
    CAdjustmentSlider* GetRotationSlider() const { return m_rotation; }
    QCheckBox* GetAdjustCheck() const { return m_adjust; }

private:
    void OnHScroll(CAdjustmentSlider* pSlider) override;
    void OnAdjustClicked();

    CAdjustmentSlider* m_moveXY;
    CAdjustmentSlider* m_moveZ;
    CAdjustmentSlider* m_rotation;
    QCheckBox* m_adjust;
};

class CDialogAdjustPhysicalOpe final : public CAdjustmentPage {
    Q_OBJECT
public:
    explicit CDialogAdjustPhysicalOpe(QWidget* pParent);
    void UpdateFromSettings() override;
    void OnBnClickedDefault();
    CAdjustmentSlider* GetSyncIntervalSlider() const { return m_syncInterval; }
    CAdjustmentSlider* GetEffectiveRangeSlider() const { return m_effectiveRange; }
    QCheckBox* GetBoneJointCheck() const { return m_boneJoint; }

private:
    void OnHScroll(CAdjustmentSlider* pSlider) override;
    void OnBoneJointClicked();

    CAdjustmentSlider* m_syncInterval;
    CAdjustmentSlider* m_effectiveRange;
    QCheckBox* m_boneJoint;
};

class CDialogAdjustPelinox final : public CAdjustmentPage {
    Q_OBJECT
public:
    explicit CDialogAdjustPelinox(QWidget* pParent);
    // The page shows no setting.
    void UpdateFromSettings() override {}
    void OnBnClickedViewAdjustment();
    QPushButton* GetViewAdjustmentButton() const { return m_viewAdjustment; }

private:
    void OnHScroll(CAdjustmentSlider*) override {}

    QPushButton* m_viewAdjustment;
};

} // namespace Application
