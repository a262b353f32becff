// mmd-inspect --phone-server MODEL.pmx [--motion MOTION.vmd] [--port P]
//     serves phone clients without a window: a headless device manager in VR and phone mode draws the
//     model (playing the motion, from the start again at its end) into the phone stream, with a camera
//     that frames the model's rest bounding box. Prints one line once the server listens, then runs
//     until interrupted (SIGINT or SIGTERM). A render or phone-server thread that does not end when
//     asked, and is ended by force, fails the run (exit code 1).
#include "Direct3DUtil/Device3DManager11.h"
#include "Direct3DUtil/Device3DWorld11.h"
#include "Direct3DUtil/Direct3D.h"
#include "Direct3DUtil/SceneTarget.h"
#include "Inspect.h"
#include "Pelinox/Pelinox.h"
#include "Platform/Clock.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

using namespace DocData;
using namespace Direct3DUtil;

namespace {

constexpr uint32_t DefaultPort = 59665;

struct SPhoneServerArguments {
    std::string model, motion;
    uint32_t port = DefaultPort;
};

std::atomic<bool> g_interrupted{false};

void OnInterrupt(int) {
    g_interrupted = true;
}

int Usage(const char* problem) {
    std::fprintf(stderr, "mmd-inspect: %s\n", problem);
    std::fprintf(stderr, "usage: mmd-inspect --phone-server MODEL.pmx [--motion MOTION.vmd] [--port P]\n");
    return 2;
}

// The exit code of a refused argument list, or -1 when it is good.
int ParseArguments(int argc, char** argv, SPhoneServerArguments* arguments) {
    for (int i = 1; i < argc; i += 2) {
        const std::string option = argv[i];
        if (i + 1 >= argc)
            return Usage((option + " lacks its value").c_str());
        const std::string value = argv[i + 1];
        if (option == "--phone-server") {
            arguments->model = value;
        } else if (option == "--motion") {
            arguments->motion = value;
        } else if (option == "--port") {
            char* end = nullptr;
            const unsigned long port = std::strtoul(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || port == 0 || port > 65535)
                return Usage("the port is 1 to 65535");
            arguments->port = uint32_t(port);
        } else {
            return Usage(("unknown option " + option).c_str());
        }
    }
    return -1;
}

// The view's window: nothing looks at it, the stream is what counts.
class CUnseenWindow final : public IFrameSink {
public:
    void OnFrame(const void*, UINT, UINT, UINT, DXGI_FORMAT) override {}
};

class CPhoneServerScene {
public:
    CPhoneServerScene() : m_manager(&m_api, Services(m_worlds)) {}

    BOOL Build(const SPhoneServerArguments& arguments, CStatus* pStatus) {
        if (!LoadModelAndMotion(arguments.model, arguments.motion, m_models, &m_model, pStatus) ||
            !m_manager.CreateDeviceAndPipelineForVR(nullptr, 0.5f, 0.5f, pStatus))
            return PassThrough(pStatus);
        CDevice3DWorldHandle worldHandle = m_manager.CreateWorld(nullptr, pStatus);
        CUnqP<IDevice3DWorld11>* made = worldHandle.Get(pStatus);
        if (!made)
            return PassThrough(pStatus);
        m_world = static_cast<CDevice3DWorld11*>(static_cast<IDevice3DWorld11*>(*made));
        CPrimitiveMeshHandle mesh;
        if (!m_world->AddModel(m_manager.GetDevice(), m_model, &mesh, nullptr, 1, pStatus))
            return PassThrough(pStatus);
        CDocModel& model = *m_model.Get(pStatus);
        CDevice3DMotionControl& clock = m_world->GetMotionControl();
        *clock.GetLastFrame() = model.GetMotions().GetLastFrame();
        *clock.GetMotionState()->GetState() =
            arguments.motion.empty() ? CMotionState::Stopped : CMotionState::Playing;
        if (!AddView(worldHandle, model, pStatus))
            return PassThrough(pStatus);
        CDevice3DManagerState& shared = m_manager.GetSharedState();
        shared.GetVRMode() = 1;
        shared.GetPelinoxMode() = 1;
        shared.GetPelinoxPortNo() = arguments.port;
        shared.GetClearColor() = {0.2f, 0.2f, 0.3f, 1.0f};
        return SuccessReturn(pStatus);
    }

