#pragma once
// Accumulated screenshots summed on the graphics card: each sample is copied into a frame texture
// and added into a floating-point texture by the processing effect; the shot is the sum scaled by
// one over the sample count, read back once. The objects are lost at a device reset; the next
// begin makes them again.
#include "KR/dev/device/krScreenshotGpuAccumulationInterface.h"
#include "KR/dev/shaders/krShader.h"
#include "platform/gfx/gfxObject.h"

#include <mutex>
#include <string>

namespace KR {

// The processing effect's input texture "Tex" and its scale "Factor".
class ScreenshotProcessingShaderData : public IShaderData {
public:
    void BindParameters(Shader& shader) override;
    bool IsOwnedByShader() const override { return true; }

    Shader::Handle tex = nullptr;
    Shader::Handle factor = nullptr;
};

class GpuScreenshotAccumulation : public IGpuScreenshotAccumulation {
public:
    // The effect holding the three passes.
    static constexpr const char* kEffect = "shaders/KR/ssprocess.fx";
    static constexpr int kFirstPass = 0, kAddPass = 1, kResolvePass = 2;

    ~GpuScreenshotAccumulation() override { Release(); }

    bool Create(RenderDevice& device) override;
    void Release() override;
    bool Exists() const override { return bool(m_frame); }
    void Accumulate(RenderDevice& device) override;
    bool WriteShot(RenderDevice& device, const char* fileName, int sampleCount) override;
    void Request(const char* fileName, int sampleCount) override;
    bool TakeRequest(std::string& fileName, int& sampleCount) override;

private:
    bool Draw(RenderDevice& device, plat::GfxTexture* target, plat::GfxTexture* input, int pass, float factor);

    plat::GfxRef<plat::GfxTexture> m_accumulation;
    plat::GfxRef<plat::GfxTexture> m_frame;
    plat::GfxRef<plat::GfxSurface> m_readBack;
    KSL::RCPtr<Shader> m_shader;
    ScreenshotProcessingShaderData* m_binder = nullptr; // owned by the shader
    int m_width = 0, m_height = 0;
    std::mutex m_requestLock;
    std::string m_requestName;
    int m_requestSamples = 0;
    bool m_requested = false;
};

} // namespace KR
