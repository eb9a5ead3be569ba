/*
 * Turns game objects of certain script classes into shapes, text labels and progress bars.
 * CreateCodeRenderable picks the class and the base constructor enters the new renderable in one
 * shared registry; UpdateCodeRenderables then copies each owner's script members and place into
 * it, and RenderCodeRenderables draws the visible ones from those copies. The list is changed and
 * walked only under g_CodeRenderableLock. Label pictures are the exception to this simple path:
 * they are drawn between two holds of that lock and handed over in the second.
 */
#include "KR/scene/overlays/krCodeRenderables.h"

#include "KGE/lua/luaClassManager.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/obj/objects/objClassInfo.h"
#include "KGE/obj/objects/objLuaTable.h"
#include "KGE/obj/realm/objRealm.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/device/krRenderDevice.h"
#include "KR/dev/device/krRenderTrace.h"
#include "KR/dev/shaders/krShaderCache.h"
#include "KR/dev/textures/krTextureManager.h"
#include "KR/scene/overlays/krDebugRenderables.h"
#include "KR/scene/engine/krEngine.h"
#include "KR/scene/overlays/krImageShaderData.h"
#include "KR/scene/overlays/krImmediate.h"
#include "KR/ui/krFontFace.h"
#include "KR/ui/krUIL.h"
#include "KSL/core/crRenderLog.h"
#include "platform/gfx/gfxRenderStates.h"
#include "platform/image/imgMatrix.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace KR {

// Guards the registry's list and the owner pointers. CreateCodeRenderable holds it while the
// constructor and SetOwner take it again, so it must be a lock that its own thread can re-enter.
KSL::CriticalSection g_CodeRenderableLock;

