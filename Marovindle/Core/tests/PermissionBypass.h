// Root passes by permission bits. While a CWithoutPermissionBypass lives, the calling thread (the only
// one a save runs on) does without the capabilities that let it, as any other user would, so that a
// test of a file or folder the user may not write runs as root too.
#pragma once

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Application::test {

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
    CWithoutPermissionBypass(const CWithoutPermissionBypass&) = delete;
    CWithoutPermissionBypass& operator=(const CWithoutPermissionBypass&) = delete;

    // Whether this thread may write into the folder as things stand (its effective rights, which
    // access() does not ask about for root).
    static bool MayWrite(const char* folder) { return ::faccessat(AT_FDCWD, folder, W_OK, AT_EACCESS) == 0; }

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_reduced = false;
};

} // namespace Application::test
