// The page "コントローラ設定" of the settings dialog: pick a controller state and an input type, then
// edit the input type's flags and its five function rows. Every change goes straight into the dialog's
// working controller mapping; the page keeps no copy of its own.
#pragma once

#include "Marovindle/Frame/DialogSettings.h"
#include "Platform/Math.h"
#include "Platform/String.h"

#include <array>
#include <string_view>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QWidget;

namespace Settings {
class CSettingsController;
class CSettingsControllerFunctionEntry;
class CSettingsControllerInputTypeEntry;
class CSettingsControllerStateEntry;
} // namespace Settings

namespace Application {

// The rotation-offset text "x, y, z, angle" (angle in radians) as a rotation quaternion: the axis
// normalised, the X axis when (x, y, z) is about zero; missing pieces read as 0.
Platform::Float4 ParseRotationOffset(std::u16string_view text);
// A rotation quaternion as "x, y, z, angle": its vector part and its angle 2·acos(w).
CString FormatRotationOffset(const Platform::Float4& rotation);
// The translation text "x, y, z"; missing pieces read as 0, z takes the rest of the text.
Platform::Float3 ParseTranslationOffset(std::u16string_view text);
CString FormatTranslationOffset(const Platform::Float3& translation);

class CDialogControllerOpe final : public CDialogSettingsTab {
    Q_OBJECT
public:
    static constexpr int RowCount = 5;

    explicit CDialogControllerOpe(QWidget* pParent);

    // The first state and its first input type selected.
    void OnInitDialog();
    void OnLbnSelchangeState();
    void OnLbnSelchangeInput();
    void LoadFunctionRow(int row);
    // Reloads the working mapping from the file beside the executable; the selected state stays.
    void ResetToDefault();
    // The rows' weights and offsets are numbers; else says so and puts the focus on the first that is
    // not (its entry has kept the last number it held).
    BOOL Validate(IMessagePrompt& prompt);
    // The first item of a function box holding the function id, or -1.
    static int FindComboIndexByData(const QComboBox& box, int32_t functionId);

    struct SRowControls {
        QComboBox* function;
        QLineEdit* targetName;
        QLineEdit* weight;
        QLineEdit* offset;
        QCheckBox* flipXZ;
        QCheckBox* rotation;
        QLineEdit* rotationOffset;
        QCheckBox* translation;
        QLineEdit* translationOffset;
    };
    QListWidget* GetStateList() const { return m_states; }
    QListWidget* GetInputList() const { return m_inputs; }
    const SRowControls& GetRow(int row) const { return m_rows[static_cast<size_t>(row)]; }
    QCheckBox* GetRelativeCoord() const { return m_relativeCoord; }
    QCheckBox* GetFlip(int axis) const { return m_flips[static_cast<size_t>(axis)]; }
    QCheckBox* GetMirrorMode() const { return m_mirrorMode; }

private:
    Settings::CSettingsController* GetControllerSettings() const;
    int32_t SelectedStateId() const;
    int32_t SelectedInputTypeId() const;
    Settings::CSettingsControllerStateEntry* SelectedState() const;
    Settings::CSettingsControllerInputTypeEntry* SelectedInputType() const;
    Settings::CSettingsControllerFunctionEntry* SelectedFunction(int row) const;

    void OnTargetNameChanged(int row);
    void OnWeightChanged(int row);
    void OnOffsetChanged(int row);
    void OnRotationOffsetChanged(int row);
    void OnTranslationOffsetChanged(int row);
    void OnFlipXZClicked(int row);
    void OnRotationClicked(int row);
    void OnTranslationClicked(int row);
    void OnRelativeCoordClicked();
    void OnFlipClicked(int axis);
    void OnMirrorModeClicked();
    // A row's controls in the order of their headings (their places: Cells in the source).
    static constexpr int ColumnCount = 9;
    static std::array<QWidget*, ColumnCount> Columns(const SRowControls& row);
    void BuildRow(int row, QWidget* pGroup);

    QListWidget* m_states;
    QListWidget* m_inputs;
    std::array<SRowControls, RowCount> m_rows{};
    QCheckBox* m_relativeCoord;
    std::array<QCheckBox*, 3> m_flips{};
    QCheckBox* m_mirrorMode;
};

} // namespace Application
