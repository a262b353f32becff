#include "Platform/EndSignals.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>

namespace Platform {

namespace {

// The pipe's read and write ends; set once, before the handler is installed.
int g_pipe[2] = {-1, -1};

// Only what is safe in a signal handler: one write, and errno as it was for the code it interrupted.
void OnEndSignal(int signal) {
    const int saved = errno;
    const auto number = static_cast<unsigned char>(signal);
    (void)!::write(g_pipe[1], &number, 1);
    errno = saved;
}

} // namespace

int CatchEndSignals() {
    if (g_pipe[0] >= 0)
        return g_pipe[0];
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return -1;
    g_pipe[0] = ends[0];
    g_pipe[1] = ends[1];
    struct sigaction action = {};
    action.sa_handler = OnEndSignal;
    // A system call the signal interrupts goes on, where the system can do so.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGTERM, SIGHUP})
        sigaddset(&action.sa_mask, signal);
    if (::sigaction(SIGTERM, &action, nullptr) != 0 || ::sigaction(SIGHUP, &action, nullptr) != 0) {
        // The signals keep what they did; the pipe is no one's.
        ::signal(SIGTERM, SIG_DFL);
        ::signal(SIGHUP, SIG_DFL);
        for (int& end : g_pipe) {
            ::close(end);
            end = -1;
        }
        return -1;
    }
    return g_pipe[0];
}

int TakeEndSignal() {
    unsigned char number = 0;
    for (;;) {
        const ssize_t got = g_pipe[0] < 0 ? 0 : ::read(g_pipe[0], &number, 1);
        if (got == 1)
            return number;
        if (got < 0 && errno == EINTR)
            continue;
        return 0;
    }
}

} // namespace Platform
