// The reason the user reads for each way the system refuses a file, as the file calls report it: each
// is its own, so that a name too long is not told as a folder that is missing, nor a read-only file
// system as a refused access.
#include "Marovindle/Core/FileFailureText.h"

#include "Platform/FileError.h"
#include "Platform/tests/PrintString.h"

#include <cerrno>
#include <gtest/gtest.h>

namespace Application {
namespace {

TEST(FileFailureText, EachErrorOfTheSystemHasAReasonOfItsOwn) {
    const struct {
        const char* what;
        int error;
        const char16_t* reason;
    } cases[] = {
        {"no such file", ENOENT, u"ファイルが見つかりません。"},
        {"a file where a folder was named", ENOTDIR, u"フォルダが見つかりません。"},
        {"a name longer than the system allows", ENAMETOOLONG, u"ファイル名またはパスが長すぎます。"},
        {"no right to it", EACCES, u"アクセスが拒否されました。"},
        {"a read-only file system", EROFS, u"読み取り専用のファイルシステムです。"},
        {"a loop of links", ELOOP, u"リンクがループしていて、ファイルにたどり着けません。"},
        {"a folder", EISDIR, u"ファイルではなくフォルダです。"},
        {"no space left", ENOSPC, u"ディスクの空き容量が足りません。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const uint32_t code : {StatusOpenFailed, StatusShortWrite}) {
            const CStatus status(
                code, uint32_t(Platform::HResultFromFileErrno(c.error, Platform::HResultWriteFault)));
            EXPECT_EQ(FileFailureReason(status), CString(c.reason));
        }
    }
}

} // namespace
} // namespace Application
