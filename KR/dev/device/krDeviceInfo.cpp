#include "KR/dev/device/krDeviceInfo.h"

#include "KR/dev/device/krRenderDevice.h"
#include "KSL/data/crVersion.h"
#include "platform/gfx/gfxSystem.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace KR {

namespace {

struct DeviceInfo {
    bool gathered = false; // the facts below are valid
    bool fixed = false;    // ...and come from the running device's adapter, for the rest of the run
    plat::GfxAdapterIdentity identity;
    plat::GfxCaps caps;
    int depthTextureType = 0;
    int vendorMethod = 0;
    int vendorValue = 0;
    bool srgbRead = false;
    int videoMemoryMB = 0;
    uint64_t adapterVideoBytes = 0;
};

std::mutex s_lock;
DeviceInfo s_info;

int VersionCode(uint32_t version)
{
    return int(version & 0xFFFF);
}

} // namespace

bool InitNvApi()
{
    std::lock_guard<std::mutex> guard(s_lock);
    if (s_info.fixed)
        return true;
    // The adapter of the running device when there is one. Before that, the CPU-only adapter
    // answers (capabilities and formats are the same on every back end) but its identity is not
    // the real one, so nothing is kept until the device exists.
    std::unique_ptr<plat::GfxSystem> own;
    plat::GfxSystem* system = g_pGfxSystem;
    if (!system) {
        own = plat::GfxSystem::CreateNull();
        if (!own)
            return false;
        system = own.get();
    }
    system->GetAdapterIdentifier(&s_info.identity);
    system->GetDeviceCaps(&s_info.caps);
    auto supports = [&](uint32_t usage, plat::GfxResourceKind kind, plat::GfxFormat f) {
        return plat::GfxOk(system->CheckDeviceFormat(usage, kind, f));
    };
    const auto depth = plat::GfxUsage::DepthStencil;
    const auto texture = plat::GfxResourceKind::Texture;
    if (supports(depth, texture, plat::GfxFormat::INTZ) ||
        supports(depth, texture, plat::GfxFormat(plat::GfxFourCC('D', 'F', '2', '4'))))
        s_info.depthTextureType = 2;
    else if (supports(depth, texture, plat::GfxFormat(plat::GfxFourCC('R', 'A', 'W', 'Z'))))
        s_info.depthTextureType = 1;
    // The vendor resolve paths and their driver numbers stay 0: the adapter identity this platform
    // reports belongs to no vendor that has them.
    s_info.srgbRead = false; // the layer has no sRGB read of 16-bit textures
    s_info.adapterVideoBytes = system->VideoMemoryBytes();
    s_info.gathered = true;
    s_info.fixed = own == nullptr;
    return true;
}

int GetVideoMemoryWMI()
{
    InitNvApi();
    std::lock_guard<std::mutex> guard(s_lock);
    return int(s_info.adapterVideoBytes >> 20);
}

int GetVideoMemoryDDraw()
{
    return 0;
}

int GetVideoMemoryMB()
{
    {
        std::lock_guard<std::mutex> guard(s_lock);
        if (s_info.videoMemoryMB != 0)
            return s_info.videoMemoryMB;
    }
    int mb = GetVideoMemoryWMI();
    if (mb == 0)
        mb = GetVideoMemoryDDraw();
    std::lock_guard<std::mutex> guard(s_lock);
    if (mb != 0 && s_info.fixed)
        s_info.videoMemoryMB = mb;
    return mb;
}

int GetGpuId()
{
    if (!InitNvApi())
        return -1;
    std::lock_guard<std::mutex> guard(s_lock);
    const plat::GfxAdapterIdentity& id = s_info.identity;
    uint32_t value = id.vendorId << 16;
    for (int i = 0; i < 4; ++i) {
        uint32_t word;
        std::memcpy(&word, id.guid + 4 * i, 4);
        value ^= word;
    }
    value ^= id.deviceId;
    // A new build of the program gives a new number: the shader cache is made again.
    const KSL::RCPtr<KSL::IVersion> version = KSL::Version::Load();
    const int32_t major = version->GetMajor(), minor = version->GetMinor();
    value ^= uint32_t(major) ^ uint32_t(minor) ^ uint32_t(major * 100 + minor) ^ uint32_t(version->GetRevision());
    return int(value);
}

int GetPixelShaderVersionCode()
{
    InitNvApi();
    std::lock_guard<std::mutex> guard(s_lock);
    return s_info.gathered ? VersionCode(s_info.caps.pixelShaderVersion) : 0;
}

int GetVertexShaderVersionCode()
{
    InitNvApi();
    std::lock_guard<std::mutex> guard(s_lock);
    return s_info.gathered ? VersionCode(s_info.caps.vertexShaderVersion) : 0;
}

std::string GetAdapterDescriptionText()
{
    InitNvApi();
    std::lock_guard<std::mutex> guard(s_lock);
    return s_info.gathered ? s_info.identity.description : "";
}

int GetDepthTextureType()
{
    std::lock_guard<std::mutex> guard(s_lock);
    return s_info.depthTextureType;
}

int GetGpuVendorMethod()
{
    std::lock_guard<std::mutex> guard(s_lock);
    return s_info.vendorMethod;
}

int GetGpuVendorValue()
{
    std::lock_guard<std::mutex> guard(s_lock);
    return s_info.vendorValue;
}

bool GetSrgbReadFlag()
{
    std::lock_guard<std::mutex> guard(s_lock);
    return s_info.srgbRead;
}

} // namespace KR
