#include "Marovindle/Frame/DialogControllerOpe.h"

#include "Common/CommonHelpers.h"
#include "Marovindle/Core/ApplicationPlatform.h"
#include "Marovindle/Core/MainFrameServices.h"
#include "Marovindle/Core/MarovindleMan.h"
#include "Marovindle/Core/MessagePrompt.h"
#include "Marovindle/Frame/SettingsStore.h"
#include "Marovindle/Panes/QtText.h"
#include "Settings/SettingsController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace Application {

using Settings::CSettingsController;
using Settings::CSettingsControllerFunctionEntry;
using Settings::CSettingsControllerFunctionInfo;
using Settings::CSettingsControllerInputTypeEntry;
using Settings::CSettingsControllerInputTypeInfo;
using Settings::CSettingsControllerStateEntry;
using Settings::CSettingsControllerStateInfo;

namespace {

// The text up to the next comma, and the text after it (empty when there is no comma).
std::u16string_view TakePiece(std::u16string_view* pText) {
    const size_t comma = pText->find(u',');
    const std::u16string_view piece = pText->substr(0, comma);
    *pText = comma == std::u16string_view::npos ? std::u16string_view() : pText->substr(comma + 1);
    return piece;
}

float ParseNumber(std::u16string_view text) {
    return CSettingsStore::ParseFloatText(text);
}

// The edit's number into the entry's field; a text that is not one leaves the field as it was, and OK
// will say so.
void StoreNumber(const QLineEdit& edit, float* pField) {
    CString message;
    ParseNumberField(FromQString(edit.text()), pField, &message);
}

CString FormatFixed4(float value) {
    return CString::Formatted(u"%.4f", static_cast<double>(value));
}

uint32_t CheckState(const QCheckBox& box) {
    return box.isChecked() ? 1 : 0;
}

int32_t ItemId(const QListWidget& list) {
    const QListWidgetItem* pItem = list.currentItem();
    return pItem ? pItem->data(Qt::UserRole).toInt() : -1;
}

// The list as wide as its widest item, with its frame and its scroll bar.
void FitToWidestItem(QListWidget& list) {
    list.setFixedWidth(list.sizeHintForColumn(0) + 2 * list.frameWidth() +
                       list.verticalScrollBar()->sizeHint().width());
}

// The box at least as wide as the longest function of the table, whatever room the rows have and
// whichever input type's functions it offers: the page keeps its width as the input type changes.
void FitToLongestFunction(QComboBox& box) {
    QComboBox every;
    every.setFont(box.font());
    every.setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (int32_t i = 0; i < CSettingsControllerFunctionInfo::GetCount(); ++i)
        every.addItem(ToQString(CSettingsControllerFunctionInfo::Get(i)->GetDisplayText()));
    box.setMinimumWidth(every.sizeHint().width());
}

// The edit at least as wide as the longest text it shows, with what its frame and margins take (its
// size hint is the room of 17 'x' with them).
void FitToText(QLineEdit& edit, const QString& longest) {
    const QFontMetrics metrics = edit.fontMetrics();
    const int chrome = edit.sizeHint().width() - 17 * metrics.horizontalAdvance(u'x');
    edit.setMinimumWidth(metrics.horizontalAdvance(longest) + chrome);
}

// The function rows, scrolled sideways where the screen is narrower than they are; otherwise as
// large as they ask to be (a plain scroll area asks for no more than 36 times its font height across).
class CRowsArea final : public QScrollArea {
public:
    explicit CRowsArea(QWidget* pParent) : QScrollArea(pParent) {
        setWidgetResizable(true);
        setFrameShape(QFrame::NoFrame);
        viewport()->setAutoFillBackground(false);
    }
    QSize sizeHint() const override {
        const QSize frame(2 * frameWidth(), 2 * frameWidth());
        return widget() ? widget()->sizeHint() + frame : QScrollArea::sizeHint();
    }
};

// Where a row's controls stand, in the order of CDialogControllerOpe::Columns: a row takes two lines,
// the function with its target, weight, offset and XZ flip, then the rotation and the translation with
// their offsets below them, their check boxes in the column before each offset, so that the page is
// little more than half as wide as one line of all nine would be.
struct SCell {
    int line, column, span;
    Qt::Alignment alignment;
};
constexpr int HeadingLines = 2, RowLines = 2;
constexpr SCell Cells[] = {{0, 1, 1, {}}, {0, 2, 1, {}},
                           {0, 3, 1, {}}, {0, 4, 1, {}},
                           {0, 5, 1, {}}, {1, 0, 1, Qt::AlignRight},
                           {1, 1, 2, {}}, {1, 3, 1, Qt::AlignRight},
                           {1, 4, 2, {}}};

// The longest texts of the number edits: weights and offsets "%.4f" (two digits before the point),
// rotation offsets a unit axis and an angle up to a whole turn in radians, translation offsets two
// digits before the point a component, as far as a model reaches.
const char16_t* const LongestNumberText = u"-00.0000";
const Platform::Float4 LongestRotation{-0.577350f, -0.577350f, -0.577350f, -1.0f};
const Platform::Float3 LongestTranslation{-99.0f, -99.0f, -99.0f};

} // namespace

