/*
 * Stores the transforms, scalars and vectors that shaders read, and works out the dependent ones
 * on demand. A setter writes its value and marks what is computed from it; GetMatrix and GetVector
 * recompute a marked entry from its sources, keep the result and clear the mark, so further reads
 * are cheap until a source changes. Derivations call the getters for some intermediate values, for
 * example the model-space eye needs WorldIT, which needs World. Because a getter may write to the
 * tables, reads of one context from several threads are not independent.
 */
#include "KR/dev/shaders/krShaderParams.h"

#include "KR/dev/textures/krTextureManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace KR {

Matrix4 Multiply(const Matrix4& a, const Matrix4& b)
{
    // Starts at zero because the loop accumulates into it; being a separate result, it also lets a
    // caller assign the product over one of the operands.
    Matrix4 out{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k)
                out.m[r * 4 + c] += a.m[r * 4 + k] * b.m[k * 4 + c];
    return out;
}

ShaderParams* g_pShaderParams = nullptr;

namespace {

// The order must match the ShaderMatrix enum, as the index is the only link between a name and its
// value. A missing entry would leave a null name at the end, while a surplus one would not
// compile.
const char* const kMatrixNames[ShaderMatrix::Count] = {"World",
                                                       "WorldIT",
                                                       "View",
                                                       "ViewIT",
                                                       "Projection",
                                                       "WorldView",
                                                       "ViewProjection",
                                                       "WorldViewProjection",
                                                       "LightView",
                                                       "LightProjection",
                                                       "LightWorldView",
                                                       "LightViewProjection",
                                                       "LightWorldViewProjection",
                                                       "LightWorldViewProjectionPersp",
                                                       "LightViewProjectionPersp",
                                                       "SpecEnvmapTransform"};
const char* const kScalarNames[ShaderScalar::Count] = {"NearZ",          "FarZ",    "FogStart",       "FogEnd",
                                                       "FogStart2",      "FogEnd2", "ShadowmapRange", "ShadowmapInvRes",
                                                       "ShadowDarkness", "Time",    "ShadowBias",     "WindPower"};
const char* const kVectorNames[ShaderVector::Count] = {"SunDirWorld",
                                                       "SunDirCamera",
                                                       "SunBeamsDirWorld",
                                                       "SunBeamsDirCamera",
                                                       "SunColor",
                                                       "SunBackColor",
                                                       "SkyColor",
                                                       "SkyColorUnits",
                                                       "SunRealColor",
                                                       "SunRealBackColor",
                                                       "FogColor",
                                                       "FogColor2",
                                                       "FogCoef",
                                                       "EyePosWorld",
                                                       "HeightFog",
                                                       "PostProcBloom",
                                                       "PostProcBloomScene",
                                                       "PostProcBloomColor",
                                                       "PostProcSSAOParams",
                                                       "DiffuseDesat",
                                                       "SunDirModel",
                                                       "EyePosModel",
                                                       "EyeAt",
                                                       "DebugConst"};

constexpr uint32_t Bit(int index)
{
    return 1u << index;
}

// What each primary matrix makes stale.
constexpr uint32_t kWorldDependants = 0xb4a2;
// Each mask holds one bit per ShaderMatrix index, so reordering the enum means recomputing them.
// Here 0xe8 is bits 3, 5, 6 and 7: ViewIT, WorldView, ViewProjection and WorldViewProjection.
constexpr uint32_t kViewDependants = 0xe8;
constexpr uint32_t kProjectionDependants = 0xc0;
// Bits 10 to 14, from LightWorldView to LightViewProjectionPersp.
constexpr uint32_t kLightViewDependants = 0x7c00;
// Bits 11 to 14; LightWorldView is left out because it contains no projection.
constexpr uint32_t kLightProjectionDependants = 0x7800;

constexpr int kCullNone = 1, kCullClockwise = 2, kCullCounterClockwise = 3;

Matrix4 Identity()
{
    Matrix4 m{};
    m.m[0] = m.m[5] = m.m[10] = m.m[15] = 1.0f;
    return m;
}

// The inverse of a matrix whose upper rows are orthogonal (possibly scaled) plus a translation.
Matrix4 InverseOrthogonal(const Matrix4& a)
{
    Matrix4 r{};
    // The translation is the fourth row, as points are row vectors.
    const float* t = &a.m[12];
    for (int k = 0; k < 3; ++k) {
        const float* row = &a.m[k * 4];
        const float lengthSq = row[0] * row[0] + row[1] * row[1] + row[2] * row[2];
        // Dividing by the squared length undoes the scale as well as the rotation, and writing
        // rows as columns transposes. A row (2,0,0) has squared length 4 and gives 0.5; with
        // translation x = 6 the last row gets -(6 * 2) / 4 = -3. No upper row may be zero.
        for (int i = 0; i < 3; ++i)
            r.m[i * 4 + k] = row[i] / lengthSq;
        r.m[12 + k] = -(t[0] * row[0] + t[1] * row[1] + t[2] * row[2]) / lengthSq;
    }
    r.m[15] = 1.0f;
    return r;
}

// Rotation about an axis for row vectors; a zero axis gives no rotation.
Matrix4 RotationAxis(float x, float y, float z, float angle)
{
    // The axis need not be unit length. Positive angles turn x towards y about the z axis: with
    // angle 90 degrees, (1,0,0) becomes (0,1,0).
    const float length = std::sqrt(x * x + y * y + z * z);
    if (length == 0.0f)
        return Identity();
    x /= length, y /= length, z /= length;
    const float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
    Matrix4 m = Identity();
    m.m[0] = t * x * x + c;
    m.m[1] = t * x * y + s * z;
    m.m[2] = t * x * z - s * y;
    m.m[4] = t * x * y - s * z;
    m.m[5] = t * y * y + c;
    m.m[6] = t * y * z + s * x;
    m.m[8] = t * x * z + s * y;
    m.m[9] = t * y * z - s * x;
    m.m[10] = t * z * z + c;
    return m;
}

// 1 / sqrt(x) from the integer guess and one Newton step.
float FastReciprocalSqrt(float x)
{
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    // Shifting the bit pattern halves the exponent and the subtraction negates it, giving a rough
    // first guess. For x = 0 the result is large but finite, so scaling a zero vector by it still
    // gives zero, not NaN.
    bits = 0x5F375A86u - (bits >> 1);
    float y;
    std::memcpy(&y, &bits, sizeof y);
    return y * (1.5f - 0.5f * x * y * y);
}

// Applies only the upper 3x3 part: a direction must not pick up the view's translation, hence also
// w = 0.
Float4 RotateByView(const Float4& v, const Matrix4& view)
{
    const float* m = view.m;
    return {v.x * m[0] + v.y * m[4] + v.z * m[8], v.x * m[1] + v.y * m[5] + v.z * m[9],
            v.x * m[2] + v.y * m[6] + v.z * m[10], 0.0f};
}

} // namespace

