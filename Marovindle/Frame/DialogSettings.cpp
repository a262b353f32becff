/*
 * Builds the three-page settings dialog, moves numbers between its controls and a working copy of
 * the settings, and parses the numeric text typed into them. RunModal rebuilds the pages, fills
 * them from the working copy, sizes the window and then blocks until it closes. On OK the pages
 * are checked in tab order, and the first bad field stops the sequence with a message and the
 * focus on it. The general and Pelinox pages hold their edits in their controls until StoreValues,
 * whereas the controller page changes its mapping directly and so has no store step. Pages reach
 * the working copy by searching their parent chain for the dialog.
 */
#include "Marovindle/Frame/DialogSettings.h"

#include "Marovindle/Core/ApplicationPlatform.h"
#include "Marovindle/Core/AutoSaveFolder.h"
#include "Marovindle/Core/MessagePrompt.h"
#include "Marovindle/Frame/AdjustmentSlider.h"
#include "Marovindle/Frame/DialogControllerOpe.h"
#include "Marovindle/Frame/WindowPlacement.h"
#include "Marovindle/Panes/QtText.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>
#include <charconv>
#include <cmath>

namespace Application {

namespace {

// Serves both as the value restored by the reset and as the slider position when the page has no
// settings dialog above it.
constexpr int32_t DefaultMotionRecInterval = 5;
// Kept as text because it goes straight into the edit field, in seconds; the stored setting is in
// milliseconds.
constexpr char16_t DefaultAutoSaveSeconds[] = u"300";
constexpr char16_t DefaultPortNo[] = u"59665";
constexpr int32_t DefaultEncodeBitrate = 8000;

// These are tab indexes, so they must match the order of the addTab calls in OnInitDialog; OnOK
// and OnBnClickedDefault select pages by them.
enum ESettingsTab : int { TabGlobal = 0, TabController = 1, TabPelinox = 2 };

void SetUpSlider(CAdjustmentSlider& slider, const char16_t* label, int32_t min, int32_t max, int32_t position,
                 int32_t ticks, int32_t page, int32_t line) {
    slider.GetLabel() = label;
    QSlider* pTrack = slider.GetSliderCtrl();
    // The range has to come before the value: a QSlider clamps to its current range, 0 to 99 at
    // first, so a position of 300 set earlier would end up as 99.
    pTrack->setRange(min, max);
    pTrack->setValue(position);
    pTrack->setTickInterval(ticks);
    pTrack->setPageStep(page);
    pTrack->setSingleStep(line);
    // Comes last so that the edit text is taken from the final position.
    slider.UpdateEditText();
}

// The field's number, or the message and the focus on the field.
BOOL ReadField(QLineEdit& field, int32_t min, int32_t max, int32_t* pValue, IMessagePrompt& prompt) {
    // Filled only when parsing fails; on success *pValue is set and no prompt appears.
    CString message;
    if (ParseWholeNumberField(FromQString(field.text()), min, max, pValue, &message))
        return 1;
    prompt.ShowMessage(message, EPromptButtons::OK, EPromptIcon::Error);
    field.setFocus();
    // With the whole text selected, the next keystroke replaces the rejected entry.
    field.selectAll();
    return 0;
}

// Covers the space and the control characters from tab to carriage return. A full-width space is
// not among them, so the parsers reject a number padded with one.
bool IsBlank(char16_t c) {
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

// The result is a view into the caller's characters, so that text must outlive it. Text made up of
// blanks comes back empty.
std::u16string_view Trimmed(std::u16string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace

// On failure *pValue keeps its old content and *pMessage says why; on success *pMessage is left
// alone. CDialogSettingsPelinox::StoreValues relies on the first half, passing the setting itself
// as the target.
BOOL ParseWholeNumberField(const CString& text, int32_t min, int32_t max, int32_t* pValue,
                           CString* pMessage) {
    // Blanks around an optional sign and digits, nothing else.
    std::u16string_view rest = Trimmed(text);
    const bool negative = !rest.empty() && rest.front() == u'-';
    if (!rest.empty() && (rest.front() == u'-' || rest.front() == u'+'))
        rest.remove_prefix(1);
    int64_t value = 0;
    // Starts false for empty text, so an empty field or a lone sign is refused without entering
    // the loop.
    bool digits = !rest.empty();
    for (const char16_t c : rest) {
        if (c < u'0' || c > u'9') {
            digits = false;
            break;
        }
        // Capping at 2^40 keeps a long run of digits from overflowing: the next step is at most
        // ten times that plus 9, which fits in 64 bits. The cap lies far outside the 32-bit
        // limits, so such input still fails the range check below.
        value = std::min<int64_t>(value * 10 + (c - u'0'), int64_t(1) << 40);
    }
    if (!digits) {
        *pMessage = u"整数を入力してください。";
        return 0;
    }
    // The sign is applied before the range check, so "-12" is compared as -12 and not as 12.
    value = negative ? -value : value;
    if (value < min || value > max) {
        pMessage->Format(u"%d から %d までの整数を入力してください。", min, max);
        return 0;
    }
    *pValue = static_cast<int32_t>(value);
    return 1;
}

BOOL ParseNumberField(const CString& text, float* pValue, CString* pMessage) {
    // A value beyond a float's range would be kept as infinity and written so to the mapping file.
    const std::u16string_view rest = Trimmed(text);
    std::string narrow;
    // Non-ASCII characters become '?', which no number contains, so full-width digits stop the
    // parse and are reported instead of being dropped.
    for (const char16_t c : rest)
        narrow += c < 0x80 ? char(c) : '?';
    const char* begin = narrow.data();
    const char* end = begin + narrow.size();
    // std::from_chars accepts a leading minus but not a plus, so the plus is skipped here.
    if (begin != end && *begin == '+')
        ++begin;
    double value = 0.0;
    const auto [stop, error] = std::from_chars(begin, end, value, std::chars_format::general);
    // The parse must use up the whole text, so "1.5x" fails on the leftover "x". Finiteness is
    // tested after narrowing to float: "1e39" is a valid double but too large for a float. Empty
    // text arrives here as an error from from_chars.
    if (error != std::errc() || stop != end || !std::isfinite(float(value))) {
        *pMessage = u"数値を入力してください。";
        return 0;
    }
    *pValue = float(value);
    return 1;
}

CDialogSettings* CDialogSettingsTab::GetSettingsDialog() const {
    // The tab widget puts its pages inside an inner container, so the dialog is not the direct
    // parent and the search has to climb. Callers must handle null, the result when no settings
    // dialog is above the page.
    for (QWidget* pParent = parentWidget(); pParent; pParent = pParent->parentWidget()) {
        if (auto* pDialog = qobject_cast<CDialogSettings*>(pParent))
            return pDialog;
    }
    return nullptr;
}

CDialogSettingsGlobal::CDialogSettingsGlobal(QWidget* pParent)
    : CDialogSettingsTab(pParent), m_slider(new CAdjustmentSlider(this)),
      m_autoSaveEnable(new QCheckBox(QStringLiteral("自動保存有効(&E)"), this)),
      m_autoSaveInterval(new QLineEdit(this)), m_autoSavePath(new QLineEdit(this)),
      m_selectFolder(new QPushButton(QStringLiteral("設定(&S)"), this)) {
    auto* pRecording = new QGroupBox(QStringLiteral("モーション記録"), this);
    (new QVBoxLayout(pRecording))->addWidget(m_slider);

    auto* pAutoSave = new QGroupBox(QStringLiteral("自動保存設定"), this);
    auto* pGrid = new QGridLayout(pAutoSave);
    pGrid->addWidget(m_autoSaveEnable, 0, 0, 1, 3);
    auto* pIntervalLabel = new QLabel(QStringLiteral("自動保存間隔(60-1800秒)(&I)"), pAutoSave);
    // The buddy makes the label's mnemonic, Alt+I, move the focus to the interval field.
    pIntervalLabel->setBuddy(m_autoSaveInterval);
    pGrid->addWidget(pIntervalLabel, 1, 0);
    m_autoSaveInterval->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    pGrid->addWidget(m_autoSaveInterval, 1, 1);
    pGrid->addWidget(new QLabel(QStringLiteral("秒"), pAutoSave), 1, 2);
    pGrid->addWidget(new QLabel(QStringLiteral("保存場所"), pAutoSave), 2, 0);
    // The path can't be typed; it changes through the folder button, the reset or the loading of
    // the values.
    m_autoSavePath->setReadOnly(true);
    pGrid->addWidget(m_autoSavePath, 2, 1);
    pGrid->addWidget(m_selectFolder, 2, 2);
    pGrid->addWidget(
        new QLabel(QStringLiteral("※自動保存の設定変更はアプリケーション再起動後に有効になります。"),
                   pAutoSave),
        3, 0, 1, 3);

    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(pRecording);
    pLayout->addWidget(pAutoSave);
    pLayout->addStretch(1);
    connect(m_selectFolder, &QPushButton::clicked, this, &CDialogSettingsGlobal::OnBnClickedSelectFolder);
}

void CDialogSettingsGlobal::OnInitDialog() {
    const CDialogSettings* pDialog = GetSettingsDialog();
    const int32_t interval =
        pDialog ? *pDialog->GetSettingValues().GetMotionRecInterval() : DefaultMotionRecInterval;
    SetUpSlider(*m_slider, u"モーション記録間隔(フレーム)(&M)", 1, 300, interval, 30, 30, 10);
    // Without a dialog the slider still works at its default, while the remaining controls stay as
    // constructed.
    if (!pDialog)
        return;
    const CSettingValues& values = pDialog->GetSettingValues();
    m_autoSaveEnable->setChecked(*values.GetAutoSaveEnable() != 0);
    // Stored in milliseconds and shown in whole seconds: 300000 appears as 300.
    m_autoSaveInterval->setText(QString::number(*values.GetAutoSaveInterval() / 1000));
    m_autoSavePath->setText(ToQString(*values.GetAutoSavePath()));
}

// Touches the controls alone; the working copy follows when OK runs StoreValues.
void CDialogSettingsGlobal::ResetToDefault(const CString& autoSaveFolder) {
    m_slider->SetValueInt(DefaultMotionRecInterval);
    m_autoSaveEnable->setChecked(true);
    m_autoSaveInterval->setText(ToQString(DefaultAutoSaveSeconds));
    m_autoSavePath->setText(ToQString(autoSaveFolder));
}

BOOL CDialogSettingsGlobal::Validate(IMessagePrompt& prompt) {
    int32_t seconds = 0;
    // The parsed number is dropped here, since StoreValues parses the same text again with the
    // same limits.
    return ReadField(*m_autoSaveInterval, 60, 1800, &seconds, prompt);
}

void CDialogSettingsGlobal::StoreValues() {
    CDialogSettings* pDialog = GetSettingsDialog();
    if (!pDialog)
        return;
    CSettingValues& values = pDialog->GetSettingValues();
    // The typed interval counts even when the edit still has the focus.
    m_slider->OnOK();
    *values.GetMotionRecInterval() = m_slider->GetValueInt();
    *values.GetAutoSaveEnable() = m_autoSaveEnable->isChecked() ? 1 : 0;
    CString message;
    int32_t seconds = 0;
    // Relies on Validate having passed just before. The result is not checked, and refused text
    // would leave seconds at 0, which would then be stored.
    ParseWholeNumberField(FromQString(m_autoSaveInterval->text()), 60, 1800, &seconds, &message);
    *values.GetAutoSaveInterval() = seconds * 1000;
    *values.GetAutoSavePath() = FromQString(m_autoSavePath->text());
}

void CDialogSettingsGlobal::OnBnClickedSelectFolder() {
    const QString folder = QFileDialog::getExistingDirectory(this, QString(), m_autoSavePath->text());
    // An empty string means the folder choice was cancelled, so the present path stays.
    if (!folder.isEmpty())
        m_autoSavePath->setText(folder);
}

CDialogSettingsPelinox::CDialogSettingsPelinox(QWidget* pParent)
    : CDialogSettingsTab(pParent), m_slider(new CAdjustmentSlider(this)), m_portNo(new QLineEdit(this)) {
    auto* pGroup = new QGroupBox(QStringLiteral("Pelinox設定"), this);
    auto* pGrid = new QGridLayout(pGroup);
    auto* pPortLabel = new QLabel(QStringLiteral("通信ポート番号(&P)"), pGroup);
    pPortLabel->setBuddy(m_portNo);
    pGrid->addWidget(pPortLabel, 0, 0);
    pGrid->addWidget(m_portNo, 0, 1);
    pGrid->addWidget(m_slider, 1, 0, 1, 2);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(pGroup);
    pLayout->addStretch(1);
}

void CDialogSettingsPelinox::OnInitDialog() {
    const CDialogSettings* pDialog = GetSettingsDialog();
    const int32_t bitrate =
        pDialog ? *pDialog->GetSettingValues().GetPelinoxEncodeBitrate() : DefaultEncodeBitrate;
    // The port field is filled only from a dialog; the slider below is set up in either case.
    if (pDialog)
        m_portNo->setText(QString::number(*pDialog->GetSettingValues().GetPelinoxPortNo()));
    SetUpSlider(*m_slider, u"エンコードビットレート(&B)", 1, 16000, bitrate, 1000, 1000, 100);
}

void CDialogSettingsPelinox::ResetToDefault() {
    m_portNo->setText(ToQString(DefaultPortNo));
    m_slider->SetValueInt(DefaultEncodeBitrate);
}

BOOL CDialogSettingsPelinox::Validate(IMessagePrompt& prompt) {
    int32_t port = 0;
    // The limits are the dynamic port range, and the default port lies within it.
    return ReadField(*m_portNo, 49152, 65535, &port, prompt);
}

void CDialogSettingsPelinox::StoreValues() {
    CDialogSettings* pDialog = GetSettingsDialog();
    if (!pDialog)
        return;
    CSettingValues& values = pDialog->GetSettingValues();
    CString message;
    // Writes straight into the setting, as no unit conversion is needed; text that fails to parse
    // would leave the stored port unchanged.
    ParseWholeNumberField(FromQString(m_portNo->text()), 49152, 65535, values.GetPelinoxPortNo(), &message);
    m_slider->OnOK();
    *values.GetPelinoxEncodeBitrate() = m_slider->GetValueInt();
}

CDialogSettings::CDialogSettings(IMessagePrompt& prompt, IApplicationPlatform& platform, QWidget* pParent)
    : QDialog(pParent), m_prompt(prompt), m_platform(platform), m_tabs(new QTabWidget(this)) {
    setWindowTitle(QStringLiteral("設定"));
    auto* pButtons = new QDialogButtonBox(this);
    QPushButton* pDefault =
        pButtons->addButton(QStringLiteral("デフォルト(&D)"), QDialogButtonBox::ResetRole);
    QPushButton* pOk = pButtons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    QPushButton* pCancel = pButtons->addButton(QStringLiteral("キャンセル"), QDialogButtonBox::RejectRole);
    pOk->setDefault(true);
    connect(pDefault, &QPushButton::clicked, this, &CDialogSettings::OnBnClickedDefault);
    // Goes to OnOK and not directly to accept, so the dialog closes only after the pages have
    // passed their checks.
    connect(pOk, &QPushButton::clicked, this, &CDialogSettings::OnOK);
    connect(pCancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(m_tabs, 1);
    pLayout->addWidget(pButtons);
}

CDialogSettings::~CDialogSettings() = default;

BOOL CDialogSettings::RunModal() {
    OnInitDialog();
    // As large as the pages ask, now that they show the values, within the screen; centred on the
    // window it opens over (Qt's own centring guesses at a frame and lands beside the centre).
    const QWidget* pOwner = parentWidget() ? parentWidget()->window() : nullptr;
    const QScreen* pScreen = pOwner ? pOwner->screen() : screen();
    const QRect area = pScreen ? pScreen->availableGeometry() : QRect();
    // The size must be settled before the centring below, which reads size(). A hint of 900 by
    // 1200 on an available area of 1920 by 1040 gives 900 by 1040.
    resize(area.isEmpty() ? sizeHint() : sizeHint().boundedTo(area.size()));
    if (pOwner) {
        QRect place(QPoint(), size());
        place.moveCenter(pOwner->frameGeometry().center());
        move(FitIntoArea(place, area).topLeft());
    }
    // True only when OnOK got as far as accept; cancelling or closing the window gives false.
    return exec() == QDialog::Accepted;
}

void CDialogSettings::OnInitDialog() {
    // The pages are made anew each time, so they show the working copy as it stands now.
    while (m_tabs->count() > 0) {
        QWidget* pPage = m_tabs->widget(0);
        // removeTab only detaches the page and does not destroy it, hence the delete after it. The
        // remaining tabs shift down, so index 0 is the right one on every pass.
        m_tabs->removeTab(0);
        delete pPage;
    }
    m_global = new CDialogSettingsGlobal(m_tabs);
    m_controller = new CDialogControllerOpe(m_tabs);
    m_pelinox = new CDialogSettingsPelinox(m_tabs);
    m_tabs->addTab(m_global, QStringLiteral("一般"));
    m_tabs->addTab(m_controller, QStringLiteral("コントローラ設定"));
    m_tabs->addTab(m_pelinox, QStringLiteral("Pelinox"));
    // Filling needs the pages to be under the tab widget already, because each looks up its
    // parents to find the dialog's values.
    m_global->OnInitDialog();
    m_controller->OnInitDialog();
    m_pelinox->OnInitDialog();
    m_tabs->setCurrentIndex(TabGlobal);
}

void CDialogSettings::OnOK() {
    if (!m_global || !m_controller || !m_pelinox)
        return;
    // Each page is brought to the front before its check, so that a field given the focus after an
    // error is visible.
    m_tabs->setCurrentIndex(TabGlobal);
    if (!m_global->Validate(m_prompt))
        return;
    // Stored before the later pages are checked. If one of those fails, the dialog stays open with
    // these values already in the working copy, and the next OK writes them again.
    m_global->StoreValues();
    m_tabs->setCurrentIndex(TabController);
    if (!m_controller->Validate(m_prompt))
        return;
    m_tabs->setCurrentIndex(TabPelinox);
    if (!m_pelinox->Validate(m_prompt))
        return;
    m_pelinox->StoreValues();
    accept();
}

void CDialogSettings::OnBnClickedDefault() {
    const int tab = m_tabs->currentIndex();
    // currentIndex is -1 when there are no tabs; the check also guards the final else below, which
    // takes any remaining index as the Pelinox page.
    if (tab < TabGlobal || tab > TabPelinox)
        return;
    CString question;
    question.Format(u"「%s」の設定をデフォルトに戻します。よろしいですか？",
                    FromQString(m_tabs->tabText(tab)));
    // Any answer other than OK leaves the page as it is.
    if (m_prompt.ShowMessage(question, EPromptButtons::OKCancel, EPromptIcon::Question) != EPromptAnswer::OK)
        return;
    // Only the page in front is reset. For the general and Pelinox pages this can still be dropped
    // by cancelling, as just their controls change; the controller page reloads the working
    // mapping at once.
    if (tab == TabGlobal)
        m_global->ResetToDefault(GetAutoSaveFolder(m_platform));
    else if (tab == TabController)
        m_controller->ResetToDefault();
    else
        m_pelinox->ResetToDefault();
}

} // namespace Application
