/*
 * Draws a textured sky round the camera from two texture pairs: the primary is shown, and the next
 * sky is read into the secondary. PrefetchStart records a name, Update moves its reads along frame
 * by frame until the pair is ready, and SetSky then swaps the pairs or starts a blend that Render
 * ends with the same swap. These steps share their names and counters under m_lock, which the
 * private helpers expect to be held. Mesh, effect and sprite buffer sit in the single s_sky
 * record, filled by InitSky and emptied by ReleaseSky. Script calls arrive through an adapter that
 * InitSky registers last.
 */
#include "KR/scene/sky/krSky.h"

#include "KGE/map/realms/luaSceneParams.h"
#include "KGE/obj/session/objGameSession.h"
#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/device/krDeviceLostRestorer.h"
#include "KR/dev/device/krGeometryBuffers.h"
#include "KR/dev/device/krRenderDevice.h"
#include "KR/dev/device/krRenderTrace.h"
#include "KR/dev/shaders/krShader.h"
#include "KR/dev/shaders/krShaderCache.h"
#include "KR/dev/textures/krTextureLocks.h"
#include "KR/dev/textures/krTextureLowLevel.h"
#include "KR/dev/textures/krTextureManager.h"
#include "KR/scene/engine/krEngine.h"
#include "KR/scene/frame/krSceneParams.h"
#include "KR/scene/sky/krSkySprites.h"
#include "KSL/core/crRenderLog.h"
#include "platform/gfx/gfxDevice.h"
#include "platform/gfx/gfxRenderStates.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>
#include <vector>

namespace KR {

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr uint32_t kStride = sizeof(SkyVertex);
// Eleven columns of a top and a bottom vertex make 22; the ten quads between them, two triangles
// each, make 20.
constexpr uint32_t kCylinderVertices = 22, kCylinderTriangles = 20;
// Why a sky texture has no entry: the texture table makes none for a file it cannot find or read.
constexpr char kNoFileOrImage[] = "no such file in the game's folders or packs, or not an image";

// The sprites' vertices, in the default pool: released when the device is lost and made again on
// demand, so that a reset never finds it alive.
class SpriteBuffer final : public DeviceLostRestorer {
public:
    SpriteBuffer() : DeviceLostRestorer(2) {}
    ~SpriteBuffer() override
    {
        Unregister();
        vertices.Release();
    }
    void OnLostDevice() override { vertices.Release(); }
    // Nothing is made here: the buffer stays empty until the next Reserve creates it.
    bool OnResetDevice(int) override { return true; }

    // Room for `count` vertices; false when the buffer cannot be made.
    bool Reserve(uint32_t count)
    {
        // The buffer only grows: after a request for 120 vertices, one for 60 reuses it, while one
        // for 240 replaces it with a buffer of exactly 240.
        if (vertices.GetBuffer() && vertices.GetCount() >= count)
            return true;
        vertices.Release();
        if (cv::kr_ReportDefaultPool)
            KSL_PRINTF(g_catRender, "%s(%d): creating DEFAULT vertex buffer", "reSkybox", __LINE__);
        // With the option on, managed resources leave video memory first, to make room for the
        // default-pool buffer.
        if (cv::kr_EvictManagedAtCreate && s_pDevice)
            s_pDevice->EvictManagedResources();
        plat::GfxBuffer* buffer = nullptr;
        const plat::GfxResult r =
            s_pDevice
                ? s_pDevice->CreateVertexBuffer(count * kStride, plat::GfxUsage::Dynamic | plat::GfxUsage::WriteOnly,
                                                plat::GfxPool::Default, &buffer)
                : plat::GfxResult::InvalidCall;
        if (plat::GfxFailed(r)) {
            LogError(int32_t(r), "%s(%d): Failed to allocate %s %s vertex buffer (%u Kb)", "reSkybox", __LINE__,
                     "DEFAULT", "DYNAMIC+WRITEONLY", count * kStride / 1024);
            g_bResourceFailure = true;
            return false;
        }
        vertices.Attach(buffer, 0, count, kStride);
        buffer->Release();
        return true;
    }

