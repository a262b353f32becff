/*
 * Builds the adjustment pages and carries values between their controls and the running system. A
 * user's move arrives as the slider's Scrolled signal, goes to the page's OnHScroll and is written
 * to the target at once; UpdateFromSettings goes the other way and sets the controls without
 * triggering a write. Default buttons set the controls and then call the same handlers a user
 * action would. The target is assigned after construction and may be null, so handlers test it
 * before use.
 */
#include "Marovindle/Frame/AdjustmentPages.h"

#include "Direct3DUtil/Device3DManagerState.h"
#include "Marovindle/Frame/AdjustmentSlider.h"
#include "Marovindle/Frame/MainFrameState.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace Application {

namespace {

// The colour the button shows in place of the automatic one: red 0, green 32, blue 77.
constexpr uint32_t AutomaticShownColor = 0x004D2000;

// Red sits in the low byte and the top byte is ignored.
QColor ToQColor(uint32_t colour) {
    return QColor(int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF));
}

// The inverse of ToQColor, with alpha dropped and the top byte left 0: red 255, green 128, blue 0
// gives 0x000080FF.
uint32_t FromQColor(const QColor& colour) {
    return uint32_t(colour.red()) | uint32_t(colour.green()) << 8 | uint32_t(colour.blue()) << 16;
}

uint32_t CheckState(const QCheckBox& box) {
    return box.isChecked() ? 1 : 0;
}

// The page's first row: its own controls on the left, the default button on the right.
QPushButton* AddTopRow(QWidget& page, std::initializer_list<QWidget*> controls, bool defaultVisible) {
    // The page must already have its QVBoxLayout, since the cast is unchecked; the constructors
    // create it before calling this.
    auto* pLayout = static_cast<QVBoxLayout*>(page.layout());
    auto* pRow = new QHBoxLayout;
    for (QWidget* pControl : controls)
        pRow->addWidget(pControl);
    pRow->addStretch(1);
    auto* pDefault = new QPushButton(QStringLiteral("デフォルト(&D)"), &page);
    // Inside a dialog an auto-default button would be pressed by Enter.
    pDefault->setAutoDefault(false);
    pDefault->setVisible(defaultVisible);
    pRow->addWidget(pDefault);
    pLayout->addLayout(pRow);
    return pDefault;
}

} // namespace

CColorButton::CColorButton(QWidget* pParent) : QToolButton(pParent), m_colour(AutomaticBackColor) {
    // A click opens the menu at once. The menu stays empty until the Enable functions add entries,
    // which appear in the order of those calls.
    setPopupMode(QToolButton::InstantPopup);
    setMenu(new QMenu(this));
    SetColor(m_colour);
}

// Emits no Chosen, so code can show a colour without it being written to the target.
void CColorButton::SetColor(uint32_t colour) {
    m_colour = colour;
    QPixmap swatch(48, 12);
    swatch.fill(ShownColor());
    setIcon(swatch);
    // Without this the button would scale the swatch to the style's usual icon size.
    setIconSize(swatch.size());
}

QColor CColorButton::ShownColor() const {
    return ToQColor(m_colour == AutomaticBackColor ? m_automaticShown : m_colour);
}

// The entry stores the marker AutomaticBackColor, not shownColour, so the target is told
// "automatic" while the swatch shows the substitute.
void CColorButton::EnableAutomaticButton(const QString& text, uint32_t shownColour) {
    m_automaticShown = shownColour;
    menu()->addAction(text, this, [this] {
        SetColor(AutomaticBackColor);
        emit Chosen();
    });
    // The constructor drew the swatch before the substitute colour was known, so it is drawn
    // again.
    SetColor(m_colour);
}

void CColorButton::EnableOtherButton(const QString& text) {
    menu()->addAction(text, this, &CColorButton::ChooseOther);
}

void CColorButton::ChooseOther() {
    // The automatic colour is a marker, not a colour: the dialog starts at what the user sees.
    const QColor chosen = QColorDialog::getColor(ShownColor(), this);
    // A cancelled dialog returns an invalid colour; the old one stays and nothing is announced.
    if (!chosen.isValid())
        return;
    SetColor(FromQColor(chosen));
    emit Chosen();
}

