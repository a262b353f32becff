// mmd-inspect FILE: prints a PMX model, VMD motion or VKD scene as JSON on standard output; exits 1
// with the reader's status on standard error when the file cannot be read. The other commands are
// named by their first option (see Usage.cpp).
#include "Inspect.h"
#include "Platform/TextCodec.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

struct SFormat {
    const char* extension; // lower case
    BOOL (*inspect)(const CString& path, CJsonWriter& json, CStatus* pStatus);
};

// Extensions are compared exactly with LowerExtension's result, so each must be lower case and
// keep its dot.
const SFormat Formats[] = {
    {".pmx", InspectPMX},
    {".vmd", InspectVMD},
    {".vkd", InspectVKD},
};

// The last dot counts only when no slash follows it: "Scene.VKD" gives ".vkd", while "set.1/model"
// gives an empty string, which matches no format.
std::string LowerExtension(const std::string& path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) {
        return {};
    }
    std::string extension = path.substr(dot);
    // The unsigned parameter matters because tolower is undefined for negative values, which bytes
    // of a non-ASCII name can be where char is signed.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return extension;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        PrintUsage(stderr);
        return 2;
    }
    if (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h") {
        PrintUsage(stdout);
        return 0;
    }
    // A negative result means the command was not asked for and the next one is tried; zero or
    // above ends the program with that exit code. These calls must stay ahead of the check for a
    // leading dash, which would refuse their options as unknown.
    if (const int exitCode = InspectPoseCommand(argc, argv); exitCode >= 0)
        return exitCode;
    if (const int exitCode = InspectRenderCommand(argc, argv); exitCode >= 0)
        return exitCode;
    if (const int exitCode = InspectPhoneServerCommand(argc, argv); exitCode >= 0)
        return exitCode;
    if (argv[1][0] == '-') {
        std::fprintf(stderr, "mmd-inspect: unknown option %s\n", argv[1]);
        PrintUsage(stderr);
        return 2;
    }
    // Only a plain file name gets this far, so anything after it is refused.
    if (argc != 2) {
        std::fprintf(stderr, "mmd-inspect: one file at a time\n");
        PrintUsage(stderr);
        return 2;
    }
    const std::string path = argv[1];
    const std::string extension = LowerExtension(path);
    const auto format = std::find_if(std::begin(Formats), std::end(Formats),
                                     [&](const SFormat& f) { return extension == f.extension; });
    if (format == std::end(Formats)) {
        std::fprintf(stderr, "mmd-inspect: unknown file type: %s\n", path.c_str());
        return 2;
    }
    CJsonWriter json;
    CStatus status;
    // The JSON is held in memory until the whole file has been described, so a failure halfway
    // leaves nothing on standard output.
    if (!format->inspect(CString(Platform::Utf8ToUtf16(path)), json, &status))
        return PrintFailure(status);
    std::fwrite(json.GetText().data(), 1, json.GetText().size(), stdout);
    return 0;
}