    BOOL Serve(CStatus* pStatus) {
        if (!m_manager.StartRenderThread(pStatus))
            return PassThrough(pStatus);
        while (!g_interrupted && !IsStreaming())
            Platform::Sleep(10);
        if (!g_interrupted) {
            std::printf("phone server listening on port %u\n", m_manager.GetSharedState().GetPelinoxPortNo());
            std::fflush(stdout);
        }
        while (!g_interrupted) {
            Platform::Sleep(100);
            RestartMotionAtItsEnd();
        }
        return StopThreads(pStatus);
    }

    // Whether the render and the phone server's thread ended when asked, not by force.
    bool EndedWhenAsked() const { return m_endedWhenAsked; }

private:
    // The render thread, then the phone server's, as the manager stops them at its end; here each stop's
    // outcome is seen.
    BOOL StopThreads(CStatus* pStatus) {
        CStatus renderStop, serverStop;
        if (!m_manager.StopRenderThread(&renderStop)) {
            *pStatus = std::move(renderStop);
            return PassThrough(pStatus);
        }
        if (!m_manager.GetPelinox()->GetThread().Stop(&serverStop)) {
            *pStatus = std::move(serverStop);
            return PassThrough(pStatus);
        }
        m_endedWhenAsked =
            renderStop.GetStatus() != StatusForcedStop && serverStop.GetStatus() != StatusForcedStop;
        renderStop.Clear();
        serverStop.Clear();
        return SuccessReturn(pStatus);
    }

    static CDevice3DManagerServices Services(CDevice3DWorldFactory& worlds) {
        CDevice3DManagerServices services;
        services.worldFactory = &worlds;
        services.createPelinox = PelinoxUtil::CreateDevicePelinox;
        return services;
    }

    BOOL AddView(CDevice3DWorldHandle world, CDocModel& model, CStatus* pStatus) {
        SRenderTargetParams params;
        params.window = &m_window;
        params.width = m_manager.GetWidth();
        params.height = m_manager.GetHeight();
        CDevice3DRenderParam11 view;
        if (!m_manager.CreateWindowRenderTarget(&view.GetRenderTarget(), params, pStatus))
            return PassThrough(pStatus);
        view.GetWorld() = world;
        Platform::Float4x4 framing, projection;
        FrameRestBoundingBox(model.GetModelFile(), params.width, params.height, &framing, &projection);
        Platform::Float4x4 pose;
        Platform::StoreFloat4x4(&pose, Platform::MatrixInverse(Platform::LoadFloat4x4(&framing)));
        view.GetCamera().SetPoseMatrix(&pose.m[0][0]);
        return m_manager.GetSharedState().GetRenderParams().Add(view, nullptr, pStatus);
    }

    bool IsStreaming() {
        std::lock_guard lock(m_manager.GetLock());
        return *m_manager.GetStreamingActive() != 0;
    }

    void RestartMotionAtItsEnd() {
        std::lock_guard lock(m_manager.GetLock());
        CDevice3DMotionControl& clock = m_world->GetMotionControl();
        if (clock.IsPlaying() && *clock.GetTime() >= *clock.GetLastFrame() * 100)
            *clock.GetTime() = 0;
    }

    CDocModelStore m_models;
    CDocModelHandle m_model;
    CDevice3DWorldFactory m_worlds;
    CUnseenWindow m_window;
    CDirect3D11 m_api;
    CDevice3DManager11 m_manager;
    CDevice3DWorld11* m_world = nullptr;
    bool m_endedWhenAsked = false;
};

} // namespace

int InspectPhoneServerCommand(int argc, char** argv) {
    if (argc < 2 || std::string(argv[1]) != "--phone-server")
        return -1;
    SPhoneServerArguments arguments;
    if (const int refused = ParseArguments(argc, argv, &arguments); refused >= 0)
        return refused;
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    CPhoneServerScene scene;
    CStatus status;
    if (!scene.Build(arguments, &status) || !scene.Serve(&status))
        return PrintFailure(status);
    if (!scene.EndedWhenAsked()) {
        std::fprintf(stderr, "mmd-inspect: a thread did not end when asked and was ended by force\n");
        return 1;
    }
    return 0;
}
