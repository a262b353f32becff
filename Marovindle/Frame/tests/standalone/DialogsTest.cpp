// The dialogs offscreen: the labelled slider and its formatter, the adjustment pages, the settings
// dialog with its controller page, and the progress dialog. They run in one Qt application of their
// own, driven by key events and by their handlers.
#include "Direct3DUtil/Device3DManagerState.h"
#include "Marovindle/Core/ApplicationPlatform.h"
#include "Marovindle/Core/MessagePrompt.h"
#include "Marovindle/Frame/AdjustmentPages.h"
#include "Marovindle/Frame/AdjustmentPanel.h"
#include "Marovindle/Frame/AdjustmentSlider.h"
#include "Marovindle/Frame/DialogControllerOpe.h"
#include "Marovindle/Frame/DialogSettings.h"
#include "Marovindle/Frame/MainFrameState.h"
#include "Marovindle/Frame/ProgressDialog.h"
#include "Marovindle/Panes/QtText.h"
#include "Marovindle/Panes/tests/QtTestEnvironment.h"
#include "Platform/TextCodec.h"
#include "Settings/SettingsController.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <limits>
#include <unistd.h>

using namespace Application;

// Under the leak checker: the font library keeps caches for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}

namespace {

// The initialiser runs before main, so the environment is registered ahead of the first test.
// GoogleTest takes ownership of the pointer, which is why nothing here deletes it.
const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new Application::test::CQtApplicationEnvironment("dialogs_tests"));

// sendEvent delivers at once and takes no ownership, so both events can live on the stack and the
// handlers have finished on return. The events carry no text: they drive key handlers but put no
// characters into an edit.
void PressKey(QWidget* pWidget, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(pWidget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(pWidget, &release);
}

// The text is placed whole and then the key decides what becomes of it: Return commits it, Escape
// leaves the slider as it was.
void Type(CAdjustmentSlider* pSlider, const char* text, int key = Qt::Key_Return) {
    pSlider->GetEdit()->setText(QString::fromUtf8(text));
    PressKey(pSlider->GetEdit(), key);
}

std::string EditText(const CAdjustmentSlider* pSlider) {
    return pSlider->GetEdit()->text().toStdString();
}

// ---- Formatter

CAdjustmentDisplayFormatter Formatter(int32_t scale, int32_t logFactor, const char16_t* format = u"%.3f") {
    // A logFactor of 0 selects the linear scale; another value makes the position a logarithm, as
    // the first formatter test works out.
    CAdjustmentDisplayFormatter formatter;
    formatter.GetScale() = scale;
    formatter.GetLogFactor() = logFactor;
    formatter.GetFloatFormat() = format;
    return formatter;
}

TEST(AdjustmentFormatter, ConvertsLogarithmicAndLinearPositions) {
    const CAdjustmentDisplayFormatter zoom = Formatter(100, 100, u"%2.2f");
    // The expected values follow 10^(position / logFactor) / scale: position 200 gives 10^2 / 100
    // = 1, position 0 gives 1 / 100 = 0.01 and position 300 gives 1000 / 100 = 10.
    EXPECT_FLOAT_EQ(zoom.PositionToFloat(200), 1.0f);
    EXPECT_FLOAT_EQ(zoom.PositionToFloat(0), 0.01f);
    EXPECT_FLOAT_EQ(zoom.PositionToFloat(300), 10.0f);
    // The way back is log10(value * scale) * logFactor: log10(100) * 100 = 200.
    EXPECT_EQ(zoom.FloatToPosition(1.0f), 200);
    EXPECT_EQ(zoom.FormatValue(300), u"10.00");

    // With a logFactor of 0 the value is position / scale: 100 / 10000 = 0.0100, and the text
    // 0.015 becomes 0.015 * 10000 = 150.
    const CAdjustmentDisplayFormatter rotation = Formatter(10000, 0, u"%1.4f");
    EXPECT_EQ(rotation.FormatValue(100), u"0.0100");
    EXPECT_EQ(rotation.ParseText(u"0.015"), 150);

    // Scale 1 shows whole numbers, whatever the decimal format says.
    CAdjustmentDisplayFormatter whole = Formatter(1, 0, u"%1.4f");
    EXPECT_EQ(whole.FormatValue(17), u"17");
    // Parsing skips leading blanks and stops at the first character that is no digit. A number too
    // large for 32 bits stops at the largest one instead of wrapping.
    EXPECT_EQ(whole.ParseText(u"  42abc"), 42);
    EXPECT_EQ(whole.ParseText(u"99999999999"), std::numeric_limits<int32_t>::max());
}

TEST(AdjustmentFormatter, ValuesWithoutALogarithmGiveTheLowestPosition) {
    const CAdjustmentDisplayFormatter zoom = Formatter(100, 100);
    constexpr int32_t lowest = std::numeric_limits<int32_t>::min();
    // Zero, a negative number and NaN have no usable logarithm, and converting a non-finite float
    // to an integer is undefined in C++. A fixed lowest position avoids the conversion, and a
    // slider then clamps it to its own lower end.
    for (const float value : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()})
        EXPECT_EQ(zoom.FloatToPosition(value), lowest) << value;
    // Text without a number reads as 0, so "abc" ends at the same position as "0".
    EXPECT_EQ(zoom.ParseText(u"0"), lowest);
    EXPECT_EQ(zoom.ParseText(u"abc"), lowest);
    EXPECT_EQ(zoom.FloatToPosition(std::numeric_limits<float>::infinity()),
              std::numeric_limits<int32_t>::max());
}

TEST(AdjustmentFormatter, AFormatOfAnotherShapeShowsAsTheDefault) {
    // The format is data, and %s or %n would make printf treat the number as a pointer. A format
    // that is not a single decimal conversion gives way to three decimals: 15 / 10 shows as 1.500.
    CAdjustmentDisplayFormatter formatter = Formatter(10, 0, u"%s%n");
    EXPECT_EQ(formatter.FormatValue(15), u"1.500");
    // A doubled percent sign is literal text, so one decimal conversion remains and the format is
    // used as given.
    formatter.GetFloatFormat() = u"%.1f%%";
    EXPECT_EQ(formatter.FormatValue(15), u"1.5%");
}

// ---- Labelled slider

struct SNotification {
    int code;
    int position;
};