Platform::Float4 ParseRotationOffset(std::u16string_view text) {
    const float x = ParseNumber(TakePiece(&text));
    const float y = ParseNumber(TakePiece(&text));
    const float z = ParseNumber(TakePiece(&text));
    const float angle = ParseNumber(text);
    const float length = std::sqrt(x * x + y * y + z * z);
    Platform::Float3 axis{1.0f, 0.0f, 0.0f};
    if (length >= 1.1920929e-7f)
        axis = {x / length, y / length, z / length};
    const float s = std::sin(angle / 2.0f);
    return {axis.x * s, axis.y * s, axis.z * s, std::cos(angle / 2.0f)};
}

CString FormatRotationOffset(const Platform::Float4& rotation) {
    // A w a rounding step beyond 1 would have no arc cosine.
    const float angle = 2.0f * std::acos(std::clamp(rotation.w, -1.0f, 1.0f));
    return CString::Formatted(u"%f, %f, %f, %f", static_cast<double>(rotation.x),
                              static_cast<double>(rotation.y), static_cast<double>(rotation.z),
                              static_cast<double>(angle));
}

Platform::Float3 ParseTranslationOffset(std::u16string_view text) {
    const float x = ParseNumber(TakePiece(&text));
    const float y = ParseNumber(TakePiece(&text));
    return {x, y, ParseNumber(text)};
}

CString FormatTranslationOffset(const Platform::Float3& translation) {
    return CString::Formatted(u"%f, %f, %f", static_cast<double>(translation.x),
                              static_cast<double>(translation.y), static_cast<double>(translation.z));
}