    VertexBuffer vertices{"SkySprites"};
};

// Effect parameters found by name. SetVector and SetTexture skip a null one.
struct Handles {
    Shader::Handle view = nullptr, projection = nullptr, diffuse = nullptr, texRemap = nullptr, skyRemap = nullptr,
                   modulation = nullptr;
};

// One set of resources for the process, whichever sky object draws; the texture pairs and the
// blend belong to SkyCylinder. The sprites pointer stays null until InitSky has made both cylinder
// buffers, and DrawSprites tests it.
struct SkyModule {
    KSL::RCPtr<Shader> effect;
    plat::GfxVertexDecl* declaration = nullptr;
    VertexBuffer cylinder{"SkyCylinder"};
    IndexBuffer cylinderIndices;
    std::unique_ptr<SpriteBuffer> sprites;
    Handles handles;
} s_sky;

// Row-vector form: the x axis turns to (cos, sin), so a positive angle runs from x towards y.
Matrix4 RotationZ(float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    return {{c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
}

plat::FxEffect* Effect()
{
    return s_sky.effect ? s_sky.effect->GetEffect() : nullptr;
}

// Off the render thread the cache may hand out the shader before its effect is made; the render
// thread asks again and makes it.
void RequestEffect()
{
    if (g_pShaderCache && !Effect())
        g_pShaderCache->GetShader(s_sky.effect, "shaders/KR/Skybox.fx", ShaderVariant(), true);
}

// The handles of the effect as it is now (a reload makes a new one).
void ResolveSkyHandles()
{
    plat::FxEffect* effect = Effect();
    if (!effect) {
        s_sky.handles = {};
        return;
    }
    s_sky.handles = {
        effect->GetParameterByName(nullptr, "matView"),     effect->GetParameterByName(nullptr, "matProj"),
        effect->GetParameterByName(nullptr, "DiffuseMap"),  effect->GetParameterByName(nullptr, "TexRemap"),
        effect->GetParameterByName(nullptr, "SkyboxRemap"), effect->GetParameterByName(nullptr, "diff_modulation")};
}

// Does nothing for a parameter the effect lacks.
void SetVector(Shader::Handle handle, float x, float y, float z, float w)
{
    const float v[4] = {x, y, z, w};
    if (handle)
        Effect()->SetVector(handle, v);
}

void SetTexture(Shader::Handle handle, TextureId id)
{
    if (handle && g_pTextureManager)
        Effect()->SetTexture(handle, g_pTextureManager->GetTexture(id));
}

// Values set while a pass is open reach the device only when committed, so this must come between
// setting parameters and drawing. A failure is logged and the draw goes on.
void Commit()
{
    if (plat::GfxFailed(s_sky.effect->CommitChanges()))
        LogError(0, "Shader::CommitChanges() failed");
}

// Mixes by a constant, not by the texture's alpha: source * a + target * (1 - a). From 255 on the
// sky is drawn opaque with blending off.
void SetBlend(int alpha)
{
    plat::GfxDevice* device = s_pDevice;
    if (alpha >= 255) {
        device->SetRenderState(plat::GfxRS::AlphaBlendEnable, 0);
        return;
    }
    device->SetRenderState(plat::GfxRS::AlphaBlendEnable, 1);
    device->SetRenderState(plat::GfxRS::SrcBlend, plat::GfxBlend::BlendFactor);
    device->SetRenderState(plat::GfxRS::DestBlend, plat::GfxBlend::InvBlendFactor);
    // Copies the alpha into the three colour bytes: 128 is 0x80 and gives 0x808080, about half of
    // each sky.
    device->SetRenderState(plat::GfxRS::BlendFactor, uint32_t(alpha) * 0x010101u);
}

// The configured degrees as a fraction of a turn, held within 0 to 1: 90 gives 0.25 and 400 gives
// 1.
float RotationTurns()
{
    return float(std::clamp(cv::kr_SkyRotationAngle.GetValue(), 0, 360)) / 360.0f;
}

// Blends and sprites run on game time; without a session it stands at 0.
int Now()
{
    return KGE::g_pGameSession ? KGE::g_pGameSession->GetGameTime() : 0;
}

// Without a device this is 0, which makes SkyMainFile and SkyTopFile pick the .low files.
uint32_t MaxTextureWidth()
{
    return s_pDevice ? s_pDevice->GetDeviceCaps().maxTextureWidth : 0;
}

// Fills the buffers with one quarter of a cylinder of radius 20, which DrawCylinder draws four
// times to close the ring.
void FillCylinder()
{
    SkyVertex* v = static_cast<SkyVertex*>(s_sky.cylinder.Lock(0, kCylinderVertices, BufferLock::NoOverwrite));
    if (!v) {
        LogError(0, "VertexBuffer lock failed");
        return;
    }
    const float bottom = 20 * std::tan(kSkyLowAngle), top = 20 * std::tan(kSkyHighAngle);
    for (int i = 0; i <= 10; ++i) {
        // Ten steps of 9 degrees, from 45 to 135: i = 5 gives 90 degrees and u = 0.5.
        const float a = kPi / 4 + float(i) * kPi / 20;
        // Even vertices form the upper edge with v = 0, odd ones the lower edge with v = 1; the
        // index loop below relies on this.
        v[2 * i] = {20 * std::cos(a), 20 * std::sin(a), top, 0.1f * float(i), 0};
        v[2 * i + 1] = {20 * std::cos(a), 20 * std::sin(a), bottom, 0.1f * float(i), 1};
    }
    s_sky.cylinder.Unlock();
    uint16_t* indices = s_sky.cylinderIndices.Lock(BufferLock::NoOverwrite, 0, kCylinderTriangles * 3);
    if (!indices) {
        LogError(0, "IndexBuffer lock failed");
        return;
    }
    for (uint16_t i = 0; i < 10; ++i) {
        // Quad 0 uses vertices 0, 1, 2 and 2, 1, 3; quad 9 ends at 21, the last one.
        const uint16_t quad[6] = {uint16_t(2 * i),     uint16_t(2 * i + 1), uint16_t(2 * i + 2),
                                  uint16_t(2 * i + 2), uint16_t(2 * i + 1), uint16_t(2 * i + 3)};
        std::memcpy(indices + 6 * i, quad, sizeof quad);
    }
    s_sky.cylinderIndices.Unlock();
}

// Runs inside Render's shader after both skies, so that sprites lie over them. It closes the sky's
// pass and opens pass 2, which Render's final EndPass ends.
void DrawSprites(int now, const Matrix4& view, const Matrix4& projection)
{
    // This is a copy, so sprites can be added or removed while these are drawn.
    const std::vector<SkySprite> sprites = GetSkySprites();
    if (sprites.empty() || !s_sky.sprites)
        return;
    Shader& shader = *s_sky.effect;
    shader.EndPass();
    if (shader.GetPassCount() > 2)
        shader.BeginPass(2);
    plat::GfxDevice* device = s_pDevice;
    // DrawCylinder leaves the view turned for its last quarter; the sprites need the unturned one.
    Effect()->SetMatrix(s_sky.handles.view, view.m);
    Effect()->SetMatrix(s_sky.handles.projection, projection.m);
    device->SetRenderState(plat::GfxRS::AlphaBlendEnable, 1);
    std::vector<SkyVertex> geometry;
    for (const SkySprite& sprite : sprites) {
        float fraction = 0;
        // This call also sets fraction, so it must come before the colour.
        const KSL::Box box = SkySpriteBoxAt(sprite, now, fraction);
        float colour[4];
        SkySpriteColourAt(sprite, fraction, colour);
        SetVector(s_sky.handles.modulation, colour[0], colour[1], colour[2], colour[3]);
        SetVector(s_sky.handles.texRemap, 0, 0, 1, 1);
        SetVector(s_sky.handles.skyRemap, 0, 0, 1, 1);
        SetTexture(s_sky.handles.diffuse, sprite.texture);
        const int triangles = BuildSkySpriteGeometry(box, geometry);
        // A box without width, or a buffer that cannot be made, skips this sprite alone; the next
        // one is still tried.
        if (!triangles || !s_sky.sprites->Reserve(uint32_t(geometry.size())))
            continue;
        // Discard hands out fresh memory, so the previous sprite's vertices survive for a draw the
        // device may not have finished.
        void* out = s_sky.sprites->vertices.Lock(0, uint32_t(geometry.size()), BufferLock::Discard);
        if (!out)
            continue;
        std::memcpy(out, geometry.data(), geometry.size() * kStride);
        s_sky.sprites->vertices.Unlock();
        Commit();
        device->SetRenderState(plat::GfxRS::ZWriteEnable, 0);
        // Mode 0 blends by alpha, 1 adds light scaled by alpha, 2 expects colours already
        // multiplied by alpha. Another value keeps the factors last set.
        switch (sprite.blendMode) {
        case 0:
            device->SetRenderState(plat::GfxRS::SrcBlend, plat::GfxBlend::SrcAlpha);
            device->SetRenderState(plat::GfxRS::DestBlend, plat::GfxBlend::InvSrcAlpha);
            break;
        case 1:
            device->SetRenderState(plat::GfxRS::SrcBlend, plat::GfxBlend::SrcAlpha);
            device->SetRenderState(plat::GfxRS::DestBlend, plat::GfxBlend::One);
            break;
        case 2:
            device->SetRenderState(plat::GfxRS::SrcBlend, plat::GfxBlend::One);
            device->SetRenderState(plat::GfxRS::DestBlend, plat::GfxBlend::InvSrcAlpha);
            break;
        default: break;
        }
        device->SetVertexDeclaration(s_sky.declaration);
        s_sky.sprites->vertices.Activate(0, 0, true, kStride);
        s_pDevice->DrawPrimitive(plat::GfxPrimitive::TriangleList, 0, uint32_t(triangles));
    }
}

// The scripts' skybox functions reach the engine's sky through this.
class SceneSky final : public KGE::ISceneSky {
public:
    void SetSkybox(const char* name, int32_t duration, int32_t value, bool flag) override
    {
        if (ISky* sky = Sky())
            sky->SetSky(name, duration, value, flag);
    }
    std::string GetSkybox() override { return Sky() ? Sky()->GetName() : std::string(); }
    void PrefetchStart(const char* name) override
    {
        if (ISky* sky = Sky())
            sky->PrefetchStart(name);
    }
    // Without a sky the answer is true, so a script that waits for the prefetch is not held up.
    bool PrefetchDone() override { return !Sky() || Sky()->IsPrefetchDone(); }
    std::string PrefetchedName() override { return Sky() ? Sky()->GetPrefetchedName() : std::string(); }
    void Reset() override
    {
        if (ISky* sky = Sky())
            sky->ResetTransition();
    }
    float GetNearZ() override { return g_pEngine && g_pEngine->m_pCamera ? DrawnNearZ() : 0.0f; }

private:
    static ISky* Sky() { return g_pEngine ? g_pEngine->m_pSky : nullptr; }
} s_sceneSky;

} // namespace

std::string SkyMainFile(const std::string& name, uint32_t maxTextureWidth)
{
    return name + (maxTextureWidth < 2049 ? ".low.dds" : ".dds");
}

std::string SkyTopFile(const std::string& name, uint32_t maxTextureWidth)
{
    return name + (maxTextureWidth < 2049 ? ".low.top.dds" : ".top.dds");
}

// The plain version only stores the name, null as an empty one, and ignores the other arguments.
bool ISky::SetSky(const char* name, int, int, bool)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_name = name ? name : "";
    return true;
}

// Returns a copy made under the lock. After SkyCylinder::SetSky it is the new name at once, even
// while the blend still runs.
std::string ISky::GetName()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_name;
}

