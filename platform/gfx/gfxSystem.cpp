/*
 * Answers questions about the adapter and makes its device, passing the work to a back end held by
 * shared pointer. The device receives its own share, so the back end lives until both are gone.
 */
#include "platform/gfx/gfxSystem.h"

#include "platform/gfx/gfxNullBackend.h"

namespace plat {

GfxSystem::GfxSystem(std::shared_ptr<GfxBackend> backend) : m_backend(std::move(backend)) {}

std::unique_ptr<GfxSystem> GfxSystem::CreateNull(const GfxSettings& settings)
{
    return std::make_unique<GfxSystem>(std::make_shared<GfxNullBackend>(settings));
}

GfxResult GfxSystem::GetDeviceCaps(GfxCaps* out) const
{
    if (!out)
        return GfxResult::InvalidCall;
    *out = m_backend->Caps();
    return GfxResult::Ok;
}

GfxResult GfxSystem::GetAdapterIdentifier(GfxAdapterIdentity* out) const
{
    if (!out)
        return GfxResult::InvalidCall;
    *out = m_backend->Identity();
    return GfxResult::Ok;
}

GfxResult GfxSystem::GetAdapterDisplayMode(GfxDisplayMode* out) const
{
    if (!out)
        return GfxResult::InvalidCall;
    *out = m_backend->DesktopMode();
    return GfxResult::Ok;
}

GfxResult GfxSystem::CheckDeviceFormat(uint32_t usage, GfxResourceKind kind, GfxFormat format) const
{
    return m_backend->SupportsFormat(usage, kind, format) ? GfxResult::Ok : GfxResult::NotAvailable;
}

// Zero quality levels means unsupported. The count is written even then, and qualityLevels may be
// null.
GfxResult GfxSystem::CheckDeviceMultiSampleType(GfxFormat format, GfxMultiSample type, uint32_t* qualityLevels) const
{
    uint32_t levels = m_backend->MultiSampleQualityLevels(format, type);
    if (qualityLevels)
        *qualityLevels = levels;
    return levels ? GfxResult::Ok : GfxResult::NotAvailable;
}

GfxResult GfxSystem::CreateDevice(const GfxPresentParams& params, std::unique_ptr<GfxDevice>* out)
{
    if (!out || m_deviceMade)
        return GfxResult::InvalidCall;
    auto device = std::make_unique<GfxDevice>(m_backend, params);
    // If Open fails, the new device is destroyed on return, *out stays untouched and a later call
    // may try again.
    GfxResult r = device->Open();
    if (GfxFailed(r))
        return r;
    // Never cleared, so destroying the device does not allow a second one from this system.
    m_deviceMade = true;
    *out = std::move(device);
    return GfxResult::Ok;
}

} // namespace plat