CDialogControllerOpe::CDialogControllerOpe(QWidget* pParent)
    : CDialogSettingsTab(pParent), m_states(new QListWidget(this)), m_inputs(new QListWidget(this)),
      m_relativeCoord(new QCheckBox(QStringLiteral("相対座標(「頭」基準)"), this)),
      m_mirrorMode(new QCheckBox(QStringLiteral("ミラーモード"), this)) {
    // The two lists side by side, each as tall as its items where the screen has the room; the flags
    // and the function rows beside them.
    auto* pLists = new QGridLayout;
    auto* pStateLabel = new QLabel(QStringLiteral("ステート(&S)"), this);
    pStateLabel->setBuddy(m_states);
    auto* pInputLabel = new QLabel(QStringLiteral("入力(&I)"), this);
    pInputLabel->setBuddy(m_inputs);
    pLists->addWidget(pStateLabel, 0, 0);
    pLists->addWidget(m_states, 1, 0);
    pLists->addWidget(pInputLabel, 0, 1);
    pLists->addWidget(m_inputs, 1, 1);
    for (QListWidget* pList : {m_states, m_inputs})
        pList->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);

    auto* pMode = new QGroupBox(QStringLiteral("モード(各入力共通)(&M)"), this);
    (new QVBoxLayout(pMode))->addWidget(m_mirrorMode);
    auto* pCoordinates = new QGroupBox(QStringLiteral("座標系(&C)"), this);
    (new QVBoxLayout(pCoordinates))->addWidget(m_relativeCoord);
    auto* pFlips = new QGroupBox(QStringLiteral("回転軸反転(&L)"), this);
    auto* pFlipLayout = new QHBoxLayout(pFlips);
    const QString flipTexts[3] = {QStringLiteral("X軸反転"), QStringLiteral("Y軸反転"),
                                  QStringLiteral("Z軸反転")};
    for (int axis = 0; axis < 3; ++axis) {
        m_flips[size_t(axis)] = new QCheckBox(flipTexts[axis], pFlips);
        pFlipLayout->addWidget(m_flips[size_t(axis)]);
        connect(m_flips[size_t(axis)], &QCheckBox::clicked, this, [this, axis] { OnFlipClicked(axis); });
    }
    auto* pFlags = new QHBoxLayout;
    pFlags->addWidget(pMode);
    pFlags->addWidget(pCoordinates);
    pFlags->addWidget(pFlips);

    auto* pFunctions = new QGroupBox(QStringLiteral("機能設定"), this);
    auto* pRows = new CRowsArea(pFunctions);
    auto* pTable = new QWidget(pRows);
    auto* pGrid = new QGridLayout(pTable);
    // The rows stand in the group's own margins.
    pGrid->setContentsMargins(0, 0, 0, 0);
    const QString headings[] = {
        QStringLiteral("機能選択(&F)"),       QStringLiteral("対象名(ボーン/モーフ)(&T)"),
        QStringLiteral("影響度(&W)"),         QStringLiteral("オフセット(&O)"),
        QStringLiteral("XZ反転(&X)"),         QStringLiteral("回転(&R)"),
        QStringLiteral("回転オフセット(&E)"), QStringLiteral("移動(&A)"),
        QStringLiteral("移動オフセット(&N)")};
    for (int row = 0; row < RowCount; ++row)
        BuildRow(row, pTable);
    // Each heading stands over its column in the rows' two lines, and its key goes to the first row.
    const std::array<QWidget*, ColumnCount> firstRow = Columns(m_rows[0]);
    for (int column = 0; column < ColumnCount; ++column) {
        auto* pHeading = new QLabel(headings[column], pTable);
        pHeading->setBuddy(firstRow[size_t(column)]);
        const SCell& cell = Cells[size_t(column)];
        pGrid->addWidget(pHeading, cell.line, cell.column, 1, cell.span, cell.alignment);
    }
    pRows->setWidget(pTable);
    // On the group's own background, as if the rows stood in it.
    pTable->setAutoFillBackground(false);
    (new QVBoxLayout(pFunctions))->addWidget(pRows);

    auto* pRight = new QVBoxLayout;
    pRight->addLayout(pFlags);
    pRight->addWidget(pFunctions);
    pRight->addStretch(1);
    auto* pLayout = new QHBoxLayout(this);
    pLayout->addLayout(pLists);
    pLayout->addLayout(pRight, 1);

    connect(m_states, &QListWidget::currentRowChanged, this, [this] { OnLbnSelchangeState(); });
    connect(m_inputs, &QListWidget::currentRowChanged, this, [this] { OnLbnSelchangeInput(); });
    connect(m_relativeCoord, &QCheckBox::clicked, this, [this] { OnRelativeCoordClicked(); });
    connect(m_mirrorMode, &QCheckBox::clicked, this, [this] { OnMirrorModeClicked(); });
}

std::array<QWidget*, CDialogControllerOpe::ColumnCount>
CDialogControllerOpe::Columns(const SRowControls& row) {
    return {row.function, row.targetName,     row.weight,      row.offset,           row.flipXZ,
            row.rotation, row.rotationOffset, row.translation, row.translationOffset};
}

