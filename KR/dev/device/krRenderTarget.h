#pragma once
#include "KR/dev/device/krDeviceLostRestorer.h"
#include "KSL/core/crStrID.h"
#include "platform/gfx/gfxResources.h"

#include <vector>

namespace KR {

// How a target holds its colour: a one-level render-target texture drawn through level 0, or a
// render-target surface.
enum class TargetKind : int { Texture = 1, Surface = 2 };
enum class DepthKind : int { None = 0, Texture = 1, Surface = 2 };

struct RenderTargetDesc {
    int width = 0, height = 0;
    TargetKind kind = TargetKind::Texture;
    DepthKind depthKind = DepthKind::None;
    int creatorWord = 0; // carried for the creator, never read here
    plat::GfxFormat colourFormat = plat::GfxFormat::A8R8G8B8;
    plat::GfxFormat depthFormat = plat::GfxFormat::D16;
    int antialiasingMode = 0;
    int creatorIndex = -1; // carried for the creator, never read here
    KSL::StrID name;
};

// An off-screen colour and depth buffer of the slot table, or the wrapper of the back buffer in
// slot 0. Re-created first after a device reset.
class RenderTarget : public DeviceLostRestorer {
public:
    RenderTarget();
    explicit RenderTarget(const RenderTargetDesc& desc);
    ~RenderTarget() override;

    void WrapBackBuffer();
    void OnLostDevice() override;
    bool OnResetDevice(int pass) override;
    void Bind();
    void Resolve();
    void ResolveDepth();
    void ReleaseDepth();

    plat::GfxTexture* colourTexture = nullptr;
    plat::GfxSurface* colourSurface = nullptr;
    plat::GfxTexture* depthTexture = nullptr;
    plat::GfxSurface* depthSurface = nullptr;
    int width = 0, height = 0;
    TargetKind kind = TargetKind::Texture;
    DepthKind depthKind = DepthKind::None;
    int creatorWord = 0;
    plat::GfxFormat colourFormat = plat::GfxFormat::A8R8G8B8;
    plat::GfxFormat depthFormat = plat::GfxFormat::D16;
    int antialiasingMode = 0;
    int creatorIndex = -1;
    KSL::StrID name;
    bool contentValid = false;
    bool wrapsBackBuffer = false;
    bool resolved = false;
    bool depthResolved = false;
    bool created = false;

private:
    bool CreateDepth(plat::GfxMultiSample type, uint32_t quality);
    void LogCreationFailure(plat::GfxResult result) const;
};

// The slot table (slot 0 is the back buffer; an empty slot is null and is reused) and the slot
// bound as render target 0. Render thread only.
extern std::vector<RenderTarget*> g_RenderTargets;
extern int g_CurrentRenderTarget;

// "A8R8G8B8", "D24S8", ... for the formats targets use, else "unknown".
const char* GetTargetFormatName(plat::GfxFormat format);

// The size of a scene target for a scene variable: 0 is the back buffer's, a negative value that
// percentage of it rounded to a multiple of 8, a positive value itself.
int SceneTargetSize(int variable, int backBufferSize);

} // namespace KR
