/*
 * Runs a minimal render engine that opens a window, creates a graphics device and shows a plain
 * coloured frame for both scene and UI draws. Init must succeed before anything is presented;
 * without a device, drawing does nothing. A screenshot request is only stored as a file name, and
 * the next presented frame picks it up, reads the back buffer and saves the image.
 */
#include "KGE/app/appRenderEngine.h"

#include "KSL/core/crDebug.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/term/crTerminal.h"
#include "platform/gfx/gfxSystem.h"
#include "platform/image/imgFile.h"
#include "platform/window/winWindow.h"

#include <cstring>
#include <mutex>

namespace KGE {

namespace {

constexpr uint32_t kClearTarget = 1;
constexpr uint32_t kClearColour = 0xFF101820;

// The engine of the frame until the scene renderer takes over: it opens the window and the device,
// clears every frame and presents it, and writes the screenshots scripts ask for.
class ClearFrameEngine final : public IRenderEngine {
public:
    ~ClearFrameEngine() override { Shutdown(); }

    bool Init(const RenderSettings& settings) override
    {
        if (!RenderWindow::Init("VeltranaOnline", settings.width, settings.height, 0))
            return false;
        plat::IWindow* window = *KSL::Terminal::GetWindowHandle();
        void* native = window ? window->GetNativeHandle() : nullptr;
        std::string error;
        // Without a native window handle the null system is used, so the engine can still start
        // where there is no real window.
        m_system = native ? plat::GfxSystem::CreateGL(native, {}, &error) : plat::GfxSystem::CreateNull();
        if (!m_system) {
            KSL_ERROR(KSL::g_catDebug, "InitRenderEngine: no device: %s\n", error.c_str());
            return false;
        }
        plat::GfxPresentParams params;
        params.backBufferWidth = static_cast<uint32_t>(settings.width);
        params.backBufferHeight = static_cast<uint32_t>(settings.height);
        if (m_system->CreateDevice(params, &m_device) != plat::GfxResult::Ok) {
            KSL_ERROR(KSL::g_catDebug, "InitRenderEngine: the device could not be created\n");
            // Drops the system again so that a failed Init leaves neither member set.
            m_system.reset();
            return false;
        }
        // The size is kept because screenshots allocate their image and their copy surface with
        // the back buffer's dimensions.
        m_width = params.backBufferWidth;
        m_height = params.backBufferHeight;
        return true;
    }

    bool CanRender() override { return m_device && m_device->TestCooperativeLevel() == plat::GfxResult::Ok; }

    void DrawUIFrame() override { Present(); }
    void DrawFrame() override { Present(); }
    // Building has no scene work here, but the count still advances for those who watch the built
    // frames.
    void BuildFrame() override { ++m_builtFrames; }
    void FlushFrames() override {}
    void SetTerrain(void* map, void* terrain) override { m_hasTerrain = map || terrain; }
    bool HasTerrain() override { return m_hasTerrain; }
    bool IsLateInitDone() override { return m_lateInitDone; }
    void LateInit() override { m_lateInitDone = true; }
    void PostInit() override {}
    void SetGameTime(uint32_t) override {}

    void RequestScreenshot(const std::string& file) override
    {
        // The lock lets another thread ask while a frame is presented. One name is held, so a
        // second request before the next frame replaces the first.
        std::lock_guard<std::mutex> lock(m_shotLock);
        m_shot = file;
    }

    void Shutdown() override
    {
        // The device goes before the system that created it. Resetting empty pointers is harmless,
        // so the destructor may call this after an explicit shutdown.
        m_device.reset();
        m_system.reset();
    }

private:
    void Present()
    {
        if (!m_device)
            return;
        m_device->BeginScene();
        m_device->Clear(0, nullptr, kClearTarget, kClearColour, 1.0f, 0);
        m_device->EndScene();
        m_device->Present();
        ++m_presentedFrames;
        // Signalled after the count has advanced, so a thread woken by it already finds the new
        // frame counted.
        m_frameEvent.Set();
        WritePendingScreenshot();
    }

    void WritePendingScreenshot()
    {
        std::string file;
        {
            std::lock_guard<std::mutex> lock(m_shotLock);
            // Swapping with an empty string takes the request and clears it in one step, so each
            // is handled once. The lock ends here, keeping the slow file work from blocking a new
            // request.
            file.swap(m_shot);
        }
        if (file.empty())
            return;
        std::string osPath;
        KSL::FS::GetPropertyString(file.c_str(), KSL::FS::g_PropOSPath, osPath);
        plat::Image image(plat::GfxFormat::A8R8G8B8, m_width, m_height);
        // The tests run left to right: a path that does not resolve skips the read-back, and a
        // failed read-back skips the save. The image format follows from the file name.
        if (osPath.empty() || !ReadBackBuffer(image) ||
            !plat::SaveImageToFile(image, plat::ImageFileFormatFromName(osPath.c_str()), osPath.c_str()))
            KSL_ERROR(KSL::g_catDebug, "screenshot %s could not be written\n", file.c_str());
    }

    bool ReadBackBuffer(plat::Image& image)
    {
        plat::GfxSurface* back = nullptr;
        plat::GfxSurface* copy = nullptr;
        // The chain stops at the first failure, so `copy` stays null if the back buffer could not
        // be had. The pixels go through a system-memory surface because the CPU can lock that one.
        bool ok = m_device->GetBackBuffer(&back) == plat::GfxResult::Ok &&
                  m_device->CreateOffscreenPlainSurface(m_width, m_height, plat::GfxFormat::A8R8G8B8,
                                                        plat::GfxPool::SystemMem, &copy) == plat::GfxResult::Ok &&
                  m_device->GetRenderTargetData(back, copy) == plat::GfxResult::Ok;
        plat::GfxLockedRect locked;
        if (ok && copy->LockRect(&locked, nullptr, 0) == plat::GfxResult::Ok) {
            // Copies row by row because the two pitches may differ: at a width of 1366, a row
            // holds 1366 * 4 = 5464 bytes of pixels, while either side may pad it further.
            for (uint32_t y = 0; y < m_height; ++y)
                memcpy(image.Bits(0, 0) + y * image.Pitch(0), static_cast<uint8_t*>(locked.bits) + y * locked.pitch,
                       m_width * 4);
            copy->UnlockRect();
        } else {
            ok = false;
        }
        // Both surfaces are released on success and failure alike; the null tests cover a chain
        // that stopped early.
        if (copy)
            copy->Release();
        if (back)
            back->Release();
        return ok;
    }

    std::unique_ptr<plat::GfxSystem> m_system;
    std::unique_ptr<plat::GfxDevice> m_device;
    uint32_t m_width = 0, m_height = 0;
    bool m_hasTerrain = false;
    bool m_lateInitDone = false;
    std::mutex m_shotLock;
    std::string m_shot;
};

} // namespace

std::unique_ptr<IRenderEngine> CreateClearFrameEngine()
{
    return std::make_unique<ClearFrameEngine>();
}

} // namespace KGE
