// mmd-inspect --render MODEL.pmx [--motion MOTION.vmd --frame F] --size WxH --out FILE.png
//     draws the model headless as the program does (the device manager's frame of a 3D world, read
//     back from the view's window), posed at the frame (the rest pose without a motion), with a
//     camera that frames its rest bounding box looking along +Z at its centre; writes the picture as a PNG
//     and prints {"width", "height", "model_to_clip"}, the 16 numbers of the model-to-clip matrix row by row
//     (row vectors, as the shaders apply it).
#include "Direct3DUtil/SceneTarget.h"
#include "Doc/KeyFrame.h"
#include "Inspect.h"
#include "Platform/TextCodec.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO_DEFAULTS
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

using namespace DocData;
using namespace Direct3DUtil;

namespace {

constexpr uint32_t LargestSide = 8192;

struct SRenderArguments {
    std::string model, motion, out;
    uint32_t time = 0; // hundredths of a frame
    uint32_t width = 0, height = 0;
};

int Usage(const char* problem) {
    std::fprintf(stderr, "mmd-inspect: %s\n", problem);
    std::fprintf(stderr, "usage: mmd-inspect --render MODEL.pmx [--motion MOTION.vmd --frame F] --size WxH "
                         "--out FILE.png\n");
    return 2;
}

bool ParseSize(const std::string& text, SRenderArguments* arguments) {
    char* end = nullptr;
    const unsigned long width = std::strtoul(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != 'x')
        return false;
    const char* heightText = end + 1;
    const unsigned long height = std::strtoul(heightText, &end, 10);
    if (end == heightText || *end != '\0' || width == 0 || height == 0 || width > LargestSide ||
        height > LargestSide)
        return false;
    arguments->width = uint32_t(width);
    arguments->height = uint32_t(height);
    return true;
}

bool ParseFrame(const std::string& text, uint32_t* time) {
    char* end = nullptr;
    const double frame = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(frame) || frame < 0 || frame > MaxKeyFrame)
        return false;
    *time = uint32_t(std::round(frame * TimePerFrame));
    return true;
}

// The exit code of a refused argument list, or -1 when it is good.
int ParseArguments(int argc, char** argv, SRenderArguments* arguments) {
    bool sized = false, framed = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc)
            return Usage((option + " lacks its value").c_str());
        const std::string value = argv[++i];
        if (option == "--render")
            arguments->model = value;
        else if (option == "--motion")
            arguments->motion = value;
        else if (option == "--out")
            arguments->out = value;
        else if (option == "--size") {
            if (!ParseSize(value, arguments))
                return Usage("the size is WxH, each side 1 to 8192");
            sized = true;
        } else if (option == "--frame") {
            if (!ParseFrame(value, &arguments->time))
                return Usage("the frame is a non-negative number");
            framed = true;
        } else
            return Usage(("unknown option " + option).c_str());
    }
    if (arguments->model.empty() || arguments->out.empty() || !sized)
        return Usage("--render, --size and --out are needed");
    if (framed && arguments->motion.empty())
        return Usage("--frame needs --motion");
    return -1;
}

// The world's clock at the frame, as a seek on the timeline leaves it: the world's update poses the
// model there. Without a motion the clock stands still and the model keeps its rest pose.
void SetClock(const SRenderArguments& arguments, CDocModel& model, CDevice3DMotionControl& clock) {
    *clock.GetLastFrame() = model.GetMotions().GetLastFrame();
    *clock.GetTime() = arguments.time;
    *clock.GetMotionState()->GetState() =
        arguments.motion.empty() ? CMotionState::Stopped : CMotionState::Seek;
}

// Messages meant for the output pane (a texture that did not load) go to standard error.
void PrintMessage(void*, const CString& text) {
    const std::string utf8 = Platform::Utf16ToUtf8(text.Str());
    std::fwrite(utf8.data(), 1, utf8.size(), stderr);
}

void WriteToFile(void* context, void* data, int size) {
    std::fwrite(data, 1, size_t(size), static_cast<std::FILE*>(context));
}

BOOL WritePng(const std::string& path, uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba,
              CStatus* pStatus) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return ErrorReturn(pStatus, StatusOpenFailed);
    const int written =
        stbi_write_png_to_func(WriteToFile, file, int(width), int(height), 4, rgba.data(), int(width * 4));
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed)
        return ErrorReturn(pStatus, StatusShortWrite);
    return SuccessReturn(pStatus);
}

// The model drawn as the program draws it: the device manager's frame of one view of a 3D world,
// read back from the view's window.
BOOL Render(const SRenderArguments& arguments, CJsonWriter& json, CStatus* pStatus) {
    CDocModelStore store;
    CDocModelHandle handle;
    if (!LoadModelAndMotion(arguments.model, arguments.motion, store, &handle, pStatus))
        return PassThrough(pStatus);
    CSceneTarget scene;
    CPrimitiveMeshHandle meshHandle;
    if (!scene.Create(arguments.width, arguments.height, pStatus) ||
        !scene.AddModel(handle, &meshHandle, 0, pStatus))
        return PassThrough(pStatus);
    CDocModel* model = handle.Get(pStatus);
    CPrimitiveMesh11* mesh = meshHandle.Get(pStatus);
    if (!model || !mesh)
        return PassThrough(pStatus);
    SetClock(arguments, *model, scene.GetWorld().GetMotionControl());
    scene.FrameModel(model->GetModelFile());
    scene.GetState().GetClearColor() = {0, 0, 0, 1};
    if (!scene.RenderFrame(0, pStatus) ||
        !WritePng(arguments.out, arguments.width, arguments.height, scene.GetFrame(), pStatus))
        return PassThrough(pStatus);
    Platform::Float4x4 modelToClip;
    Platform::StoreFloat4x4(&modelToClip, mesh->GetModelToClip(scene.Pass()));
    json.BeginObject();
    json.Field("width", arguments.width);
    json.Field("height", arguments.height);
    json.Key("model_to_clip");
    json.Numbers(&modelToClip.m[0][0], 16);
    json.EndObject();
    return SuccessReturn(pStatus);
}

} // namespace

int InspectRenderCommand(int argc, char** argv) {
    if (argc < 2 || std::string(argv[1]) != "--render")
        return -1;
    SRenderArguments arguments;
    if (const int refused = ParseArguments(argc, argv, &arguments); refused >= 0)
        return refused;
    SetMeshOutputSink(PrintMessage, nullptr);
    CJsonWriter json;
    CStatus status;
    if (!Render(arguments, json, &status))
        return PrintFailure(status);
    std::fwrite(json.GetText().data(), 1, json.GetText().size(), stdout);
    return 0;
}
