// The interface renderer's core: the record lists and the drawing state, the recording operations,
// the per-frame steps of the script and render threads, and start-up and shutdown.
#include "KR/ui/krUIL.h"

#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaState.h"
#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/device/krRenderDevice.h"
#include "KR/dev/device/krRenderTrace.h"
#include "KR/dev/shaders/krShaderCache.h"
#include "KR/dev/textures/krBlendImages.h"
#include "KR/dev/textures/krTextureLowLevel.h"
#include "KR/dev/textures/krTextureManager.h"
#include "KR/ui/krBinkPlayer.h"
#include "KR/ui/krBinkWrapper.h"
#include "KR/ui/krFontFace.h"
#include "KR/ui/krMinimap.h"
#include "KR/ui/krUILDtmCanvas.h"
#include "KR/ui/krUILParams.h"
#include "KR/ui/krUILShaderData.h"
#include "KR/ui/krUILState.h"
#include "KR/ui/krVideoSound.h"
#include "KSL/core/crGameLock.h"
#include "KSL/core/crSystem.h"
#include "KSL/term/crTerminal.h"
#include "KSL/math/crTruncToInt.h"

#include <algorithm>
#include <cmath>

namespace KR::UIL {

// Guards g_State. It must be re-entrant, since DrawImage holds it while DrawTexture takes it
// again. Where the game lock is needed too, that one is taken first, as in UpdatePerFrame.
KSL::CriticalSection g_Lock;
State g_State;

namespace {

// Starting capacities, not limits: the lists grow beyond them.
constexpr size_t kRecordReserve = 1024, kSmallReserve = 5, kBatchReserve = 256;
constexpr const char* kDefaultFont = "Arial, 16";
constexpr const char* kShaderName = "shaders/KR/UIL.fx";

KSL::Box ScreenBox()
{
    // The first render target decides the size when there is one; the terminal's screen size is
    // only the fallback.
    if (!g_RenderTargets.empty() && g_RenderTargets[0])
        return {{0, 0}, {g_RenderTargets[0]->width, g_RenderTargets[0]->height}};
    return {{0, 0}, {KSL::Terminal::GetScreenWidth(), KSL::Terminal::GetScreenHeight()}};
}

// The script clock "RealTime" in milliseconds; 0 when the scripts have none.
uint32_t SampleRealTime()
{
    lua_State* L = KGE::g_pLuaState;
    if (!L)
        return 0;
    // The call enters the script state and so needs the game lock; callers must not hold g_Lock at
    // this point.
    KSL::ScopedLock lock(KGE::g_GameLock);
    return uint32_t(KGE::CallRealTime(L));
}

// Records refer to animations and second textures by index, so these lists are emptied together;
// clearing one alone would leave indices to nothing.
void EmptyLists()
{
    State& s = g_State;
    s.records.clear();
    s.records.reserve(kRecordReserve);
    s.animations.clear();
    s.animations.reserve(kSmallReserve);
    s.secondTextures.clear();
    s.secondTextures.reserve(kSmallReserve);
    s.batches.clear();
    s.batches.reserve(kBatchReserve);
}

// Equal corners are how callers say that no box was given. A box that is flat in one direction
// only does not count.
bool IsDegenerate(const KSL::Box& box)
{
    return box.min == box.max;
}

} // namespace

TextureId FindTextureId(const char* name)
{
    // Without a texture manager or a name there is no texture, which lets DrawImage go on to look
    // for an atlas image.
    if (!g_pTextureManager || !name || !*name)
        return kNoTexture;
    const TextureId known = g_pTextureManager->FindTextureId(name);
    return known != kNoTexture ? known : g_pTextureManager->FindTexture(name, TextureLoadMode::Static);
}

UILShaderData* ShaderData()
{
    Shader* shader = g_State.shader.Get();
    // Also null when the shader carries data of another type, so callers have to check the result.
    return shader ? dynamic_cast<UILShaderData*>(shader->GetShaderData()) : nullptr;
}

// Callers hold g_Lock and fill in the rest through the returned reference. It is valid only until
// the next record is appended, which may move the list.
DrawRecord& AppendRecord(int32_t kind, const AnimationRecord* animation)
{
    State& s = g_State;
    DrawRecord record;
    record.kind = kind;
    // Clip and transition are copied at recording time, so changing them later affects only the
    // records that follow.
    record.clip = s.clip;
    record.transition = s.transition;
    if (animation) {
        s.animations.push_back(*animation);
        record.animation = int32_t(s.animations.size()) - 1;
    }
    s.records.push_back(std::move(record));
    s.redraw = true;
    return s.records.back();
}

void ClearSecondTexture()
{
    // Only the flags are lowered; the name, box and angle stay stored until SetSecondTexture
    // replaces them.
    g_State.pending.set = false;
    g_State.mapping.set = false;
}

// Gives the size of a whole text, from which AddSecondTexture works out the share of each piece.
void SetTextMapping(const KSL::Point& origin, const KSL::Point& size)
{
    g_State.mapping = {true, origin, size};
}

void AttachSecondTexture(DrawRecord& record, const KSL::Box& box)
{
    // Without a pending second texture the record keeps its default index. A pending one is not
    // used up here, so several draws in a row can share it.
    if (g_State.pending.set)
        record.secondTexture = AddSecondTexture(g_State.pending.name.c_str(), box);
}

// Resolves the name to a texture or an atlas image and appends an entry built from the pending
// settings. Returns its index, or -1 with nothing appended when the name is null or neither is
// found.
int32_t AddSecondTexture(const char* name, const KSL::Box& box)
{
    State& s = g_State;
    if (!name)
        return -1;
    const PendingSecondTexture& pending = s.pending;
    const bool boxGiven = !IsDegenerate(pending.box);
    SecondTexture record;
    KSL::Point sourceSize;
    const TextureId texture = FindTextureId(name);
    bool asImage = texture == kNoTexture;
    if (!asImage) {
        // A valid part of a texture is taken from the atlas image of that name instead. During a
        // transition the texture itself is kept.
        if (boxGiven && pending.box.IsValid() && !s.transition) {
            asImage = true;
        } else {
            record.isTexture = 1;
            record.textureId = texture;
            if (boxGiven) {
                sourceSize = pending.box.Size();
            } else {
                const TextureSize size = g_pTextureManager->GetTextureSize(texture);
                sourceSize = {size.width, size.height};
            }
        }
    }
    if (asImage) {
        record.imageId = FindImage(name);
        if (record.imageId < 0)
            return -1;
        const ImageEntry& image = s.images[size_t(record.imageId)];
        // The given part's size, if there is one, replaces the image's full size in the scaling
        // below.
        sourceSize = boxGiven ? pending.box.Size() : KSL::Point(image.width, image.height);
    }
    record.angle = pending.angle;
    record.clamp = pending.clamp;
    record.animation = pending.animation;
    record.transition = s.transition;
    if (pending.mapped) {
        if (s.mapping.set) {
            const KSL::Point whole = s.mapping.size;
            // An empty text size counts as 1 to avoid dividing by zero.
            const int32_t wx = whole.x ? whole.x : 1, wy = whole.y ? whole.y : 1;
            // Scales the piece from text to source size. In a text 200 wide over a source 100
            // wide, a piece from x = 50 to 100 maps to 25 to 50.
            record.mapping = {{box.min.x * sourceSize.x / wx, box.min.y * sourceSize.y / wy},
                              {box.max.x * sourceSize.x / wx, box.max.y * sourceSize.y / wy}};
        } else {
            record.mapping = pending.box;
        }
    } else {
        // Unmapped, only the size of the drawn box counts: (30, 40)-(130, 90) becomes (0, 0)-(100,
        // 50).
        const KSL::Point size = box.Size();
        record.mapping = {{0, 0}, {size.x, size.y}};
    }
    s.secondTextures.push_back(record);
    return int32_t(s.secondTextures.size()) - 1;
}

void DrawImage(const KSL::Box& target, const char* name, const KSL::Box& source, uint32_t color, uint8_t desaturation,
               float angle, const AnimationRecord* animation)
{
    KSL::ScopedLock lock(g_Lock);
    const TextureId texture = FindTextureId(name);
    // Only a whole texture is drawn directly; a request for a part goes through the atlas. When
    // the name is neither texture nor image, nothing is recorded.
    if (texture != kNoTexture && IsDegenerate(source)) {
        DrawTexture(texture, target, color, desaturation, angle, animation);
        return;
    }
    const ImageID image = FindImage(name);
    if (image >= 0)
        DrawAtlasImage(source, target, image, color, desaturation, angle, animation);
}

void DrawTexture(TextureId texture, const KSL::Box& target, uint32_t color, uint8_t desaturation, float angle,
                 const AnimationRecord* animation)
{
    KSL::ScopedLock lock(g_Lock);
    DrawRecord& record = AppendRecord(kDrawTexture, animation);
    record.textureId = texture;
    record.box = target;
    record.color = color;
    record.desaturation = desaturation;
    record.angle = angle;
    AttachSecondTexture(record, g_State.pending.mapped ? record.source : record.box);
}

void DrawAtlasImage(const KSL::Box& source, const KSL::Box& target, ImageID image, uint32_t color, uint8_t desaturation,
                    float angle, const AnimationRecord* animation)
{
    KSL::ScopedLock lock(g_Lock);
    // An id outside the image list is ignored, since it is used as an index next.
    if (image < 0 || size_t(image) >= g_State.images.size())
        return;
    const ImageEntry& entry = g_State.images[size_t(image)];
    KSL::Box whole = source;
    // An invalid or empty source stands for the whole image.
    if (!source.IsValid() || IsDegenerate(source))
        whole = {{0, 0}, {entry.width, entry.height}};
    DrawRecord& record = AppendRecord(kDrawImage, animation);
    record.item = image;
    record.box = target;
    record.source = whole;
    record.color = color;
    record.desaturation = desaturation;
    record.angle = angle;
    // A mapped second texture gets the part of the image being drawn, an unmapped one the box on
    // the screen.
    AttachSecondTexture(record, g_State.pending.mapped ? record.source : record.box);
}

void DrawSolidRect(const KSL::Box& box, uint32_t color, uint8_t desaturation)
{
    KSL::ScopedLock lock(g_Lock);
    DrawRecord& record = AppendRecord(kDrawSolidRect, nullptr);
    record.box = box;
    record.color = color;
    record.desaturation = desaturation;
    // Solid shapes take no second texture and end the pending one, whereas DrawTexture and
    // DrawAtlasImage leave it for the draws after them.
    ClearSecondTexture();
}

void DrawSolidTriangle(const KSL::Point& a, const KSL::Point& b, const KSL::Point& c, uint32_t color,
                       uint8_t desaturation)
{
    KSL::ScopedLock lock(g_Lock);
    DrawRecord& record = AppendRecord(kDrawTriangle, nullptr);
    // The fields only carry the three corners here: a and b in box, c in source.min. They are not
    // a rectangle and need not be ordered.
    record.box = {a, b};
    record.source.min = c;
    record.color = color;
    record.desaturation = desaturation;
    ClearSecondTexture();
}

void DrawLine(const KSL::Point& a, const KSL::Point& b, uint32_t color, uint8_t desaturation)
{
    KSL::ScopedLock lock(g_Lock);
    DrawRecord& record = AppendRecord(kDrawLine, nullptr);
    // The end points keep their order, so box.min may exceed box.max: a line from (10, 50) to (40,
    // 20) has 50 as min.y and 20 as max.y.
    record.box = {a, b};
    record.color = color;
    record.desaturation = desaturation;
    ClearSecondTexture();
}

void DrawMinimap(const KSL::Box& box, float angle)
{
    KSL::ScopedLock lock(g_Lock);
    DrawRecord& record = AppendRecord(kDrawMinimap, nullptr);
    record.box = box;
    // The mask is fixed when recording, so a later SetMinimapMask changes only records made after
    // it.
    record.textureId = g_State.minimapMask;
    record.angle = angle;
}

void DrawVideo(const KSL::Box& target, const std::shared_ptr<BinkWrapper>& video, uint32_t color, uint8_t desaturation)
{
    KSL::ScopedLock lock(g_Lock);
    if (!video)
        return;
    DrawRecord& record = AppendRecord(kDrawVideo, nullptr);
    record.box = target;
    // The shared pointer keeps the video alive for as long as the record is in the list.
    record.video = video;
    record.source = {{0, 0}, {video->GetWidth(), video->GetHeight()}};
    record.color = color;
    record.desaturation = desaturation;
    // Stays set until UpdatePerFrame next rebuilds the lists.
    g_State.videoPresent = true;
    AttachSecondTexture(record, record.source);
    // Unlike an image, a video uses up the pending second texture.
    ClearSecondTexture();
}

void SetFont(const char* description)
{
    // Looked up before g_Lock is taken, because making a face needs the game lock, which comes
    // first.
    const FontID font = GetFontID(description);
    KSL::ScopedLock lock(g_Lock);
    g_State.font = font;
}

void SetClipRect(const KSL::Box& box)
{
    KSL::ScopedLock lock(g_Lock);
    g_State.clip = box;
    // A right edge of -1 means no limit to the right or below: (20, 10)-(-1, -1) becomes (20,
    // 10)-(10000000, 10000000). Only max.x is tested.
    if (box.max.x == -1)
        g_State.clip.max = {10000000, 10000000};
}

// Changes no screen size: it resets the clip rectangle to the whole screen.
void SetScreenSize()
{
    KSL::ScopedLock lock(g_Lock);
    g_State.clip = ScreenBox();
}

KSL::Box GetScreenSize()
{
    KSL::ScopedLock lock(g_Lock);
    return ScreenBox();
}

KSL::Box GetSafeArea()
{
    // The screen is the desktop in full screen, else the window.
    return {{KSL::Terminal::GetSafeFrameBorderX(), KSL::Terminal::GetSafeFrameBorderY()},
            {KSL::Terminal::GetSafeFrameWidth(), KSL::Terminal::GetSafeFrameHeight()}};
}

// Stores settings for the draws that follow, which hold until a null name, a solid shape, a line
// or a video ends them.
void SetSecondTexture(const KSL::Box& box, const char* name, bool mapped, bool clamp, float angle,
                      const AnimationRecord* animation)
{
    KSL::ScopedLock lock(g_Lock);
    State& s = g_State;
    if (!name) {
        ClearSecondTexture();
        return;
    }
    PendingSecondTexture& pending = s.pending;
    pending.set = true;
    pending.name = name;
    pending.box = box;
    pending.mapped = mapped;
    // -1 means no animation. A given one is stored once here, and each draw that uses the pending
    // texture refers to it by the same index.
    pending.animation = -1;
    if (animation) {
        s.animations.push_back(*animation);
        pending.animation = int32_t(s.animations.size()) - 1;
    }
    pending.angle = angle;
    pending.clamp = clamp ? 1 : 0;
}

void SetMinimapMask(const char* name)
{
    KSL::ScopedLock lock(g_Lock);
    g_State.minimapMask = name && *name && g_pTextureManager
                              ? g_pTextureManager->GetTextureId(TextureLoadMode::Static, name)
                              : kNoTexture;
}

// Takes ownership of the renderer, which Shutdown deletes.
void RegisterRenderer(int priority, IUILRenderer* renderer)
{
    KSL::ScopedLock lock(g_Lock);
    auto& lists = g_State.renderers;
    // Lists run in ascending order, so lower priorities record first. Priority -1 and anything
    // below go to list 0, priority 2 to list 3, with the gaps filled by empty lists.
    const size_t list = size_t(std::max(priority, -1) + 1);
    if (lists.size() < list + 1)
        lists.resize(list + 1);
    lists[list].push_back(renderer);
}

uint32_t GetColor()
{
    return g_State.color;
}
void SetColor(uint32_t color)
{
    g_State.color = color;
}
uint8_t GetDesaturation()
{
    return g_State.desaturation;
}
void SetDesaturation(uint8_t desaturation)
{
    g_State.desaturation = desaturation;
}
FontID GetFontID()
{
    return g_State.font;
}

void SetFontID(FontID font)
{
    KSL::ScopedLock lock(g_Lock);
    g_State.font = font;
}

std::string GetFontDescription()
{
    KSL::ScopedLock lock(g_Lock);
    return GetFontDescriptionOf(g_State.font);
}

KSL::Box GetClipRect()
{
    KSL::ScopedLock lock(g_Lock);
    return g_State.clip;
}

void Invalidate()
{
    KSL::ScopedLock lock(g_Lock);
    // Only leaves a request. UpdatePerFrame does the rebuilding, and the request waits while
    // EnableInvalidate has it switched off.
    g_State.invalidateRequest = true;
}

void EnableInvalidate(bool enable)
{
    KSL::ScopedLock lock(g_Lock);
    g_State.invalidateEnable = enable;
}

void UpdatePerFrame()
{
    RenderTrace::Step("UIL::UpdatePerFrame");
    State& s = g_State;
    const uint32_t presented = g_PresentCount.load();
    {
        KSL::ScopedLock lock(g_Lock);
        // Does the work at most once per presented frame, however often it is called.
        if (presented == s.lastPresentCount)
            return;
        s.lastPresentCount = presented;
    }
    KSL::Box area;
    const bool changed = Minimap::GetDirtyBox(area);
    // Sampled with g_Lock released, since it takes the game lock.
    const uint32_t now = SampleRealTime();
    {
        KSL::ScopedLock lock(g_Lock);
        s.realTime = now;
        // Comes before the check below, so transitions move on even while rebuilding is switched
        // off.
        AdvanceTransitions(now);
        if (!s.invalidateEnable)
            return;
    }
    bool invalidate;
    {
        KSL::ScopedLock lock(g_Lock);
        // Read under a short lock of its own, so that the game lock is taken only when there is
        // something to rebuild.
        invalidate = s.invalidateRequest;
    }
    if (invalidate) {
        KSL::ScopedLock gameLock(KGE::g_GameLock);
        KSL::ScopedLock lock(g_Lock);
        EmptyLists();
        // Cleared before the renderers run, so that an Invalidate from one of them asks for
        // another rebuild at the next update.
        s.invalidateRequest = false;
        s.videoPresent = false;
        // A renderer may register another one (the text drawer's first drawer), so the lists are
        // walked by index.
        for (size_t list = 0; list < s.renderers.size(); ++list)
            for (size_t i = 0; i < s.renderers[list].size(); ++i)
                s.renderers[list][i]->Render();
    }
    if (changed) {
        KSL::ScopedLock lock(g_Lock);
        Minimap::UpdateObjects(area);
    }
}

void Render()
{
    RenderTrace::Step("UIL::Render");
    // Videos are updated and closed before g_Lock is taken, so this does not block threads that
    // are recording.
    BinkPlayer::Update();
    ProcessVideoCloseQueue();
    KSL::ScopedLock lock(g_Lock);
    if (!g_State.initialised)
        return;
    RebuildCache();
    // Animations get two clocks: the script time last sampled by UpdatePerFrame and the system
    // time now.
    AdvanceAnimations(g_State.realTime, KSL::GetTimeMs());
    FillVertexBuffer();
    DrawBatches();
}

void Init()
{
    RenderTrace::Step("UIL::Init");
    BinkPlayer::Init();
    // A face is made under the game lock, which comes before the interface lock.
    const FontID defaultFont = GetFontID(kDefaultFont);
    KSL::ScopedLock lock(g_Lock);
    State& s = g_State;
    // At least 2, so that the staging texture, half as large in each direction, still has one
    // texel.
    s.atlasWidth = std::max(int32_t(cv::kr_uiTextureWidth), 2);
    s.atlasHeight = std::max(int32_t(cv::kr_uiTextureHeight), 2);
    if (s_pDevice) {
        // Gives back the textures of an earlier Init before their pointers are overwritten.
        ReleaseAtlas();
        s_pDevice->CreateTexture(uint32_t(s.atlasWidth), uint32_t(s.atlasHeight), 1, 0, plat::GfxFormat::A8R8G8B8,
                                 plat::GfxPool::SystemMem, &s.systemAtlas);
        s_pDevice->CreateTexture(uint32_t(s.atlasWidth / 2), uint32_t(s.atlasHeight / 2), 1, 0,
                                 plat::GfxFormat::A8R8G8B8, plat::GfxPool::SystemMem, &s.staging);
    }
    s.packer = std::make_unique<RectPacker>(KSL::Box{{0, 0}, {s.atlasWidth, s.atlasHeight}});
    s.font = defaultFont;
    s.color = 0xFFFFFFFFu;
    s.desaturation = 0;
    SetScreenSize();
    if (s_pDevice && !s.declaration) {
        // A vertex takes 40 bytes: 16 for the position, 8 for the first texture coordinates, 12
        // for the second and 4 for the colour. Code that fills the vertex buffer must keep to this
        // layout.
        const plat::GfxVertexElement elements[] = {
            {0, 0, plat::GfxDeclType::Float4, 0, plat::GfxDeclUsage::Position, 0},
            {0, 16, plat::GfxDeclType::Float2, 0, plat::GfxDeclUsage::TexCoord, 0},
            {0, 24, plat::GfxDeclType::Float3, 0, plat::GfxDeclUsage::TexCoord, 1},
            {0, 36, plat::GfxDeclType::Color, 0, plat::GfxDeclUsage::Color, 0},
            plat::GfxDeclEnd,
        };
        s_pDevice->CreateVertexDeclaration(elements, &s.declaration);
    }
    s.shader.Reset();
    if (g_pShaderCache) {
        g_pShaderCache->GetDefaultShader(s.shader, kShaderName);
        // Data already attached is kept, as the cache may hand out a shader that has been set up
        // before.
        if (s.shader && !s.shader->GetShaderData())
            s.shader->SetShaderData(new UILShaderData());
    }
    s.whiteImage = FindImage(kWhiteImage);
    // This callback and the hooks below reach into g_State, so Shutdown takes them back.
    RenderDevice::AddLostCallback(&OnDeviceLost);
    VideoSound::Init();
    TextureManager::SetUIRectangleHooks(
        {[](const char* path) { GetCenterRectangle(path); }, [] { SetCenterRectanglesReady(); }});
    TextureManager::SetUnloadedHook(&OnTexturesUnloaded);
    SetDtmDebugCanvas(&GetDtmDebugCanvas());
    s.redraw = true;
    ClearTransitions();
    // Render returns early until this is set, so it comes after the rest is in place.
    s.initialised = true;
}

bool IsInitialised()
{
    return g_State.initialised;
}

void OnDeviceLost()
{
    KSL::ScopedLock lock(g_Lock);
    State& s = g_State;
    // The vertex buffer and the video atlas are let go here; the atlas copy in system memory is
    // kept.
    ReleaseVertexBuffer();
    if (s.videoAtlas) {
        s.videoAtlas->Release();
        s.videoAtlas = nullptr;
    }
    // With the counts at zero no image or text is taken as placed any more, and redraw asks for a
    // new pass.
    s.placedImages = 0;
    s.placedTexts = 0;
    s.redraw = true;
}

void OnTexturesUnloaded()
{
    KSL::ScopedLock lock(g_Lock);
    // The records themselves stay; only their drawing is renewed.
    g_State.redraw = true;
}

void StopAllBinks()
{
    BinkPlayer::Shutdown();
    CloseAllVideos();
    // Worked off at once, because after a shutdown there may be no further Render to do it.
    ProcessVideoCloseQueue();
}

void Shutdown()
{
    RenderTrace::Step("UIL::Shutdown");
    SetDtmDebugCanvas(nullptr);
    // Done before g_Lock is taken, the same order as in Render.
    StopAllBinks();
    VideoSound::Shutdown();
    KSL::ScopedLock lock(g_Lock);
    State& s = g_State;
    // The renderers belong to the interface since RegisterRenderer, so they are deleted here.
    for (auto& list : s.renderers)
        for (IUILRenderer* renderer : list)
            delete renderer;
    s.renderers.clear();
    ReleaseImages();
    ReleaseTexts();
    ReleaseBlendImages();
    ReleaseAtlas();
    ReleaseVertexBuffer();
    if (s.declaration) {
        s.declaration->Release();
        s.declaration = nullptr;
    }
    s.shader.Reset();
    ClearTransitions();
    // Dropping the records also drops their shared references to videos.
    EmptyLists();
    s.packer.reset();
    s.pending = PendingSecondTexture();
    s.mapping = TextMapping();
    s.transition = nullptr;
    s.minimapMask = kNoTexture;
    s.whiteImage = -1;
    // Taken back so that a lost device or an unloaded texture no longer calls into the emptied
    // state.
    RenderDevice::RemoveLostCallback(&OnDeviceLost);
    TextureManager::SetUIRectangleHooks({});
    TextureManager::SetUnloadedHook(nullptr);
    s.initialised = false;
}

// All six values use the range 0 to 255, hue included, where 255 stands for the full 360 degrees.
// Yellow (255, 255, 0) lies at 60 degrees and gives hue 42, saturation 255, value 255.
void RGBtoHSV(int32_t r, int32_t g, int32_t b, int32_t& hue, int32_t& saturation, int32_t& value)
{
    constexpr float kScale = 0.003921569f;
    const float R = float(r) * kScale, G = float(g) * kScale, B = float(b) * kScale;
    const float max = std::max({R, G, B}), min = std::min({R, G, B}), d = max - min;
    float h = 0.0f;
    // Greys have no hue and keep 0, which also avoids dividing by zero.
    if (d != 0.0f) {
        // With more blue than green the angle would be negative, so a full turn is added: (255, 0,
        // 255) gives -60 + 360 = 300 degrees.
        if (R == max)
            h = 60.0f * (G - B) / d + (G < B ? 360.0f : 0.0f);
        else if (G == max)
            h = 60.0f * (B - R) / d + 120.0f;
        else
            h = 60.0f * (R - G) / d + 240.0f;
    }
    // Channels outside 0..255 give values outside it too, but never an undefined conversion.
    hue = KSL::SaturateToInt32(h * 0.7083333f);
    // Black has a maximum of 0 and gets saturation 0 instead of a division by zero.
    saturation = max != 0.0f ? KSL::SaturateToInt32(d / max * 255.0f) : 0;
    value = KSL::SaturateToInt32(max * 255.0f);
}

void HSVtoRGB(int32_t hue, int32_t saturation, int32_t value, int32_t& r, int32_t& g, int32_t& b)
{
    constexpr float kScale = 0.003921569f;
    // Hue 0 to 255 becomes 0 to 6, one unit for each 60 degree sector. Hue 100 gives about 2.35:
    // sector 2, with f about 0.35 of the way through it.
    const float h = float(hue) * 360.0f * kScale / 60.0f;
    int sector = int(std::floor(h));
    const float f = h - float(sector);
    // Hue 255 closes the circle and is the same red as hue 0.
    if (sector == 6)
        sector = 0;
    const float V = float(value) * kScale, S = float(saturation) * kScale;
    // Within a sector one channel holds value and one the lowest level p, while the third falls as
    // q or rises as t. Hue 100 at full saturation and value gives red 0, green 255 and blue about
    // 90.
    const int32_t p = KSL::SaturateToInt32((1.0f - S) * V * 255.0f);
    const int32_t q = KSL::SaturateToInt32((1.0f - f * S) * V * 255.0f);
    const int32_t t = KSL::SaturateToInt32((1.0f - (1.0f - f) * S) * V * 255.0f);
    switch (sector) {
    case 0: r = value, g = t, b = p; break;
    case 1: r = q, g = value, b = p; break;
    case 2: r = p, g = value, b = t; break;
    case 3: r = p, g = q, b = value; break;
    case 4: r = t, g = p, b = value; break;
    // Sector 5, from magenta back to red; sectors outside 0 to 5 also end here.
    default: r = value, g = p, b = q; break;
    }
}

} // namespace KR::UIL
