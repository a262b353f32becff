// The widget tests run in one offscreen Qt application made before the first test and deleted after
// the last; each test program registers it once with its own name.
#pragma once

#include <QApplication>
#include <cstdio>
#include <gtest/gtest.h>

namespace Application::test {

class CQtApplicationEnvironment : public ::testing::Environment {
public:
    // Qt may rewrite its arguments, so the name is a copy of our own.
    explicit CQtApplicationEnvironment(const char* programName) {
        std::snprintf(m_name, sizeof m_name, "%s", programName);
    }

    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        m_application = new QApplication(m_argc, m_argv);
    }
    void TearDown() override { delete m_application; }

private:
    int m_argc = 1;
    char m_name[32] = {};
    char* m_argv[2] = {m_name, nullptr};
    QApplication* m_application = nullptr;
};

} // namespace Application::test