TEST(AdjustmentSlider, EnterClampsTheTypedValueAndNotifiesOnce) {
    CAdjustmentSlider slider;
    slider.GetSliderCtrl()->setRange(0, 300);
    // The range was set on the inner slider directly, so the edit is brought into line before
    // anything is typed.
    slider.UpdateEditText();
    std::vector<SNotification> notes;
    QObject::connect(&slider, &CAdjustmentSlider::Scrolled,
                     [&](CAdjustmentSlider* pSender, int code, int position) {
                         // The signal hands over the labelled slider itself, which lets one
                         // handler serve several sliders and tell them apart.
                         EXPECT_EQ(pSender, &slider);
                         notes.push_back({code, position});
                     });
    // 12345 lies above the range's end, so 300 is what the edit shows, the slider holds and the
    // signal carries. One Enter must give exactly one notification.
    Type(&slider, "12345");
    EXPECT_EQ(EditText(&slider), "300");
    EXPECT_EQ(slider.GetValueInt(), 300);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].code, ScrollThumbPosition);
    EXPECT_EQ(notes[0].position, 300);

    // Escape neither takes the text nor notifies.
    Type(&slider, "7", Qt::Key_Escape);
    EXPECT_EQ(slider.GetValueInt(), 300);
    EXPECT_EQ(notes.size(), 1u);
}

TEST(AdjustmentSlider, SettingAValueNotifiesNobody) {
    CAdjustmentSlider slider;
    slider.GetSliderCtrl()->setRange(1, 300);
    int notes = 0;
    QObject::connect(&slider, &CAdjustmentSlider::Scrolled, [&] { ++notes; });
    // A value set from code is clamped as a typed one is, 500 to 300, but stays silent. A page can
    // therefore refresh its sliders from the target without writing back to it.
    slider.SetValueInt(500);
    EXPECT_EQ(slider.GetValueInt(), 300);
    EXPECT_EQ(EditText(&slider), "300");
    EXPECT_EQ(notes, 0);
    // A user's step notifies with its code.
    slider.GetSliderCtrl()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    // The count goes from 0 to 1, so the silence above belonged to SetValueInt and not to the
    // connection. The step also refreshes the edit, from 300 to 299.
    EXPECT_EQ(notes, 1);
    EXPECT_EQ(EditText(&slider), "299");
}

// ---- Adjustment pages

class CFakeTarget final : public IAdjustmentTarget {
public:
    // The value is logged and also stored, so that Get3DDisplayZoom returns what was last applied
    // when a page refreshes. The fake always succeeds, so the status argument stays untouched.
    BOOL Set3DDisplayZoom(float value, CStatus*) override {
        zoomCalls.push_back(value);
        state.GetZoom() = value;
        return 1;
    }
    float Get3DDisplayZoom() override { return state.GetZoom(); }
    BOOL Set3DDisplayBackColor(uint32_t colour, CStatus*) override {
        frame.backColor = colour;
        return 1;
    }
    uint32_t Get3DDisplayBackColor() override { return frame.backColor; }
    SMainFrameState& GetFrameState() override { return frame; }
    // The change runs at once on the fake's own state, so a test can read the result directly
    // after the handler that caused it.
    BOOL ChangeSharedState(const std::function<void(Direct3DUtil::CDevice3DManagerState&)>& change) override {
        change(state);
        return 1;
    }
    BOOL SetPelinoxViewAdjustment(BOOL reset, CStatus*) override {
        viewAdjustments.push_back(reset);
        return 1;
    }

    // Public so that a test can put values into the target before it builds the panel or calls
    // UpdatePages.
    Direct3DUtil::CDevice3DManagerState state;
    SMainFrameState frame;
    // In call order: back() is the latest zoom applied, and an empty vector means that none was.
    std::vector<float> zoomCalls;
    std::vector<BOOL> viewAdjustments;
};

TEST(AdjustmentPages, ZoomAppliesEveryMoveAndATypedZeroSafely) {
    CFakeTarget target;
    CDialogAdjustmentPanel panel(&target, nullptr);
    CAdjustmentSlider* zoom = panel.Get3DDisplayPage()->GetZoomSlider();
    EXPECT_EQ(EditText(zoom), "1.00");
    EXPECT_TRUE(target.zoomCalls.empty()); // making the page applies nothing

    // The typed 0 has no logarithm and parses to the lowest position; the slider clamps that to 0,
    // whose value is 10^0 / 100 = 0.01. The target gets this clamped value, never the 0.
    Type(zoom, "0");
    EXPECT_EQ(EditText(zoom), "0.01");
    // Fatal on a mismatch, because back() on an empty vector is undefined.
    ASSERT_EQ(target.zoomCalls.size(), 1u);
    EXPECT_FLOAT_EQ(target.zoomCalls.back(), 0.01f);

    zoom->GetSliderCtrl()->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(EditText(zoom), "10.00");
    EXPECT_FLOAT_EQ(target.zoomCalls.back(), 10.0f);

    // A zoom of 0 in force (no state) shows the lowest position, with no undefined conversion.
    target.state.GetZoom() = 0.0f;
    // The target was changed behind the panel's back, so the page has to be told to read it again.
    panel.UpdatePages();
    EXPECT_EQ(zoom->GetSliderCtrl()->value(), 0);
}

TEST(AdjustmentPages, ViewDefaultsStoreThePositionsValues) {
    CFakeTarget target;
    // Seeded with values that differ from the defaults, so that the change made by the default
    // button shows.
    target.frame.unitOfMovementAdjust = 1;
    target.frame.unitOfMovementXY = 0.5f;
    CDialogAdjustmentPanel panel(&target, nullptr);
    panel.UpdatePages();
    CDialogAdjustViewOpe* page = panel.GetViewOpePage();
    EXPECT_TRUE(page->GetAdjustCheck()->isChecked());

    page->OnBnClickedDefault();
    EXPECT_EQ(target.frame.unitOfMovementAdjust, 0u);
    // The stored defaults are the exact values of whole slider positions, not the rounded figures
    // in the edits: 10^-1.3 = 0.0501187 shows as 0.050, and 10^0.3 = 1.9952623 shows as 2.00.
    EXPECT_NEAR(target.frame.unitOfMovementXY, 0.0501187f, 1e-7);
    EXPECT_NEAR(target.frame.unitOfMovementZ, 1.9952623f, 1e-6);
    EXPECT_FLOAT_EQ(target.frame.unitOfRotation, 0.01f);
    EXPECT_EQ(EditText(page->GetMoveXYSlider()), "0.050");
    EXPECT_EQ(EditText(page->GetMoveZSlider()), "2.00");
    EXPECT_EQ(EditText(page->GetRotationSlider()), "0.0100");

    // The rotation step clamps a typed 0.5 to its end, 0.02.
    Type(page->GetRotationSlider(), "0.5");
    EXPECT_EQ(EditText(page->GetRotationSlider()), "0.0200");
    EXPECT_FLOAT_EQ(target.frame.unitOfRotation, 0.02f);
}