// Creates a slider, sets up its formatter and track, and adds it at the end of the page's layout,
// so call order is display order. The page needs its QVBoxLayout first.
CAdjustmentSlider* CAdjustmentPage::AddSlider(const char16_t* label, int32_t min, int32_t max, int32_t start,
                                              int32_t page, int32_t line, int32_t ticks, int32_t scale,
                                              int32_t logFactor, const char16_t* format) {
    auto* pSlider = new CAdjustmentSlider(this);
    pSlider->GetLabel() = label;
    pSlider->GetDisplayFormatter().GetScale() = scale;
    pSlider->GetDisplayFormatter().GetLogFactor() = logFactor;
    // A null format leaves the formatter's default decimal format in place.
    if (format)
        pSlider->GetDisplayFormatter().GetFloatFormat() = format;
    QSlider* pTrack = pSlider->GetSliderCtrl();
    // The range must come before the start value: a new QSlider runs from 0 to 99 and would cut a
    // start of 170 to 99.
    pTrack->setRange(min, max);
    pTrack->setValue(start);
    pTrack->setPageStep(page);
    pTrack->setSingleStep(line);
    pTrack->setTickInterval(ticks);
    // Comes after label, formatter and value are set, because it builds the title and the text
    // from all three.
    pSlider->UpdateEditText();
    static_cast<QVBoxLayout*>(layout())->addWidget(pSlider);
    connect(pSlider, &CAdjustmentSlider::Scrolled, this,
            [this](CAdjustmentSlider* pSender) { OnHScroll(pSender); });
    return pSlider;
}

// Setting the track's value by code raises no Scrolled signal, so the handler is called directly.
// It reads the value back from the slider, which is why the position is set first.
void CAdjustmentPage::ApplyPosition(CAdjustmentSlider* pSlider, int32_t position) {
    pSlider->GetSliderCtrl()->setValue(position);
    pSlider->UpdateEditText();
    OnHScroll(pSlider);
}

CDialogAdjust3DDisplay::CDialogAdjust3DDisplay(QWidget* pParent)
    : CAdjustmentPage(pParent), m_colour(new CColorButton(this)) {
    // The layout installs itself on the page; AddTopRow and AddSlider fetch it from there.
    new QVBoxLayout(this);
    auto* pLabel = new QLabel(QStringLiteral("背景色(&B)"), this);
    pLabel->setBuddy(m_colour);
    QPushButton* pDefault = AddTopRow(*this, {pLabel, m_colour}, true);
    // Logarithmic from 0.01 (position 0) to 10 (position 300); the start position 200 is 10^2 /
    // 100 = 1.00.
    m_zoom = AddSlider(u"拡大率(&Z)", 0, 300, 200, 100, 10, 20, 100, 100, u"%2.2f");
    static_cast<QVBoxLayout*>(layout())->addStretch(1);
    m_colour->EnableOtherButton(QStringLiteral("他の色"));
    m_colour->EnableAutomaticButton(QStringLiteral("デフォルト色"), AutomaticShownColor);
    connect(pDefault, &QPushButton::clicked, this, &CDialogAdjust3DDisplay::OnBnClickedDefault);
    connect(m_colour, &CColorButton::Chosen, this, &CDialogAdjust3DDisplay::OnColorChosen);
}

void CDialogAdjust3DDisplay::UpdateFromSettings() {
    if (!Target())
        return;
    // A setting beyond the slider's range is shown at the nearest end but not changed: a zoom of
    // 50 maps to position 370, is held at 300 and reads 10.00.
    m_zoom->SetValueFloat(Target()->Get3DDisplayZoom());
    m_colour->SetColor(Target()->Get3DDisplayBackColor());
}

void CDialogAdjust3DDisplay::OnHScroll(CAdjustmentSlider* pSlider) {
    if (!Target() || pSlider != m_zoom)
        return;
    CStatus status; // a failure shows nowhere; a fatal one reports itself
    Target()->Set3DDisplayZoom(m_zoom->GetValueFloat(), &status);
}

void CDialogAdjust3DDisplay::OnColorChosen() {
    if (!Target())
        return;
    CStatus status; // a failure shows nowhere; a fatal one reports itself
    Target()->Set3DDisplayBackColor(m_colour->GetColor(), &status);
}