// Shows whatever Update has prefetched into the secondary pair; the name given is recorded but not
// compared with the prefetched one. A second call during a blend returns false, because m_ready is
// then 0 and Update cannot raise it until the blend ends.
bool SkyCylinder::SetSky(const char* name, int durationMs, int alpha, bool)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_ready == 0 || m_loading)
        return false;
    // Uses up the prefetched sky. m_ready is 0 or 1, as Update raises it only from 0.
    --m_ready;
    m_name = name ? name : "";
    // A blend sets only times and alphas; the pairs stay put until FinishTransition. At time 5000
    // with duration 2000 and alpha 255, the alpha climbs from 0 to 255 between 5000 and 7000.
    if (durationMs != 0 || alpha != 255) {
        m_blending = true;
        m_transitionStart = Now();
        m_transitionEnd = m_transitionStart + durationMs;
        m_startAlpha = 0;
        m_endAlpha = alpha;
    } else {
        m_blending = false;
        m_transitionStart = m_transitionEnd = m_startAlpha = m_endAlpha = 0;
        // The old sky's pair becomes the one that the next prefetch overwrites.
        std::swap(m_primary, m_secondary);
        m_previous = m_prefetched;
        // Forgetting the name lets PrefetchStart accept it again, as the secondary pair no longer
        // holds that sky.
        m_prefetched.clear();
    }
    return true;
}

