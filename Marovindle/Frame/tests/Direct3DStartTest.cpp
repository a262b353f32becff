// The start of the device manager as the log tells it: a failing step of the main window's Direct3D
// start-up is named by its number with its status, a start that succeeds names none.
#include "Common/tests/LogCapture.h"
#include "Marovindle/Frame/tests/FrameFixture.h"

namespace Application {
namespace {

using namespace Application::test;

// Refuses the step it is told to with a status of its own; the others run as they are.
class CFailingDirect3D final : public Direct3DUtil::CDirect3DManager {
public:
    static constexpr uint32_t Refusal = 0x80000017;
    static constexpr uint32_t RefusalHr = 0x887A0004;

    BOOL SetDeviceManagerCount(uint32_t count, CStatus* pStatus) override {
        return failingStep == 1 ? ErrorReturnHr(pStatus, Refusal, RefusalHr)
                                : CDirect3DManager::SetDeviceManagerCount(count, pStatus);
    }
    BOOL CreateDirect3D(uint32_t type, CStatus* pStatus) override {
        return failingStep == 2 ? ErrorReturnHr(pStatus, Refusal, RefusalHr)
                                : CDirect3DManager::CreateDirect3D(type, pStatus);
    }
    BOOL CreateDevice3DManager(uint32_t type, Direct3DUtil::CDevice3DManager** manager,
                               CStatus* pStatus) override {
        return failingStep == 3 ? ErrorReturnHr(pStatus, Refusal, RefusalHr)
                                : CDirect3DManager::CreateDevice3DManager(type, manager, pStatus);
    }

    int failingStep = 0;
};

class Direct3DStartTest : public MainFrameTest {
protected:
    // A log of its own for each start, read back by StepLines.
    void OpenLog() {
        CStatus status;
        ASSERT_TRUE(VSKCommon::CRelTrace::GetInstance().Open(ToCString(m_log.Path() / "trace.log"), &status));
    }
    // The log's lines that report a failing step.
    std::vector<std::string> StepLines() const {
        std::vector<std::string> lines;
        for (const std::string& line : SplitLines(ReadFileBytes(m_log.Path() / "trace.log")))
            if (line.find("InitDirect3DManager") != std::string::npos)
                lines.push_back(line.substr(line.find("CMainFrame::")));
        return lines;
    }

    CTempFolder m_log;
};

TEST_F(Direct3DStartTest, TheFailingStepIsLoggedWithItsStatus) {
    const struct {
        int step;
        std::vector<std::string> lines;
    } cases[] = {
        {0, {}},
        {1, {"CMainFrame::InitDirect3DManagerエラー (1) (status:80000017 hr:887a0004)"}},
        {2, {"CMainFrame::InitDirect3DManagerエラー (2) (status:80000017 hr:887a0004)"}},
        {3, {"CMainFrame::InitDirect3DManagerエラー (3) (status:80000017 hr:887a0004)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        ASSERT_NO_FATAL_FAILURE(OpenLog());
        CFailingDirect3D failing;
        failing.failingStep = c.step;
        {
            CTestFrame frame(manager, prompt, platform, registry, failing);
            manager.SetMainFrame(&frame);
            CStatus status;
            EXPECT_EQ(frame.Create(&status), c.step == 0 ? 1 : 0);
            manager.SetMainFrame(nullptr);
        }
        EXPECT_EQ(StepLines(), c.lines);
    }
}

} // namespace
} // namespace Application
