/*
 * Collects vertices one at a time in a shared float buffer and draws them in a single call through
 * a variant of gr.fx, or through a shader the caller has bound. GrBegin fixes the vertex layout
 * and picks the variant, GrVertex stamps the current attributes on each position, and GrEnd passes
 * the render state to the effect and draws. All of it works on one state object, so batches cannot
 * nest. Colour and alpha sources must be set before GrBegin, while transform, texture, depth,
 * blend and cull settings count as they stand at GrEnd. The shape functions at the end are built
 * on these calls and produce lines.
 */
#include "KR/scene/overlays/krImmediate.h"

#include "KR/world/cameras/krCamera.h"
#include "KR/dev/device/krRenderDevice.h"
#include "KR/dev/device/krRenderTrace.h"
#include "KR/dev/shaders/krShaderCache.h"
#include "KSL/core/crRenderLog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace KR {

namespace {

// One slot for each value of the five flag bits 0x01 to 0x10. The bit 0x08 names no component, so
// some slots describe equal layouts.
constexpr int kFlagCombinations = 32;
constexpr int kInitialVertices = 32;
constexpr int kZFuncLessEqual = 4, kZFuncAlways = 8;
constexpr int kCullNone = 1, kCullCounterClockwise = 3;
constexpr float kDegToRad = 0.017453292519943278f;

// The handles of gr.fx's own parameters.
class GrShaderData final : public IShaderData {
public:
    // Handles belong to one effect, so each variant carries its own set. GrEnd tests each handle
    // for null before using it.
    void BindParameters(Shader& shader) override
    {
        diffuseMap = shader.GetTextureParam("DiffuseMap");
        zFunc = shader.GetIntParam("ZFunc");
        zWriteEnable = shader.GetIntParam("ZWriteEnable");
        alphaBlendEnable = shader.GetIntParam("AlphaBlendEnable");
        cullMode = shader.GetIntParam("CullMode");
    }
    // Goes with GrEnd, which allocates this object with new and keeps no pointer to delete.
    bool IsOwnedByShader() const override { return true; }