// Only notes the request; Update does the reading. A later name replaces one whose reads have not
// started.
void SkyCylinder::PrefetchStart(const char* name)
{
    std::lock_guard<std::mutex> lock(m_lock);
    const char* text = name ? name : "";
    if (strcasecmp(text, m_prefetched.c_str()) == 0)
        return;
    m_requested = text;
    // A request made during a load counts on top of it: with A loading, B raises m_pending to 2,
    // the end of A lowers it to 1, and a later Update starts B.
    if (m_pending == 0 || m_loading)
        ++m_pending;
}

// Stays false after a failed read of the requested sky, as Update keeps that request and tries
// again.
bool SkyCylinder::IsPrefetchDone()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_pending == 0;
}

// Empty once SetSky has used the sky up, although m_prefetched keeps the name until a blend ends.
std::string SkyCylinder::GetPrefetchedName()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_ready ? m_prefetched : std::string();
}

// Stops a blend without swapping the pairs, so the primary sky is drawn alone again.
void SkyCylinder::ResetTransition()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_blending = false;
    m_transitionStart = m_transitionEnd = m_startAlpha = m_endAlpha = 0;
}

// Gives each of the four slots a texture entry; a slot that has one keeps it, and Update replaces
// its file later. The first sky thus goes into both pairs, which lets Render show it before any
// SetSky.
bool SkyCylinder::ResolveTextures(const std::string& mainFile, const std::string& topFile)
{
    if (!g_pTextureManager)
        return false;
    for (TextureId* id : {&m_primary.main, &m_secondary.main})
        if (*id == kNoTexture && (*id = g_pTextureManager->LoadNew(mainFile.c_str())) == kNoTexture)
            ReportFailedRead(m_requested, mainFile, kNoFileOrImage);
    for (TextureId* id : {&m_primary.top, &m_secondary.top})
        if (*id == kNoTexture && (*id = g_pTextureManager->LoadNew(topFile.c_str())) == kNoTexture)
            ReportFailedRead(m_requested, topFile, kNoFileOrImage);
    return m_primary.main != kNoTexture && m_secondary.main != kNoTexture && m_primary.top != kNoTexture &&
           m_secondary.top != kNoTexture;
}