namespace {

constexpr int32_t kMissingInt = int32_t(0x80000001);
constexpr float kDegToRad = 0.017453292519943278f;
// In renderer units, like the positions: 20 stands for 2000 world units.
constexpr float kCylinderHeight = 20.0f;
constexpr int kOwnShader = GrMode::kOwnShader;

// The renderables are listed, not owned: clearing the list deletes none of them. `view` is
// borrowed from the caller of RenderCodeRenderables and set at the start of each such call.
struct Registry {
    std::vector<ICodeRenderable*> renderables;
    KSL::RCPtr<Shader> shader;
    FrameData* view = nullptr;
    TerrainLineDrawer terrainLine = nullptr;
};

Registry& TheRegistry()
{
    static Registry registry;
    return registry;
}

// The script base classes, in the order they are tested, and the renderable each makes.
using Maker = ICodeRenderable* (*)();
const std::pair<const char*, Maker> kClasses[] = {
    {"Sphere", [] { return static_cast<ICodeRenderable*>(new SphereCR()); }},
    {"Circle", [] { return static_cast<ICodeRenderable*>(new CircleCR()); }},
    {"Text", [] { return static_cast<ICodeRenderable*>(new TextCR()); }},
    {"TerrainRect", [] { return static_cast<ICodeRenderable*>(new TerrainRectCR()); }},
    {"Mesh", [] { return static_cast<ICodeRenderable*>(new MeshCR()); }},
    {"Orientation", [] { return static_cast<ICodeRenderable*>(new OrientationCR()); }},
    {"AreaCylinder", [] { return static_cast<ICodeRenderable*>(new AreaCylinderCR()); }},
    {"ProgressBar", [] { return static_cast<ICodeRenderable*>(new ProgressBarCR()); }},
};

// Objects flagged for real-time animation follow the engine's animation clock and the others its
// scene time, so a shape is placed by the same kind of time as its owner.
int32_t OwnerTime(const KGE::GameObject& object)
{
    if (!g_pEngine)
        return 0;
    return (object.flags & KGE::gofRealTimeAnim) ? g_pEngine->m_nAnimClock.load() : g_pEngine->m_nSceneTime.load();
}

bool IsShown(const KGE::GameObject& object)
{
    return (object.enumFlags & KGE::efVisible) != 0;
}

// Unpacks 0xAARRGGBB: 0x80FF0000 gives red 1, green and blue 0 and alpha 128 / 255, about 0.5. The
// scale touches alpha alone, so fading leaves the colour as it is.
Float4 ColourVector(uint32_t argb, float alphaScale = 1.0f)
{
    return {float((argb >> 16) & 0xFF) / 255.0f, float((argb >> 8) & 0xFF) / 255.0f, float(argb & 0xFF) / 255.0f,
            float(argb >> 24) / 255.0f * alphaScale};
}

// A screen-facing quad drawn with the renderables' effect: the view being drawn, the current
// target and the depth-test state, which it keeps while it draws and gives back after.
class BillboardQuads {
public:
    // Returns before changing any state when the shader, the device or the view is missing.
    // Callers must test Ready before Draw, which uses the pointers unchecked.
    BillboardQuads(const Matrix4& world, bool depthTest)
    {
        Registry& registry = TheRegistry();
        m_shader = registry.shader.Get();
        RenderDevice* device = g_pEngine ? g_pEngine->GetDevice() : nullptr;
        if (!m_shader || !device || !registry.view)
            return;
        m_device = device;
        device->GetRenderTargetSize(device->GetCurrentRenderTarget(), m_width, m_height);
        if (!m_shader->GetShaderData())
            m_shader->SetShaderData(new ImageShaderData());
        m_data = static_cast<ImageShaderData*>(m_shader->GetShaderData());
        m_shader->BeginShader();
        if (m_shader->GetPassCount() > 0)
            m_shader->BeginPass(0);
        const float* vp = registry.view->m_pParams->GetMatrix(ShaderMatrix::ViewProjection).m;
        const float* w = world.m;
        float clip[4];
        // Only the translation of the world matrix is projected, so the owner's rotation and scale
        // do not turn or resize the quad.
        for (int c = 0; c < 4; ++c)
            clip[c] = w[12] * vp[c] + w[13] * vp[4 + c] + w[14] * vp[8 + c] + vp[12 + c];
        m_screen = {clip[0] / clip[3], clip[1] / clip[3], clip[2] / clip[3], 1.0f};
        // Read before it is overwritten, so that the destructor can give back the value other
        // drawing relies on.
        m_savedDepth = s_pDevice->State().renderStates[plat::GfxRS::ZEnable];
        device->SetRenderState(plat::GfxRS::ZEnable, depthTest ? 1 : 0);
        m_ready = true;
    }
    ~BillboardQuads()
    {
        // An object that never became ready began no shader and saved no state, so there is
        // nothing to undo.
        if (!m_ready)
            return;
        m_device->SetRenderState(plat::GfxRS::ZEnable, m_savedDepth);
        if (m_shader->GetPassCount() > 0)
            m_shader->EndPass();
        m_shader->EndShader();
        if (m_data->image)
            m_shader->SetTexture(m_data->image, nullptr);
    }
    bool Ready() const { return m_ready; }
    float PixelX() const { return 2.0f / float(m_width); }
    float PixelY() const { return 2.0f / float(m_height); }
    float Width() const { return float(m_width); }
    float Height() const { return float(m_height); }

    // A quad of half-size (hx, hy) whose left edge sits at `left` and which spans `right`, all in
    // clip units around the screen point moved by (dx, dy); u runs from 0 to `u1`.
    void Draw(plat::GfxTexture* texture, const Float4& colour, float dx, float dy, float left, float right, float hy,
              float u1)
    {
        // The shift is added after the perspective division, so it stays the same number of pixels
        // at any distance.
        const float position[4] = {m_screen.x + dx, m_screen.y + dy, m_screen.z, 1.0f};
        const float colourValues[4] = {colour.x, colour.y, colour.z, colour.w};
        plat::FxEffect* effect = m_shader->GetEffect();
        if (m_data->image)
            m_shader->SetTexture(m_data->image, texture);
        if (m_data->position)
            effect->SetVector(m_data->position, position);
        if (m_data->colour)
            effect->SetVector(m_data->colour, colourValues);
        m_shader->CommitChanges();
        GrBegin(GrFlags::kTex0, kOwnShader, GrPrim::kTriangleList);
        // y points up while v runs down the picture, so the upper edge, hy, takes v = 0.
        const float corners[6][4] = {{left, hy, 0, 0},   {left, -hy, 0, 1}, {right, hy, u1, 0},
                                     {right, hy, u1, 0}, {left, -hy, 0, 1}, {right, -hy, u1, 1}};
        for (const auto& c : corners) {
            GrSetTexCoord(c[2], c[3]);
            GrVertex(c[0], c[1], 0.0f);
        }
        GrEnd();
    }

private:
    Shader* m_shader = nullptr;
    ImageShaderData* m_data = nullptr;
    RenderDevice* m_device = nullptr;
    int m_width = 1, m_height = 1;
    Float4 m_screen{};
    uint32_t m_savedDepth = 1;
    bool m_ready = false;
};

// Squared distance from the view's camera to a matrix's position.
float DistanceSquaredToCamera(const Matrix4& world)
{
    const FrameData* view = TheRegistry().view;
    // With no view set, everything counts as being at the camera and passes the distance limits.
    if (!view)
        return 0.0f;
    const float dx = world.m[12] - view->m_vCameraPos[0], dy = world.m[13] - view->m_vCameraPos[1],
                dz = world.m[14] - view->m_vCameraPos[2];
    return dx * dx + dy * dy + dz * dz;
}

} // namespace

