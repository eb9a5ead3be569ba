#pragma once
#include "platform/gfx/gfxBackend.h"

#include <string>
#include <vector>

namespace plat {

// Keeps every image and buffer in CPU memory and records what the device asked for: the trace
// renderer tests read, with the render and sampler states that changed before each draw.
class GfxNullBackend final : public GfxBackend {
public:
    explicit GfxNullBackend(const GfxSettings& settings);

    const char* Name() const override { return "null"; }
    GfxCaps Caps() const override;
    GfxAdapterIdentity Identity() const override;
    GfxDisplayMode DesktopMode() const override;
    bool SupportsFormat(uint32_t usage, GfxResourceKind kind, GfxFormat format) const override;
    uint32_t MultiSampleQualityLevels(GfxFormat format, GfxMultiSample type) const override;
    uint64_t VideoMemoryBytes() const override;
    bool KeepsGpuResourcesInCpu() const override { return true; }

    GfxResult Open(GfxDevice& device, const GfxPresentParams& params) override;
    void Close() override;
    GfxResult Reset(const GfxPresentParams& params) override;
    void BeginScene() override;
    void EndScene() override;
    GfxResult Present(GfxSurface& backBuffer, uint32_t presentationInterval) override;
    void Clear(const GfxState& state, const GfxTargets& targets, const GfxClearCall& call) override;
    void Draw(const GfxState& state, const GfxTargets& targets, const GfxDrawCall& call) override;
    GfxResult StretchRect(GfxSurface& src, const GfxRect& srcRect, GfxSurface& dst, const GfxRect& dstRect,
                          GfxTextureFilter filter) override;
    GfxResult ReadBack(GfxSurface& src, GfxSurface& dst) override;
    void Upload(GfxSurface& surface) override;
    GfxResult PrepareProgram(GfxProgram& program, std::string* log) override { return CompileProgram(program, log); }
    GfxResult CompileProgram(GfxProgram& program, std::string* log) override;
    void ObjectDestroyed(GfxObject& object) override;

    // The record, one line per call; tests clear it between steps.
    std::vector<std::string> trace;
    bool recording = true;
    // Render-state and sampler-state writes a GPU would have received (changes only).
    uint32_t appliedStateChanges = 0;

private:
    void Record(std::string line);
    void ApplyStates(const GfxState& state);

    GfxSettings m_settings;
    uint32_t m_renderStates[GfxRS::Count];
    uint32_t m_samplerStates[kGfxSamplerSlots][GfxSS::Count];
    bool m_applied = false;
};

} // namespace plat