void CDialogControllerOpe::BuildRow(int row, QWidget* pGroup) {
    SRowControls& controls = m_rows[size_t(row)];
    controls = {new QComboBox(pGroup), new QLineEdit(pGroup), new QLineEdit(pGroup),
                new QLineEdit(pGroup), new QCheckBox(pGroup), new QCheckBox(pGroup),
                new QLineEdit(pGroup), new QCheckBox(pGroup), new QLineEdit(pGroup)};
    auto* pGrid = static_cast<QGridLayout*>(pGroup->layout());
    const std::array<QWidget*, ColumnCount> columns = Columns(controls);
    // Two lines a row, below the two lines of headings, and a little room between the rows.
    const int first = HeadingLines + row * (RowLines + 1);
    for (int column = 0; column < ColumnCount; ++column) {
        const SCell& cell = Cells[size_t(column)];
        pGrid->addWidget(columns[size_t(column)], first + cell.line, cell.column, 1, cell.span,
                         cell.alignment);
    }
    pGrid->setRowMinimumHeight(first + RowLines, pGrid->verticalSpacing() * 2);
    FitToLongestFunction(*controls.function);
    // A number needs less room than an edit asks for.
    for (QLineEdit* pNumber : {controls.weight, controls.offset}) {
        FitToText(*pNumber, ToQString(LongestNumberText));
        pNumber->setMaximumWidth(pNumber->minimumWidth());
    }
    FitToText(*controls.rotationOffset, ToQString(FormatRotationOffset(LongestRotation)));
    FitToText(*controls.translationOffset, ToQString(FormatTranslationOffset(LongestTranslation)));
    // A choice of the user (not a filling of the box) loads the row.
    connect(controls.function, &QComboBox::activated, this, [this, row] { LoadFunctionRow(row); });
    connect(controls.targetName, &QLineEdit::textChanged, this, [this, row] { OnTargetNameChanged(row); });
    connect(controls.weight, &QLineEdit::textChanged, this, [this, row] { OnWeightChanged(row); });
    connect(controls.offset, &QLineEdit::textChanged, this, [this, row] { OnOffsetChanged(row); });
    connect(controls.rotationOffset, &QLineEdit::textChanged, this,
            [this, row] { OnRotationOffsetChanged(row); });
    connect(controls.translationOffset, &QLineEdit::textChanged, this,
            [this, row] { OnTranslationOffsetChanged(row); });
    connect(controls.flipXZ, &QCheckBox::clicked, this, [this, row] { OnFlipXZClicked(row); });
    connect(controls.rotation, &QCheckBox::clicked, this, [this, row] { OnRotationClicked(row); });
    connect(controls.translation, &QCheckBox::clicked, this, [this, row] { OnTranslationClicked(row); });
}

CSettingsController* CDialogControllerOpe::GetControllerSettings() const {
    CDialogSettings* pDialog = GetSettingsDialog();
    return pDialog ? pDialog->GetSettingValues().GetControllerSettings() : nullptr;
}

int32_t CDialogControllerOpe::SelectedStateId() const {
    return ItemId(*m_states);
}

int32_t CDialogControllerOpe::SelectedInputTypeId() const {
    return ItemId(*m_inputs);
}

CSettingsControllerStateEntry* CDialogControllerOpe::SelectedState() const {
    CSettingsController* pMapping = GetControllerSettings();
    const int32_t stateId = SelectedStateId();
    if (!pMapping || CSettingsControllerStateInfo::FindIndex(stateId) < 0)
        return nullptr;
    return pMapping->GetStateEntry(stateId);
}

CSettingsControllerInputTypeEntry* CDialogControllerOpe::SelectedInputType() const {
    CSettingsController* pMapping = GetControllerSettings();
    const int32_t stateId = SelectedStateId();
    const int32_t inputTypeId = SelectedInputTypeId();
    if (!pMapping || CSettingsControllerStateInfo::FindIndex(stateId) < 0 ||
        CSettingsControllerInputTypeInfo::FindIndex(inputTypeId) < 0)
        return nullptr;
    return pMapping->GetInputTypeEntry(stateId, inputTypeId);
}