// The base constructor runs first, so the list holds the renderable before its derived part
// exists. CreateCodeRenderable keeps the lock for the whole construction, which stops the update
// and render passes from calling it too early.
ICodeRenderable::ICodeRenderable()
{
    KSL::ScopedLock lock(g_CodeRenderableLock);
    TheRegistry().renderables.push_back(this);
}

ICodeRenderable::~ICodeRenderable()
{
    UnregisterCodeRenderable(this);
}

// Taken under the lock so that the owner cannot change while an update pass reads it. A null owner
// hides the renderable at its next update.
void ICodeRenderable::SetOwner(KGE::GameObject* owner)
{
    KSL::ScopedLock lock(g_CodeRenderableLock);
    m_pOwner = owner;
}

// Repeating the call has no effect, because m_bRemoved is already set. That also covers
// renderables that outlive ClearCodeRenderables, whose destructors still come here.
void UnregisterCodeRenderable(ICodeRenderable* renderable)
{
    KSL::ScopedLock lock(g_CodeRenderableLock);
    if (renderable->m_bRemoved)
        return;
    std::vector<ICodeRenderable*>& list = TheRegistry().renderables;
    const auto found = std::find(list.begin(), list.end(), renderable);
    // The last entry fills the gap, which saves shifting the rest but changes the drawing order:
    // removing B from A B C D leaves A D C.
    if (found != list.end()) {
        *found = list.back();
        list.pop_back();
    }
    renderable->m_bRemoved = true;
}

size_t GetCodeRenderableCount()
{
    KSL::ScopedLock lock(g_CodeRenderableLock);
    return TheRegistry().renderables.size();
}

// Settles visibility only. It returns nothing, so the derived updates repeat the owner test before
// they read from the owner.
void ICodeRenderable::Update()
{
    if (!m_pOwner || (m_pOwner->flags & KGE::gofWaitingGC)) {
        m_bVisible = false;
        return;
    }
    const KGE::GameObject* parent = m_pOwner->GetParent();
    // Only the direct parent is consulted; a hidden grandparent does not hide the shape.
    m_bVisible = IsShown(*m_pOwner) && (!parent || IsShown(*parent));
}

// Uses m_pOwner unchecked, so callers test it first. World units are scaled by 0.01, making x =
// 250 into 2.5, and a point without a height is put at 0. Pass null when the matrix is not wanted.
void ICodeRenderable::OwnerPlace(float position[3], Matrix4* matrix) const
{
    const int32_t time = OwnerTime(*m_pOwner);
    const KSL::Point p = m_pOwner->GetVisualPos(time);
    position[0] = float(p.x) * 0.01f;
    position[1] = float(p.y) * 0.01f;
    position[2] = p.HasHeight() ? float(p.z) * 0.01f : 0.0f;
    if (matrix)
        *matrix = CalcGameObjectMatrix(*m_pOwner);
}

int32_t ICodeRenderable::Member(const char* key) const
{
    return KGE::GetLuaMemberInt(KSL::StrID(key), m_pOwner);
}

void SphereCR::Update()
{
    ICodeRenderable::Update();
    if (!m_pOwner || (m_pOwner->flags & KGE::gofWaitingGC))
        return;
    // If the owner is gone, the last colour, radius and centre remain, but the base update has
    // already hidden the shape.
    m_nColour = uint32_t(Member("color"));
    m_fRadius = float(Member("radius")) * 0.01f;
    OwnerPlace(m_vCentre, nullptr);
}

void SphereCR::Render()
{
    const float sphere[4] = {m_vCentre[0], m_vCentre[1], m_vCentre[2], m_fRadius};
    GrDrawSphere(sphere, m_nColour);
}

