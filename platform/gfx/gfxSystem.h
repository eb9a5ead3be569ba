#pragma once
#include "platform/gfx/gfxBackend.h"
#include "platform/gfx/gfxDevice.h"

#include <memory>

namespace plat {

// The adapter: its facts, the formats it takes and the device made on it. Several may exist at
// once; each makes at most one device.
class GfxSystem {
public:
    explicit GfxSystem(std::shared_ptr<GfxBackend> backend);

    static std::unique_ptr<GfxSystem> CreateNull(const GfxSettings& settings = {});

    const char* BackendName() const { return m_backend->Name(); }
    GfxResult GetDeviceCaps(GfxCaps* out) const;
    GfxResult GetAdapterIdentifier(GfxAdapterIdentity* out) const;
    GfxResult GetAdapterDisplayMode(GfxDisplayMode* out) const;
    uint32_t GetAdapterModeCount(GfxFormat format) const;
    GfxResult EnumAdapterModes(GfxFormat format, uint32_t index, GfxDisplayMode* out) const;
    GfxResult CheckDeviceFormat(uint32_t usage, GfxResourceKind kind, GfxFormat format) const;
    GfxResult CheckDeviceMultiSampleType(GfxFormat format, GfxMultiSample type, uint32_t* qualityLevels) const;
    uint64_t VideoMemoryBytes() const { return m_backend->VideoMemoryBytes(); }

    GfxResult CreateDevice(const GfxPresentParams& params, std::unique_ptr<GfxDevice>* out);

private:
    std::shared_ptr<GfxBackend> m_backend;
    bool m_deviceMade = false;
};

} // namespace plat