// Moves the prefetch on by one step per call: first the entries, then the start of the reads, then
// polling until they end. An early return leaves m_pending as it is, so the next frame carries on.
void SkyCylinder::Update()
{
    std::lock_guard<std::mutex> lock(m_lock);
    // During a blend the secondary pair is on screen, so no new sky may be read into it.
    if (m_pending == 0 || m_blending)
        return;
    const std::string mainFile = SkyMainFile(m_requested, MaxTextureWidth());
    const std::string topFile = SkyTopFile(m_requested, MaxTextureWidth());
    if (!ResolveTextures(mainFile, topFile) || !g_pTextureLowLevel)
        return;
    bool pending;
    {
        KSL::ScopedLock textures(g_TextureLock);
        pending =
            g_pTextureLowLevel->IsReadPending(m_secondary.main) || g_pTextureLowLevel->IsReadPending(m_secondary.top);
    }
    if (!m_loading) {
        // Entries may still be reading their former file; a new file has to wait for that.
        if (pending)
            return;
        m_loading = true;
        // Kept apart because PrefetchStart can change m_requested during the load.
        m_loadingName = m_requested;
        ReportFailedRead(m_loadingName, mainFile,
                         g_pTextureManager->ReplaceTextureFile(m_secondary.main, mainFile.c_str(), true));
        ReportFailedRead(m_loadingName, topFile,
                         g_pTextureManager->ReplaceTextureFile(m_secondary.top, topFile.c_str(), true));
        return;
    }
    if (pending)
        return;
    bool ok;
    const char *mainError, *topError;
    {
        KSL::ScopedLock textures(g_TextureLock);
        // A read can end without success: only two idle entries count as a loaded sky.
        ok = g_pTextureLowLevel->IsIdle(m_secondary.main) && g_pTextureLowLevel->IsIdle(m_secondary.top);
        mainError = g_pTextureLowLevel->EntryAt(m_secondary.main).loadError;
        topError = g_pTextureLowLevel->EntryAt(m_secondary.top).loadError;
    }
    if (!ok) {
        ReportFailedRead(m_loadingName, mainFile, mainError);
        ReportFailedRead(m_loadingName, topFile, topError);
    }
    m_loading = false;
    // If this is still the wanted sky, success settles the request, while failure leaves m_pending
    // alone so that a later Update reads again.
    if (m_loadingName == m_requested) {
        if (ok) {
            --m_pending;
            if (m_ready == 0)
                ++m_ready;
            m_prefetched = m_requested;
        }
    } else {
        // Another name was asked for meanwhile: this load is struck off whether it worked or not,
        // and the remaining count starts the newer one.
        --m_pending;
        if (ok)
            m_prefetched = m_loadingName;
    }
    m_loadingName.clear();
}