TEST(AdjustmentPages, PhysicsPageShowsAndWritesTheSharedState) {
    CFakeTarget target;
    // The state is filled before the panel exists; UpdatePages then carries it into the controls.
    target.state.GetBoneRigidBodySyncInterval() = 20;
    *target.state.GetPhysicsSettings().GetEnableBoneJoint() = 1;
    CDialogAdjustmentPanel panel(&target, nullptr);
    panel.UpdatePages();
    CDialogAdjustPhysicalOpe* page = panel.GetPhysicalOpePage();
    EXPECT_EQ(EditText(page->GetSyncIntervalSlider()), "20");
    EXPECT_TRUE(page->GetBoneJointCheck()->isChecked());

    // Text without a number counts as 0 here, and 0 lies inside this slider's range, so it is
    // written to the shared state and not refused.
    Type(page->GetSyncIntervalSlider(), "abc");
    EXPECT_EQ(target.state.GetBoneRigidBodySyncInterval(), 0u);
    // What is stored is the value of a slider position, and this slider moves in tenths: 3.14 ends
    // at 3.1.
    Type(page->GetEffectiveRangeSlider(), "3.14");
    EXPECT_FLOAT_EQ(*target.state.GetPhysicsSettings().GetEffectiveRangeOfBoneRestration(), 3.1f);

    // The button writes the shared state itself, not just the controls: 0 becomes 10, 3.1 becomes
    // 1.5 and the joint flag is cleared.
    page->OnBnClickedDefault();
    EXPECT_EQ(target.state.GetBoneRigidBodySyncInterval(), 10u);
    EXPECT_FLOAT_EQ(*target.state.GetPhysicsSettings().GetEffectiveRangeOfBoneRestration(), 1.5f);
    EXPECT_EQ(*target.state.GetPhysicsSettings().GetEnableBoneJoint(), 0u);
}

TEST(AdjustmentPages, DisplayDefaultAndViewCorrection) {
    CFakeTarget target;
    target.frame.backColor = 0x00112233;
    CDialogAdjustmentPanel panel(&target, nullptr);
    panel.UpdatePages();
    EXPECT_EQ(panel.Get3DDisplayPage()->GetColorButton()->GetColor(), 0x00112233u);
    // The zoom is moved to 5 first, so that a last call of 1 can come only from the default
    // button.
    Type(panel.Get3DDisplayPage()->GetZoomSlider(), "5");
    panel.Get3DDisplayPage()->OnBnClickedDefault();
    EXPECT_FLOAT_EQ(target.zoomCalls.back(), 1.0f);
    // The default is the marker for the automatic colour, not a colour of its own; the button
    // decides which colour to show for it.
    EXPECT_EQ(target.frame.backColor, AutomaticBackColor);

    panel.GetPelinoxPage()->OnBnClickedViewAdjustment();
    // A single call with 0 for reset: the button asks for the adjustment itself.
    EXPECT_EQ(target.viewAdjustments, std::vector<BOOL>{0});
    EXPECT_EQ(panel.GetTabs()->tabText(3).toStdString(), "Pelinox");
}

// "他の色" opens the colour dialog at the colour the button shows: the automatic colour's own, or the
// colour chosen; the colour picked there is the button's and the target's.
TEST(AdjustmentPages, TheOtherColourDialogStartsAtTheColourShown) {
    CFakeTarget target;
    CDialogAdjustmentPanel panel(&target, nullptr);
    CColorButton* pButton = panel.Get3DDisplayPage()->GetColorButton();
    QAction* pOther = nullptr;
    // The entry is found by its visible text, so renaming it in the menu means changing it here
    // too.
    for (QAction* pAction : pButton->menu()->actions())
        if (pAction->text() == QStringLiteral("他の色"))
            pOther = pAction;
    ASSERT_NE(pOther, nullptr);
    const struct {
        // Packed with red in the lowest byte: 0x00563412 is red 0x12, green 0x34, blue 0x56. The
        // colour picked below, (0x80, 0x40, 0x20), comes back as 0x00204080 in the same way.
        uint32_t backColor;
        QColor shown;
    } cases[] = {{AutomaticBackColor, QColor(0, 32, 77)}, {0x00563412, QColor(0x12, 0x34, 0x56)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown.name().toStdString());
        // Set afresh for each case, since the case before left the picked colour in the target.
        target.frame.backColor = c.backColor;
        panel.UpdatePages();
        QColor opened;
        // The timer must be armed before the action is triggered: trigger() does not return until
        // the colour dialog closes, and the timer fires inside that dialog's own event loop, where
        // it is the active modal widget.
        QTimer::singleShot(0, [&] {
            auto* pDialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(pDialog, nullptr);
            opened = pDialog->currentColor();
            // Differs from both starting colours, so the target can hold it only if the accepted
            // choice was passed on.
            pDialog->setCurrentColor(QColor(0x80, 0x40, 0x20));
            pDialog->accept();
        });
        pOther->trigger();
        EXPECT_EQ(opened, c.shown);
        EXPECT_EQ(target.frame.backColor, 0x00204080u);
    }
}

TEST(AdjustmentPages, WithoutATargetNothingHappens) {
    // A null target is allowed: handlers have nothing to apply to, yet the controls keep working
    // by themselves.
    CDialogAdjustmentPanel panel(nullptr, nullptr);
    panel.UpdatePages();
    Type(panel.Get3DDisplayPage()->GetZoomSlider(), "2");
    panel.GetViewOpePage()->OnBnClickedDefault();
    panel.GetPhysicalOpePage()->OnBnClickedDefault();
    panel.GetPelinoxPage()->OnBnClickedViewAdjustment();
    // The edit is still rewritten from the slider: 2 gives log10(200) * 100 = 230 as a whole
    // position, whose value 10^2.3 / 100 = 1.995 prints as 2.00.
    EXPECT_EQ(EditText(panel.Get3DDisplayPage()->GetZoomSlider()), "2.00");
}

// ---- Settings dialog

class CScriptedPrompt final : public IMessagePrompt {
public:
    // Stands in for the user: the text is kept as UTF-8, for comparison with plain literals and
    // readable failures, and the scripted answer returns at once, so no modal box holds up the
    // run.
    EPromptAnswer ShowMessage(const CString& text, EPromptButtons, EPromptIcon) override {
        messages.push_back(Platform::Utf16ToUtf8(text));
        return answer;
    }
    // Set this before the call that asks; it holds for every later message until changed.
    EPromptAnswer answer = EPromptAnswer::OK;
    std::vector<std::string> messages;
};

class CFolderPlatform final : public IApplicationPlatform {
public:
    explicit CFolderPlatform(std::filesystem::path folder) : m_folder(std::move(folder)) {}
    // All three folders are the fixture's own directory, so files the dialog reads or sets aside
    // stay there and are removed with it.
    CString GetDocumentsFolder() override { return Folder(); }
    CString GetDataFolder() override { return Folder(); }
    CString GetExecutableFolder() override { return Folder(); }
    CString GetExecutableName() override { return u"dialogs_tests"; }
    // Handing back the caller's default acts as if no setting had been stored.
    uint32_t GetSettingInteger(const CString&, uint32_t defaultValue) override { return defaultValue; }
    CString GetSettingText(const CString&, const CString& defaultValue) override { return defaultValue; }
    // Quitting and ending the process do nothing here, so such a request cannot stop the test run.
    void PostQuit(int) override {}
    void EndProcess(int) override {}

private:
    CString Folder() const { return CString(Platform::Utf8ToUtf16(m_folder.string())); }
    std::filesystem::path m_folder;
};

