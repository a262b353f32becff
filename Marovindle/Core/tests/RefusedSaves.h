// Test support: the ways the system refuses to write a file, each set up in a folder, with the reason
// the user reads for it. The conditions hold only around the write: the test's other files are
// written as usual.
//
//     CRefusedSaves saves(folder, ".vkd");
//     const std::string notSetUp = saves.Run(prepare, write, check);   // each called with the case
#pragma once

#include "Platform/tests/UnwritableFiles.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace Application::test {

struct SRefusedSave {
    enum class ESetUp { AsItIs, WithoutWriteAccess, DiskFull };
    const char* name;
    ESetUp setUp;
    std::filesystem::path target;
    const char16_t* reason;
};

class CRefusedSaves {
public:
    // Makes what the cases need in folder: a folder in a target's place ("taken" and the extension),
    // and a folder without write access ("locked").
    CRefusedSaves(const std::filesystem::path& folder, const std::string& extension)
        : m_locked(folder / "locked") {
        namespace fs = std::filesystem;
        fs::create_directory(folder / ("taken" + extension));
        fs::create_directory(m_locked);
        fs::permissions(m_locked, fs::perms::owner_read | fs::perms::owner_exec);
        using ESetUp = SRefusedSave::ESetUp;
        m_cases = {
            {"a folder that is gone", ESetUp::AsItIs, folder / "gone" / ("file" + extension),
             u"フォルダが見つかりません。"},
            {"a folder in its place", ESetUp::AsItIs, folder / ("taken" + extension),
             u"ファイルではなくフォルダです。"},
            {"a name longer than the system allows", ESetUp::AsItIs,
             folder / (std::string(252, 'n') + extension), u"ファイル名またはパスが長すぎます。"},
            {"a folder without write access", ESetUp::WithoutWriteAccess, m_locked / ("file" + extension),
             u"アクセスが拒否されました。"},
            {"the disk full", ESetUp::DiskFull, folder / ("full" + extension),
             u"ディスクの空き容量が足りません。"},
        };
    }

    // For each case: prepare, write under the case's condition, then check; at the end the locked
    // folder gets its rights back. The cases that cannot be set up here are left out and named in
    // the result.
    using CStep = std::function<void(const SRefusedSave&)>;
    std::string Run(const CStep& prepare, const CStep& write, const CStep& check) const {
        std::string notSetUp;
        for (const SRefusedSave& save : m_cases) {
            SCOPED_TRACE(save.name);
            prepare(save);
            {
                MvTest::CWithoutPermissionBypass withoutBypass;
                MvTest::CFileSizeLimit limit(save.setUp == SRefusedSave::ESetUp::DiskFull ? 16
                                                                                          : RLIM_INFINITY);
                const bool locked = !MvTest::CWithoutPermissionBypass::MayWrite(m_locked.c_str());
                if (!limit.IsSet() || (save.setUp == SRefusedSave::ESetUp::WithoutWriteAccess && !locked)) {
                    notSetUp +=
                        std::string(notSetUp.empty() ? "" : "; ") + save.name + " cannot be set up here";
                    continue;
                }
                write(save);
            }
            check(save);
        }
        std::filesystem::permissions(m_locked, std::filesystem::perms::owner_all);
        return notSetUp;
    }

private:
    std::filesystem::path m_locked;
    std::vector<SRefusedSave> m_cases;
};

} // namespace Application::test