// A zoom of 1.0 maps to position 200. SetColor emits nothing, so OnColorChosen is called to write
// the automatic colour.
void CDialogAdjust3DDisplay::OnBnClickedDefault() {
    ApplyPosition(m_zoom, m_zoom->GetDisplayFormatter().FloatToPosition(1.0f));
    m_colour->SetColor(AutomaticBackColor);
    OnColorChosen();
}

CDialogAdjustViewOpe::CDialogAdjustViewOpe(QWidget* pParent)
    : CAdjustmentPage(pParent), m_adjust(new QCheckBox(QStringLiteral("3D表示拡大率で補正する(&A)"), this)) {
    new QVBoxLayout(this);
    QPushButton* pDefault = AddTopRow(*this, {m_adjust}, true);
    // Logarithmic from 0.001 to 1; the start position 170 is 10^1.7 / 1000, about 0.050.
    m_moveXY = AddSlider(u"視点移動量(&XY)", 0, 300, 170, 50, 10, 50, 1000, 100, u"%1.3f");
    m_moveZ = AddSlider(u"視点移動量(&Z)", 0, 300, 230, 50, 10, 50, 100, 100, u"%2.2f");
    // Linear, position / 10000, from 0.0001 to 0.02. The minimum of 1 keeps the rotation step
    // above zero.
    m_rotation = AddSlider(u"視点回転量(&R)", 1, 200, 100, 20, 5, 20, 10000, 0, u"%1.4f");
    static_cast<QVBoxLayout*>(layout())->addStretch(1);
    connect(pDefault, &QPushButton::clicked, this, &CDialogAdjustViewOpe::OnBnClickedDefault);
    connect(m_adjust, &QCheckBox::clicked, this, &CDialogAdjustViewOpe::OnAdjustClicked);
}

void CDialogAdjustViewOpe::UpdateFromSettings() {
    if (!Target())
        return;
    const SMainFrameState& frame = Target()->GetFrameState();
    // setChecked does not emit clicked, the signal OnAdjustClicked is connected to, so loading
    // writes nothing back.
    m_adjust->setChecked(frame.unitOfMovementAdjust != 0);
    m_moveXY->SetValueFloat(frame.unitOfMovementXY);
    m_moveZ->SetValueFloat(frame.unitOfMovementZ);
    m_rotation->SetValueFloat(frame.unitOfRotation);
}

// The sender's identity picks the field, and the value goes straight into the target's frame state
// through the reference.
void CDialogAdjustViewOpe::OnHScroll(CAdjustmentSlider* pSlider) {
    if (!Target())
        return;
    SMainFrameState& frame = Target()->GetFrameState();
    if (pSlider == m_moveXY)
        frame.unitOfMovementXY = pSlider->GetValueFloat();
    else if (pSlider == m_moveZ)
        frame.unitOfMovementZ = pSlider->GetValueFloat();
    else if (pSlider == m_rotation)
        frame.unitOfRotation = pSlider->GetValueFloat();
}

void CDialogAdjustViewOpe::OnAdjustClicked() {
    if (Target())
        Target()->GetFrameState().unitOfMovementAdjust = CheckState(*m_adjust);
}

void CDialogAdjustViewOpe::OnBnClickedDefault() {
    m_adjust->setChecked(false);
    // Called by hand because setChecked emits no clicked signal.
    OnAdjustClicked();
    // What gets stored is the value of the nearest position, not the constant: 0.05 maps to 170,
    // which reads back as about 0.0501, and 2.0 maps to 230, about 1.995.
    ApplyPosition(m_moveXY, m_moveXY->GetDisplayFormatter().FloatToPosition(0.05f));
    ApplyPosition(m_moveZ, m_moveZ->GetDisplayFormatter().FloatToPosition(2.0f));
    ApplyPosition(m_rotation, m_rotation->GetDisplayFormatter().FloatToPosition(0.01f));
}