void CircleCR::Render()
{
    GrDrawCircle(m_vCentre, m_fRadius, m_nColour);
}

void AreaCylinderCR::Update()
{
    SphereCR::Update();
    if (!m_pOwner || (m_pOwner->flags & KGE::gofWaitingGC))
        return;
    // The axis is fixed point with 4096 as 1.0, and the angle counts sixtieths of a degree: 5400 /
    // 60 = 90 degrees, about 1.571 radians.
    const int16_t* axis = m_pOwner->axis;
    const plat::Matrix rotation =
        plat::MatrixRotationAxis({float(axis[0]) / 4096.0f, float(axis[1]) / 4096.0f, float(axis[2]) / 4096.0f},
                                 float(m_pOwner->angle / 60) * kDegToRad);
    // A raw copy between two matrix types, which therefore must keep the same element order and
    // size.
    std::memcpy(m_mRotation.m, rotation.m, sizeof m_mRotation.m);
}

void AreaCylinderCR::Render()
{
    GrDrawCylinder(m_vCentre, m_fRadius, kCylinderHeight, m_nColour, &m_mRotation);
}

void OrientationCR::Update()
{
    ICodeRenderable::Update();
    if (!m_pOwner || (m_pOwner->flags & KGE::gofWaitingGC))
        return;
    // The script's "radius" serves here as the length of the drawn axes.
    m_fLength = float(Member("radius")) * 0.01f;
    m_bDepthTest = KGE::GetLuaMemberBool(KSL::StrID("ztest"), m_pOwner);
    // OwnerPlace writes a position whether or not it is wanted; here only the matrix is used.
    float position[3];
    OwnerPlace(position, &m_mWorld);
}

void OrientationCR::Render()
{
    // Hands the axes to the delayed renderer instead of drawing them at once, with the depth-test
    // choice passed along.
    DelayedRenderer::Get().AddAxes(m_mWorld, m_fLength, m_bDepthTest);
}

void MeshCR::Update()
{
    ICodeRenderable::Update();
    // Dropping the copied data as well as hiding the mesh means nothing old can be drawn from it
    // later.
    if (!m_pOwner || (m_pOwner->flags & KGE::gofWaitingGC)) {
        m_points.clear();
        m_renderPoints.clear();
        m_colours.clear();
        return;
    }
    // Points are fetched only in an update that finds this member set; otherwise the arrays from
    // the last fetch stay in use, which avoids reading a long script table every frame.
    if (KGE::GetLuaMemberBool(KSL::StrID("__points_update"), m_pOwner)) {
        m_points.clear();
        KGE::GetLuaMemberPoints(m_pOwner, KSL::StrID("__points"), m_points);
        KGE::IRealm* realm = KGE::GameObject::GetRealm();
        const KGE::Terrain* terrain = realm ? realm->GetTerrain() : nullptr;
        const bool outsider = m_pOwner->classInfo && (m_pOwner->classInfo->classFlags & KGE::cfOutsider);
        // Keeps points on the map, the far edge included: x = -50 becomes 0. Objects of outsider
        // classes may lie beyond the map and are left alone.
        if (terrain && !outsider)
            for (KSL::Point& p : m_points) {
                p.x = std::clamp(p.x, 0, terrain->Width());
                p.y = std::clamp(p.y, 0, terrain->Height());
            }
        KGE::SetLuaMemberBool(m_pOwner, KSL::StrID("__points_update"));
        // Without conversion this list stays empty and MeshCR::Render issues no vertices.
        // TerrainRectCR::Render works from the integer points and does not need it.
        m_renderPoints.clear();
        if (m_bConvertPoints)
            for (const KSL::Point& p : m_points)
                m_renderPoints.insert(m_renderPoints.end(), {float(p.x) * 0.01f, float(p.y) * 0.01f,
                                                             p.HasHeight() ? float(p.z) * 0.01f : 0.0f});
    }
    if (KGE::GetLuaMemberBool(KSL::StrID("__colors_update"), m_pOwner)) {
        KGE::GetLuaMemberColors(m_pOwner, m_colours);
        KGE::SetLuaMemberBool(m_pOwner, KSL::StrID("__colors_update"));
    }
    // Puts a single colour in the first slot, the one Render falls back on for vertices that have
    // no colour of their own.
    if (m_colours.empty())
        m_colours.push_back(Member("color"));
    m_nPrimitive = Member("prim_type");
    m_bDepthTest = KGE::GetLuaMemberBool(KSL::StrID("ztest"), m_pOwner);
}