    Shader::Handle diffuseMap = nullptr, zFunc = nullptr, zWriteEnable = nullptr, alphaBlendEnable = nullptr,
                   cullMode = nullptr;
};

// Settings here persist from one batch to the next; GrBegin resets just the per-vertex attributes
// and the count.
struct GrState {
    RenderDevice* device = nullptr;
    int value = 0;
    // Its size is the room available, not the amount filled; vertexCount tells how much is in use.
    // Being empty means that no GrBegin has run since start or GrShutdown, and the vertex and
    // attribute setters then do nothing.
    std::vector<float> vertices;
    int vertexFloats = 3;
    int vertexCount = 0;
    bool begun = false;
    int flags = 0, mode = 0, primitive = 0;
    float normal[3] = {1, 0, 0};
    float pointSize = 1.0f;
    uint32_t colour = 0xFFFFFFFFu;
    float uv[2] = {0, 0};
    Matrix4 world;
    // A plain pointer with no reference taken. GrResetState leaves it alone, so it must stay valid
    // or be replaced before the next GrEnd that draws with gr.fx.
    plat::GfxTexture* texture = nullptr;
    bool depthTest = false, depthWrite = false, blend = false;
    int cull = kCullNone;
    int colourSource = GrColor::kNone, alphaSource = GrColor::kNone;
    // Tangents of half the camera's view angles, taken at GrBegin for GrVertexScreen. Without a
    // current camera the previous values stay.
    float tanHalfX = 1.0f, tanHalfY = 1.0f;
    int targetWidth = 1, targetHeight = 1;
    // Created on first use, indexed by component flags and owned here until GrShutdown releases
    // them.
    plat::GfxVertexDecl* declarations[kFlagCombinations] = {};
    // Room for the largest layout: position, four optional components and the end marker.
    plat::GfxVertexElement elements[6];
    uint32_t defineBits = 0;
    KSL::RCPtr<Shader> shader;
    // Keyed by define bits. Entries stay until GrShutdown, so each combination is looked up once.
    std::map<uint32_t, KSL::RCPtr<Shader>> variants;
};

GrState s_gr;

Matrix4 IdentityMatrix()
{
    Matrix4 m{};
    m.m[0] = m.m[5] = m.m[10] = m.m[15] = 1.0f;
    return m;
}

// Define bits in the order of their texts.
const char* const kDefineTexts[] = {"|NORMAL",   "|PSIZE",       "|DIFFUSE",     "|TEX0",
                                    "|CLR_DIFF", "|CLR_TEX",     "|ALPHA_DIFF",  "|ALPHA_TEX",
                                    "|PPSPACE",  "|CAMERASPACE", "|CLR_OUTLINE", "|CLR_DEPTHTEX"};
// Bit i must stand for entry i of kDefineTexts, since GrDefinesText pairs them by index. A new
// define has to be added at the same place in both.
enum DefineBit : uint32_t {
    kDefNormal = 1u << 0,
    kDefPointSize = 1u << 1,
    kDefDiffuse = 1u << 2,
    kDefTex0 = 1u << 3,
    kDefColourDiffuse = 1u << 4,
    kDefColourTexture = 1u << 5,
    kDefAlphaDiffuse = 1u << 6,
    kDefAlphaTexture = 1u << 7,
    kDefClipSpace = 1u << 8,
    kDefCameraSpace = 1u << 9,
    kDefOutline = 1u << 10,
    kDefDepthTexture = 1u << 11,
};

// Counts the floats GrVertex writes per vertex, so the two must change together, along with the
// byte sizes in GrSetupVertexFormat. Diffuse counts as one because a packed 32-bit colour fills
// one float slot. Diffuse with texture coordinates gives 3 + 1 + 2 = 6.
int VertexFloats(int flags)
{
    int floats = 3;
    if (flags & GrFlags::kNormal)
        floats += 3;
    if (flags & GrFlags::kPointSize)
        floats += 1;
    if (flags & GrFlags::kDiffuse)
        floats += 1;
    if (flags & GrFlags::kTex0)
        floats += 2;
    return floats;
}

struct Primitive {
    plat::GfxPrimitive type;
    uint32_t count;
};

// Turns a vertex count into a primitive count; leftover vertices of a list are dropped, so 7
// vertices of a triangle list give 2 triangles. The line strip case needs n to be at least 1, or
// the unsigned subtraction wraps; GrEnd returns earlier for an empty batch. An unknown kind
// returns false and leaves `out` unset.
bool PrimitiveOf(int kind, int n, Primitive& out)
{
    const uint32_t count = uint32_t(n);
    switch (kind) {
    case GrPrim::kLineList: out = {plat::GfxPrimitive::LineList, count / 2}; return true;
    case GrPrim::kLineStrip: out = {plat::GfxPrimitive::LineStrip, count - 1}; return true;
    case GrPrim::kTriangleList: out = {plat::GfxPrimitive::TriangleList, count / 3}; return true;
    // A single vertex would make count - 2 wrap to a huge unsigned number, hence the test.
    case GrPrim::kTriangleStrip: out = {plat::GfxPrimitive::TriangleStrip, n >= 2 ? count - 2 : 0}; return true;
    case GrPrim::kTriangleFan: out = {plat::GfxPrimitive::TriangleFan, n >= 2 ? count - 2 : 0}; return true;
    case GrPrim::kPointList: out = {plat::GfxPrimitive::PointList, count}; return true;
    default: return false;
    }
}

// Builds the declaration from s_gr.elements, which describe the latest GrSetupVertexFormat. The
// flags passed must therefore be the ones that call used, or a wrong layout would be kept in the
// slot. After a failure the slot stays null and the next call tries again.
plat::GfxVertexDecl* Declaration(int flags)
{
    plat::GfxVertexDecl*& decl = s_gr.declarations[flags];
    if (!decl && s_gr.device && plat::GfxFailed(s_gr.device->CreateVertexDeclaration(s_gr.elements, &decl)))
        decl = nullptr;
    return decl;
}

void SelectVariant(uint32_t bits)
{
    auto found = s_gr.variants.find(bits);
    if (found != s_gr.variants.end()) {
        s_gr.shader = found->second;
        return;
    }
    KSL::RCPtr<Shader> shader;
    if (g_pShaderCache) {
        // All twelve define texts together take 109 characters and the terminator, so no
        // combination is cut short.
        char text[256];
        ShaderVariant variant;
        variant.defines = KSL::StrID(GrDefinesText(bits, text, int(sizeof text)));
        g_pShaderCache->GetShader(shader, "shaders/KR/gr.fx", variant, true);
    }
    s_gr.shader = shader;
    // Stored even when null, so the lookup is not repeated for these bits. GrEnd draws nothing
    // with a null shader unless the caller brings its own.
    s_gr.variants[bits] = shader;
}

void Vertex3(const float p[3])
{
    GrVertex(p[0], p[1], p[2]);
}

// Begins a line list for a shape unless the caller has; sets the shape's colour.
void BeginShape(int flags, uint32_t colour)
{
    // GrBegin sets the colour back to white, so the colour has to be set after it. A caller that
    // passes kBegun must have begun a line list with kDiffuse, otherwise GrSetColor ignores the
    // colour.
    if (!(flags & GrShape::kBegun))
        GrBegin(GrFlags::kDiffuse, 0, GrPrim::kLineList);
    GrSetColor(colour);
}

void EndShape(int flags)
{
    if (!(flags & GrShape::kLeaveOpen))
        GrEnd();
}

void Line(const float a[3], const float b[3])
{
    Vertex3(a);
    Vertex3(b);
}

// Treats the point as a row vector with w = 1: rows 0 to 2 are the axes and elements 12 to 14 the
// translation. No division by w follows, so projections do not work here. `out` must not be the
// same array as `p`, because p is read again after out[0] is written.
void TransformPoint(const Matrix4& m, const float p[3], float out[3])
{
    const float* r = m.m;
    for (int c = 0; c < 3; ++c)
        out[c] = p[0] * r[c] + p[1] * r[4 + c] + p[2] * r[8 + c] + r[12 + c];
}

// The 12 edges of a box given by its 8 corners (bit 0 of the index picks x, bit 1 y, bit 2 z).
void BoxEdges(const float corners[8][3])
{
    // Each pair differs in a single bit: by 1 for the edges along x, by 2 along y and by 4 along
    // z.
    static const int kEdges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                      {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    for (const auto& edge : kEdges)
        Line(corners[edge[0]], corners[edge[1]]);
}

// A zero vector is left as it is, which avoids dividing by zero.
void Normalise(float v[3])
{
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length > 0.0f)
        for (int i = 0; i < 3; ++i)
            v[i] /= length;
}

} // namespace