ShaderParams::ShaderParams()
{
    for (Matrix4& m : m_matrices)
        m = Identity();
    // Marks primary matrices too. Deriving one of those changes nothing and only clears its bit,
    // so an unset matrix reads as identity.
    m_matrixDirty = 0xFFFFFFFFu;
    std::fill(std::begin(m_scalars), std::end(m_scalars), 0.0f);
    std::fill(std::begin(m_vectors), std::end(m_vectors), Float4{0, 0, 0, 0});
    std::fill(std::begin(m_vectorDirty), std::end(m_vectorDirty), uint8_t(1));
    m_shadowTextureMatrix = Identity();
    // Maps clip space to texture coordinates, with y flipped: x = -1 becomes 0 and x = 1 becomes
    // 1, while y = 1 becomes 0. The offsets sit in the fourth row and so are multiplied by w,
    // which keeps the mapping right when the divide by w comes afterwards.
    m_shadowTextureMatrix.m[0] = 0.5f;
    m_shadowTextureMatrix.m[5] = -0.5f;
    m_shadowTextureMatrix.m[12] = 0.5f;
    m_shadowTextureMatrix.m[13] = 0.5f;
    // Until a camera or an eye position is set, EyePosWorld is derived from this NaN, and so is
    // the model-space eye.
    m_cameraEye[0] = NAN;
    m_cameraEye[1] = m_cameraEye[2] = 0.0f;
}

