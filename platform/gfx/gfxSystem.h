#pragma once
#include "platform/gfx/gfxBackend.h"
#include "platform/gfx/gfxDevice.h"

#include <memory>
#include <string>

namespace plat {

// The adapter: its facts, the formats it takes and the device made on it. Several may exist at
// once; each makes at most one device.
class GfxSystem {
public:
    explicit GfxSystem(std::shared_ptr<GfxBackend> backend);

    static std::unique_ptr<GfxSystem> CreateNull(const GfxSettings& settings = {});
    // OpenGL 3.3 core on an SDL window (an SDL_Window*). The context is made here, on the calling
    // thread, which becomes the device thread. Null when no such context can be had.
    static std::unique_ptr<GfxSystem> CreateGL(void* sdlWindow, const GfxSettings& settings = {},
                                               std::string* error = nullptr);

    const char* BackendName() const { return m_backend->Name(); }
    GfxResult GetDeviceCaps(GfxCaps* out) const;
    GfxResult GetAdapterIdentifier(GfxAdapterIdentity* out) const;
    GfxResult GetAdapterDisplayMode(GfxDisplayMode* out) const;
    GfxResult CheckDeviceFormat(uint32_t usage, GfxResourceKind kind, GfxFormat format) const;
    GfxResult CheckDeviceMultiSampleType(GfxFormat format, GfxMultiSample type, uint32_t* qualityLevels) const;
    uint64_t VideoMemoryBytes() const { return m_backend->VideoMemoryBytes(); }

    GfxResult CreateDevice(const GfxPresentParams& params, std::unique_ptr<GfxDevice>* out);

private:
    std::shared_ptr<GfxBackend> m_backend;
    bool m_deviceMade = false;
};

} // namespace plat