CDialogAdjustPhysicalOpe::CDialogAdjustPhysicalOpe(QWidget* pParent)
    : CAdjustmentPage(pParent),
      m_boneJoint(new QCheckBox(QStringLiteral("ボーンJointを使用する(&J)"), this)) {
    new QVBoxLayout(this);
    QPushButton* pDefault = AddTopRow(*this, {m_boneJoint}, true);
    // Scale 1 with log factor 0 selects whole numbers, so the decimal format is not used and null
    // is passed.
    m_syncInterval = AddSlider(u"ボーン剛体同期間隔(&I)", 0, 29, 10, 10, 1, 5, 1, 0, nullptr);
    // Linear in tenths, from 0.0 to 20.0; the start position 15 is 1.5.
    m_effectiveRange = AddSlider(u"ボーン回復モード影響範囲(&E)", 0, 200, 15, 10, 1, 20, 10, 0, u"%2.1f");
    static_cast<QVBoxLayout*>(layout())->addStretch(1);
    connect(pDefault, &QPushButton::clicked, this, &CDialogAdjustPhysicalOpe::OnBnClickedDefault);
    connect(m_boneJoint, &QCheckBox::clicked, this, &CDialogAdjustPhysicalOpe::OnBoneJointClicked);
}

void CDialogAdjustPhysicalOpe::UpdateFromSettings() {
    if (!Target())
        return;
    // Even reading goes through ChangeSharedState, which gives access to the shared state. The
    // setters used inside run none of this page's handlers, so the call is not entered a second
    // time from within itself.
    Target()->ChangeSharedState([this](Direct3DUtil::CDevice3DManagerState& state) {
        m_boneJoint->setChecked(*state.GetPhysicsSettings().GetEnableBoneJoint() != 0);
        m_syncInterval->SetValueInt(static_cast<int32_t>(state.GetBoneRigidBodySyncInterval()));
        m_effectiveRange->SetValueFloat(*state.GetPhysicsSettings().GetEffectiveRangeOfBoneRestration());
    });
}

void CDialogAdjustPhysicalOpe::OnHScroll(CAdjustmentSlider* pSlider) {
    if (!Target())
        return;
    Target()->ChangeSharedState([this, pSlider](Direct3DUtil::CDevice3DManagerState& state) {
        // The slider's range of 0 to 29 keeps the conversion to unsigned from wrapping.
        if (pSlider == m_syncInterval)
            state.GetBoneRigidBodySyncInterval() = static_cast<uint32_t>(pSlider->GetValueInt());
        else if (pSlider == m_effectiveRange)
            *state.GetPhysicsSettings().GetEffectiveRangeOfBoneRestration() = pSlider->GetValueFloat();
    });
}

void CDialogAdjustPhysicalOpe::OnBoneJointClicked() {
    if (!Target())
        return;
    Target()->ChangeSharedState([this](Direct3DUtil::CDevice3DManagerState& state) {
        *state.GetPhysicsSettings().GetEnableBoneJoint() = CheckState(*m_boneJoint);
    });
}

// Each step makes its own ChangeSharedState call, so the three values are not changed as one unit.
void CDialogAdjustPhysicalOpe::OnBnClickedDefault() {
    m_boneJoint->setChecked(false);
    OnBoneJointClicked();
    ApplyPosition(m_syncInterval, m_syncInterval->GetDisplayFormatter().IntToPosition(10));
    ApplyPosition(m_effectiveRange, m_effectiveRange->GetDisplayFormatter().FloatToPosition(1.5f));
}

CDialogAdjustPelinox::CDialogAdjustPelinox(QWidget* pParent)
    : CAdjustmentPage(pParent), m_viewAdjustment(new QPushButton(QStringLiteral("視点補正(&A)"), this)) {
    new QVBoxLayout(this);
    // The default button is created hidden, and its pointer is dropped because nothing connects to
    // it.
    AddTopRow(*this, {m_viewAdjustment}, false);
    static_cast<QVBoxLayout*>(layout())->addStretch(1);
    m_viewAdjustment->setAutoDefault(false);
    connect(m_viewAdjustment, &QPushButton::clicked, this, &CDialogAdjustPelinox::OnBnClickedViewAdjustment);
}

void CDialogAdjustPelinox::OnBnClickedViewAdjustment() {
    if (!Target())
        return;
    CStatus status; // a failure shows nowhere; a fatal one reports itself
    // Reset 0 asks for the phone's current view to be taken; a nonzero value would ask for the
    // identity.
    Target()->SetPelinoxViewAdjustment(0, &status);
}

} // namespace Application
