#pragma once
// The records of the interface renderer: what a recorded draw call, a second texture, a frame
// animation and a transition hold, the image and text entries of the atlas, and the batches the
// vertex fill makes.
#include "KR/dev/textures/krTextureTypes.h"
#include "KSL/math/crBox.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat {
class GfxTexture;
}

namespace KR {

class BinkWrapper;

namespace UIL {

using FontID = int32_t;
using ImageID = int32_t;

enum DrawKind : int32_t {
    kDrawImage = 0,
    kDrawTexture = 1,
    kDrawText = 2,
    kDrawSolidRect = 3,
    kDrawMinimap = 4,
    kDrawTriangle = 5,
    kDrawVideo = 6,
    kDrawLine = 7,
};

struct TransitionRecord;

// One recorded draw call. A triangle keeps its corners in box.min, box.max and source.min; a line
// its end points in box.min and box.max.
struct DrawRecord {
    int32_t kind = kDrawImage;
    int32_t item = 0;       // image id, or text entry index
    int32_t textureId = -1; // texture manager id, or the minimap mask id
    std::shared_ptr<BinkWrapper> video;
    KSL::Box box, source, clip;
    uint32_t color = 0xFFFFFFFFu;
    TransitionRecord* transition = nullptr;
    int32_t animation = -1;
    int32_t secondTexture = -1;
    float angle = 0.0f;
    uint8_t desaturation = 0;
};

struct SecondTexture {
    int32_t isTexture = 0; // 1 texture manager texture, 0 interface image
    ImageID imageId = -1;
    TextureId textureId = -1;
    float angle = 0.0f; // degrees
    KSL::Box mapping;   // in the coordinates of the record's box
    uint8_t clamp = 1;  // 1 clamps the coordinates, 0 wraps them
    TransitionRecord* transition = nullptr;
    int32_t animation = -1;
};

namespace AnimationFlags {
constexpr uint16_t kRevert = 0x1, kReverse = 0x2, kRealtime = 0x4, kSequential = 0x8;
}

struct AnimationRecord {
    uint16_t flags = 0;
    uint16_t rows = 1;
    uint16_t columns = 1;
    uint16_t loops = 0;
    uint16_t startFrame = 1;
    uint16_t framesPerInterval = 24;
    uint16_t interval = 1000;
    uint32_t startTime = 0;
    int16_t currentCell = -1;
    int16_t activeFrame = -1;
};

// The seven channels, in the order of their times, durations and progress values.
enum TransitionChannel : int { kChColor, kChDesat, kChAlpha, kChRect, kChRect2, kChAngle, kChAngle2, kChannels };

namespace TransitionFlags {
constexpr uint32_t kColor = 0x1, kAlpha = 0x2, kDesat = 0x4, kRect = 0x8, kRect2 = 0x10, kAngle = 0x20, kAngle2 = 0x40;
constexpr uint32_t kSrcDesat = 0x80, kSrcAlpha = 0x100, kSrcRect = 0x200, kTransRect = 0x400, kSrcRect2 = 0x800,
                   kTransRect2 = 0x1000, kClipRect = 0x2000, kSrcAngle = 0x4000, kSrcAngle2 = 0x8000;
constexpr uint32_t kColorRevert = 0x10000, kColorReverse = 0x20000, kDesatRevert = 0x40000, kDesatReverse = 0x80000,
                   kAlphaRevert = 0x100000, kAlphaReverse = 0x200000, kRectRevert = 0x400000, kRectReverse = 0x800000,
                   kRect2Revert = 0x1000000, kRect2Reverse = 0x2000000, kAngleRevert = 0x4000000,
                   kAngleReverse = 0x8000000, kAngle2Revert = 0x10000000, kAngle2Reverse = 0x20000000;
constexpr uint32_t kRevertReverseBits = 0x3FFF0000;
constexpr uint32_t kKeepRender = 0x40000000, kDead = 0x80000000;
constexpr uint8_t kAllFinished = 127;
} // namespace TransitionFlags

struct TransitionRecord {
    uint32_t flags = 0;
    KSL::Box referenceBox, startBox, endBox, clipBox;
    KSL::Box referenceBox2, startBox2, endBox2;
    uint32_t startColor = 0, endColor = 0;
    uint8_t startDesat = 0, endDesat = 0;
    uint8_t startAlpha = 0, endAlpha = 0;
    int16_t startAngle = 0, endAngle = 0;
    int16_t startAngle2 = 0, endAngle2 = 0;
    uint32_t startTimes[kChannels] = {};
    uint32_t durations[kChannels] = {};
    int32_t pausedAt = -1;
    uint8_t started = 0;
    uint8_t finished = 0;
    float progress[kChannels] = {};
};

// One distinct image file: in an atlas cell, in a texture of its own, or waiting to be placed.
struct ImageEntry {
    std::string path; // lower-case
    int32_t width = 0, height = 0;
    int32_t cell = -1;
    plat::GfxTexture* texture = nullptr;
    std::vector<uint8_t> fileData; // the whole file while it waits to be uploaded
    int32_t area = 0;
};

namespace TextEffect {
constexpr int32_t kNone = int32_t(0x80000000u), kOutline = 1, kDropShadow = 2, kExtrudedShadow = 3;
}

// One word (or a whole rotated or effect text) in one font.
struct TextEntry {
    std::string text;
    FontID fontId = 0;
    int32_t width = 0, height = 0, advance = 0;
    std::vector<int32_t> cells;
    plat::GfxTexture* texture = nullptr;
    int32_t effect = TextEffect::kNone;
    int32_t effectSize = 0;
    int32_t effectDx = 0, effectDy = 0;
    int32_t effectDz = KSL::Point::NoHeight;
    uint8_t bordered = 0;
};

enum BatchKind : int32_t {
    kBatchQuad = 1,
    kBatchMinimap = 4,
    kBatchVideo = 6,
    kBatchTriangles = 8,
    kBatchLines = 9,
};

// Work for DrawBatches: a quad with a texture, pass or device object of its own, or a run of
// triangles or lines in the vertex buffer.
struct Batch {
    int32_t kind = kBatchQuad;
    KSL::Box box, clip, source;
    int32_t textureWidth = 0, textureHeight = 0;
    plat::GfxTexture* texture = nullptr; // quads
    int32_t maskId = -1;                 // minimap
    std::shared_ptr<BinkWrapper> video;  // video
    uint32_t color = 0xFFFFFFFFu;
    uint8_t desaturation = 0;
    float angle = 0.0f;
    int32_t centerX = 0, centerY = 0;
    // Quads and videos: the draw record when it has an animation or a second texture, else -1,
    // and that second texture's device texture.
    int32_t record = -1;
    plat::GfxTexture* secondTexture = nullptr;
    // Runs.
    int32_t firstVertex = 0, vertexCount = 0;
};

// The interface vertex, 40 bytes.
struct Vertex {
    float x, y, u, v; // clip units (y downward) and the main texture's coordinates
    float u2, v2;     // the second texture's coordinates
    float desat, angle2, aspect2;
    uint32_t color; // B, G, R, A in memory
};
static_assert(sizeof(Vertex) == 40);

} // namespace UIL
} // namespace KR
