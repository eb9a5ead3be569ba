#pragma once
// What the interface renderer's parts share: the lists, the drawing state, the caches and the
// device objects, all under the interface lock, and the steps one part calls in another. Only the
// interface renderer's own files include this.
#include "KR/dev/device/krGeometryBuffers.h"
#include "KR/dev/shaders/krShader.h"
#include "KR/ui/krRectPacker.h"
#include "KR/ui/krUIL.h"
#include "KR/ui/krUILShaderData.h"

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace KR::UIL {

constexpr int kTransitionSlots = 2048;
constexpr const char* kWhiteImage = "common/ui/system/white4x4.tga";

// Scales a box from the size of the whole text or frame to the size it is mapped to, so that a
// second texture spans all its words or slices.
struct TextMapping {
    bool set = false;
    KSL::Point origin;
    KSL::Point size;
};

struct PendingSecondTexture {
    bool set = false;
    std::string name;
    KSL::Box box;
    bool mapped = false;
    int32_t animation = -1;
    float angle = 0.0f;
    uint8_t clamp = 1;
};


struct State {
    bool initialised = false;

    // Lists.
    std::vector<DrawRecord> records;
    std::vector<SecondTexture> secondTextures;
    std::vector<AnimationRecord> animations;
    std::vector<Batch> batches;
    std::vector<std::vector<IUILRenderer*>> renderers; // by priority + 1

    // Drawing state.
    FontID font = 0;
    uint32_t color = 0xFFFFFFFFu;
    uint8_t desaturation = 0;
    TransitionRecord* transition = nullptr;
    KSL::Box clip;
    PendingSecondTexture pending;
    TextureId minimapMask = -1;
    TextMapping mapping;

    // Flags.
    bool redraw = false;
    bool invalidateRequest = false;
    bool invalidateEnable = true;
    bool videoPresent = false;
    bool atlasOverflow = false;
    uint32_t lastPresentCount = 0xFFFFFFFFu;

    // Images and texts.
    std::vector<ImageEntry> images;
    std::unordered_map<std::string, ImageID> imageNames;
    std::vector<TextEntry> texts;
    std::unordered_map<std::string, int32_t> textKeys;
    // Entries drawn magnified or rotated since their cells were placed, placed again by the next
    // cache rebuild.
    std::vector<int32_t> textsToReplace;
    int32_t placedImages = 0;
    int32_t placedTexts = 0;
    ImageID whiteImage = -1;
    int32_t atlasWidth = 2048, atlasHeight = 1024;
    std::unique_ptr<RectPacker> packer;

    // Transitions.
    std::unique_ptr<TransitionRecord> slots[kTransitionSlots];
    int32_t freeHint = 1;
    int32_t highWater = 0;
    std::vector<std::pair<int32_t, std::unique_ptr<TransitionRecord>>> changes;
    std::vector<int32_t> cancellations;
    // The script clock "RealTime" sampled by the last per-frame update, in milliseconds.
    uint32_t realTime = 0;

    // Device objects.
    plat::GfxTexture* systemAtlas = nullptr;
    plat::GfxTexture* staging = nullptr;
    plat::GfxTexture* videoAtlas = nullptr;
    plat::GfxVertexDecl* declaration = nullptr;
    KSL::RCPtr<Shader> shader;
    VertexBuffer vertexBuffer{"UIL"};
    uint32_t vertexCapacity = 0;
    // The fill's working memory, kept from fill to fill: the vertices of the runs and the
    // coordinates that stand for no second texture.
    std::vector<Vertex> fillVertices;
    float noSecondCoords[6] = {};
    bool noSecondCoordsKnown = false;
};

extern State g_State;

// Records (krUIL.cpp).
DrawRecord& AppendRecord(int32_t kind, const AnimationRecord* animation);
void AttachSecondTexture(DrawRecord& record, const KSL::Box& box);
void ClearSecondTexture();
void SetTextMapping(const KSL::Point& origin, const KSL::Point& size);
int32_t AddSecondTexture(const char* name, const KSL::Box& box);
// The texture manager's id of a name, -1 when it knows no such texture.
TextureId FindTextureId(const char* name);
UILShaderData* ShaderData();
// Nine-slice frames (krUIL_Common.cpp): from now on the centre rectangles come from the cache only.
void SetCenterRectanglesReady();

// Images and the atlas (krUILImages.cpp).
bool PlaceImage(ImageID id, bool forced);
void RebuildCache();
void ReleaseAtlas();
void ReleaseImages();

// Texts (krUILText.cpp).
int32_t FindOrAddText(const char* text, FontID font, int32_t effect, int32_t b, int32_t c);
void DrawWords(const char* text, const KSL::Box& box, FontID font, uint32_t color, uint8_t desaturation, float angle,
               const KSL::Box* offset, uint32_t offsetColor, const AnimationRecord* animation);
bool PlaceText(int32_t index, bool forced);
void RasterizeText(int32_t index);
std::string TextKey(const TextEntry& entry);
void ReleaseTexts();

// Transitions (krUILTransitions.cpp).
void AdvanceTransitions(uint32_t now);
void ApplyTransition(const TransitionRecord& t, uint32_t& color, uint8_t& desaturation, KSL::Box& box, KSL::Box& clip,
                     float& angle);
void ApplySecondTransition(const TransitionRecord& t, KSL::Box& rect, float& angle);
void ClearTransitions();

// Animations (krUILAnimations.cpp).
void AdvanceAnimations(uint32_t sessionRealTime, uint32_t tickNow);
void GetAnimationCellBox(KSL::Box& box, const AnimationRecord* animation, int32_t width, int32_t height);

// Vertex fill and batches (krUILFill.cpp).
void FillVertexBuffer();
void DrawBatches();
void ReleaseVertexBuffer();

} // namespace KR::UIL
