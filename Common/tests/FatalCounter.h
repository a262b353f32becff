// The fatal-status handler that tests install to see which fatal statuses were reported.
#pragma once

#include "Common/Status.h"

#include <cstdint>
#include <vector>

namespace test {

// Keeps the code of every fatal status that reaches the end of its life while installed, and puts
// the previous handler back when it goes.
class CFatalCounter : public IFatalStatusHandler {
public:
    CFatalCounter() : m_previous(SetFatalStatusHandler(this)) {}
    ~CFatalCounter() { SetFatalStatusHandler(m_previous); }
    CFatalCounter(const CFatalCounter&) = delete;
    CFatalCounter& operator=(const CFatalCounter&) = delete;

    BOOL OnFatalStatus(CStatus& status) override {
        codes.push_back(status.GetStatus());
        return 1;
    }

    std::vector<uint32_t> codes;

private:
    IFatalStatusHandler* m_previous;
};

} // namespace test