void ShaderParams::SetMatrix(int index, const Matrix4& matrix)
{
    m_matrices[index] = matrix;
    // The written entry counts as current even when it is a derived one; it then holds until one
    // of its sources is set again.
    m_matrixDirty &= ~Bit(index);
    switch (index) {
    case ShaderMatrix::World:
        MarkMatrices(kWorldDependants);
        MarkVector(ShaderVector::SunDirModel);
        MarkVector(ShaderVector::EyePosModel);
        break;
    case ShaderMatrix::View:
        MarkMatrices(kViewDependants);
        // The model-space eye does not use the view matrix itself, but is refreshed along with it.
        MarkVector(ShaderVector::EyePosModel);
        MarkVector(ShaderVector::SunDirCamera);
        MarkVector(ShaderVector::SunBeamsDirCamera);
        break;
    case ShaderMatrix::Projection: MarkMatrices(kProjectionDependants); break;
    case ShaderMatrix::LightView: MarkMatrices(kLightViewDependants); break;
    case ShaderMatrix::LightProjection: {
        MarkMatrices(kLightProjectionDependants);
        const float* m = matrix.m;
        // The sign of the 2x2 determinant tells whether the projection mirrors x against y, which
        // reverses triangle winding. Scales 1 and 1 give 1 and clockwise culling; 1 and -1 give -1
        // and counter-clockwise. Before the first light projection the mode is 1, kCullNone.
        m_shadowCullMode = m[0] * m[5] - m[4] * m[1] < 0.00001f ? kCullCounterClockwise : kCullClockwise;
        break;
    }
    default: break;
    }
}

void ShaderParams::SetScalar(int index, float value)
{
    m_scalars[index] = value;
    // Relies on the four fog distances being adjacent in the enum, FogStart to FogEnd2; a scalar
    // inserted between them would also mark FogCoef.
    if (index >= ShaderScalar::FogStart && index <= ShaderScalar::FogEnd2)
        MarkVector(ShaderVector::FogCoef);
}

void ShaderParams::SetVector(int index, const Float4& value)
{
    m_vectors[index] = value;
    // A direct write replaces whatever derivation was pending for this entry.
    m_vectorDirty[index] = 0;
    // Every value derived from the written one goes stale, the camera-space directions and the
    // model-space eye included, so a change of sun or eye alone never leaves them behind.
    switch (index) {
    case ShaderVector::SunDirWorld:
        MarkMatrices(Bit(ShaderMatrix::SpecEnvmapTransform));
        MarkVector(ShaderVector::SunDirModel);
        MarkVector(ShaderVector::SunDirCamera);
        break;
    case ShaderVector::SunBeamsDirWorld: MarkVector(ShaderVector::SunBeamsDirCamera); break;
    case ShaderVector::EyePosWorld: MarkVector(ShaderVector::EyePosModel); break;
    default: break;
    }
}

void ShaderParams::SetColor(uint32_t argb, int index)
{
    const float scale = 1.0f / 255.0f;
    // For example 0xFF804020 becomes about (0.502, 0.251, 0.125, 1). Going through SetVector keeps
    // the marking of dependent values.
    SetVector(index, {float((argb >> 16) & 0xFF) * scale, float((argb >> 8) & 0xFF) * scale, float(argb & 0xFF) * scale,
                      float(argb >> 24) * scale});
}

void ShaderParams::SetCamera(const Matrix4& view, const Matrix4& projection, const float eye[3], const float dir[3],
                             float nearZ, float farZ)
{
    SetMatrix(ShaderMatrix::View, view);
    SetMatrix(ShaderMatrix::Projection, projection);
    // Kept apart from the vector table as the source from which DeriveVector fills EyePosWorld.
    std::copy(eye, eye + 3, m_cameraEye);
    SetVector(ShaderVector::EyePosWorld, {eye[0], eye[1], eye[2], 1.0f});
    SetVector(ShaderVector::EyeAt, {dir[0], dir[1], dir[2], 1.0f});
    // Written straight to the table, since no derived value uses the planes.
    m_scalars[ShaderScalar::NearZ] = nearZ;
    m_scalars[ShaderScalar::FarZ] = farZ;
}