void MeshCR::Render()
{
    // Starts from known immediate-mode state, so settings left by the renderable drawn before do
    // not carry over.
    GrResetState();
    GrSetDepthTest(m_bDepthTest);
    GrSetAlphaBlend(true);
    GrBegin(GrFlags::kDiffuse, 0, m_nPrimitive);
    // Three floats make a vertex, so 12 floats give 4 vertices.
    for (size_t i = 0; i * 3 < m_renderPoints.size(); ++i) {
        // With 2 colours and 4 vertices, vertices 0 and 1 take their own colours and vertices 2
        // and 3 take colour 0.
        GrSetColor(uint32_t(i < m_colours.size() ? m_colours[i] : m_colours.empty() ? 0 : m_colours[0]));
        GrVertex(m_renderPoints[i * 3], m_renderPoints[i * 3 + 1], m_renderPoints[i * 3 + 2]);
    }
    GrEnd();
}

void TerrainRectCR::Update()
{
    MeshCR::Update();
    // Render indexes points 0 to 3 without a check and relies on this count, since invisible
    // renderables are not drawn. Equal points in either pair mean a collapsed rectangle, which is
    // hidden too.
    m_bVisible = m_bVisible && m_points.size() == 4 && !(m_points[0] == m_points[1]) && !(m_points[2] == m_points[3]);
}

void TerrainRectCR::Render()
{
    // Passed in the order 3, 0, 1, 2, the corners give the edges 0-1, 1-2, 2-3 and 0-3.
    DrawQuadLines(uint32_t(m_colours.empty() ? 0 : m_colours[0]), m_points[3], m_points[0], m_points[1], m_points[2]);
}

// Passing null turns terrain lines off: DrawQuadLines then returns without drawing.
void SetTerrainLineDrawer(TerrainLineDrawer drawer)
{
    TheRegistry().terrainLine = drawer;
}

void DrawQuadLines(uint32_t colour, const KSL::Point& c1, const KSL::Point& c2, const KSL::Point& c3,
                   const KSL::Point& c4)
{
    const TerrainLineDrawer line = TheRegistry().terrainLine;
    if (!line)
        return;
    line(c2, c3, colour);
    line(c3, c4, colour);
    line(c4, c1, colour);
    line(c2, c1, colour);
}

void TextCR::Update()
{
    ICodeRenderable::Update();
    if (!m_pOwner || (m_pOwner->flags & KGE::gofWaitingGC))
        return;
    const char* text = KGE::GetLuaMemberString(KSL::StrID("text"), m_pOwner);
    const char* font = KGE::GetLuaMemberString(KSL::StrID("font"), m_pOwner);
    // A null member becomes an empty text or the default font, because std::string cannot be built
    // from null.
    const std::string newText = text ? text : "", newFont = font ? font : "Tahoma, 10";
    // A change stays pending until TakeChange collects it, even if further updates with the same
    // text run in between.
    m_bTextChanged = m_bTextChanged || newText != m_text;
    m_bFontChanged = m_bFontChanged || newFont != m_font;
    m_text = newText;
    m_font = newFont;
    m_nColour1 = uint32_t(Member("color1"));
    m_nColour2 = uint32_t(Member("color2"));
    m_bDepthTest = KGE::GetLuaMemberBool(KSL::StrID("ztest"), m_pOwner);
    float position[3];
    OwnerPlace(position, &m_mWorld);
}

TextCR::~TextCR()
{
    // The label owns the texture that SetPicture created for it.
    if (m_pTexture)
        m_pTexture->Release();
}

namespace {

// A label wider or higher than any screen shows nothing more: past this side (or the device's
// largest texture) the picture is clipped, so that no text can ask for gigabytes.
constexpr int32_t kLargestLabelSide = 4096;

// A limit of 0 means the device's is not known. 2048 gives 2048, while 0 and 16384 both give 4096.
int32_t LargestLabelSide(uint32_t deviceLimit)
{
    return deviceLimit > 0 ? int32_t(std::min<uint32_t>(deviceLimit, kLargestLabelSide)) : kLargestLabelSide;
}

} // namespace