void GrInit(RenderDevice* device, int value)
{
    RenderTrace::Step("GrInit");
    s_gr.device = device;
    s_gr.value = value;
    s_gr.world = IdentityMatrix();
}

// Drops the graphics objects before forgetting the device. Later calls find no device and draw
// nothing, and GrInit can start again.
void GrShutdown()
{
    RenderTrace::Step("GrShutdown");
    s_gr.vertices.clear();
    s_gr.vertices.shrink_to_fit();
    for (plat::GfxVertexDecl*& decl : s_gr.declarations)
        if (decl) {
            decl->Release();
            decl = nullptr;
        }
    s_gr.variants.clear();
    s_gr.shader = nullptr;
    s_gr.device = nullptr;
    s_gr.begun = false;
}

bool GrIsInitialised()
{
    return s_gr.device != nullptr;
}

// Starting again before GrEnd discards the vertices gathered so far. Out-of-range flags are
// clamped to keep the declaration index valid; a value above 31 becomes 31, which means all
// components.
void GrBegin(int flags, int mode, int primitive)
{
    s_gr.flags = std::clamp(flags, 0, kFlagCombinations - 1);
    s_gr.mode = mode;
    s_gr.primitive = primitive;
    s_gr.begun = true;
    s_gr.normal[0] = 1, s_gr.normal[1] = s_gr.normal[2] = 0;
    s_gr.pointSize = 1.0f;
    s_gr.colour = 0xFFFFFFFFu;
    s_gr.uv[0] = s_gr.uv[1] = 0;
    s_gr.vertexFloats = VertexFloats(s_gr.flags);
    // Needs s_gr.flags and s_gr.mode, so it comes after they are stored. With kOwnShader the bits
    // are still computed, but no gr.fx variant is looked up.
    GrSetupVertexFormat(!(mode & GrMode::kOwnShader));
    // Allocates just once; later batches reuse the room whatever their stride, since GrVertex
    // checks it in floats. A first batch with diffuse gets 32 * 4 = 128 floats.
    if (s_gr.vertices.empty())
        s_gr.vertices.resize(size_t(kInitialVertices) * size_t(s_gr.vertexFloats));
    s_gr.vertexCount = 0;
    if (const Camera* camera = g_pCurrentCamera) {
        s_gr.tanHalfX = std::tan(camera->fovX * 0.5f);
        s_gr.tanHalfY = std::tan(camera->fovY * 0.5f);
    }
    if (s_gr.device)
        s_gr.device->GetRenderTargetSize(s_gr.device->GetCurrentRenderTarget(), s_gr.targetWidth, s_gr.targetHeight);
}