class SettingsDialog : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(m_folder);
        // The working copy is filled before OnInitDialog, which loads the pages from it. The
        // auto-save interval is held in milliseconds and shown in seconds: 300000 appears as 300.
        CSettingValues& values = dialog.GetSettingValues();
        *values.GetMotionRecInterval() = 5;
        *values.GetAutoSaveEnable() = 0;
        *values.GetAutoSaveInterval() = 300000;
        *values.GetAutoSavePath() = u"/saves";
        *values.GetPelinoxPortNo() = 50000;
        *values.GetPelinoxEncodeBitrate() = 2000;
        CStatus status;
        // A failed ASSERT in SetUp keeps the test body from running, so no test works with a
        // mapping that was not initialised.
        ASSERT_TRUE(values.GetControllerSettings()->Initialize(&status));
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    const CSettingValues& Values() const { return dialog.GetSettingValues(); }
    std::string Field(QLineEdit* pEdit) const { return pEdit->text().toStdString(); }

    // The process id gives runs that go on side by side separate folders, so the clean-up of one
    // cannot delete the files of another.
    std::filesystem::path m_folder =
        std::filesystem::temp_directory_path() / ("mv-dialogs-" + std::to_string(::getpid()));
    CScriptedPrompt prompt;
    CFolderPlatform platform{m_folder};
    // Declared last because it is built with the prompt and the platform: members are constructed
    // in declaration order and destroyed in reverse, so both outlive the dialog.
    CDialogSettings dialog{prompt, platform};
};

TEST_F(SettingsDialog, ShowsTheWorkingCopyAndStoresThePagesAtOK) {
    *dialog.GetSettingValues().GetAutoSaveInterval() = 300500; // not whole seconds: truncated
    // Fills the pages from the working copy, so the copy has to be changed before this call to be
    // seen.
    dialog.OnInitDialog();
    CDialogSettingsGlobal* global = dialog.GetGlobalPage();
    EXPECT_EQ(Field(global->GetAutoSaveInterval()), "300");
    EXPECT_EQ(Field(global->GetAutoSavePath()), "/saves");
    EXPECT_FALSE(global->GetAutoSaveEnable()->isChecked());
    EXPECT_EQ(Field(dialog.GetPelinoxPage()->GetPortNo()), "50000");
    EXPECT_EQ(dialog.GetTabs()->currentIndex(), 0);

    // A typed slider value counts without leaving its field.
    global->GetSlider()->GetEdit()->setText(QStringLiteral("120"));
    global->GetAutoSaveEnable()->setChecked(true);
    dialog.GetPelinoxPage()->GetSlider()->GetEdit()->setText(QStringLiteral("9000"));
    dialog.OnOK();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(*Values().GetMotionRecInterval(), 120);
    EXPECT_EQ(*Values().GetAutoSaveEnable(), 1u);
    // The field was not touched, yet OK writes back what it shows: 300500 ms was displayed as 300
    // s and is stored as 300000 ms.
    EXPECT_EQ(*Values().GetAutoSaveInterval(), 300000);
    EXPECT_EQ(*Values().GetPelinoxPortNo(), 50000);
    EXPECT_EQ(*Values().GetPelinoxEncodeBitrate(), 9000);
    EXPECT_TRUE(prompt.messages.empty());
}

TEST_F(SettingsDialog, ABadFieldKeepsTheDialogOpenOnItsPage) {
    dialog.OnInitDialog();
    // A known starting result: accepting would change it, so finding Rejected after OnOK means the
    // dialog did not close.
    dialog.setResult(QDialog::Rejected);
    // One below the lower bound of 60, which the message names together with the upper bound.
    dialog.GetGlobalPage()->GetAutoSaveInterval()->setText(QStringLiteral("59"));
    dialog.OnOK();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(dialog.GetTabs()->currentIndex(), 0);
    EXPECT_EQ(prompt.messages, std::vector<std::string>{"60 から 1800 までの整数を入力してください。"});

    // A bad port: the general values already stand in the working copy, the Pelinox page shows.
    dialog.GetGlobalPage()->GetAutoSaveInterval()->setText(QStringLiteral("600"));
    // 1024 is a valid port number as such but lies below the 49152 that the page accepts.
    dialog.GetPelinoxPage()->GetPortNo()->setText(QStringLiteral("1024"));
    dialog.OnOK();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    // The pages are stored in turn and the first one that refuses is brought to the front: here
    // index 2, the Pelinox page.
    EXPECT_EQ(dialog.GetTabs()->currentIndex(), 2);
    // The general page was stored before the port was refused: 600 s is in the copy as 600000 ms.
    // A refused OK can therefore leave the copy partly updated.
    EXPECT_EQ(*Values().GetAutoSaveInterval(), 600000);
    EXPECT_EQ(*Values().GetPelinoxPortNo(), 50000);
    EXPECT_EQ(prompt.messages.back(), "49152 から 65535 までの整数を入力してください。");

    // Digits followed by letters are no whole number, which has its own message, apart from the
    // one for a number out of range.
    dialog.GetPelinoxPage()->GetPortNo()->setText(QStringLiteral("12ab"));
    dialog.OnOK();
    EXPECT_EQ(prompt.messages.back(), "整数を入力してください。");
}

TEST_F(SettingsDialog, ResetAsksThenShowsTheDefaultsAndCancelDiscardsThem) {
    dialog.OnInitDialog();
    // The reset acts on the current tab only, and the question names that tab by its title.
    dialog.GetTabs()->setCurrentIndex(2);
    prompt.answer = EPromptAnswer::Cancel;
    dialog.OnBnClickedDefault();
    EXPECT_EQ(Field(dialog.GetPelinoxPage()->GetPortNo()), "50000");
    EXPECT_EQ(prompt.messages.back(), "「Pelinox」の設定をデフォルトに戻します。よろしいですか？");

    prompt.answer = EPromptAnswer::OK;
    dialog.OnBnClickedDefault();
    EXPECT_EQ(Field(dialog.GetPelinoxPage()->GetPortNo()), "59665");
    EXPECT_EQ(dialog.GetPelinoxPage()->GetSlider()->GetValueInt(), 8000);

    // Cancel, then the caller refills the copy: reopening shows the values in force.
    QTimer::singleShot(0, &dialog, [this] { dialog.reject(); });
    EXPECT_FALSE(dialog.RunModal());
    // The defaults stood only in the controls. The working copy is written at OK, so after Cancel
    // it still holds the seeded values.
    EXPECT_EQ(*Values().GetPelinoxPortNo(), 50000);
    EXPECT_EQ(*Values().GetPelinoxEncodeBitrate(), 2000);
    dialog.OnInitDialog();
    EXPECT_EQ(Field(dialog.GetPelinoxPage()->GetPortNo()), "50000");
    EXPECT_EQ(dialog.GetPelinoxPage()->GetSlider()->GetValueInt(), 2000);

    // The same button on the general tab: the interval and its check box return to 300 and
    // checked, from the unchecked state seeded in SetUp.
    dialog.GetTabs()->setCurrentIndex(0);
    dialog.OnBnClickedDefault();
    EXPECT_EQ(Field(dialog.GetGlobalPage()->GetAutoSaveInterval()), "300");
    EXPECT_TRUE(dialog.GetGlobalPage()->GetAutoSaveEnable()->isChecked());
    EXPECT_EQ(dialog.GetGlobalPage()->GetSlider()->GetValueInt(), 5);
}