// Works from its arguments and touches no renderable, so it can run without the renderables' lock.
// A missing font or a line that measures to nothing returns an empty picture, which SetPicture
// turns into a label without a texture.
TextPicture DrawTextPicture(const std::string& fontDescription, const std::string& text)
{
    const int32_t largest = LargestLabelSide(s_pDevice ? s_pDevice->GetDeviceCaps().maxTextureWidth : 0);
    // Faces are used under the interface's lock, as its own text drawing does.
    KSL::ScopedLock fonts(UIL::g_Lock);
    IFontFace* font = UIL::GetFontFace(UIL::GetFontID(fontDescription.c_str()));
    TextPicture picture;
    if (!font)
        return picture;
    // Lines below the largest side are neither measured nor drawn.
    std::vector<std::string> lines;
    std::vector<std::pair<int32_t, int32_t>> sizes;
    int32_t width = 0, height = 0;
    bool clipped = false;
    // Has no condition of its own: it leaves after the last line or once the height limit is
    // reached, and an empty text still makes one pass.
    for (size_t start = 0;;) {
        const size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // An empty line is measured as a space so that it takes up height in the picture.
        if (line.empty())
            line = " ";
        const KSL::Box extent = font->Measure(line.c_str(), nullptr);
        const int32_t w = extent.max.x - extent.min.x, h = extent.max.y - extent.min.y;
        if (w <= 0 || h <= 0)
            return picture;
        clipped = clipped || w > largest;
        width = std::max(width, std::min(w, largest));
        height += h;
        lines.push_back(std::move(line));
        // Keeps the unclipped size; the drawing loop cuts it to the picture.
        sizes.emplace_back(w, h);
        if (end == std::string::npos)
            break;
        if (height >= largest) {
            clipped = true;
            break;
        }
        start = end + 1;
    }
    // The last accepted line may run past the limit: 4090 plus a line of 16 makes 4106, cut back
    // to 4096.
    if (height > largest) {
        clipped = true;
        height = largest;
    }
    if (clipped)
        KSL_ERROR(KSL::g_catKR, "A label's text is larger than %d x %d pixels and is clipped\n", largest, largest);
    // Zero pixels have zero alpha, so the space beside shorter lines stays transparent.
    picture.pixels.assign(size_t(width) * size_t(height), 0);
    int32_t top = 0;
    std::vector<uint32_t> line;
    for (size_t i = 0; i < lines.size() && top < height; ++i) {
        // Each line is drawn into its own rows, which its glyphs cannot reach past, then centred; a
        // line wider than the picture shows its start.
        const int32_t w = std::min(sizes[i].first, width), rows = std::min(sizes[i].second, height - top);
        line.assign(size_t(w) * size_t(rows), 0);
        // The row length is given in bytes, four for each pixel.
        font->Render(lines[i].c_str(), line.data(), w * 4, rows);
        const int32_t left = (width - w) / 2;
        for (int32_t row = 0; row < rows; ++row)
            std::copy_n(line.data() + size_t(row) * size_t(w), w,
                        picture.pixels.data() + size_t(top + row) * size_t(width) + size_t(left));
        top += sizes[i].second;
    }
    picture.width = width;
    picture.height = height;
    return picture;
}

// Clears both flags, so each change is drawn once. The strings are copied out because the caller
// uses them after releasing the lock, when an update may replace the originals.
bool TextCR::TakeChange(std::string& font, std::string& text)
{
    if (!m_bFontChanged && !m_bTextChanged)
        return false;
    m_bFontChanged = m_bTextChanged = false;
    font = m_font;
    text = m_text;
    return true;
}

// The old texture goes first, so on failure the label has none and Render skips it until a later
// change brings a new picture.
void TextCR::SetPicture(const TextPicture& picture)
{
    if (m_pTexture)
        m_pTexture->Release();
    m_pTexture = nullptr;
    m_nTextureWidth = m_nTextureHeight = 0;
    if (picture.pixels.empty() || !s_pDevice ||
        plat::GfxFailed(s_pDevice->CreateTexture(uint32_t(picture.width), uint32_t(picture.height), 1, 0,
                                                 plat::GfxFormat::A8R8G8B8, plat::GfxPool::Managed, &m_pTexture)))
        return;
    plat::GfxLockedRect locked;
    if (plat::GfxFailed(m_pTexture->LockRect(0, &locked, nullptr, 0))) {
        m_pTexture->Release();
        m_pTexture = nullptr;
        return;
    }
    // Copied row by row, because the locked texture's pitch in bytes may be larger than width * 4.
    for (int32_t row = 0; row < picture.height; ++row)
        std::memcpy(static_cast<uint8_t*>(locked.bits) + size_t(row) * size_t(locked.pitch),
                    picture.pixels.data() + size_t(row) * size_t(picture.width), size_t(picture.width) * 4);
    m_pTexture->UnlockRect(0);
    m_nTextureWidth = picture.width;
    m_nTextureHeight = picture.height;
}

