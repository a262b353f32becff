// Writes the controller-mapping file the program ships beside its executable: the built-in mapping
// of every Touch controller input, which a user's own file in the Documents folder replaces.
//
//     mv_controller_mapping OUTPUT_FILE

#include "Platform/TextCodec.h"
#include "Settings/SettingsController.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mv_controller_mapping OUTPUT_FILE\n");
        return 2;
    }
    CStatus status;
    Settings::CSettingsController mapping;
    if (!mapping.Initialize(&status) ||
        !mapping.SaveToIni(CString(Platform::Utf8ToUtf16(argv[1])), &status)) {
        std::fprintf(stderr, "mv_controller_mapping: writing %s failed (status %08x)\n", argv[1],
                     status.GetStatus());
        return 1;
    }
    return 0;
}