CSettingsControllerFunctionEntry* CDialogControllerOpe::SelectedFunction(int row) const {
    CSettingsControllerInputTypeEntry* pInput = SelectedInputType();
    return pInput ? GetControllerSettings()->GetFunctionEntry(pInput, row) : nullptr;
}

void CDialogControllerOpe::OnInitDialog() {
    if (!GetSettingsDialog())
        return;
    const QSignalBlocker quiet(m_states);
    m_states->clear();
    for (int32_t i = 0; i < CSettingsControllerStateInfo::GetCount(); ++i) {
        const CSettingsControllerStateInfo* pInfo = CSettingsControllerStateInfo::Get(i);
        auto* pItem = new QListWidgetItem(ToQString(pInfo->GetDisplayText()), m_states);
        pItem->setData(Qt::UserRole, pInfo->GetId());
    }
    m_states->setCurrentRow(0);
    FitToWidestItem(*m_states);
    OnLbnSelchangeState();
}

void CDialogControllerOpe::OnLbnSelchangeState() {
    {
        const QSignalBlocker quiet(m_inputs);
        m_inputs->clear();
    }
    const CSettingsControllerStateEntry* pState = SelectedState();
    if (!pState)
        return;
    {
        const QSignalBlocker quiet(m_inputs);
        for (int32_t i = 0; i < CSettingsControllerInputTypeInfo::GetCount(); ++i) {
            const CSettingsControllerInputTypeInfo* pInfo = CSettingsControllerInputTypeInfo::Get(i);
            auto* pItem = new QListWidgetItem(ToQString(pInfo->GetDisplayText()), m_inputs);
            pItem->setData(Qt::UserRole, pInfo->GetId());
        }
        m_inputs->setCurrentRow(0);
        FitToWidestItem(*m_inputs);
    }
    OnLbnSelchangeInput();
    m_mirrorMode->setEnabled(true);
    m_mirrorMode->setChecked(pState->GetMirrorMode() != 0);
}

void CDialogControllerOpe::OnLbnSelchangeInput() {
    for (SRowControls& row : m_rows) {
        const QSignalBlocker quiet(row.function);
        row.function->clear();
    }
    CSettingsControllerInputTypeEntry* pInput = SelectedInputType();
    if (!pInput)
        return;
    const int32_t inputIndex = CSettingsControllerInputTypeInfo::FindIndex(SelectedInputTypeId());
    for (int32_t i = 0; i < CSettingsControllerFunctionInfo::GetCount(); ++i) {
        if (!CSettingsControllerFunctionInfo::IsUsableFor(inputIndex, i))
            continue;
        const CSettingsControllerFunctionInfo* pInfo = CSettingsControllerFunctionInfo::Get(i);
        for (SRowControls& row : m_rows) {
            const QSignalBlocker quiet(row.function);
            row.function->addItem(ToQString(pInfo->GetDisplayText()), pInfo->GetId());
            row.function->setCurrentIndex(-1);
        }
    }
    const CSettingsControllerInputTypeInfo* pInfo = CSettingsControllerInputTypeInfo::Get(inputIndex);
    // A box the input type does not allow shows unchecked; the entry keeps its flag.
    const auto showFlag = [](QCheckBox* pBox, uint32_t allowed, uint32_t flag) {
        pBox->setEnabled(allowed != 0);
        pBox->setChecked(allowed != 0 && flag != 0);
    };
    showFlag(m_relativeCoord, pInfo->GetHasRelativeCoord(), pInput->GetRelativeCoord());
    showFlag(m_flips[0], pInfo->GetHasFlipX(), pInput->GetFlipX());
    showFlag(m_flips[1], pInfo->GetHasFlipY(), pInput->GetFlipY());
    showFlag(m_flips[2], pInfo->GetHasFlipZ(), pInput->GetFlipZ());
    for (int row = 0; row < RowCount; ++row) {
        const CSettingsControllerFunctionEntry* pEntry =
            GetControllerSettings()->GetFunctionEntry(pInput, row);
        if (!pEntry)
            continue;
        const int index = FindComboIndexByData(*m_rows[size_t(row)].function, pEntry->GetFunctionId());
        if (index < 0)
            continue;
        {
            const QSignalBlocker quiet(m_rows[size_t(row)].function);
            m_rows[size_t(row)].function->setCurrentIndex(index);
        }
        LoadFunctionRow(row);
    }
}