void TextCR::Render()
{
    const float limit = float(int32_t(cv::kr_CRTextDistance));
    // Comparing squares avoids a square root.
    if (m_text.empty() || !m_pTexture || DistanceSquaredToCamera(m_mWorld) > limit * limit)
        return;
    BillboardQuads quads(m_mWorld, m_bDepthTest);
    if (!quads.Ready())
        return;
    // Half-sizes in clip units: 200 pixels on a target 1000 wide give 0.2, so the quad spans 0.4
    // of 2 units, again 200 pixels, and texels map one to one.
    const float hx = float(m_nTextureWidth) / quads.Width(), hy = float(m_nTextureHeight) / quads.Height();
    // The second colour is drawn first, one pixel right and down, so it shows as a shadow beneath
    // the main text.
    quads.Draw(m_pTexture, ColourVector(m_nColour2), quads.PixelX(), -quads.PixelY(), -hx, hx, hy, 1.0f);
    quads.Draw(m_pTexture, ColourVector(m_nColour1), 0.0f, 0.0f, -hx, hx, hy, 1.0f);
}

void ProgressBarCR::Update()
{
    ICodeRenderable::Update();
    if (!m_pOwner || (m_pOwner->flags & KGE::gofWaitingGC))
        return;
    m_bDepthTest = KGE::GetLuaMemberBool(KSL::StrID("ztest"), m_pOwner);
    m_nProgress = Member("progress");
    const char* back = KGE::GetLuaMemberString(KSL::StrID("back_texture"), m_pOwner);
    const char* progress = KGE::GetLuaMemberString(KSL::StrID("progress_texture"), m_pOwner);
    // A missing name becomes an empty string, on which Render draws nothing.
    m_backTexture = back ? back : "";
    m_progressTexture = progress ? progress : "";
    m_nWidth = Member("width");
    m_nHeight = Member("height");
    m_nColour1 = uint32_t(Member("color1"));
    m_nColour2 = uint32_t(Member("color2"));
    m_offset = KGE::GetLuaMemberPoint(KSL::StrID("offset"), m_pOwner);
    float position[3];
    OwnerPlace(position, &m_mWorld);
}

void ProgressBarCR::Render()
{
    if (!g_pTextureManager || m_backTexture.empty() || m_progressTexture.empty())
        return;
    plat::GfxTexture* back =
        g_pTextureManager->GetTexture(g_pTextureManager->GetTextureId(TextureLoadMode::Static, m_backTexture.c_str()));
    plat::GfxTexture* progress = g_pTextureManager->GetTexture(
        g_pTextureManager->GetTextureId(TextureLoadMode::Static, m_progressTexture.c_str()));
    if (!back || !progress)
        return;
    const float d2 = DistanceSquaredToCamera(m_mWorld);
    const float limit = float(int32_t(cv::kr_CRTextDistance)), limit2 = limit * limit;
    if (d2 > 4.0f * limit2)
        return;
    // Full strength up to the limit, then fading to nothing at twice the distance. With a limit of
    // 100, a bar at 150 gets (40000 - 22500) / 30000, about 0.58.
    const float fade = std::clamp((4.0f * limit2 - d2) / (4.0f * limit2 - limit2), 0.0f, 1.0f);
    BillboardQuads quads(m_mWorld, m_bDepthTest);
    if (!quads.Ready())
        return;
    const float hx = float(m_nWidth) / quads.Width(), hy = float(m_nHeight) / quads.Height();
    const float ox = float(m_offset.x) / quads.Width(), oy = float(m_offset.y) / quads.Height();
    const float filled = float(m_nProgress) / 100.0f;
    quads.Draw(back, ColourVector(m_nColour2, fade), ox + quads.PixelX(), oy - quads.PixelY(), -hx, hx, hy, 1.0f);
    // The right edge and u shrink together, so the picture is cut off, not squeezed: at progress
    // 25 the bar ends at -0.5 hx and shows the first quarter of the texture.
    quads.Draw(progress, ColourVector(m_nColour1, fade), ox, oy, -hx, -hx + 2.0f * hx * filled, hy, filled);
}