void GrVertex(float x, float y, float z)
{
    if (s_gr.vertices.empty())
        return;
    const size_t stride = size_t(s_gr.vertexFloats);
    // Doubling keeps the number of reallocations low. With 4 floats per vertex and 128 in the
    // buffer, vertex 33 needs 132, so the buffer grows to 256.
    if ((size_t(s_gr.vertexCount) + 1) * stride > s_gr.vertices.size())
        s_gr.vertices.resize(std::max(s_gr.vertices.size() * 2, (size_t(s_gr.vertexCount) + 1) * stride));
    // The components must be written in the order of kComponents in GrSetupVertexFormat, as the
    // declaration's offsets rely on it.
    float* v = s_gr.vertices.data() + size_t(s_gr.vertexCount) * stride;
    *v++ = x, *v++ = y, *v++ = z;
    if (s_gr.flags & GrFlags::kNormal)
        for (float n : s_gr.normal)
            *v++ = n;
    if (s_gr.flags & GrFlags::kPointSize)
        *v++ = s_gr.pointSize;
    // Copies the bits unchanged, because the declaration reads this slot as a packed colour;
    // assigning the integer would convert its value to a float.
    if (s_gr.flags & GrFlags::kDiffuse)
        std::memcpy(v++, &s_gr.colour, sizeof s_gr.colour);
    if (s_gr.flags & GrFlags::kTex0)
        *v++ = s_gr.uv[0], *v++ = s_gr.uv[1];
    ++s_gr.vertexCount;
}

// Maps pixels to -1..1 with y turned upwards, then scales by the half-angle tangents and the depth
// of 10, which a matching perspective projection divides out again. On a 1280 x 720 target, pixel
// (640, 360) becomes (0, 0, 10) and pixel (0, 0) becomes (-10 * tanHalfX, 10 * tanHalfY, 10). It
// needs the sizes GrBegin took and is meant for kCameraSpace batches.
void GrVertexScreen(float x, float y)
{
    const float w = float(std::max(s_gr.targetWidth, 1)), h = float(std::max(s_gr.targetHeight, 1));
    GrVertex((2.0f * x / w - 1.0f) * s_gr.tanHalfX * 10.0f, (1.0f - 2.0f * y / h) * s_gr.tanHalfY * 10.0f, 10.0f);
}

