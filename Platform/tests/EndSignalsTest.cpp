#include "Platform/EndSignals.h"

#include <csignal>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Whether the descriptor becomes readable; the deadline only guards against a hang.
bool BecomesReadable(int descriptor) {
    pollfd watched{descriptor, POLLIN, 0};
    return ::poll(&watched, 1, 30000) == 1 && (watched.revents & POLLIN) != 0;
}

// In a process of its own, which the caught signals do not end: the exit code says what failed.
int CatchInChild() {
    const int descriptor = Platform::CatchEndSignals();
    if (descriptor < 0 || Platform::CatchEndSignals() != descriptor)
        return 2;
    if (Platform::TakeEndSignal() != 0)
        return 3;
    for (const int signal : {SIGTERM, SIGHUP}) {
        ::raise(signal);
        if (!BecomesReadable(descriptor) || Platform::TakeEndSignal() != signal)
            return 4;
    }
    // Two at once are taken in their order, and then none is left.
    ::raise(SIGHUP);
    ::raise(SIGTERM);
    if (Platform::TakeEndSignal() != SIGHUP || Platform::TakeEndSignal() != SIGTERM ||
        Platform::TakeEndSignal() != 0)
        return 5;
    return 0;
}

// SIGTERM and SIGHUP no longer end the process: each arrives on the descriptor, to be taken where the
// program chooses.
TEST(EndSignals, AreCaughtAndTakenInTheirOrderWithoutEndingTheProcess) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(CatchInChild());
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
