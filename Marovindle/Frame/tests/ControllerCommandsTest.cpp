// The controller functions the Touch mapping posts: what each one reaches, and the dialog mode.
#include "Marovindle/Frame/ControllerCommands.h"

#include "CommandFakes.h"

#include <gtest/gtest.h>

using namespace Application;
using namespace CommandFakes;

namespace {

class ControllerCommandsTest : public testing::Test {
protected:
    // The flag is a global that outlives the fixture. Without this reset, a test that sets it
    // would leave the tests after it in the dialog mode, also when one of its checks failed.
    ~ControllerCommandsTest() override { SettingsDialogActive = 0; }

    // Everything the function reached: the manager, the motion view and the window, in that order.
    std::vector<std::string> Run(uint32_t function, int64_t value = 0) {
        // New fakes for each call, so nothing recorded carries over. The manager comes first
        // because the host keeps a reference to it.
        CFakeManager manager;
        CFakeHost host(manager);
        host.hasView = hasView;
        RunControllerCommand(function, value, host);
        // The lists are joined by source, not by time: the order between a manager call and a
        // motion view call is not checked.
        std::vector<std::string> reached = manager.calls;
        reached.insert(reached.end(), host.motionView.calls.begin(), host.motionView.calls.end());
        reached.insert(reached.end(), host.calls.begin(), host.calls.end());
        // Copied out because the host ends with this call; each Run overwrites the value of the
        // one before.
        subjectiveMode = host.frame.subjectiveMode;
        return reached;
    }

    BOOL hasView = 1;
    uint32_t subjectiveMode = 0;
};

using Reached = std::vector<std::string>;

TEST_F(ControllerCommandsTest, FunctionsReachTheOperationsTheMenuCommandsUse) {
    const struct {
        uint32_t function;
        // In thousandths, for the functions that use it. Function 16 steps whole frames, cut
        // toward zero: 2900 gives 2, while 700 and -999 give none. Function 27 turns the sign
        // round: 250 becomes a pitch of -0.25.
        int64_t value;
        Reached reached;
    } cases[] = {
        {7, 0, {"RefreshMorf"}},
        {15, 0, {"Enter run"}},
        {16, 700, {}},
        {16, 2900, {"Forward 2"}},
        {16, -1000, {"Backward 1"}},
        {16, -999, {}},
        {17, 0, {"NextKey"}},
        {18, 0, {"PreviousKey"}},
        {19, 0, {"PreviousRow"}},
        {20, 0, {"NextRow"}},
        {21, 0, {"Play run"}},
        {22, 0, {"Record run"}},
        {23, 0, {"Redo run"}},
        {24, 0, {"Undo run"}},
        {26, 250, {"Rotate 0.000000 0.250000"}},
        {27, 250, {"Rotate -0.250000 0.000000"}},
        {28, 1500, {"Move 1.500000 0.000000 0.000000"}},
        {29, -500, {"Move 0.000000 -0.500000 0.000000"}},
        {30, 2000, {"Move 0.000000 0.000000 2.000000"}},
        {33, 0, {"PoseAsMotion run"}},
        {34, 0, {"PoseAsInitialState run"}},
        {35, 0, {"Cut 1 10 20 run"}},
        {36, 0, {"DeleteRange 1 0 run", "ClearSelection", "ClearVertical"}},
        {37, 0, {"ClearClipboard", "ClearAll"}},
        {38, 0, {}},
        // Handled on the render side, or nowhere.
        {0, 0, {}},
        {3, 0, {}},
        {5, 0, {}},
        {6, 0, {}},
        {8, 0, {}},
        {14, 0, {}},
        {25, 0, {}},
        {31, 0, {}},
        {32, 0, {}},
        {39, 0, {}},
        {0xFFFFFFFF, 0, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Run(c.function, c.value), c.reached) << c.function << " " << c.value;
    // Function 38 leaves no call, just the frame state. It runs again here because later rows of
    // the table have overwritten subjectiveMode.
    Run(38);
    EXPECT_EQ(subjectiveMode, 1u);
}

TEST_F(ControllerCommandsTest, WithoutAViewNoFunctionHasAnyEffect) {
    hasView = 0;
    // The value 3000 is large enough for function 16 to step three frames if a view were there; 0
    // would pass without proving anything. Function 38 stands last so that the check below reads
    // its result.
    for (uint32_t function : {7u, 15u, 16u, 21u, 23u, 24u, 26u, 35u, 37u, 38u})
        EXPECT_EQ(Run(function, 3000), Reached{}) << function;
    EXPECT_EQ(subjectiveMode, 0u);
}

TEST_F(ControllerCommandsTest, WhileTheSettingsDialogRunsTheButtonsAnswerIt) {
    SettingsDialogActive = 1;
    EXPECT_EQ(Run(1), Reached{"Press 1"});
    EXPECT_EQ(Run(2), Reached{"Press 2"});
    // Functions 3 and 4 press buttons 6 and 7, not their own numbers; outside the dialog mode
    // function 3 reaches nothing.
    EXPECT_EQ(Run(3), Reached{"Press 6"});
    EXPECT_EQ(Run(4), Reached{"Press 7"});
    // Editing functions do nothing while it is open, even without a view.
    EXPECT_EQ(Run(15), Reached{});
    EXPECT_EQ(Run(24), Reached{});
    hasView = 0;
    EXPECT_EQ(Run(1), Reached{"Press 1"});
}

} // namespace