// Walks the optional components once to fill both the element list and the define bits. With
// diffuse and texture coordinates, position lies at byte 0, colour at 12 and coordinates at 16.
// Those components give bits 0x0C; diffuse colour and alpha sources add 0x10 and 0x40, making
// 0x5C.
void GrSetupVertexFormat(bool select)
{
    const int flags = s_gr.flags;
    plat::GfxVertexElement* e = s_gr.elements;
    uint16_t offset = 0;
    auto add = [&](plat::GfxDeclType type, plat::GfxDeclUsage usage, uint16_t bytes) {
        *e++ = {0, offset, type, 0, usage, 0};
        offset = uint16_t(offset + bytes);
    };
    add(plat::GfxDeclType::Float3, plat::GfxDeclUsage::Position, 12);
    // The optional components in vertex order, each with its element and define bit.
    struct Component {
        int flag;
        plat::GfxDeclType type;
        plat::GfxDeclUsage usage;
        uint16_t bytes;
        uint32_t define;
    };
    static constexpr Component kComponents[] = {
        {GrFlags::kNormal, plat::GfxDeclType::Float3, plat::GfxDeclUsage::Normal, 12, kDefNormal},
        {GrFlags::kPointSize, plat::GfxDeclType::Float1, plat::GfxDeclUsage::PointSize, 4, kDefPointSize},
        {GrFlags::kDiffuse, plat::GfxDeclType::Color, plat::GfxDeclUsage::Color, 4, kDefDiffuse},
        {GrFlags::kTex0, plat::GfxDeclType::Float2, plat::GfxDeclUsage::TexCoord, 8, kDefTex0},
    };
    uint32_t bits = 0;
    for (const Component& component : kComponents)
        if (flags & component.flag) {
            add(component.type, component.usage, component.bytes);
            bits |= component.define;
        }
    *e = plat::GfxDeclEnd;
    // Sources are read here, so changing one after GrBegin has no effect on the open batch. kNone
    // adds no define.
    switch (s_gr.colourSource) {
    case GrColor::kDiffuse: bits |= kDefColourDiffuse; break;
    case GrColor::kTexture: bits |= kDefColourTexture; break;
    case GrColor::kOutline: bits |= kDefOutline; break;
    case GrColor::kDepthTexture: bits |= kDefDepthTexture; break;
    default: break;
    }
    if (s_gr.alphaSource == GrColor::kDiffuse)
        bits |= kDefAlphaDiffuse;
    else if (s_gr.alphaSource == GrColor::kTexture)
        bits |= kDefAlphaTexture;
    if (s_gr.mode & GrMode::kClipSpace)
        bits |= kDefClipSpace;
    else if (s_gr.mode & GrMode::kCameraSpace)
        bits |= kDefCameraSpace;
    s_gr.defineBits = bits;
    if (select)
        SelectVariant(bits);
}

const char* GrDefinesText(uint32_t bits, char* text, int room)
{
    std::string defines;
    for (size_t i = 0; i < std::size(kDefineTexts); ++i)
        if (bits & (1u << i))
            defines += kDefineTexts[i];
    // Cuts the text to `room` bytes including the terminator, so `room` must be above zero for a
    // usable string.
    std::snprintf(text, size_t(room), "%s", defines.c_str());
    return text;
}

// Holds the result of the latest GrSetupVertexFormat; state set since then is not reflected.
uint32_t GrGetDefineBits()
{
    return s_gr.defineBits;
}

void GrEnd()
{
    if (!s_gr.begun)
        return;
    // Cleared before the early returns, so an abandoned batch is closed too and a second GrEnd
    // does nothing.
    s_gr.begun = false;
    Primitive primitive;
    if (s_gr.vertices.empty() || s_gr.vertexCount == 0 || !s_gr.device ||
        !PrimitiveOf(s_gr.primitive, s_gr.vertexCount, primitive))
        return;
    plat::GfxVertexDecl* decl = Declaration(s_gr.flags);
    if (!decl)
        return;
    s_gr.device->SetVertexDeclaration(decl);
    const bool ownShader = (s_gr.mode & GrMode::kOwnShader) != 0;
    Shader* shader = s_gr.shader.Get();
    if (!ownShader) {
        if (!shader || !g_pShaderParams)
            return;
        // Attached on the first draw with each variant. The cast below is unchecked, so no other
        // kind of shader data may be attached to these shaders.
        if (!shader->GetShaderData())
            shader->SetShaderData(new GrShaderData());
        auto* data = static_cast<GrShaderData*>(shader->GetShaderData());
        shader->BeginShader();
        // Camera-space vertices need the frame's projection besides the object's transforms.
        shader->SetFrameParams();
        shader->SetObjectParams(s_gr.world, nullptr, nullptr, 0, 0, 0);
        plat::FxEffect* effect = shader->GetEffect();
        if (data->diffuseMap)
            effect->SetTexture(data->diffuseMap, s_gr.texture);
        // With the test off, the comparison is set to pass unconditionally, so depth can still be
        // written without being tested.
        if (data->zFunc)
            effect->SetInt(data->zFunc, s_gr.depthTest ? kZFuncLessEqual : kZFuncAlways);
        if (data->zWriteEnable)
            effect->SetInt(data->zWriteEnable, s_gr.depthWrite ? 1 : 0);
        if (data->alphaBlendEnable)
            effect->SetInt(data->alphaBlendEnable, s_gr.blend ? 1 : 0);
        if (data->cullMode)
            effect->SetInt(data->cullMode, s_gr.cull);
        if (shader->GetPassCount() > 0)
            shader->BeginPass(0);
        shader->CommitChanges();
    }
    // Too few vertices, such as one in a line list, give a count of 0 and skip just the draw; the
    // pass and shader are still closed below.
    if (primitive.count > 0)
        s_gr.device->DrawPrimitiveUP(primitive.type, primitive.count, s_gr.vertices.data(),
                                     uint32_t(s_gr.vertexFloats) * sizeof(float));
    if (!ownShader) {
        if (shader->GetPassCount() > 0)
            shader->EndPass();
        shader->EndShader();
        // A render-target texture held by the effect would outlive a device reset.
        auto* data = static_cast<GrShaderData*>(shader->GetShaderData());
        if (s_gr.texture && data->diffuseMap)
            shader->GetEffect()->SetTexture(data->diffuseMap, nullptr);
    }
}

