// The widget tests run in one offscreen Qt application made before the first test.
#include <QApplication>
#include <gtest/gtest.h>

namespace {

class CQtApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        m_application = new QApplication(m_argc, m_argv);
    }
    void TearDown() override { delete m_application; }

private:
    int m_argc = 1;
    char m_name[16] = "panes_tests";
    char* m_argv[2] = {m_name, nullptr};
    QApplication* m_application = nullptr;
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new CQtApplicationEnvironment);

} // namespace
