#pragma once
// What the particle code reads of the engine: its frame time, the main view's camera as the frame
// builder last took it, and the depth texture soft particles read.
#include "KR/world/particles/parHost.h"

#include <mutex>

namespace KR {

class ParticleSceneHost final : public Particles::ISceneHost {
public:
    int32_t GetFrameTimeMs() override;
    Matrix4 GetCameraMatrix() override;
    plat::GfxTexture* GetDepthTexture() override;
    // The builder, for each main view it fills.
    void SetCameraMatrix(const Matrix4& view);

private:
    std::mutex m_lock;
    Matrix4 m_camera = Particles::IdentityMatrix();
};

extern ParticleSceneHost g_ParticleSceneHost;

} // namespace KR