// Applies to the vertices added afterwards, so it may change between them, as GrDrawAxes does.
// Ignored when the batch carries no diffuse component.
void GrSetColor(uint32_t argb)
{
    if (!s_gr.vertices.empty() && (s_gr.flags & GrFlags::kDiffuse))
        s_gr.colour = argb;
}

// Each channel keeps its low 8 bits, so 256 wraps to 0 instead of clamping. Alpha is full: (255,
// 128, 0) gives 0xFFFF8000.
void GrSetColorRGB(int red, int green, int blue)
{
    GrSetColor(0xFF000000u | (uint32_t(red & 0xFF) << 16) | (uint32_t(green & 0xFF) << 8) | uint32_t(blue & 0xFF));
}

void GrSetTexCoord(float u, float v)
{
    if (!s_gr.vertices.empty() && (s_gr.flags & GrFlags::kTex0))
        s_gr.uv[0] = u, s_gr.uv[1] = v;
}

// Applies to the whole batch, as GrEnd reads it once; the last value set before GrEnd wins.
void GrSetTransform(const Matrix4& world)
{
    s_gr.world = world;
}

void GrSetTexture(plat::GfxTexture* texture)
{
    s_gr.texture = texture;
}

void GrSetDepthTest(bool on)
{
    s_gr.depthTest = on;
}

void GrSetDepthWrite(bool on)
{
    s_gr.depthWrite = on;
}

void GrSetAlphaBlend(bool on)
{
    s_gr.blend = on;
}

void GrSetColorSource(int source)
{
    s_gr.colourSource = source;
}

void GrSetAlphaSourceDiffuse()
{
    s_gr.alphaSource = GrColor::kDiffuse;
}

void GrSetCullCCW()
{
    s_gr.cull = kCullCounterClockwise;
}

// Stays readable after GrEnd, until the next GrBegin sets it to zero.
int GrGetVertexCount()
{
    return s_gr.vertexCount;
}

bool GrGetDepthTest()
{
    return s_gr.depthTest;
}

bool GrGetDepthWrite()
{
    return s_gr.depthWrite;
}

// Call it before GrBegin, since the sources take part in choosing the variant. The texture is
// kept, and so are view and projection matrices changed by GrSetIdentityView.
void GrResetState()
{
    s_gr.world = IdentityMatrix();
    s_gr.colourSource = s_gr.alphaSource = GrColor::kDiffuse;
    s_gr.depthTest = s_gr.depthWrite = s_gr.blend = false;
    s_gr.cull = kCullNone;
}

void GrResetStateDepthWrite()
{
    GrResetState();
    s_gr.depthWrite = true;
}

// The identity matrices stay in g_pShaderParams; nothing here puts the earlier view and projection
// back, so the caller must do so before drawing in world space again.
void GrSetIdentityView()
{
    const Matrix4 identity = IdentityMatrix();
    if (g_pShaderParams) {
        g_pShaderParams->SetMatrix(ShaderMatrix::View, identity);
        g_pShaderParams->SetMatrix(ShaderMatrix::Projection, identity);
    }
    s_gr.world = identity;
    s_gr.colourSource = s_gr.alphaSource = GrColor::kDiffuse;
}