TEST_F(SettingsDialog, RunModalEndsWithOK) {
    // RunModal blocks until the dialog ends, so the user's part is queued beforehand and runs
    // inside the modal loop. Naming the dialog as context drops the call if the dialog is
    // destroyed first.
    QTimer::singleShot(0, &dialog, [this] {
        dialog.GetGlobalPage()->GetSlider()->GetEdit()->setText(QStringLiteral("30"));
        dialog.OnOK();
    });
    EXPECT_TRUE(dialog.RunModal());
    EXPECT_EQ(*Values().GetMotionRecInterval(), 30);
}

// ---- Controller mapping page

TEST(ControllerOffsets, ParseAndPrintRules) {
    // The text is an axis and an angle in radians, and the result is a quaternion. 1.5708 is a
    // quarter turn, so y = sin(0.7854) = 0.7071 and w = cos(0.7854) = 0.7071.
    const Platform::Float4 quarterY = ParseRotationOffset(u"0, 1, 0, 1.5708");
    EXPECT_NEAR(quarterY.x, 0.0f, 1e-6);
    EXPECT_NEAR(quarterY.y, 0.7071f, 1e-4);
    EXPECT_NEAR(quarterY.z, 0.0f, 1e-6);
    EXPECT_NEAR(quarterY.w, 0.7071f, 1e-4);
    // An axis of length zero cannot be normalised, so the X axis stands in for it: an angle of 1
    // gives x = sin(0.5) and w = cos(0.5).
    const Platform::Float4 aboutX = ParseRotationOffset(u"0, 0, 0, 1");
    EXPECT_NEAR(aboutX.x, std::sin(0.5f), 1e-6);
    EXPECT_NEAR(aboutX.w, std::cos(0.5f), 1e-6);
    // With no numbers at all the angle is 0, which gives the identity, not a quaternion of zeros.
    const Platform::Float4 identity = ParseRotationOffset(u"");
    EXPECT_EQ(identity.x, 0.0f);
    EXPECT_EQ(identity.w, 1.0f);

    const std::string printed = Platform::Utf16ToUtf8(FormatRotationOffset(quarterY));
    float x = 0, y = 0, z = 0, angle = 0;
    ASSERT_EQ(std::sscanf(printed.c_str(), "%f, %f, %f, %f", &x, &y, &z, &angle), 4) << printed;
    // Printing gives the quaternion's own x, y, z and then the angle, not the axis as typed: the 1
    // comes back as 0.707107. Its direction is the same, so reading it again yields the same
    // rotation.
    EXPECT_NEAR(y, 0.707107f, 2e-6);
    EXPECT_NEAR(angle, 1.5708f, 1e-5);
    EXPECT_EQ(printed.substr(0, 10), "0.000000, ");
    // A w a rounding step above 1 still prints an angle.
    EXPECT_EQ(Platform::Utf16ToUtf8(FormatRotationOffset({0, 0, 0, 1.0000001f})),
              "0.000000, 0.000000, 0.000000, 0.000000");

    // Missing components are 0, further ones are ignored, and one that cannot be read counts as 0
    // without shifting the next: "a, -1.5" gives (0, -1.5, 0).
    const struct {
        const char16_t* text;
        Platform::Float3 expected;
    } translations[] = {
        {u"1,2", {1, 2, 0}}, {u"1, 2, 3, 4", {1, 2, 3}}, {u"", {0, 0, 0}}, {u"a, -1.5", {0, -1.5f, 0}}};
    for (const auto& entry : translations) {
        const Platform::Float3 t = ParseTranslationOffset(entry.text);
        EXPECT_EQ(t.x, entry.expected.x) << Platform::Utf16ToUtf8(entry.text);
        EXPECT_EQ(t.y, entry.expected.y) << Platform::Utf16ToUtf8(entry.text);
        EXPECT_EQ(t.z, entry.expected.z) << Platform::Utf16ToUtf8(entry.text);
    }
}

using Settings::CSettingsControllerFunctionInfo;

// The index in the function table of the first function usable with the input type that has (or
// lacks) the option.
int32_t FunctionWith(int32_t inputIndex, uint32_t (CSettingsControllerFunctionInfo::*option)() const,
                     bool has) {
    // Searching the table by property keeps the tests free of fixed function numbers. The option
    // is passed as a pointer to its getter, and the result is an index, not an id.
    for (int32_t i = 0; i < CSettingsControllerFunctionInfo::GetCount(); ++i) {
        if (CSettingsControllerFunctionInfo::IsUsableFor(inputIndex, i) &&
            ((CSettingsControllerFunctionInfo::Get(i)->*option)() != 0) == has)
            return i;
    }
    // No match; callers check for a negative index before they use it with Get.
    return -1;
}

class ControllerPage : public SettingsDialog {
protected:
    void SetUp() override {
        // The base fixture has to come first: it initialises the mapping that OnInitDialog then
        // loads into the page.
        SettingsDialog::SetUp();
        dialog.OnInitDialog();
        page = dialog.GetControllerPage();
    }
    // The mapping in the dialog's working copy, which is what the page edits, so its changes can
    // be read here without OK.
    Settings::CSettingsController& Mapping() { return *dialog.GetSettingValues().GetControllerSettings(); }
    // Each list item carries its id as user data, so a row number is not taken for an id. A
    // current item must exist, since it is dereferenced unchecked.
    int32_t StateId() const { return page->GetStateList()->currentItem()->data(Qt::UserRole).toInt(); }
    int32_t InputId() const { return page->GetInputList()->currentItem()->data(Qt::UserRole).toInt(); }
    // Resolved from the current selection on each call. A reference kept across a change of state
    // or input type would still name the former entry.
    Settings::CSettingsControllerFunctionEntry& Entry(int row) {
        return *Mapping().GetFunctionEntry(StateId(), InputId(), row);
    }
    // Chooses the function in row 0's box as the user would.
    void Choose(int32_t functionIndex) {
        QComboBox* box = page->GetRow(0).function;
        // Positions in the box are not indices in the function table, so the item is looked up by
        // the function's id.
        const int item = CDialogControllerOpe::FindComboIndexByData(
            *box, CSettingsControllerFunctionInfo::Get(functionIndex)->GetId());
        // In a helper, ASSERT leaves only the helper; the calling test goes on with the failure
        // recorded.
        ASSERT_GE(item, 0);
        box->setCurrentIndex(item);
        // Setting the index from code does not emit the box's activated signal, so the row is
        // loaded explicitly.
        page->LoadFunctionRow(0);
    }