void CDialogControllerOpe::LoadFunctionRow(int row) {
    CSettingsControllerFunctionEntry* pEntry = SelectedFunction(row);
    if (!pEntry)
        return;
    SRowControls& controls = m_rows[size_t(row)];
    const int32_t functionId =
        controls.function->currentData().isValid() ? controls.function->currentData().toInt() : -1;
    const CSettingsControllerFunctionInfo* pInfo =
        CSettingsControllerFunctionInfo::Get(CSettingsControllerFunctionInfo::FindIndex(functionId));
    if (!pInfo)
        return;
    pEntry->GetFunctionId() = functionId;
    // Each text set here counts as a change of its edit (even when the text stays the same): the entry
    // takes it back in its parsed form, so a missing option leaves its neutral value in the entry.
    const auto showText = [this, row](QLineEdit* pEdit, uint32_t option, const CString& text,
                                      const char16_t* otherwise, void (CDialogControllerOpe::*changed)(int)) {
        pEdit->setEnabled(option != 0);
        {
            const QSignalBlocker quiet(pEdit);
            pEdit->setText(ToQString(option ? text : CString(otherwise)));
        }
        (this->*changed)(row);
    };
    const auto showCheck = [this, row](QCheckBox* pBox, uint32_t option, bool checked,
                                       void (CDialogControllerOpe::*clicked)(int)) {
        pBox->setEnabled(option != 0);
        pBox->setChecked(checked);
        (this->*clicked)(row);
    };
    showText(controls.targetName, pInfo->GetHasTargetName(), pEntry->GetTargetName(), u"",
             &CDialogControllerOpe::OnTargetNameChanged);
    showText(controls.weight, pInfo->GetHasWeight(), FormatFixed4(pEntry->GetWeight()), u"1.0000",
             &CDialogControllerOpe::OnWeightChanged);
    showText(controls.offset, pInfo->GetHasOffset(), FormatFixed4(pEntry->GetOffset()), u"0.0000",
             &CDialogControllerOpe::OnOffsetChanged);
    // A missing XZ flip is off; a missing rotation or translation switch is on.
    showCheck(controls.flipXZ, pInfo->GetHasFlipXZ(), pInfo->GetHasFlipXZ() && pEntry->GetFlipXZ(),
              &CDialogControllerOpe::OnFlipXZClicked);
    showCheck(controls.rotation, pInfo->GetHasRotation(),
              !pInfo->GetHasRotation() || pEntry->GetEnableRotation(),
              &CDialogControllerOpe::OnRotationClicked);
    showText(controls.rotationOffset, pInfo->GetHasRotationOffset(),
             FormatRotationOffset(pEntry->GetRotationOffset()), u"",
             &CDialogControllerOpe::OnRotationOffsetChanged);
    showCheck(controls.translation, pInfo->GetHasTranslation(),
              !pInfo->GetHasTranslation() || pEntry->GetEnableTranslation(),
              &CDialogControllerOpe::OnTranslationClicked);
    showText(controls.translationOffset, pInfo->GetHasTranslationOffset(),
             FormatTranslationOffset(pEntry->GetTranslationOffset()), u"",
             &CDialogControllerOpe::OnTranslationOffsetChanged);
}

void CDialogControllerOpe::OnTargetNameChanged(int row) {
    if (CSettingsControllerFunctionEntry* pEntry = SelectedFunction(row))
        pEntry->SetTargetName(FromQString(m_rows[size_t(row)].targetName->text()));
}

void CDialogControllerOpe::OnWeightChanged(int row) {
    if (CSettingsControllerFunctionEntry* pEntry = SelectedFunction(row))
        StoreNumber(*m_rows[size_t(row)].weight, &pEntry->GetWeight());
}