void ShaderParams::SetShadowMap(plat::GfxTexture* texture, int size)
{
    // Only the pointer is kept; nothing in this class releases the texture.
    m_shadowMap = texture;
    m_shadowMapSize = size;
    // A map without texels has no texel size; 0 keeps shaders away from an infinity.
    m_scalars[ShaderScalar::ShadowmapInvRes] = size > 0 ? 1.0f / float(size) : 0.0f;
}

void ShaderParams::SetEnvMap(const char* fileName)
{
    // Without a texture manager the previous id stays in place.
    if (!g_pTextureManager)
        return;
    g_pTextureManager->ReleaseTexture(m_envMap);
    m_envMap = g_pTextureManager->GetTextureId(TextureLoadMode::Static, fileName);
}

plat::GfxTexture* ShaderParams::GetEnvMapTexture() const
{
    if (!g_pTextureManager || m_envMap == kNoTexture)
        return nullptr;
    return g_pTextureManager->GetTexture(m_envMap);
}

void ShaderParams::CopyTo(ShaderParams& other) const
{
    // Copies cached results together with their marks, so the copy derives exactly what was still
    // pending here. The shadow map pointer and the environment map id are copied as they are,
    // without a call to the texture manager.
    other = *this;
}

const Matrix4& ShaderParams::GetMatrix(int index)
{
    // The returned reference points into the table. After a later setter call it may show an
    // outdated value until GetMatrix is called again for that index.
    if (IsMatrixDirty(index))
        DeriveMatrix(index);
    return m_matrices[index];
}

const Float4& ShaderParams::GetVector(int index)
{
    if (m_vectorDirty[index])
        DeriveVector(index);
    return m_vectors[index];
}

void ShaderParams::GetSunDirWorld(float out[3]) const
{
    // Can read the table directly and stay const, because SunDirWorld is a primary value that is
    // not computed from others.
    const Float4& s = m_vectors[ShaderVector::SunDirWorld];
    out[0] = s.x, out[1] = s.y, out[2] = s.z;
}

void ShaderParams::DeriveMatrix(int index)
{
    using namespace ShaderMatrix;
    // World, View, Projection and the two light matrices are read straight from the table: they
    // are inputs, so a mark on them does not mean a wrong value. Derived matrices used as inputs
    // must come through GetMatrix.
    Matrix4* m = m_matrices;
    switch (index) {
    // Despite the name this is the plain inverse, not transposed; the model-space eye below
    // depends on that.
    case WorldIT: m[WorldIT] = InverseOrthogonal(m[World]); break;
    case ViewIT: m[ViewIT] = InverseOrthogonal(m[View]); break;
    case WorldView: m[WorldView] = Multiply(m[World], GetMatrix(View)); break;
    case ViewProjection: m[ViewProjection] = Multiply(m[View], m[Projection]); break;
    case WorldViewProjection: m[WorldViewProjection] = Multiply(Multiply(m[World], m[View]), m[Projection]); break;
    case LightWorldView: m[LightWorldView] = Multiply(m[World], m[LightView]); break;
    case LightViewProjection: m[LightViewProjection] = Multiply(m[LightView], m[LightProjection]); break;
    case LightWorldViewProjection:
        m[LightWorldViewProjection] = Multiply(Multiply(m[World], m[LightView]), m[LightProjection]);
        break;
    case LightWorldViewProjectionPersp:
        m[LightWorldViewProjectionPersp] =
            Multiply(Multiply(Multiply(m[World], m[LightView]), m[LightProjection]), m_shadowTextureMatrix);
        break;
    case LightViewProjectionPersp:
        // Reuses the cached light product, deriving it first if it is marked.
        m[LightViewProjectionPersp] = Multiply(GetMatrix(LightViewProjection), m_shadowTextureMatrix);
        break;
    case SpecEnvmapTransform: {
        const Float4& s = m_vectors[ShaderVector::SunDirWorld];
        // The axis is z cross the sun direction, and the angle turns a unit direction off the z
        // axis onto -z: (1,0,0) gives axis (0,1,0) and 90 degrees, ending at (0,0,-1). Along z the
        // axis is zero and no rotation is made. The clamp stops rounding just past 1 from making
        // acos return NaN.
        const float angle = std::acos(std::clamp(-s.z, -1.0f, 1.0f));
        m[SpecEnvmapTransform] = Multiply(m[World], RotationAxis(-s.y, s.x, 0.0f, angle));
        break;
    }
    default: break;
    }
    m_matrixDirty &= ~Bit(index);
}