// The reads of a sky that does not load are started again every frame: its name is said once.
void SkyCylinder::ReportFailedRead(const std::string& sky, const std::string& file, const char* error)
{
    // Only the last name is remembered, so failures of A, B and A again are logged three times.
    if (!error || m_reportedFailure == sky)
        return;
    m_reportedFailure = sky;
    KSL_ERROR(KSL::g_catKR, "Sky '%s' is not shown: %s cannot be read (%s)\n", sky.c_str(), file.c_str(), error);
}

// Acts only past the end time, so a frame exactly at the end still blends, at the full end alpha.
// Expects m_lock to be held.
void SkyCylinder::FinishTransition(int now)
{
    if (!m_blending || now <= m_transitionEnd)
        return;
    m_blending = false;
    m_transitionStart = 0;
    // After a full blend the new sky is the opaque primary, so the overlay's alpha returns to 0.
    if (m_endAlpha == 255)
        m_startAlpha = m_endAlpha = 0;
    else
        m_startAlpha = m_endAlpha;
    m_previous = m_prefetched;
    m_prefetched.clear();
    std::swap(m_primary, m_secondary);
}

// Takes no lock itself; Render calls it with m_lock held. From 0 to 255 between 1000 and 3000,
// time 1500 gives 255 * 500 / 2000 = 63, rounded down.
int SkyCylinder::GetAlpha(int now) const
{
    // Equal times would divide by zero below.
    if (!m_blending || m_transitionStart == m_transitionEnd)
        return m_startAlpha;
    // The product needs 64 bits: 255 times an elapsed 10,000,000 already exceeds an int.
    return int(m_startAlpha + int64_t(m_endAlpha - m_startAlpha) * (int64_t(now) - m_transitionStart) /
                                  (int64_t(m_transitionEnd) - m_transitionStart));
}

void SkyCylinder::DrawCaps(const Pair& pair, int alpha)
{
    SetBlend(alpha);
    // Radians, as the top cap's turn is passed as cosine and sine; the band takes a fraction of a
    // turn instead.
    const float r = float(std::clamp(cv::kr_SkyRotationAngle.GetValue(), 0, 360)) * kPi / 180.0f;
    const Handles& h = s_sky.handles;
    SetTexture(h.diffuse, pair.top);
    SetVector(h.skyRemap, 0, 0, 1, 1);
    s_pDevice->SetVertexDeclaration(s_sky.declaration);
    Effect()->SetMatrix(h.view, m_view.m);
    Effect()->SetMatrix(h.projection, m_projection.m);
    SetVector(h.texRemap, 0, 1, std::cos(r), std::sin(r));
    Commit();
    // Two triangles of a square 40 units wide, enough to span the cylinder. With plain set, all
    // six vertices share the coordinate (0, 1), so the cap shows a single colour.
    const auto square = [](float z, bool plain) {
        const float uv[6][2] = {{0, 0}, {1, 0}, {0, 1}, {0, 1}, {1, 1}, {1, 0}};
        const float xy[6][2] = {{20, 20}, {-20, 20}, {20, -20}, {20, -20}, {-20, -20}, {-20, 20}};
        std::vector<SkyVertex> v;
        for (int i = 0; i < 6; ++i)
            v.push_back({xy[i][0], xy[i][1], z, plain ? 0.0f : uv[i][0], plain ? 1.0f : uv[i][1]});
        return v;
    };
    // At 0.99 of the edge's angle the cap lies just inside the band, so no gap opens between them.
    const std::vector<SkyVertex> top = square(20 * std::tan(0.99f * kSkyHighAngle), false);
    s_pDevice->DrawPrimitiveUP(plat::GfxPrimitive::TriangleList, 2, top.data(), kStride);
    SetTexture(h.diffuse, pair.main);
    SetVector(h.skyRemap, 0, 0, 1, 1);
    Commit();
    const std::vector<SkyVertex> bottom = square(20 * std::tan(0.99f * kSkyLowAngle), true);
    s_pDevice->DrawPrimitiveUP(plat::GfxPrimitive::TriangleList, 2, bottom.data(), kStride);
}