void GrDrawSphere(const float sphere[4], uint32_t colour, int flags)
{
    // An open batch keeps the caller's state. Otherwise the reset must precede BeginShape, whose
    // GrBegin reads the colour sources.
    if (!(flags & GrShape::kBegun)) {
        GrResetStateDepthWrite();
        GrSetDepthTest(true);
    }
    BeginShape(flags, colour);
    const float* c = sphere;
    const float r = sphere[3];
    auto point = [&](float latitude, float longitude, float out[3]) {
        const float la = latitude * kDegToRad, lo = longitude * kDegToRad;
        out[0] = c[0] + r * std::cos(la) * std::cos(lo);
        out[1] = c[1] + r * std::cos(la) * std::sin(lo);
        out[2] = c[2] + r * std::sin(la);
    };
    float a[3], b[3];
    // Eleven rings of 24 segments, then eight meridians of 12, make 360 lines. Rings at -90 and 90
    // degrees would shrink to points and are left out.
    for (int latitude = -75; latitude <= 75; latitude += 15)
        for (int longitude = 0; longitude < 360; longitude += 15) {
            point(float(latitude), float(longitude), a);
            point(float(latitude), float(longitude + 15), b);
            Line(a, b);
        }
    for (int longitude = 0; longitude < 360; longitude += 45)
        for (int latitude = -90; latitude < 90; latitude += 15) {
            point(float(latitude), float(longitude), a);
            point(float(latitude + 15), float(longitude), b);
            Line(a, b);
        }
    EndShape(flags);
}

void GrDrawPointMarker(const int32_t point[3])
{
    // Converts hundredths to whole units: 250 becomes 2.5. The radius is 0.15 of those units.
    const float sphere[4] = {float(point[0]) * 0.01f, float(point[1]) * 0.01f, float(point[2]) * 0.01f, 0.15f};
    GrDrawSphere(sphere, 0xFFFFFFFFu);
}

void GrDrawCircle(const float centre[3], float radius, uint32_t colour)
{
    GrResetStateDepthWrite();
    GrSetDepthTest(true);
    GrBegin(GrFlags::kDiffuse, 0, GrPrim::kLineStrip);
    GrSetColor(colour);
    // Thirteen points make twelve segments; the last, at 360 degrees, returns to the first and
    // closes the strip.
    for (int i = 0; i <= 12; ++i) {
        const float angle = float(i * 30) * kDegToRad;
        GrVertex(centre[0] + radius * std::cos(angle), centre[1] + radius * std::sin(angle), centre[2]);
    }
    GrEnd();
}

// Draws ten sides, each with an upright and its piece of both rings, from the centre of the base
// up by `height` along local z. The reset switches the depth test off, so nearer geometry does not
// hide it.
void GrDrawCylinder(const float centre[3], float radius, float height, uint32_t colour, const Matrix4* rotation)
{
    GrResetState();
    GrBegin(GrFlags::kDiffuse, 0, GrPrim::kLineList);
    GrSetColor(colour);
    auto point = [&](int step, float z, float out[3]) {
        const float angle = float(step * 36) * kDegToRad;
        const float local[3] = {radius * std::cos(angle), radius * std::sin(angle), z};
        if (rotation)
            TransformPoint(*rotation, local, out);
        else
            std::copy(local, local + 3, out);
        // Added after the rotation, so the cylinder turns about its base centre and `centre`
        // itself is not rotated.
        for (int i = 0; i < 3; ++i)
            out[i] += centre[i];
    };
    float a[3], b[3];
    for (int step = 0; step < 10; ++step) {
        point(step, 0.0f, a);
        point(step, height, b);
        Line(a, b);
        for (float z : {0.0f, height}) {
            point(step, z, a);
            point(step + 1, z, b);
            Line(a, b);
        }
    }
    GrEnd();
}

