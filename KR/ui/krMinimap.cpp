/*
 * Draws the minimap in two layers, terrain first and then influence, objects and the camera
 * outline, as a unit quad that the effect places in the window given to SetWindow(). Objects are
 * not drawn straight to the screen: GetDirtyBox() names a changed area, UpdateObjects() adds it to
 * the pending area and collects the objects there, and RenderObjects() redraws just that part of a
 * square texture which DrawObjectLayer() later shows. Init() must have made that texture and the
 * vertex declaration first. The pending work passes between threads in s_state under UIL::g_Lock.
 */
#include "KR/ui/krMinimap.h"

#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/device/krRenderDevice.h"
#include "KR/dev/device/krRenderTrace.h"
#include "KR/dev/shaders/krShaderCache.h"
#include "KR/dev/textures/krTextureManager.h"
#include "KR/ui/krMiShaderData.h"
#include "KR/ui/krUIL.h"
#include "KR/world/cameras/krCamera.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <numbers>

namespace KR::Minimap {

namespace {

constexpr const char* kShaderName = "shaders/KR/minimap.fx";
// These are pass positions within the effect, so reordering its passes means changing them here
// too; pass 1 is not drawn by this code.
constexpr int kTerrainPass = 0, kObjectsPass = 2, kCameraPass = 3, kInfluencePass = 4, kBuildPass = 5;

struct Vertex {
    float x, y, z;
    uint32_t color;
    float u, v;
};
// The declaration made in Init() expects the colour at byte 12 and the texture coordinates at byte
// 16, and each draw call passes this size as the stride.
static_assert(sizeof(Vertex) == 24);

// The fields dirty, objects, footprint and footprintCorners are the work UpdateObjects() leaves
// for RenderObjects(). The dirty box is in world units, and equal corners mean that nothing waits
// to be redrawn.
struct State {
    IMinimapWorld* world = nullptr;
    KSL::Box window, clip;
    float rotation = 0;
    TextureId mask = kNoTexture;
    int size = 0;
    std::unique_ptr<RenderTarget> objectsTarget;
    plat::GfxVertexDecl* declaration = nullptr;
    KSL::RCPtr<Shader> shader;
    KSL::Box dirty;
    std::vector<MinimapObject> objects;
    bool footprint = false;
    KSL::Point footprintCorners[4];
    bool counterSeen = false;
    uint32_t terrainCounter = 0;
};
State s_state;

// Widens the box by the same amount on each side and cuts it to the realm, so a margin never asks
// for ground beyond the map.
KSL::Box Grown(const KSL::Box& box, int32_t by, const KSL::Box& realm)
{
    KSL::Box grown = box;
    grown.Inflate(by, by, 0);
    grown.Intersect(realm);
    return grown;
}

// Asks the cache again on each call until it has a shader, so a failed attempt only skips the
// current drawing. The parameter handles are attached once; a true result is what makes Data() and
// GetEffect() usable afterwards.
bool LoadShader()
{
    State& s = s_state;
    if (!s.shader && g_pShaderCache)
        g_pShaderCache->GetDefaultShader(s.shader, kShaderName);
    if (!s.shader || !s.shader->GetEffect())
        return false;
    if (!s.shader->GetShaderData())
        s.shader->SetShaderData(new MiShaderData());
    return true;
}

// Needs a successful LoadShader() first, since neither the shader nor its data is tested here. The
// cast holds because LoadShader() attaches a MiShaderData.
MiShaderData& Data()
{
    return *static_cast<MiShaderData*>(s_state.shader->GetShaderData());
}

void SetVector(Shader::Handle handle, float x, float y, float z, float w)
{
    const float v[4] = {x, y, z, w};
    if (handle)
        s_state.shader->GetEffect()->SetVector(handle, v);
}

// Takes 0xRRGGBB and ignores the top byte: 0xFF8000 becomes (1, 0.502, 0, 0).
void SetColour(Shader::Handle handle, uint32_t rgb)
{
    SetVector(handle, float((rgb >> 16) & 0xFF) / 255.0f, float((rgb >> 8) & 0xFF) / 255.0f, float(rgb & 0xFF) / 255.0f,
              0.0f);
}

bool IsWindowEmpty()
{
    return s_state.window.min == s_state.window.max;
}

void ScissorToClip()
{
    plat::GfxViewport viewport;
    s_pDevice->GetViewport(&viewport);
    const KSL::Box& c = s_state.clip;
    plat::GfxRect rect{std::max(c.min.x, 0), std::max(c.min.y, 0), std::min(c.max.x, int32_t(viewport.width)),
                       std::min(c.max.y, int32_t(viewport.height))};
    // A clip box wholly outside the viewport would give an inverted rectangle: x from -50 to -10
    // clamps to left 0 and right -10. Raising right to left makes it empty instead.
    rect.right = std::max(rect.right, rect.left);
    rect.bottom = std::max(rect.bottom, rect.top);
    s_pDevice->SetScissorRect(rect);
    s_pDevice->SetRenderState(plat::GfxRS::ScissorTestEnable, 1);
}

// Begins the effect with the quad placed in the window and the mask set; false when it cannot draw.
bool BeginWindow()
{
    State& s = s_state;
    if (!s_pDevice || !LoadShader())
        return false;
    ScissorToClip();
    s_pDevice->SetVertexDeclaration(s.declaration);
    if (plat::GfxFailed(s.shader->BeginShader())) {
        // The scissor test is already on here, and callers do not reach EndWindow() after a false
        // result, so it has to be switched off on this path.
        s_pDevice->SetRenderState(plat::GfxRS::ScissorTestEnable, 0);
        return false;
    }
    plat::GfxViewport viewport;
    s_pDevice->GetViewport(&viewport);
    float scaleRotation[4], translation[4];
    GetTransformParams(s.window, s.rotation, float(viewport.width), float(viewport.height), scaleRotation, translation);
    MiShaderData& data = Data();
    SetVector(data.scaleRotation, scaleRotation[0], scaleRotation[1], scaleRotation[2], scaleRotation[3]);
    SetVector(data.translation, translation[0], translation[1], translation[2], translation[3]);
    if (s.mask != kNoTexture && g_pTextureManager) {
        const KSL::Box& w = s.window;
        const KSL::Box& c = s.clip;
        // The mask covers the clip box while the quad covers the window, so the effect gets the
        // window's offset and size as fractions of the clip. With a clip from x = 100 to 300 and a
        // window from 150 to 250, the offset is 50 / 200 = 0.25 and the size 100 / 200 = 0.5.
        const float cw = float(std::max(0, c.max.x - c.min.x)), ch = float(std::max(0, c.max.y - c.min.y));
        SetVector(data.maskMap, float(w.min.x - c.min.x) / cw, float(w.min.y - c.min.y) / ch,
                  float(std::max(0, w.max.x - w.min.x)) / cw, float(std::max(0, w.max.y - w.min.y)) / ch);
        s.shader->SetTexture(data.mask, g_pTextureManager->GetTexture(s.mask));
    } else {
        SetVector(data.maskMap, 0, 0, 0, 0);
    }
    return true;
}

void EndWindow()
{
    s_state.shader->EndShader();
    s_pDevice->SetRenderState(plat::GfxRS::ScissorTestEnable, 0);
}

void DrawPass(int pass, plat::GfxPrimitive type, uint32_t primitives, const Vertex* vertices)
{
    Shader& shader = *s_state.shader;
    // An effect with fewer passes loses just this part of the picture; the others are still drawn.
    if (pass >= shader.GetPassCount())
        return;
    shader.BeginPass(pass);
    shader.CommitChanges();
    s_pDevice->DrawPrimitiveUP(type, primitives, vertices, sizeof(Vertex));
    shader.EndPass();
}

void DrawUnitQuad(int pass)
{
    const Vertex quad[4] = {{0, 0, 0, 0xFFFFFFFFu, 0, 0},
                            {1, 0, 0, 0xFFFFFFFFu, 1, 0},
                            {0, 1, 0, 0xFFFFFFFFu, 0, 1},
                            {1, 1, 0, 0xFFFFFFFFu, 1, 1}};
    DrawPass(pass, plat::GfxPrimitive::TriangleStrip, 2, quad);
}

// The outline of the camera's view on the ground, in the minimap quad's coordinates.
void DrawCameraOutline(const MinimapView& view, float mapSize)
{
    State& s = s_state;
    const int32_t wx = MetresToWorld(view.cameraPosition[0]);
    const int32_t wy = MetresToWorld(view.cameraPosition[1]);
    // Terrain heights are in hundredths of a metre, while the view planes work in metres. The
    // whole outline is laid on a flat plane at the height of the ground under the camera.
    const float h = float(s.world->GetTerrainHeight(wx, wy)) * 0.01f;
    // Corners from (top, left), (top, right), (bottom, right), (bottom, left).
    const int pairs[4][2] = {{3, 0}, {3, 1}, {2, 1}, {2, 0}};
    // Points 0 to 3 are the corners of the view; 4 to 11 are the outer points, two for each edge.
    float q[12][3] = {};
    for (int i = 0; i < 4; ++i) {
        float point[2];
        if (!IntersectGround(view.planes[pairs[i][0]], view.planes[pairs[i][1]], h, mapSize, point))
            return;
        q[i][0] = point[0], q[i][1] = point[1];
    }
    // This is the longest the right side of the outline may be, as a fraction of the map: a camera
    // distance of 128 gives 0.25, and from 204.8 on it stays at 0.4.
    const float m = std::min(view.cameraDistance * (1.0f / 512.0f), 0.4f);
    const float len = std::hypot(q[1][0] - q[2][0], q[1][1] - q[2][1]);
    // The sign tells on which side of the bottom edge the top right corner lies. It turns negative
    // when the top of the view points above the horizon and its plane meets the ground behind the
    // camera.
    const float cross = (q[1][0] - q[2][0]) * (q[2][1] - q[3][1]) - (q[1][1] - q[2][1]) * (q[2][0] - q[3][0]);
    if ((cross < 0 || len > m) && len > 0) {
        // Moves the top corners along their sides until the right side has length m. With m = 0.4
        // and a length of 0.8 the factor is 0.5; for corners that landed behind the camera it is
        // -0.5, which also turns them back to the front. The left side takes the same factor, so
        // the outline keeps its shape.
        const float f = cross > 0 ? m / len : -m / len;
        for (int k = 0; k < 3; ++k) {
            q[0][k] = q[3][k] + (q[0][k] - q[3][k]) * f;
            q[1][k] = q[2][k] + (q[1][k] - q[2][k]) * f;
        }
    }
    // The outer points lie 0.02 outside each edge, at both of its ends.
    const float cx = (q[0][0] + q[1][0] + q[2][0] + q[3][0]) / 4, cy = (q[0][1] + q[1][1] + q[2][1] + q[3][1]) / 4;
    for (int edge = 0; edge < 4; ++edge) {
        const float* a = q[edge];
        const float* b = q[(edge + 1) % 4];
        float nx = b[1] - a[1], ny = a[0] - b[0];
        const float length = std::hypot(nx, ny);
        if (length > 0)
            nx = nx / length * 0.02f, ny = ny / length * 0.02f;
        // The perpendicular may point either way, depending on the winding of the corners. It is
        // turned when it points from the edge's middle towards the centre, so the border grows
        // outwards.
        if (nx * ((a[0] + b[0]) / 2 - cx) + ny * ((a[1] + b[1]) / 2 - cy) < 0)
            nx = -nx, ny = -ny;
        for (int end = 0; end < 2; ++end) {
            const float* p = end ? b : a;
            q[4 + edge * 2 + end][0] = p[0] + nx;
            q[4 + edge * 2 + end][1] = p[1] + ny;
        }
    }
    const float texture[4][2] = {{0.05f, 0.05f}, {0.95f, 0.05f}, {0.95f, 0.95f}, {0.05f, 0.95f}};
    Vertex vertices[12];
    for (int i = 0; i < 12; ++i) {
        // Maps an outer point to the corner it was made from: 4 to 11 give 0, 1, 1, 2, 2, 3, 3, 0.
        // Its texture coordinates are then pushed from 0.05 or 0.95 out to 0 or 1.
        const int corner = i < 4 ? i : ((i - 4) / 2 + (i - 4) % 2) % 4;
        const float u = i < 4 ? texture[i][0] : (texture[corner][0] < 0.5f ? 0.0f : 1.0f);
        const float v = i < 4 ? texture[i][1] : (texture[corner][1] < 0.5f ? 0.0f : 1.0f);
        // Only the two bottom corners have full alpha, so the interpolated colour fades towards
        // the top of the view and across the border.
        const uint32_t color = i == 2 || i == 3 ? 0xFFFFFFFFu : 0x00FFFFFFu;
        float at[2];
        QuadPosition(q[i], at);
        vertices[i] = {at[0], at[1], 0.0f, color, u, v};
    }
    // Two triangles fill the inside, eight form the strips along the four edges, and four close
    // the wedges between neighbouring strips at the corners.
    static const uint16_t kTriangles[14][3] = {{0, 1, 2},  {0, 2, 3},  {4, 5, 1},   {4, 1, 0}, {5, 6, 1},
                                               {1, 6, 7},  {1, 7, 2},  {2, 7, 8},   {3, 2, 8}, {3, 8, 9},
                                               {10, 3, 9}, {11, 0, 3}, {11, 3, 10}, {4, 0, 11}};
    Shader& shader = *s.shader;
    if (kCameraPass >= shader.GetPassCount())
        return;
    shader.BeginPass(kCameraPass);
    shader.CommitChanges();
    s_pDevice->DrawIndexedPrimitiveUP(plat::GfxPrimitive::TriangleList, 0, 12, 14, kTriangles, plat::GfxFormat::Index16,
                                      vertices, sizeof(Vertex));
    shader.EndPass();
}

void AppendSquare(std::vector<Vertex>& out, float x0, float y0, float x1, float y1, uint32_t color)
{
    const Vertex a{x0, y0, 0, color, 0, 0}, b{x1, y0, 0, color, 1, 0}, c{x0, y1, 0, color, 0, 1},
        d{x1, y1, 0, color, 1, 1};
    // The second triangle reuses the corners b and c, so the two halves share the diagonal without
    // a gap.
    for (const Vertex& v : {a, b, c, c, b, d})
        out.push_back(v);
}

} // namespace

void SetWorld(IMinimapWorld* world)
{
    KSL::ScopedLock lock(UIL::g_Lock);
    s_state.world = world;
    // Forgetting the counter makes the next successful GetDirtyBox() return the whole realm, so
    // the old world's objects do not stay in the texture.
    s_state.counterSeen = false;
}

void Init(int size)
{
    RenderTrace::Step("Minimap::Init");
    State& s = s_state;
    s.size = size;
    if (!s_pDevice)
        return;
    RenderTargetDesc desc;
    desc.width = desc.height = size;
    desc.name = KSL::StrID("minimap_objects");
    s.objectsTarget = std::make_unique<RenderTarget>(desc);
    if (!s.objectsTarget->created) {
        // Without the target, RenderObjects() returns early and DrawObjectLayer() leaves out the
        // objects pass, while terrain and camera outline still draw.
        s.objectsTarget.reset();
        g_bResourceFailure = true;
    }
    // The declaration does not depend on the size, so a repeated Init() keeps it; Shutdown()
    // releases it.
    if (!s.declaration) {
        const plat::GfxVertexElement elements[] = {
            {0, 0, plat::GfxDeclType::Float3, 0, plat::GfxDeclUsage::Position, 0},
            {0, 12, plat::GfxDeclType::Color, 0, plat::GfxDeclUsage::Color, 0},
            {0, 16, plat::GfxDeclType::Float2, 0, plat::GfxDeclUsage::TexCoord, 0},
            plat::GfxDeclEnd,
        };
        s_pDevice->CreateVertexDeclaration(elements, &s.declaration);
    }
}

void Shutdown()
{
    RenderTrace::Step("Minimap::Shutdown");
    State& s = s_state;
    s.objectsTarget.reset();
    if (s.declaration) {
        s.declaration->Release();
        s.declaration = nullptr;
    }
    s.shader.Reset();
    s.size = 0;
    s.objects.clear();
    s.dirty = KSL::Box();
}

int GetSize()
{
    return s_state.size;
}

void SetWindow(const KSL::Box& clip, const KSL::Box& window, float rotation, TextureId mask)
{
    s_state.clip = clip;
    s_state.window = window;
    s_state.rotation = rotation;
    s_state.mask = mask;
}

void DrawTerrainLayer()
{
    State& s = s_state;
    plat::GfxTexture *colour = nullptr, *normals = nullptr;
    MinimapView view;
    // BeginWindow() has to be the last test, here and in DrawObjectLayer(): once it succeeds the
    // effect is open and the scissor test is on, and only EndWindow() undoes both.
    if (IsWindowEmpty() || !s.world || !s.world->GetTerrainTextures(colour, normals) || !s.world->GetView(view) ||
        !BeginWindow())
        return;
    MiShaderData& data = Data();
    SetColour(data.skyColour, uint32_t(int32_t(cv::kr_MinimapSkyColor)));
    SetColour(data.sunColour, uint32_t(int32_t(cv::kr_MinimapSunColor)));
    SetVector(data.heightFog, view.heightFog[0], view.heightFog[1], view.heightFog[2], view.heightFog[3]);
    SetVector(data.sunDirection, -view.sunDirection[0], -view.sunDirection[1], -view.sunDirection[2], 0.0f);
    s.shader->SetTexture(data.normalMap, normals);
    s.shader->SetTexture(data.terrain, colour);
    DrawUnitQuad(kTerrainPass);
    EndWindow();
}

void DrawObjectLayer()
{
    State& s = s_state;
    plat::GfxTexture *colour = nullptr, *normals = nullptr;
    MinimapView view;
    KSL::Box realm;
    if (IsWindowEmpty() || !s.world || !s.world->GetTerrainTextures(colour, normals) || !s.world->GetView(view) ||
        !cv::kr_ShowMinimapObjects || !BeginWindow())
        return;
    MiShaderData& data = Data();
    plat::GfxTexture *influence = nullptr, *palette = nullptr;
    float scale = 1.0f;
    // Influence is drawn before the objects and the outline, so that they lie on top of it. Both
    // of its textures are needed.
    if (cv::kr_ShowInfluenceGrid && s.world->GetInfluence(influence, palette, scale) && influence && palette) {
        s.shader->SetTexture(data.influenceMap, influence);
        s.shader->SetTexture(data.influencePalette, palette);
        s.shader->SetFloat(data.influenceScale, scale);
        DrawUnitQuad(kInfluencePass);
    }
    if (s.objectsTarget) {
        s.shader->SetTexture(data.objects, s.objectsTarget->colourTexture);
        DrawUnitQuad(kObjectsPass);
    }
    if (cv::kr_RenderMinimapCameraFrustum && s.world->GetRealmBox(realm))
        DrawCameraOutline(view, float(std::max(realm.Size().x, 1)));
    EndWindow();
}

bool GetDirtyBox(KSL::Box& box)
{
    KSL::ScopedLock lock(UIL::g_Lock);
    State& s = s_state;
    KSL::Box realm;
    uint32_t counter = 0;
    if (!s.world || !s.world->GetRealmBox(realm) || !s.world->GetTerrainChangeCounter(counter))
        return false;
    // A changed counter means the terrain as a whole is to be redrawn. The single areas queued so
    // far lie within that and are dropped, or they would be drawn a second time; later calls hand
    // out new areas one by one.
    if (!s.counterSeen || counter != s.terrainCounter) {
        s.world->DrainChangedAreas();
        s.terrainCounter = counter;
        s.counterSeen = true;
        box = realm;
        return true;
    }
    return s.world->NextChangedArea(box);
}

// Takes no lock of its own; the caller holds UIL::g_Lock, because RenderObjects() may take the
// same fields on another thread.
void UpdateObjects(const KSL::Box& box)
{
    State& s = s_state;
    KSL::Box realm;
    if (box.min == box.max || !s.world || !s.world->GetRealmBox(realm))
        return;
    const KSL::Box grown = Grown(box, 2000, realm);
    if (s.dirty.min == s.dirty.max)
        s.dirty = grown;
    else
        s.dirty.AddBox(grown);
    // Objects are collected 1500 units beyond the area to be cleared, since a square centred
    // outside can still reach into it. A change from x = 10000 to 11000 clears 8000 to 13000 and
    // collects from 6500 to 14500, within the realm. The search covers the whole pending area, not
    // just the newest box.
    s.world->CollectObjects(Grown(s.dirty, 1500, realm), s.objects);
    // Later squares cover earlier ones, so higher layers end up on top; the stable sort keeps
    // objects of one layer in the order they were collected.
    std::stable_sort(s.objects.begin(), s.objects.end(),
                     [](const MinimapObject& a, const MinimapObject& b) { return a.layer < b.layer; });
    s.footprint = s.world->GetEditorFootprint(s.footprintCorners);
}

void RenderObjects()
{
    RenderTrace::Step("Minimap::RenderObjects");
    State& s = s_state;
    KSL::Box realm;
    uint32_t counter = 0;
    const auto nothingDirty = [&s] {
        KSL::ScopedLock lock(UIL::g_Lock);
        return s.dirty.min == s.dirty.max;
    };
    // These tests come before the pending area is taken, so while the device, target, world or
    // shader is not ready the area stays in s.dirty for a later call.
    if (!s.world || nothingDirty() || !s.objectsTarget || !s_pDevice || !s.world->GetRealmBox(realm) ||
        !s.world->GetTerrainChangeCounter(counter) || !LoadShader())
        return;
    // The interface's update grows the dirty area and collects its objects under the interface lock
    // while this thread draws: the area and its objects are taken together, so that what it adds
    // meanwhile is drawn by the next redraw rather than emptied with this one.
    KSL::Box dirty;
    std::vector<MinimapObject> objects;
    bool footprint = false;
    KSL::Point footprintCorners[4];
    {
        KSL::ScopedLock lock(UIL::g_Lock);
        dirty = s.dirty;
        objects.swap(s.objects);
        footprint = s.footprint;
        std::copy(std::begin(s.footprintCorners), std::end(s.footprintCorners), footprintCorners);
        s.dirty = KSL::Box();
        s.footprint = false;
    }
    // The lock was released after the first test, so the area may have been emptied in between.
    if (dirty.min == dirty.max)
        return;
    plat::GfxSurface *oldTarget = nullptr, *oldDepth = nullptr;
    s_pDevice->GetRenderTarget(0, &oldTarget);
    s_pDevice->GetDepthStencilSurface(&oldDepth);
    plat::GfxViewport oldViewport;
    s_pDevice->GetViewport(&oldViewport);
    s.objectsTarget->Bind();
    s_pDevice->SetViewport({0, 0, uint32_t(s.size), uint32_t(s.size), 0.0f, 1.0f});
    const KSL::Point size = realm.Size();
    // The clear and the scissor both use this rectangle: texels outside it keep their earlier
    // drawing, and objects collected from the margin cannot paint over them.
    const KSL::Box texels = ScaleRect(dirty, s.size, size);
    const plat::GfxRect rect{texels.min.x, texels.min.y, texels.max.x, texels.max.y};
    s_pDevice->Clear(1, &rect, plat::GfxClear::Target, 0, 1.0f, 0);
    s_pDevice->SetScissorRect(rect);
    s_pDevice->SetRenderState(plat::GfxRS::ScissorTestEnable, 1);
    s_pDevice->SetVertexDeclaration(s.declaration);
    if (plat::GfxOk(s.shader->BeginShader())) {
        // The vertices are in world units; the realm's size lets the effect scale them to the
        // texture.
        SetVector(Data().buildObjectsScale, float(size.x), float(size.y), 0.0f, 0.0f);
        std::vector<Vertex> vertices;
        for (const MinimapObject& o : objects)
            AppendSquare(vertices, float(o.x - o.halfSize), float(o.y - o.halfSize), float(o.x + o.halfSize),
                         float(o.y + o.halfSize), o.color);
        // The four footprint corners become two triangles in half-transparent white, added last so
        // that they lie over the objects.
        if (footprint)
            for (int i : {0, 1, 2, 0, 2, 3})
                vertices.push_back(
                    {float(footprintCorners[i].x), float(footprintCorners[i].y), 0, 0x80FFFFFFu, 0, 0});
        if (!vertices.empty())
            DrawPass(kBuildPass, plat::GfxPrimitive::TriangleList, uint32_t(vertices.size() / 3), vertices.data());
        s.shader->EndShader();
    }
    s_pDevice->SetRenderState(plat::GfxRS::ScissorTestEnable, 0);
    s_pDevice->SetRenderTarget(0, oldTarget);
    s_pDevice->SetDepthStencilSurface(oldDepth);
    s_pDevice->SetViewport(oldViewport);
    // Getting the target and the depth surface added a reference to each, which is given back once
    // they are bound again.
    if (oldTarget)
        oldTarget->Release();
    if (oldDepth)
        oldDepth->Release();
}

// Turns a window in pixels into the scale, rotation and offsets for the unit quad in clip space,
// where y points up; hence the negative height. A 200 x 150 window on an 800 x 600 target gives
// 0.5 and -0.5.
void GetTransformParams(const KSL::Box& window, float rotation, float targetWidth, float targetHeight,
                        float scaleRotation[4], float translation[4])
{
    const float x0 = float(window.min.x), y0 = float(window.min.y);
    // The window's sides are taken in 64 bits: a window over the whole coordinate range is wider
    // than an int32 can say.
    const float w = 2.0f * float(std::max<int64_t>(0, int64_t(window.max.x) - window.min.x)) / targetWidth;
    const float h = -2.0f * float(std::max<int64_t>(0, int64_t(window.max.y) - window.min.y)) / targetHeight;
    const float angle = rotation * std::numbers::pi_v<float> / 180.0f;
    const float c = std::cos(angle), s = std::sin(angle);
    // Rotation turns the quad about its corner (0, 0); these offsets bring its centre back to the
    // window's centre. At 0 degrees both are 0, and at 90 degrees they are 0 and h.
    const float ox = (1.0f - c - s) * w / 2.0f, oy = (s + 1.0f - c) * h / 2.0f;
    scaleRotation[0] = w, scaleRotation[1] = h, scaleRotation[2] = c, scaleRotation[3] = s;
    // The first offset pair lies half a pixel further left and up than the second, which is the
    // exact corner.
    translation[0] = (x0 - 0.5f) * 2.0f / targetWidth - 1.0f + ox;
    translation[1] = 1.0f - (y0 - 0.5f) * 2.0f / targetHeight + oy;
    translation[2] = x0 * 2.0f / targetWidth - 1.0f + ox;
    translation[3] = 1.0f - y0 * 2.0f / targetHeight + oy;
}

// Solves the two plane equations a0 x + a1 y + a2 h + a3 = 0 for the point they share at height h.
// A zero determinant means the planes cut the ground in parallel lines and have no single such
// point.
bool IntersectGround(const float a[4], const float b[4], float h, float mapSize, float out[2])
{
    const float det = a[0] * b[1] - a[1] * b[0];
    if (det == 0.0f || mapSize <= 0.0f)
        return false;
    const float x = ((a[2] * b[1] - a[1] * b[2]) * h + (a[3] * b[1] - b[3] * a[1])) / det;
    const float y = ((a[0] * b[2] - b[0] * a[2]) * h + (a[0] * b[3] - b[0] * a[3])) / det;
    // The solved x and y carry the opposite sign of the ground position, and 100 turns metres into
    // world units. Ground point (50, 50) on a map of 10000 units gives (0.5, 1.5).
    out[0] = x * 100.0f / mapSize + 1.0f;
    out[1] = 1.0f - y * 100.0f / mapSize;
    return true;
}

void QuadPosition(const float point[2], float out[2])
{
    // The ground point's minimap x is already 1 - x / map size; its y runs the other way, 1 + y / map
    // size, and is turned so that row 0 lies at the quad's bottom like the terrain and the objects.
    out[0] = point[0];
    out[1] = 2.0f - point[1];
}

// Rounds the minimum down and the maximum up, so a partly touched texel is included: on a 1000
// unit realm with 256 texels, 10 to 10 becomes 2 to 3. Negative values need their own branch
// because integer division rounds towards zero; -10 gives -3 as a minimum. The products are formed
// in 64 bits, and a realm side below 1 counts as 1 to avoid dividing by zero.
KSL::Box ScaleRect(const KSL::Box& area, int size, const KSL::Point& realmSize)
{
    const int64_t w = std::max(realmSize.x, 1), h = std::max(realmSize.y, 1);
    const auto down = [](int64_t v, int64_t d) { return int32_t(v >= 0 ? v / d : -((-v + d - 1) / d)); };
    const auto up = [](int64_t v, int64_t d) { return int32_t(v >= 0 ? (v + d - 1) / d : -(-v / d)); };
    return {{down(int64_t(area.min.x) * size, w), down(int64_t(area.min.y) * size, h)},
            {up(int64_t(area.max.x) * size, w), up(int64_t(area.max.y) * size, h)}};
}

} // namespace KR::Minimap