    CDialogControllerOpe* page = nullptr;
};

TEST_F(ControllerPage, AFunctionWithoutWeightShowsOneDisabled) {
    // The search below is made for input type 0, so the lists must stand at their first rows for
    // Entry and Choose to mean the same one.
    ASSERT_EQ(page->GetStateList()->currentRow(), 0);
    ASSERT_EQ(page->GetInputList()->currentRow(), 0);
    const int32_t function = FunctionWith(0, &CSettingsControllerFunctionInfo::GetHasWeight, false);
    ASSERT_GE(function, 0);
    // An entry weight other than 1, so that the 1 found afterwards must have been written by
    // choosing the function.
    Entry(0).GetWeight() = 0.5f;
    Choose(function);
    EXPECT_EQ(page->GetRow(0).weight->text().toStdString(), "1.0000");
    EXPECT_FALSE(page->GetRow(0).weight->isEnabled());
    // The 1 is stored in the entry and not merely shown in the disabled field.
    EXPECT_EQ(Entry(0).GetWeight(), 1.0f);
    EXPECT_EQ(Entry(0).GetFunctionId(), CSettingsControllerFunctionInfo::Get(function)->GetId());
}

TEST_F(ControllerPage, TypedOffsetsGoIntoTheEntryAndComeBackPrinted) {
    const int32_t function = FunctionWith(0, &CSettingsControllerFunctionInfo::GetHasRotationOffset, true);
    ASSERT_GE(function, 0);
    Choose(function);
    // The text goes into the entry as it changes, with neither Enter nor OK.
    page->GetRow(0).rotationOffset->setText(QStringLiteral("0, 1, 0, 1.5708"));
    EXPECT_NEAR(Entry(0).GetRotationOffset().y, 0.7071f, 1e-4);
    EXPECT_NEAR(Entry(0).GetRotationOffset().w, 0.7071f, 1e-4);
    // Loading the row again replaces the typed text with one printed from the entry.
    page->LoadFunctionRow(0);
    // Shown back with six decimals: x = z = 0, y about 0.7071, the angle about 1.5708.
    const std::string shown = page->GetRow(0).rotationOffset->text().toStdString();
    float x = 1, y = 0, z = 1, angle = 0;
    ASSERT_EQ(std::sscanf(shown.c_str(), "%f, %f, %f, %f", &x, &y, &z, &angle), 4) << shown;
    EXPECT_EQ(shown.substr(0, 10), "0.000000, ") << shown;
    // Only the length is compared: the last decimal of y depends on float rounding, while six
    // decimals in each of the four numbers fix the size.
    EXPECT_EQ(shown.size(), std::string("0.000000, 0.707108, 0.000000, 1.570800").size()) << shown;
    EXPECT_NEAR(y, 0.7071f, 1e-4);
    EXPECT_NEAR(angle, 1.5708f, 1e-5);
    // Putting the printed text into the edit must not disturb the entry, although that text
    // differs from what was typed.
    EXPECT_NEAR(Entry(0).GetRotationOffset().y, 0.7071f, 1e-4);
}

// A weight or offset that is not a finite number is refused as the dialog's other fields are: the
// entry keeps the value it had, and OK says so with the page shown and the field in focus.
TEST_F(ControllerPage, AWeightOrOffsetThatIsNoFiniteNumberIsRefused) {
    // Shown and laid out first, because the loop below checks which field gets the focus.
    dialog.show();
    QApplication::processEvents();
    using Settings::CSettingsControllerFunctionEntry;
    // Pointers to members let the same checks run on the weight and on the offset: the option
    // getter finds a function with the field, and the value getter reads it from the entry.
    const struct {
        uint32_t (CSettingsControllerFunctionInfo::*option)() const;
        QLineEdit* edit;
        float& (CSettingsControllerFunctionEntry::*value)();
    } fields[] = {{&CSettingsControllerFunctionInfo::GetHasWeight, page->GetRow(0).weight,
                   &CSettingsControllerFunctionEntry::GetWeight},
                  {&CSettingsControllerFunctionInfo::GetHasOffset, page->GetRow(0).offset,
                   &CSettingsControllerFunctionEntry::GetOffset}};
    for (const auto& field : fields) {
        // The first input type that offers a function with the field.
        int32_t input = 0, function = -1;
        // The bound is tested before the search, so input never goes past the list. The loop stops
        // with function set to the first match, or at -1 if no input type has one.
        while (input < page->GetInputList()->count() &&
               (function = FunctionWith(input, field.option, true)) < 0)
            ++input;
        ASSERT_GE(function, 0);
        page->GetInputList()->setCurrentRow(input);
        Choose(function);
        // Blanks around the number are accepted. -2.5 is exact in binary, so plain equality holds,
        // and no refused text below could be read as it.
        field.edit->setText(QStringLiteral(" -2.5 "));
        ASSERT_EQ((Entry(0).*field.value)(), -2.5f);
        // 1e40 is a number but exceeds the largest float, about 3.4e38, and would become infinity.
        // The others are non-finite, not numeric, numeric only in part, empty, or written with a
        // decimal comma.
        for (const char* text : {"1e40", "-1e40", "inf", "nan", "abc", "1.5abc", "", "1,5"}) {
            SCOPED_TRACE(text);
            // Cleared for each text, so that the comparison below proves exactly one message per
            // OK.
            prompt.messages.clear();
            dialog.setResult(QDialog::Rejected);
            field.edit->setText(QString::fromUtf8(text));
            // The refused text stays in the edit while the entry keeps the last good value; OK has
            // to look at the field to notice the difference.
            EXPECT_EQ((Entry(0).*field.value)(), -2.5f);
            dialog.OnOK();
            EXPECT_EQ(dialog.result(), QDialog::Rejected);
            EXPECT_EQ(prompt.messages, std::vector<std::string>{"数値を入力してください。"});
            EXPECT_EQ(dialog.GetTabs()->currentWidget(), page);
            EXPECT_EQ(dialog.focusWidget(), field.edit);
        }
        // A good number lifts the refusal. Without it this field would still block the last OK,
        // which must succeed for both fields.
        field.edit->setText(QStringLiteral("0.25"));
        EXPECT_EQ((Entry(0).*field.value)(), 0.25f);
    }
    prompt.messages.clear();
    dialog.OnOK();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(prompt.messages.empty());
}

