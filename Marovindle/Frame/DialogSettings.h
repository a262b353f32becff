// The settings dialog "設定": a working copy of the main window's settings and three pages that edit
// it, "一般" (motion recording interval, automatic save), "コントローラ設定" (the controller mapping)
// and "Pelinox" (the phone stream's port and bit rate). OK checks the general page, then the Pelinox
// page, and ends only when both hold valid values; the caller applies the copy after OK.
//
//     *dialog.GetSettingValues() = frameValues;   // the values in force
//     if (dialog.RunModal()) frameValues = dialog.GetSettingValues();
#pragma once

#include "Marovindle/Frame/SettingsDialogHost.h"

#include <QDialog>
#include <QWidget>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace Application {

class CAdjustmentSlider;
class CDialogControllerOpe;
class CDialogSettings;
class IApplicationPlatform;
class IMessagePrompt;

// The pages' common base: each finds its dialog among its parents.
class CDialogSettingsTab : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    // Null when the page is not in a settings dialog.
    CDialogSettings* GetSettingsDialog() const;
};

class CDialogSettingsGlobal final : public CDialogSettingsTab {
    Q_OBJECT
public:
    explicit CDialogSettingsGlobal(QWidget* pParent);

    const CAdjustmentSlider* GetSlider() const { return m_slider; }
    CAdjustmentSlider* GetSlider() { return m_slider; }
    // Fills the controls from the working copy.
    void OnInitDialog();
    void ResetToDefault(const CString& autoSaveFolder);
    // The interval field holds a whole number of seconds within 60..1800; else says so and puts the
    // focus on it.
    BOOL Validate(IMessagePrompt& prompt);
    // The page's values into the working copy (after Validate).
    void StoreValues();
    void OnBnClickedSelectFolder();

    QCheckBox* GetAutoSaveEnable() const { return m_autoSaveEnable; }
    QLineEdit* GetAutoSaveInterval() const { return m_autoSaveInterval; }
    QLineEdit* GetAutoSavePath() const { return m_autoSavePath; }

private:
    CAdjustmentSlider* m_slider;
    QCheckBox* m_autoSaveEnable;
    QLineEdit* m_autoSaveInterval;
    QLineEdit* m_autoSavePath;
    QPushButton* m_selectFolder;
};

class CDialogSettingsPelinox final : public CDialogSettingsTab {
    Q_OBJECT
public:
    explicit CDialogSettingsPelinox(QWidget* pParent);

    const CAdjustmentSlider* GetSlider() const { return m_slider; }
    CAdjustmentSlider* GetSlider() { return m_slider; }
    void OnInitDialog();
    void ResetToDefault();
    // The port holds a whole number within 49152..65535; else says so and puts the focus on it.
    BOOL Validate(IMessagePrompt& prompt);
    void StoreValues();

    QLineEdit* GetPortNo() const { return m_portNo; }

private:
    CAdjustmentSlider* m_slider;
    QLineEdit* m_portNo;
};

class CDialogSettings final : public QDialog, public ISettingsDialog {
    Q_OBJECT
public:
    CDialogSettings(IMessagePrompt& prompt, IApplicationPlatform& platform, QWidget* pParent = nullptr);
    ~CDialogSettings() override;

    // ISettingsDialog
    CSettingValues& GetSettingValues() override { return m_values; }
    BOOL RunModal() override;

    const CSettingValues& GetSettingValues() const { return m_values; }
    // Builds the pages anew from the working copy and shows the first one.
    void OnInitDialog();
    // Checks and takes the pages' values; ends the dialog with OK when both pages hold valid ones.
    void OnOK();
    // Asks, then puts the current page back to its defaults (on the screen; the working copy only at
    // OK, but for the controller mapping, which the page edits directly).
    void OnBnClickedDefault();

    IApplicationPlatform& GetPlatform() { return m_platform; }
    IMessagePrompt& GetPrompt() { return m_prompt; }
    QTabWidget* GetTabs() const { return m_tabs; }
    CDialogSettingsGlobal* GetGlobalPage() const { return m_global; }
    CDialogSettingsPelinox* GetPelinoxPage() const { return m_pelinox; }
    CDialogControllerOpe* GetControllerPage() const { return m_controller; }

private:
    IMessagePrompt& m_prompt;
    IApplicationPlatform& m_platform;
    CSettingValues m_values;
    CDialogSettingsGlobal* m_global = nullptr;
    CDialogSettingsPelinox* m_pelinox = nullptr;
    CDialogControllerOpe* m_controller = nullptr;
    QTabWidget* m_tabs;
};

// "Enter a whole number" or "enter one between min and max": the check of a whole-number field.
// 0 when the text is no whole number within min..max; the message for the user then in *pMessage.
BOOL ParseWholeNumberField(const CString& text, int32_t min, int32_t max, int32_t* pValue, CString* pMessage);
// The check of a number field: blanks around one decimal number, finite as a float. 0 when the text is
// anything else, with the message for the user in *pMessage.
BOOL ParseNumberField(const CString& text, float* pValue, CString* pMessage);

} // namespace Application