void SkyCylinder::DrawCylinder(const Pair& pair, int alpha)
{
    SetBlend(alpha);
    const Handles& h = s_sky.handles;
    SetTexture(h.diffuse, pair.main);
    SetVector(h.skyRemap, 0, 0, 1, 1);
    s_pDevice->SetVertexDeclaration(s_sky.declaration);
    s_sky.cylinder.Activate(0, 0, true, kStride);
    s_sky.cylinderIndices.Activate();
    const TextureSize size = g_pTextureManager ? g_pTextureManager->GetTextureSize(pair.main) : TextureSize();
    // A texture of 2048 by 512 gives 2 * 512 / 2048 = 0.5, the value also used when the size is
    // unknown.
    const float step = size.width > 0 ? 2.0f * float(size.height) / float(size.width) : 0.5f;
    const float r = RotationTurns();
    // The mesh spans 45 to 135 degrees; this turn brings the first quarter to -45 to 45, and each
    // later pass adds 90.
    Matrix4 view = Multiply(RotationZ(-kPi / 2), m_view);
    for (int k = 0; k < 4; ++k) {
        if (k)
            view = Multiply(RotationZ(kPi / 2), view);
        // With a step of 0.5 and no rotation, the four quarters get 0, 0.5, 1 and 1.5.
        SetVector(h.texRemap, r + float(k) * step, step, 1, 0);
        Effect()->SetMatrix(h.view, view.m);
        Effect()->SetMatrix(h.projection, m_projection.m);
        Commit();
        // The start index counts indices, so the byte offset is halved for 16-bit ones.
        s_pDevice->DrawIndexedPrimitive(plat::GfxPrimitive::TriangleList, 0, 0, kCylinderVertices,
                                        uint32_t(s_sky.cylinderIndices.GetOffset()) / 2, kCylinderTriangles);
    }
}

// Holds m_lock for the whole draw, so a SetSky on another thread cannot swap the pairs between the
// caps and the bands. The early returns come before any device state is changed.
void SkyCylinder::Render(ShaderParams* context)
{
    RenderTrace::Step("Sky::Render");
    std::lock_guard<std::mutex> lock(m_lock);
    plat::GfxDevice* device = s_pDevice;
    if (m_primary.main == kNoTexture || !device || !context)
        return;
    RequestEffect();
    if (!Effect())
        return;
    ResolveSkyHandles();
    plat::GfxViewport saved;
    const bool pinned = cv::kr_SkyboxZRange != 0;
    if (pinned) {
        device->GetViewport(&saved);
        plat::GfxViewport farthest = saved;
        // Equal limits put the whole sky at the farthest depth, so the scene stays in front of it
        // although the mesh is only 20 units away.
        farthest.minZ = farthest.maxZ = 1.0f;
        device->SetViewport(farthest);
    }
    m_view = context->GetMatrix(ShaderMatrix::View);
    m_projection = context->GetMatrix(ShaderMatrix::Projection);
    device->SetRenderState(plat::GfxRS::DepthBias, 0);
    device->SetRenderState(plat::GfxRS::SlopeScaleDepthBias, 0);
    Shader& shader = *s_sky.effect;
    shader.BeginShader();
    const int pass = pinned ? 0 : 1;
    if (shader.GetPassCount() > pass)
        shader.BeginPass(pass);
    shader.SetFrameParams();
    SetVector(s_sky.handles.texRemap, 0, 1, 1, 0);
    SetVector(s_sky.handles.modulation, 1, 1, 1, 1);

    const int now = Now();
    // Must precede GetAlpha: a blend left unfinished would run past its end alpha.
    FinishTransition(now);
    const int alpha = GetAlpha(now);
    // Caps go before bands: a square's corner lies about 28.3 units out against the cylinder's 20,
    // so it appears within the band, which then covers it. Each secondary part follows its opaque
    // primary, which would otherwise hide it.
    DrawCaps(m_primary, 255);
    if (alpha != 0)
        DrawCaps(m_secondary, alpha);
    DrawCylinder(m_primary, 255);
    if (alpha != 0)
        DrawCylinder(m_secondary, alpha);

    if (!cv::kr_DisableSkySprites)
        DrawSprites(now, m_view, m_projection);
    shader.EndPass();
    shader.EndShader();
    device->SetRenderState(plat::GfxRS::AlphaBlendEnable, 0);
    if (pinned)
        device->SetViewport(saved);
}