// Uses the depth and blend state as it stands; the colour shows only if the diffuse source was
// selected before the batch began. A zero vector gives no head, as it has no direction.
void GrDrawArrow(const float start[3], const float vector[3], uint32_t colour, int flags)
{
    BeginShape(flags, colour);
    const float tip[3] = {start[0] + vector[0], start[1] + vector[1], start[2] + vector[2]};
    Line(start, tip);
    const float length = std::sqrt(vector[0] * vector[0] + vector[1] * vector[1] + vector[2] * vector[2]);
    if (length > 0.0f) {
        // The head is 5% of the length within limits: length 2 gives 0.1, while length 10 would
        // give 0.5 and is held at 0.3.
        const float size = std::clamp(length * 0.05f, 0.05f, 0.3f);
        float dir[3] = {vector[0] / length, vector[1] / length, vector[2] / length};
        // Two directions across the shaft: one from the axis the shaft is least along.
        const float helper[3] = {std::fabs(dir[2]) < 0.9f ? 0.0f : 1.0f, 0.0f, std::fabs(dir[2]) < 0.9f ? 1.0f : 0.0f};
        float across[3] = {dir[1] * helper[2] - dir[2] * helper[1], dir[2] * helper[0] - dir[0] * helper[2],
                           dir[0] * helper[1] - dir[1] * helper[0]};
        Normalise(across);
        // Already of unit length, being the cross product of two perpendicular unit vectors.
        const float across2[3] = {dir[1] * across[2] - dir[2] * across[1], dir[2] * across[0] - dir[0] * across[2],
                                  dir[0] * across[1] - dir[1] * across[0]};
        for (const float* side : {static_cast<const float*>(across), across2})
            for (float sign : {1.0f, -1.0f}) {
                const float head[3] = {tip[0] - dir[0] * size + side[0] * size * 0.5f * sign,
                                       tip[1] - dir[1] * size + side[1] * size * 0.5f * sign,
                                       tip[2] - dir[2] * size + side[2] * size * 0.5f * sign};
                Line(tip, head);
            }
    }
    EndShape(flags);
}

void GrDrawCross(const float centre[3], float halfLength, uint32_t colour, int flags)
{
    BeginShape(flags, colour);
    for (int axis = 0; axis < 3; ++axis) {
        float a[3] = {centre[0], centre[1], centre[2]}, b[3] = {centre[0], centre[1], centre[2]};
        a[axis] -= halfLength;
        b[axis] += halfLength;
        Line(a, b);
    }
    EndShape(flags);
}

void GrDrawBox(const float box[6], uint32_t colour, int flags)
{
    BeginShape(flags, colour);
    float corners[8][3];
    for (int i = 0; i < 8; ++i)
        for (int axis = 0; axis < 3; ++axis)
            corners[i][axis] = box[(i >> axis & 1) ? 3 + axis : axis];
    BoxEdges(corners);
    EndShape(flags);
}

// `a` and `b` may be any two opposite corners, in no particular order. The matrix is applied here
// on the CPU, and the current world transform still follows at GrEnd.
void GrDrawTransformedBox(const float a[3], const float b[3], const Matrix4& matrix, uint32_t colour, int flags)
{
    BeginShape(flags, colour);
    float corners[8][3];
    for (int i = 0; i < 8; ++i) {
        const float local[3] = {(i & 1) ? b[0] : a[0], (i & 2) ? b[1] : a[1], (i & 4) ? b[2] : a[2]};
        TransformPoint(matrix, local, corners[i]);
    }
    BoxEdges(corners);
    EndShape(flags);
}

// Rows 0 to 2 of the matrix are drawn in red, green and blue from its translation. Rows are not
// normalised, so scale in the matrix lengthens the lines.
void GrDrawAxes(const Matrix4& matrix, float length, int flags)
{
    if (!(flags & GrShape::kBegun))
        GrBegin(GrFlags::kDiffuse, 0, GrPrim::kLineList);
    const float* m = matrix.m;
    const float origin[3] = {m[12], m[13], m[14]};
    const uint32_t colours[3] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
    for (int row = 0; row < 3; ++row) {
        GrSetColor(colours[row]);
        const float end[3] = {origin[0] + m[row * 4] * length, origin[1] + m[row * 4 + 1] * length,
                              origin[2] + m[row * 4 + 2] * length};
        Line(origin, end);
    }
    EndShape(flags);
}

} // namespace KR
