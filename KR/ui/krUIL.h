#pragma once
// The interface renderer: a retained 2D renderer drawn over the scene. Scripts (through the
// registered renderers) record draw calls into lists when the interface is invalidated; the render
// thread keeps the atlas of images and words up to date, advances animations and transitions,
// fills vertices and draws the batches once per frame. Every operation takes the interface lock
// (re-entrant; after KGE::g_GameLock, never under the texture lock).
#include "KR/ui/krUILTypes.h"
#include "KSL/core/crSync.h"

#include <memory>
#include <string>

namespace KR {

class BinkWrapper;

// A recorder of interface draw calls, called when the draw lists are recorded afresh.
class IUILRenderer {
public:
    virtual void Render() = 0;
    virtual ~IUILRenderer() = default;
};

namespace UIL {

// The interface lock.
extern KSL::CriticalSection g_Lock;

// Recording: each appends draw records stamped with the clip rectangle and current transition.
void DrawImage(const KSL::Box& target, const char* name, const KSL::Box& source, uint32_t color, uint8_t desaturation,
               float angle, const AnimationRecord* animation);
void DrawTexture(TextureId texture, const KSL::Box& target, uint32_t color, uint8_t desaturation, float angle,
                 const AnimationRecord* animation);
void DrawAtlasImage(const KSL::Box& source, const KSL::Box& target, ImageID image, uint32_t color, uint8_t desaturation,
                    float angle, const AnimationRecord* animation);
void DrawSolidRect(const KSL::Box& box, uint32_t color, uint8_t desaturation);
void DrawSolidTriangle(const KSL::Point& a, const KSL::Point& b, const KSL::Point& c, uint32_t color,
                       uint8_t desaturation);
void DrawLine(const KSL::Point& a, const KSL::Point& b, uint32_t color, uint8_t desaturation);
void DrawMinimap(const KSL::Box& box, float angle);
void DrawVideo(const KSL::Box& target, const std::shared_ptr<BinkWrapper>& video, uint32_t color, uint8_t desaturation);

// Text: a null or empty font description means the current font.
void DrawText(const KSL::Point& at, const char* font, const char* text, uint32_t color, uint8_t desaturation,
              float angle, const AnimationRecord* animation);
void DrawTextWithFontID(const KSL::Point& at, const char* text, FontID font, uint32_t color, uint8_t desaturation,
                        float angle, const AnimationRecord* animation);
// Stretched to the box when it has width, else at natural size.
void StretchText(const char* font, const char* text, const KSL::Box& box, uint32_t color, uint8_t desaturation,
                 float angle);
void StretchTextWithFontID(FontID font, const char* text, const KSL::Box& box, uint32_t color, uint8_t desaturation,
                           float angle);
// Effects: TextEffect::kOutline, kDropShadow, kExtrudedShadow; others draw nothing.
void StretchTextEffect(const char* font, const char* text, const KSL::Box& box, uint32_t color, int32_t effect,
                       uint32_t effectColor, int32_t size, int32_t dx, int32_t dy, int32_t dz, uint8_t desaturation,
                       float angle);
void StretchTextEffectWithFontID(FontID font, const char* text, const KSL::Box& box, uint32_t color, int32_t effect,
                                 uint32_t effectColor, int32_t size, int32_t dx, int32_t dy, int32_t dz,
                                 uint8_t desaturation, float angle);
// A nine-slice frame image: corners at natural size, edges and centre stretched or tiled; an
// invalid centre rectangle makes the whole image the centre.
void DrawFrame(const char* name, const KSL::Box& target, const KSL::Box& center, bool stretch, bool hollow);

// Drawing state.
void SetFont(const char* description);
// An x1 of -1 leaves the far corner unbounded.
void SetClipRect(const KSL::Box& box);
// The clip rectangle becomes the screen box.
void SetScreenSize();
KSL::Box GetScreenSize();
KSL::Box GetSafeArea();
// With a name: the second texture the next image, texture, text or video records are drawn with;
// null clears it.
void SetSecondTexture(const KSL::Box& box, const char* name, bool mapped, bool clamp, float angle,
                      const AnimationRecord* animation);
void SetMinimapMask(const char* name);
// The highest priority a renderer may have: the lists are indexed by priority.
constexpr int kMaxRendererPriority = 1023;
void RegisterRenderer(int priority, IUILRenderer* renderer);

uint32_t GetColor();
void SetColor(uint32_t color);
uint8_t GetDesaturation();
void SetDesaturation(uint8_t desaturation);
FontID GetFontID();
void SetFontID(FontID font);
std::string GetFontDescription();
KSL::Box GetClipRect();
void Invalidate();
void EnableInvalidate(bool enable);

// Transitions, by slot 1..2047; the record becomes the slot's (or is freed when none is free).
int32_t CreateTransition(std::unique_ptr<TransitionRecord> record);
void SetTransition(int32_t slot);
void ChangeTransition(std::unique_ptr<TransitionRecord> record, int32_t slot);
void CancelTransition(int32_t slot);
void PauseTransition(int32_t slot, int32_t realTime);
void ResumeTransition(int32_t slot, int32_t realTime);
bool GetTransitionRect(int32_t slot, int32_t time, KSL::Box& box);
bool IsTransitionFinished(int32_t slot);
int32_t CountFreeTransitions();

// Images and texts.
ImageID FindImage(const char* name);
KSL::Box MeasureImage(const char* name);
bool IsImageCached(const char* name);
bool RefetchImage(const char* name, const char* newName);
// Every image is uploaded again at the next rebuild (after a changed image file).
void ReuploadImages();
// The atlas's used area in percent.
int32_t GetImageCacheUsage();
KSL::Box MeasureText(const char* font, const char* text, int32_t* overhang);
KSL::Box MeasureTextWithFontID(FontID font, const char* text, int32_t* overhang);
// The centre rectangle of a frame image from its marker pixels; (0, 0)-(-1, -1) for none.
KSL::Box GetCenterRectangle(const char* name);

void RGBtoHSV(int32_t r, int32_t g, int32_t b, int32_t& hue, int32_t& saturation, int32_t& value);
void HSVtoRGB(int32_t hue, int32_t saturation, int32_t value, int32_t& r, int32_t& g, int32_t& b);

// Life cycle and frames.
void Init();
bool IsInitialised();
// The script side's step, once per presented frame ("Lua" thread; also the render loop and boot).
void UpdatePerFrame();
// The render thread's step: video player, cache rebuild, animations, vertex fill, batches.
void Render();
// Stops the full-screen video (its end reported to the scripts) and closes every open video.
void StopAllBinks();
// Stops every video first.
void Shutdown();
void OnDeviceLost();
// The texture manager let go of its device textures: the batches filled with them are filled again.
void OnTexturesUnloaded();

} // namespace UIL
} // namespace KR