void CDialogControllerOpe::OnOffsetChanged(int row) {
    if (CSettingsControllerFunctionEntry* pEntry = SelectedFunction(row))
        StoreNumber(*m_rows[size_t(row)].offset, &pEntry->GetOffset());
}

BOOL CDialogControllerOpe::Validate(IMessagePrompt& prompt) {
    for (const SRowControls& row : m_rows) {
        for (QLineEdit* pEdit : {row.weight, row.offset}) {
            float value = 0.0f;
            CString message;
            if (!pEdit->isEnabled() || ParseNumberField(FromQString(pEdit->text()), &value, &message))
                continue;
            prompt.ShowMessage(message, EPromptButtons::OK, EPromptIcon::Error);
            pEdit->setFocus();
            pEdit->selectAll();
            return 0;
        }
    }
    return 1;
}

void CDialogControllerOpe::OnRotationOffsetChanged(int row) {
    if (CSettingsControllerFunctionEntry* pEntry = SelectedFunction(row))
        pEntry->GetRotationOffset() =
            ParseRotationOffset(FromQString(m_rows[size_t(row)].rotationOffset->text()));
}

void CDialogControllerOpe::OnTranslationOffsetChanged(int row) {
    if (CSettingsControllerFunctionEntry* pEntry = SelectedFunction(row))
        pEntry->GetTranslationOffset() =
            ParseTranslationOffset(FromQString(m_rows[size_t(row)].translationOffset->text()));
}

void CDialogControllerOpe::OnFlipXZClicked(int row) {
    if (CSettingsControllerFunctionEntry* pEntry = SelectedFunction(row))
        pEntry->GetFlipXZ() = CheckState(*m_rows[size_t(row)].flipXZ);
}

void CDialogControllerOpe::OnRotationClicked(int row) {
    if (CSettingsControllerFunctionEntry* pEntry = SelectedFunction(row))
        pEntry->GetEnableRotation() = CheckState(*m_rows[size_t(row)].rotation);
}

void CDialogControllerOpe::OnTranslationClicked(int row) {
    if (CSettingsControllerFunctionEntry* pEntry = SelectedFunction(row))
        pEntry->GetEnableTranslation() = CheckState(*m_rows[size_t(row)].translation);
}

void CDialogControllerOpe::OnRelativeCoordClicked() {
    if (CSettingsControllerInputTypeEntry* pInput = SelectedInputType())
        pInput->GetRelativeCoord() = CheckState(*m_relativeCoord);
}

void CDialogControllerOpe::OnFlipClicked(int axis) {
    CSettingsControllerInputTypeEntry* pInput = SelectedInputType();
    if (!pInput)
        return;
    uint32_t* const flags[3] = {&pInput->GetFlipX(), &pInput->GetFlipY(), &pInput->GetFlipZ()};
    *flags[axis] = CheckState(*m_flips[size_t(axis)]);
}

void CDialogControllerOpe::OnMirrorModeClicked() {
    if (CSettingsControllerStateEntry* pState = SelectedState())
        pState->GetMirrorMode() = CheckState(*m_mirrorMode);
}

void CDialogControllerOpe::ResetToDefault() {
    CDialogSettings* pDialog = GetSettingsDialog();
    if (!pDialog)
        return;
    const CString path =
        pDialog->GetPlatform().GetExecutableFolder() + u"/" + CString(Settings::ControllerMappingFileName);
    const CString problem = LoadMappingFile(*pDialog->GetSettingValues().GetControllerSettings(), path);
    OnLbnSelchangeState();
    if (!problem.IsEmpty()) {
        if (IMainFrame* pFrame = CMarovindleMan::GetInstance().GetMainFrameOrNull())
            pFrame->AddOutputMessage(problem, nullptr);
        pDialog->GetPrompt().ShowMessage(problem, EPromptButtons::OK, EPromptIcon::None);
    }
}

int CDialogControllerOpe::FindComboIndexByData(const QComboBox& box, int32_t functionId) {
    for (int i = 0; i < box.count(); ++i) {
        if (box.itemData(i).toInt() == functionId)
            return i;
    }
    return -1;
}

} // namespace Application