// The edit shows its whole text: its cursor goes from the start to the end without scrolling it.
bool ShowsWholeText(QLineEdit& edit) {
    // QLineEdit works out its horizontal scrolling when it paints, so each cursor move is followed
    // by a repaint before the position is read. The edit must be visible for that.
    edit.setCursorPosition(0);
    edit.repaint();
    const int start = edit.inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
    edit.setCursorPosition(int(edit.text().size()));
    edit.repaint();
    const int end = edit.inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
    // The cursor rectangle is in widget coordinates, so scrolled text shortens the distance: a
    // text 120 pixels wide in an edit of 100 gives at most about 100, below the 119 required. The
    // one pixel allows for rounding.
    return end - start >= edit.fontMetrics().horizontalAdvance(edit.text()) - 1;
}

TEST_F(ControllerPage, ListsAndOffsetEditsFitTheirLongestText) {
    const int32_t function = FunctionWith(0, &CSettingsControllerFunctionInfo::GetHasTranslationOffset, true);
    ASSERT_GE(function, 0);
    // The same row has to offer both kinds of offset, or the rotation edit would not show its long
    // text.
    ASSERT_TRUE(CSettingsControllerFunctionInfo::Get(function)->GetHasRotationOffset());
    // Negative components add a sign to each number: the half angle 3.1 gives about -0.024 for x,
    // y and z, followed by 6.200000. The entry is filled before Choose, which loads the row from
    // it.
    Entry(0).GetRotationOffset() = ParseRotationOffset(u"-1, -1, -1, 6.2");
    Entry(0).GetTranslationOffset() = {-12.5f, -12.5f, -12.5f};
    Choose(function);
    dialog.GetTabs()->setCurrentWidget(page);
    dialog.show();
    // Lets the layout settle; widths read before that are not those the user sees.
    QApplication::processEvents();
    // Compares the visible width with the widest item of the column, not just with the selected
    // one.
    for (QListWidget* pList : {page->GetStateList(), page->GetInputList()})
        EXPECT_GE(pList->viewport()->width(), pList->sizeHintForColumn(0))
            << pList->currentItem()->text().toStdString();
    const CDialogControllerOpe::SRowControls& row = page->GetRow(0);
    for (QLineEdit* pEdit : {row.weight, row.offset, row.rotationOffset, row.translationOffset})
        EXPECT_TRUE(ShowsWholeText(*pEdit)) << pEdit->text().toStdString() << " in " << pEdit->width();
    // Every function the box offers would show whole: a box that holds only it needs no more room.
    for (int item = 0; item < row.function->count(); ++item) {
        QComboBox alone;
        alone.setSizeAdjustPolicy(QComboBox::AdjustToContents);
        alone.addItem(row.function->itemText(item));
        EXPECT_GE(row.function->width(), alone.sizeHint().width())
            << row.function->itemText(item).toStdString();
    }
    dialog.hide();
}

TEST_F(ControllerPage, FlagsGoIntoTheirEntries) {
    // click() emits the signals of a real click, whereas setChecked would not emit clicked.
    page->GetMirrorMode()->click();
    EXPECT_EQ(Mapping().GetStateEntry(StateId())->GetMirrorMode(), 1u);
    // Another input type keeps the state's box; another state reloads both lists.
    page->GetInputList()->setCurrentRow(3);
    EXPECT_TRUE(page->GetMirrorMode()->isChecked());
    // The flag belongs to a state, so the second state shows its own clear flag. Its input list
    // starts again at the first row.
    page->GetStateList()->setCurrentRow(1);
    EXPECT_FALSE(page->GetMirrorMode()->isChecked());
    EXPECT_EQ(page->GetInputList()->currentRow(), 0);

    // Not all input types need to allow a relative coordinate, so the first one with its box
    // enabled is used; ending the loop without one is recorded as a failure.
    for (int32_t row = 0; row < page->GetInputList()->count(); ++row) {
        page->GetInputList()->setCurrentRow(row);
        if (!page->GetRelativeCoord()->isEnabled())
            continue;
        page->GetRelativeCoord()->click();
        EXPECT_EQ(Mapping().GetInputTypeEntry(StateId(), InputId())->GetRelativeCoord(), 1u);
        return;
    }
    ADD_FAILURE() << "no input type allows a relative coordinate";
}

TEST_F(ControllerPage, ResetReloadsTheShippedFileAndKeepsTheState) {
    // The shipped file: the third state in mirror mode.
    Settings::CSettingsController shipped;
    CStatus status;
    ASSERT_TRUE(shipped.Initialize(&status));
    // The state is chosen first because StateId reads the current row; the flag then goes to the
    // same state in the file.
    page->GetStateList()->setCurrentRow(2);
    // Set in the file's mapping alone. The dialog's mapping still has the flag clear, so a set
    // flag after the reset can come only from the file.
    shipped.GetStateEntry(StateId())->GetMirrorMode() = 1;
    const CString file = platform.GetExecutableFolder() + u"/" + CString(Settings::ControllerMappingFileName);
    ASSERT_TRUE(shipped.SaveToIni(file, &status));

    // Tab 1 is the controller page, and the reset acts on the tab in front.
    dialog.GetTabs()->setCurrentIndex(1);
    dialog.OnBnClickedDefault();
    EXPECT_EQ(prompt.messages.back(), "「コントローラ設定」の設定をデフォルトに戻します。よろしいですか？");
    // The lists are filled again during the reset, but the state chosen before stays selected.
    EXPECT_EQ(page->GetStateList()->currentRow(), 2);
    EXPECT_TRUE(page->GetMirrorMode()->isChecked());
    EXPECT_EQ(Mapping().GetStateEntry(StateId())->GetMirrorMode(), 1u);
}

// A damaged shipped file is kept aside, and the page shows the built-in mapping; the user is told
// which file it was.
TEST_F(ControllerPage, ResetWithADamagedShippedFileKeepsItAsideAndGivesTheBuiltInMapping) {
    page->GetStateList()->setCurrentRow(2);
    // Set in memory, so that finding it clear after the reset shows that the old mapping was
    // replaced.
    Mapping().GetStateEntry(StateId())->GetMirrorMode() = 1;
    const std::filesystem::path file = m_folder / "MarovindleController.INI";
    // Starts with a readable section, goes on with bytes that form no INI line and breaks off
    // inside a section header, so the file fails after a part that could have been read.
    const std::string damaged = "[Marovindle_Normal]\nMirrorMode=1\n\x9f\x03garbage\n[Marovindle_Butt";
    // The temporary stream closes at the end of the statement, so the whole file is on disk before
    // the reset. Binary mode keeps the bytes exact for the comparison below.
    std::ofstream(file, std::ios::binary) << damaged;

    dialog.GetTabs()->setCurrentIndex(1);
    dialog.OnBnClickedDefault();
    EXPECT_EQ(Mapping().GetStateEntry(StateId())->GetMirrorMode(), 0u);
    EXPECT_FALSE(page->GetMirrorMode()->isChecked());
    // The file has moved away from its name, and its content is found unchanged under the name
    // with ".damaged" added.
    EXPECT_FALSE(std::filesystem::exists(file));
    std::ifstream kept(m_folder / "MarovindleController.INI.damaged", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), damaged);
    // The first message is the question before the reset, the second names the file kept aside.
    // The size is asserted because the second is indexed below.
    ASSERT_EQ(prompt.messages.size(), 2u);
    EXPECT_NE(prompt.messages[1].find((m_folder / "MarovindleController.INI.damaged").string()),
              std::string::npos)
        << prompt.messages[1];
}

