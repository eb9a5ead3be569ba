/*
 * Gives the particle code the engine's time and depth texture, or 0 and null without an engine,
 * and a stored camera matrix.
 */
#include "KR/scene/engine/krParticleHost.h"

#include "KR/scene/engine/krEngine.h"

namespace KR {

ParticleSceneHost g_ParticleSceneHost;

int32_t ParticleSceneHost::GetFrameTimeMs()
{
    return g_pEngine ? g_pEngine->m_nRealTimeMs : 0;
}

Matrix4 ParticleSceneHost::GetCameraMatrix()
{
    // Copied under the lock, so a reader cannot get a half-written matrix.
    std::lock_guard<std::mutex> lock(m_lock);
    return m_camera;
}

plat::GfxTexture* ParticleSceneHost::GetDepthTexture()
{
    return g_pEngine ? g_pEngine->m_pLinearDepth : nullptr;
}

void ParticleSceneHost::SetCameraMatrix(const Matrix4& view)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_camera = view;
}

} // namespace KR