SkyCylinder* CreateSkyCylinder()
{
    return new SkyCylinder();
}

// Makes the shared resources in order of need. Without a device, or when a buffer fails, it stops
// early, and neither the sprite buffer nor the script link is made.
void InitSky()
{
    RenderTrace::Step("InitSky");
    s_sky.effect.Reset();
    if (g_pShaderCache)
        g_pShaderCache->GetShader(s_sky.effect, "shaders/KR/Skybox.fx", ShaderVariant(), true);
    if (plat::FxEffect* effect = Effect()) {
        s_sky.handles = {
            effect->GetParameterByName(nullptr, "matView"),     effect->GetParameterByName(nullptr, "matProj"),
            effect->GetParameterByName(nullptr, "DiffuseMap"),  effect->GetParameterByName(nullptr, "TexRemap"),
            effect->GetParameterByName(nullptr, "SkyboxRemap"), effect->GetParameterByName(nullptr, "diff_modulation")};
    }
    if (!s_pDevice)
        return;
    // Must match SkyVertex: three position floats, then two texture coordinates from byte 12.
    const plat::GfxVertexElement elements[] = {
        {0, 0, plat::GfxDeclType::Float3, 0, plat::GfxDeclUsage::Position, 0},
        {0, 12, plat::GfxDeclType::Float2, 0, plat::GfxDeclUsage::TexCoord, 0},
        plat::GfxDeclEnd,
    };
    if (!s_sky.declaration && plat::GfxFailed(s_pDevice->CreateVertexDeclaration(elements, &s_sky.declaration)))
        s_sky.declaration = nullptr;
    plat::GfxBuffer* buffer = nullptr;
    plat::GfxResult r = s_pDevice->CreateVertexBuffer(kCylinderVertices * kStride, plat::GfxUsage::WriteOnly,
                                                      plat::GfxPool::Managed, &buffer);
    if (plat::GfxFailed(r)) {
        LogError(int32_t(r), "%s(%d): Failed to allocate %s %s vertex buffer (%u Kb)", "reSkybox", __LINE__, "MANAGED",
                 "WRITEONLY", 0u);
        g_bResourceFailure = true;
        return;
    }
    s_sky.cylinder.Attach(buffer, 0, kCylinderVertices, kStride);
    buffer->Release();
    // Three 2-byte indices for each triangle: 20 * 6 = 120 bytes.
    r = s_pDevice->CreateIndexBuffer(kCylinderTriangles * 6, plat::GfxUsage::WriteOnly, plat::GfxFormat::Index16,
                                     plat::GfxPool::Managed, &buffer);
    if (plat::GfxFailed(r)) {
        LogError(int32_t(r), "%s(%d): Failed to allocate %s %s index buffer (%u Kb)", "reSkybox", __LINE__, "MANAGED",
                 "WRITEONLY", 0u);
        g_bResourceFailure = true;
        return;
    }
    s_sky.cylinderIndices.Attach(buffer, 0, kCylinderTriangles * 3);
    buffer->Release();
    FillCylinder();
    s_sky.sprites = std::make_unique<SpriteBuffer>();
    KGE::SetSceneSky(&s_sceneSky);
}

// Cuts the scripts off first, then frees what they could reach. The declaration is nulled so that
// a later InitSky makes a new one.
void ReleaseSky()
{
    RenderTrace::Step("ReleaseSky");
    KGE::SetSceneSky(nullptr);
    s_sky.effect.Reset();
    s_sky.handles = {};
    if (s_sky.declaration)
        s_sky.declaration->Release();
    s_sky.declaration = nullptr;
    s_sky.cylinder.Release();
    s_sky.cylinderIndices.Release();
    s_sky.sprites.reset();
}

} // namespace KR
