// Test support: files that cannot be written as on a full disk, and folders that refuse a writer as
// they refuse any other user, also when the tests run as root.
#pragma once

#include <csignal>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace MvTest {

// While it lives, no file of this process grows past bytes: a write beyond fails as on a full disk.
class CFileSizeLimit {
public:
    explicit CFileSizeLimit(rlim_t bytes) {
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        m_set = ::getrlimit(RLIMIT_FSIZE, &m_saved) == 0;
        const rlimit limit{bytes, m_saved.rlim_max};
        m_set = m_set && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~CFileSizeLimit() {
        if (m_set)
            ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_signal);
    }
    bool IsSet() const { return m_set; }

private:
    rlimit m_saved{};
    bool m_set = false;
    void (*m_signal)(int) = nullptr;
};

// Root passes by permission bits. While it lives, the calling thread (the only one the save runs on)
// does without the capabilities that let it, as any other user would.
class CWithoutPermissionBypass {
public:
    CWithoutPermissionBypass() {
        if (::syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        reduced[0].effective &=
            ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        m_reduced = ::syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~CWithoutPermissionBypass() {
        if (m_reduced)
            ::syscall(SYS_capset, &m_header, m_saved);
    }

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_reduced = false;
};

} // namespace MvTest