void ShaderParams::DeriveVector(int index)
{
    using namespace ShaderVector;
    Float4* v = m_vectors;
    switch (index) {
    case SunDirCamera: v[SunDirCamera] = RotateByView(v[SunDirWorld], GetMatrix(ShaderMatrix::View)); break;
    case SunBeamsDirCamera:
        v[SunBeamsDirCamera] = RotateByView(v[SunBeamsDirWorld], GetMatrix(ShaderMatrix::View));
        break;
    case FogCoef: {
        const float* s = m_scalars;
        const float start = s[ShaderScalar::FogStart], end = s[ShaderScalar::FogEnd];
        const float start2 = s[ShaderScalar::FogStart2], end2 = s[ShaderScalar::FogEnd2];
        // Each pair is the slope and offset of a line that is 1 at the start distance and 0 at the
        // end. Start 100 and end 300 give -0.005 and 1.5, so 100 yields 1 and 300 yields 0. Start
        // and end must differ, or the divisions give infinity or NaN.
        v[FogCoef] = {1.0f / (start - end), end / (end - start), 1.0f / (start2 - end2), end2 / (end2 - start2)};
        break;
    }
    // Reached only before the first write of EyePosWorld, as no setter marks it again.
    case EyePosWorld: v[EyePosWorld] = {m_cameraEye[0], m_cameraEye[1], m_cameraEye[2], 1.0f}; break;
    case SunDirModel: {
        const float* w = m_matrices[ShaderMatrix::World].m;
        const Float4& s = v[SunDirWorld];
        // Dot products with the rows of World multiply by its transpose, which undoes a rotation
        // without needing WorldIT. A uniform scale only changes the length, and the normalisation
        // below removes that.
        const float x = w[0] * s.x + w[1] * s.y + w[2] * s.z;
        const float y = w[4] * s.x + w[5] * s.y + w[6] * s.z;
        const float z = w[8] * s.x + w[9] * s.y + w[10] * s.z;
        const float r = FastReciprocalSqrt(x * x + y * y + z * z);
        v[SunDirModel] = {x * r, y * r, z * r, 1.0f};
        break;
    }
    case EyePosModel: {
        // Both inputs come through the getters, since either may still be marked. The eye is a
        // point, so the inverse's translation row is added, unlike for the directions above.
        const Float4 eye = GetVector(EyePosWorld);
        const float* m = GetMatrix(ShaderMatrix::WorldIT).m;
        v[EyePosModel] = {eye.x * m[0] + eye.y * m[4] + eye.z * m[8] + m[12],
                          eye.x * m[1] + eye.y * m[5] + eye.z * m[9] + m[13],
                          eye.x * m[2] + eye.y * m[6] + eye.z * m[10] + m[14], 1.0f};
        break;
    }
    default: break;
    }
    m_vectorDirty[index] = 0;
}

const char* ShaderParams::GetMatrixName(int index)
{
    // An index outside the table gives null, so callers can probe without knowing the count.
    return index >= 0 && index < ShaderMatrix::Count ? kMatrixNames[index] : nullptr;
}

const char* ShaderParams::GetScalarName(int index)
{
    return index >= 0 && index < ShaderScalar::Count ? kScalarNames[index] : nullptr;
}

const char* ShaderParams::GetVectorName(int index)
{
    return index >= 0 && index < ShaderVector::Count ? kVectorNames[index] : nullptr;
}

} // namespace KR
