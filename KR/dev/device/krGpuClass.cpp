/*
 * Decides which shader class the adapter gets and how many instances one draw may carry. The
 * adapter is queried once, under s_lock, when a getter first needs it; GetGPUClass turns that
 * version and a request into a class, and GetCurrentGPUClass keeps the decision until the render
 * path changes. The instance cap is worked out from the class in force.
 */
#include "KR/dev/device/krGpuClass.h"

#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/device/krRenderDevice.h"
#include "KR/dev/device/krVarChanges.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace KR {

std::atomic<int> g_MaxInstances{1};
std::atomic<int> g_ShaderReloadCounter{0};

namespace {

constexpr uint32_t kVendorWithOlderParts = 4098;

std::mutex s_lock;
int s_pixelShaderVersion = -13; // not queried yet
bool s_olderAti = false;
KSL::StrID s_currentClass;
bool s_currentDecided = false;

// Under s_lock; the getters ask on first use.
void QueryAdapterCaps()
{
    // The running device's adapter when there is one, else a CPU-only adapter of its own: both
    // report the same facts.
    std::unique_ptr<plat::GfxSystem> own;
    plat::GfxSystem* system = g_pGfxSystem;
    if (!system) {
        own = plat::GfxSystem::CreateNull();
        system = own.get();
    }
    plat::GfxCaps caps;
    system->GetDeviceCaps(&caps);
    // Drops the upper half of the version word: 0xFFFF0200 gives 512, the first value above the
    // 511 that GetGPUClass tests.
    s_pixelShaderVersion = int(caps.pixelShaderVersion & 0xFFFF);
    plat::GfxAdapterIdentity identity;
    system->GetAdapterIdentifier(&identity);
    s_olderAti = identity.vendorId == kVendorWithOlderParts &&
                 (std::strstr(identity.description, "9250") || std::strstr(identity.description, "9200") ||
                  std::strstr(identity.description, "9000"));
}

int PixelShaderVersionLocked()
{
    // The masked version lies between 0 and 65535, so a real answer cannot be mistaken for this
    // mark.
    if (s_pixelShaderVersion == -13)
        QueryAdapterCaps();
    return s_pixelShaderVersion;
}

} // namespace

int GetPixelShaderVersion()
{
    std::lock_guard<std::mutex> guard(s_lock);
    return PixelShaderVersionLocked();
}

bool IsOlderAtiAdapter()
{
    std::lock_guard<std::mutex> guard(s_lock);
    // Called for its side effect: the first query also fills s_olderAti.
    PixelShaderVersionLocked();
    return s_olderAti;
}

KSL::StrID GetGPUClass(const char* requested)
{
    static const KSL::StrID dx7("GPU_DX7"), dx81("GPU_DX81"), dx9("GPU_DX9");
    const int code = GetPixelShaderVersion();
    const KSL::StrID request(requested ? requested : "");
    if (code == 0 || request == dx7)
        return dx7;
    // Asking for more than the adapter has does not help: version 1.4 is 260, so a "GPU_DX9"
    // request still ends in "GPU_DX81".
    if (code > 511 && request != dx81)
        return dx9;
    return dx81;
}

KSL::StrID GetCurrentGPUClass()
{
    {
        std::lock_guard<std::mutex> guard(s_lock);
        if (s_currentDecided)
            return s_currentClass;
    }
    // Decided with s_lock released, because GetGPUClass takes that non-recursive lock itself. The
    // flag is tested again afterwards, so a render-path change made in between is kept.
    KSL::StrID decided = GetGPUClass("GPU_DX9");
    std::lock_guard<std::mutex> guard(s_lock);
    if (!s_currentDecided) {
        s_currentClass = decided;
        s_currentDecided = true;
    }
    return s_currentClass;
}

int GetInstanceCap(int requested)
{
    if (IsOlderAtiAdapter())
        return 1;
    // A request below 1 means no limit of its own: 0 becomes 10000 and is then cut to 7 or 32.
    if (requested < 1)
        requested = 10000;
    const int limit = GetCurrentGPUClass() == KSL::StrID("GPU_DX81") ? 7 : 32;
    return std::min(requested, limit);
}

void OnRenderPathChanged(KGE::LuaVar* variable)
{
    KSL::StrID decided = GetGPUClass(cv::kr_RenderPath.GetValue().c_str());
    {
        std::lock_guard<std::mutex> guard(s_lock);
        s_currentClass = decided;
        s_currentDecided = true;
    }
    MarkVarChanged(variable);
}

void OnMaxInstanceCapChanged(KGE::LuaVar*)
{
    g_MaxInstances = GetInstanceCap(cv::kr_MaxInstanceCap);
}

} // namespace KR
