#pragma once
// The values every shader takes its standard parameters from: transforms, fog, sun, sky, shadow and
// post-processing values. Writers mark the values that depend on what they wrote; a mark tells
// readers to derive that value again before use.
#include "KR/dev/textures/krTextureTypes.h"

#include <cstdint>

namespace plat {
class GfxTexture;
}

namespace KR {

// Indices into the three tables; they are also the positions of the standard parameters a shader
// looks up by name.
namespace ShaderMatrix {
enum : int {
    World,
    WorldIT,
    View,
    ViewIT,
    Projection,
    WorldView,
    ViewProjection,
    WorldViewProjection,
    LightView,
    LightProjection,
    LightWorldView,
    LightViewProjection,
    LightWorldViewProjection,
    LightWorldViewProjectionPersp,
    LightViewProjectionPersp,
    SpecEnvmapTransform,
    Count
};
}
namespace ShaderScalar {
enum : int {
    NearZ,
    FarZ,
    FogStart,
    FogEnd,
    FogStart2,
    FogEnd2,
    ShadowmapRange,
    ShadowmapInvRes,
    ShadowDarkness,
    Time,
    ShadowBias,
    WindPower,
    Count
};
}
namespace ShaderVector {
enum : int {
    SunDirWorld,
    SunDirCamera,
    SunBeamsDirWorld,
    SunBeamsDirCamera,
    SunColor,
    SunBackColor,
    SkyColor,
    SkyColorUnits,
    SunRealColor,
    SunRealBackColor,
    FogColor,
    FogColor2,
    FogCoef,
    EyePosWorld,
    HeightFog,
    PostProcBloom,
    PostProcBloomScene,
    PostProcBloomColor,
    PostProcSSAOParams,
    DiffuseDesat,
    SunDirModel,
    EyePosModel,
    EyeAt,
    DebugConst,
    Count
};
}

struct Matrix4 {
    float m[16]; // row-major, row vectors: p * M
};
// Row vectors: a point goes through `a`, then `b`.
Matrix4 Multiply(const Matrix4& a, const Matrix4& b);
struct Float4 {
    float x, y, z, w;
};

class ShaderParams {
public:
    ShaderParams();

    void SetMatrix(int index, const Matrix4& matrix);
    void SetScalar(int index, float value);
    void SetVector(int index, const Float4& value);
    void SetVectorXYZ(int index, float x, float y, float z) { SetVector(index, {x, y, z, 1.0f}); }
    // An ARGB colour, each byte scaled to 0..1, stored as (red, green, blue, alpha).
    void SetColor(uint32_t argb, int index);
    // The camera's view and projection, eye, view direction and planes.
    void SetCamera(const Matrix4& view, const Matrix4& projection, const float eye[3], const float dir[3], float nearZ,
                   float farZ);
    void SetShadowMap(plat::GfxTexture* texture, int size);
    // Releases the current environment map and takes the id of the named texture.
    void SetEnvMap(const char* fileName);
    void CopyTo(ShaderParams& other) const;

    // Derive first when the value is marked.
    const Matrix4& GetMatrix(int index);
    const Float4& GetVector(int index);
    const Float4& GetFogCoef() { return GetVector(ShaderVector::FogCoef); }
    const Float4& GetViewSpaceDir() { return GetVector(ShaderVector::SunBeamsDirCamera); }
    void GetSunDirWorld(float out[3]) const;
    float GetScalar(int index) const { return m_scalars[index]; }
    plat::GfxTexture* GetShadowMap() const { return m_shadowMap; }
    int GetShadowMapSize() const { return m_shadowMapSize; }
    int GetShadowCullMode() const { return m_shadowCullMode; }
    TextureId GetEnvMap() const { return m_envMap; }
    // The device texture of the environment map: null without one, the error texture when it
    // cannot be made.
    plat::GfxTexture* GetEnvMapTexture() const;
    // Whether the value must be derived again before use.
    bool IsMatrixDirty(int index) const { return (m_matrixDirty >> index) & 1u; }
    bool IsVectorDirty(int index) const { return m_vectorDirty[index] != 0; }
    uint32_t GetMatrixDirtyMask() const { return m_matrixDirty; }

    // The parameter names of the tables.
    static const char* GetMatrixName(int index);
    static const char* GetScalarName(int index);
    static const char* GetVectorName(int index);

private:
    void MarkMatrices(uint32_t mask) { m_matrixDirty |= mask; }
    void MarkVector(int index) { m_vectorDirty[index] = 1; }
    void DeriveMatrix(int index);
    void DeriveVector(int index);

    Matrix4 m_matrices[ShaderMatrix::Count];
    uint32_t m_matrixDirty;
    float m_scalars[ShaderScalar::Count];
    Float4 m_vectors[ShaderVector::Count];
    uint8_t m_vectorDirty[ShaderVector::Count];
    plat::GfxTexture* m_shadowMap = nullptr;
    int m_shadowMapSize = 0;
    TextureId m_envMap = kNoTexture;
    Matrix4 m_shadowTextureMatrix;
    int m_shadowCullMode = 1;
    // The eye position of the camera last given; x is NaN until one is.
    float m_cameraEye[3];
};

// The context in force: the engine's own, or the one of the view, shadow map or reflection being
// drawn. Render thread only.
extern ShaderParams* g_pShaderParams;

} // namespace KR