// Returns null when the object has no class information or matches none of the bases, so callers
// must expect objects without a renderable.
ICodeRenderable* CreateCodeRenderable(KGE::GameObject* object)
{
    KSL::ScopedLock lock(g_CodeRenderableLock);
    if (!object || !object->classInfo || !KGE::g_pClassManager)
        return nullptr;
    // The first match wins: a class derived from both "Sphere" and "Mesh" gets a SphereCR.
    for (const auto& [key, make] : kClasses)
        if (KGE::g_pClassManager->IsKindOf(object->classInfo->name, KSL::StrID(key))) {
            ICodeRenderable* renderable = make();
            renderable->SetOwner(object);
            return renderable;
        }
    return nullptr;
}

void InitCodeRenderables()
{
    RenderTrace::Step("InitCodeRenderables");
    Registry& registry = TheRegistry();
    {
        KSL::ScopedLock lock(g_CodeRenderableLock);
        registry.renderables.clear();
    }
    registry.shader = nullptr;
    if (g_pShaderCache)
        g_pShaderCache->GetDefaultShader(registry.shader, "shaders/KR/billboard.fx");
    // Installed last, when the list and the shader are already set up. The lambda wraps the call
    // because its result has to be the base pointer type that the factory returns.
    SetCodeRenderableFactory(
        [](KGE::GameObject* object) -> ICodeRenderableOwner* { return CreateCodeRenderable(object); });
}

void ClearCodeRenderables()
{
    RenderTrace::Step("ClearCodeRenderables");
    // Removed first, so that the factory makes no new renderables during the clean-up.
    SetCodeRenderableFactory(nullptr);
    Registry& registry = TheRegistry();
    {
        KSL::ScopedLock lock(g_CodeRenderableLock);
        // The renderables themselves live on with their holders. The mark makes their later
        // destructors return without searching the list.
        for (ICodeRenderable* renderable : registry.renderables)
            renderable->m_bRemoved = true;
        registry.renderables.clear();
    }
    registry.shader = nullptr;
    registry.view = nullptr;
}

void UpdateCodeRenderables()
{
    RenderTrace::Step("UpdateCodeRenderables");
    // Held for the whole walk so that other threads cannot alter the list. An Update must not
    // create or destroy renderables itself: its own thread passes the lock, and the vector would
    // change under the loop.
    KSL::ScopedLock lock(g_CodeRenderableLock);
    for (ICodeRenderable* renderable : TheRegistry().renderables)
        if (!renderable->m_bRemoved)
            renderable->Update();
}

void RenderCodeRenderables(FrameData* view)
{
    RenderTrace::Step("RenderCodeRenderables");
    Registry& registry = TheRegistry();
    // Set before any drawing, since BillboardQuads and the distance tests read the view from the
    // registry.
    registry.view = view;
    // Labels whose text or font changed are drawn by their font outside the renderables' lock: the
    // interface's lock is taken before the map's, which is taken before the renderables'.
    struct Change {
        // May point to a destroyed label once the lock is released, so it is only compared until
        // the label is found in the list again.
        TextCR* label;
        std::string font, text;
        TextPicture picture;
    };
    std::vector<Change> changes;
    {
        KSL::ScopedLock lock(g_CodeRenderableLock);
        for (ICodeRenderable* renderable : registry.renderables) {
            // The cast gives null for renderables that are not labels, and those are passed over.
            Change change{dynamic_cast<TextCR*>(renderable), {}, {}, {}};
            if (change.label && !renderable->m_bRemoved && change.label->TakeChange(change.font, change.text))
                changes.push_back(std::move(change));
        }
    }
    // Runs on the copied strings alone, so a label may change or disappear meanwhile.
    for (Change& change : changes)
        change.picture = DrawTextPicture(change.font, change.text);
    KSL::ScopedLock lock(g_CodeRenderableLock);
    // A picture whose label has left the list in the meantime is dropped.
    for (const Change& change : changes)
        if (std::find(registry.renderables.begin(), registry.renderables.end(), change.label) !=
            registry.renderables.end())
            change.label->SetPicture(change.picture);
    // Draws in list order, after the new pictures are in place, so a changed label appears with
    // its new text in this same call.
    for (ICodeRenderable* renderable : registry.renderables)
        if (renderable->m_bVisible && !renderable->m_bRemoved)
            renderable->Render();
}

} // namespace KR