// ---- Progress dialog

class CCountingProcedure final : public DocData::CProgressProcedureBase {
public:
    // The range includes both ends, so 10 to 12 makes three steps.
    void GetRange(uint32_t* pFirst, uint32_t* pLast) const override {
        *pFirst = 10;
        *pLast = 12;
    }
    // Counted before the failure is decided, so a failing start counts as a call too.
    BOOL Begin(CStatus* pStatus) override {
        ++begins;
        if (beginFailure)
            return ErrorReturn(pStatus, beginFailure);
        return SuccessReturn(pStatus);
    }
    BOOL Step(uint32_t* pCurrent, CStatus* pStatus) override {
        // Recorded on entry, so the vectors hold what the dialog showed while each step ran, and
        // their size is the number of steps. Without a dialog set, empty strings are recorded.
        counters.push_back(pDialog ? pDialog->GetCounterText().toStdString() : std::string());
        captions.push_back(pDialog ? pDialog->GetCaptionText().toStdString() : std::string());
        // Runs after the recording, so a step whose hook closes the dialog is still counted.
        if (onStep)
            onStep();
        // Advances the dialog's counter through the pointer and keeps the new value for the
        // caption of the step to come.
        next = ++*pCurrent;
        return SuccessReturn(pStatus);
    }
    // Never finished by itself, so a run to the end is ended by the range alone.
    BOOL IsFinished() const override { return 0; }
    void Cancel() override { ++cancels; }
    CString GetStepCaption() const override {
        // An empty caption means that the step has no name, and the dialog keeps the caption it
        // was given.
        return namesSteps ? CString::Formatted(u"手順 %d", static_cast<int>(next)) : CString();
    }

    CDialogProgressProcedure* pDialog = nullptr;
    uint32_t beginFailure = 0;
    int begins = 0;
    int cancels = 0;
    std::vector<std::string> counters; // the counter as each step found it
    std::vector<std::string> captions; // and the caption
    std::function<void()> onStep;
    bool namesSteps = false;
    // Starts at the first value of the range, so the caption asked for before the first step names
    // step 10.
    uint32_t next = 10;
};

TEST(ProgressDialog, RunsTheRangeAndCountsEachStep) {
    CCountingProcedure procedure;
    CDialogProgressProcedure dialog;
    procedure.pDialog = &dialog;
    dialog.SetProcedure(&procedure);
    dialog.SetCaption(u"キーフレームにIKを適用中です・・・ (フレーム範囲：10-12)");
    // The result is the procedure's outcome, not QDialog's accepted or rejected: 0 for a completed
    // run, -1 for one that failed or was cancelled.
    EXPECT_EQ(dialog.exec(), 0);
    EXPECT_EQ(dialog.GetCaptionText().toStdString(),
              "キーフレームにIKを適用中です・・・ (フレーム範囲：10-12)");
    // The third step passes the range, so the counter stays at 3/3.
    EXPECT_EQ(procedure.counters, (std::vector<std::string>{"", "2/3", "3/3"}));
    EXPECT_EQ(dialog.GetCounterText().toStdString(), "3/3");
    EXPECT_EQ(dialog.GetProgressMinimum(), 10);
    EXPECT_EQ(dialog.GetProgressMaximum(), 12);
    EXPECT_EQ(procedure.cancels, 0);
    // The running flag is cleared by the time exec returns.
    EXPECT_EQ(*dialog.GetRunning(), 0u);
}

TEST(ProgressDialog, AProcedureThatNamesItsStepsHasEachStepsNameShownWhileItRuns) {
    CCountingProcedure procedure;
    procedure.namesSteps = true;
    CDialogProgressProcedure dialog;
    procedure.pDialog = &dialog;
    dialog.SetProcedure(&procedure);
    dialog.SetCaption(u"シーンを開いています・・・ scene.vkd");
    EXPECT_EQ(dialog.exec(), 0);
    // The name is shown before its step runs, so each step finds its own and not that of the one
    // before.
    EXPECT_EQ(procedure.captions, (std::vector<std::string>{"手順 10", "手順 11", "手順 12"}));
    // After the last step the procedure would name step 13, which is outside the range; the
    // caption stays at the last step that ran.
    EXPECT_EQ(dialog.GetCaptionText().toStdString(), "手順 12");
}

TEST(ProgressDialog, AFailingBeginEndsWithoutAStep) {
    CCountingProcedure procedure;
    procedure.beginFailure = StatusOutOfRange;
    CDialogProgressProcedure dialog;
    dialog.SetProcedure(&procedure);
    EXPECT_EQ(dialog.exec(), -1);
    EXPECT_TRUE(procedure.counters.empty());
    // A start that failed leaves nothing to call off, so Cancel is not called.
    EXPECT_EQ(procedure.cancels, 0);
}

TEST(ProgressDialog, CancelBeforeTheFirstStepRunsNoStep) {
    CCountingProcedure procedure;
    CDialogProgressProcedure dialog;
    dialog.SetProcedure(&procedure);
    dialog.show(); // the run is posted
    dialog.reject();
    // Delivers the posted run after the cancellation; it must notice this and not call Begin.
    QCoreApplication::processEvents();
    // The procedure is told of the cancellation although it never began, unlike after a failed
    // Begin.
    EXPECT_EQ(procedure.cancels, 1);
    EXPECT_EQ(procedure.begins, 0);
    EXPECT_TRUE(procedure.counters.empty());
    EXPECT_EQ(dialog.result(), -1);
}

TEST(ProgressDialog, ClosingWhileRunningCancelsOnce) {
    CCountingProcedure procedure;
    CDialogProgressProcedure dialog;
    dialog.SetProcedure(&procedure);
    procedure.onStep = [&] {
        // Closes the dialog from inside a step, while the dialog's own run is on the stack. The
        // step still finishes, no other follows, and the procedure is cancelled once.
        dialog.close();
    };
    EXPECT_EQ(dialog.exec(), -1);
    EXPECT_EQ(procedure.counters.size(), 1u);
    EXPECT_EQ(procedure.cancels, 1);
}

TEST(ProgressDialog, DestroyedWhileRunningCancels) {
    CCountingProcedure procedure;
    {
        // The inner scope destroys the dialog before the procedure, which must outlive it because
        // the destructor still calls Cancel on it.
        CDialogProgressProcedure dialog;
        dialog.SetProcedure(&procedure);
        dialog.StartProcedure();
        // A second start during a run is refused, so Begin cannot be called twice for it.
        EXPECT_FALSE(dialog.StartProcedure());
    }
    EXPECT_EQ(procedure.cancels, 1);
}

} // namespace
