// The vertex fill and the batches: records that share the atlas become triangles and lines in one
// vertex buffer, drawn in long runs; records that need a texture, pass or device object of their
// own become quads drawn from memory.
#include "KGE/lua/luaBase.h"
#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/device/krRenderDevice.h"
#include "KR/dev/textures/krTextureManager.h"
#include "KR/ui/krBinkWrapper.h"
#include "KR/ui/krMinimap.h"
#include "KR/ui/krUILClip.h"
#include "KR/ui/krUILState.h"
#include "KSL/core/crRenderLog.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>

namespace KR::UIL {

namespace {

constexpr uint32_t kVertexStride = sizeof(Vertex);

// The second texture's rectangle in texture coordinates, its turn in radians and its width over
// its height. They travel in each vertex, so records with different second textures can share a
// run as long as those lie in the atlas.
struct SecondCoords {
    float left = 0, top = 0, right = 0, bottom = 0;
    float angle = 0, aspect = 1;
};

// An upright rectangle with both sets of texture coordinates at its corners, kept together so that
// clipping an edge moves the position and both textures by the same share.
struct Quad {
    float x0, y0, x1, y1; // screen pixels
    float u0, v0, u1, v1; // main texture
    SecondCoords second;
};

// Screen pixels to clip units of the first render target.
struct Screen {
    Screen()
    {
        const KSL::Box box = GetScreenSize();
        // At least 1, so that a screen box without size does not divide by zero. A width of 1000
        // gives 0.002 clip units a pixel.
        toClipX = 2.0f / float(std::max(box.max.x, 1));
        toClipY = 2.0f / float(std::max(box.max.y, 1));
    }
    float toClipX = 1, toClipY = 1;
};

// The per-fill working state: the screen, where the vertices go and the open run. Vertices are
// written straight into the locked vertex buffer when it holds as many as the records can make,
// else into memory of their own and copied afterwards.
struct Fill {
    // Clearing the vector keeps its capacity, so the memory is used again from one fill to the
    // next.
    Fill(Vertex* buffer, std::vector<Vertex>& memory) : direct(buffer), spill(memory) { spill.clear(); }
    // Room for the next n vertices.
    Vertex* Reserve(int32_t n)
    {
        // Direct writes are not checked against the buffer's end: they rely on VertexBound() never
        // counting too low. In memory, the pointer holds only until the next call, as growing may
        // move the vertices. The count runs the same way in both cases, so a run's start means the
        // same vertex after the copy.
        Vertex* at = direct ? direct + count : (spill.resize(spill.size() + size_t(n)), spill.data() + count);
        count += n;
        return at;
    }
    void Append(std::initializer_list<Vertex> vertices)
    {
        std::copy(vertices.begin(), vertices.end(), Reserve(int32_t(vertices.size())));
    }
    Screen screen;
    Vertex* direct;
    std::vector<Vertex>& spill;
    int32_t count = 0;
    int32_t runKind = 0; // 0 none, kBatchTriangles or kBatchLines
    int32_t runStart = 0;
};

float ClipX(const Screen& screen, float px)
{
    // The half pixel lines texel centres up with pixel centres. At a width of 1000, pixel 0.5
    // becomes -1 and 500.5 becomes 0.
    return (px - 0.5f) * screen.toClipX - 1.0f;
}
float ClipY(const Screen& screen, float py)
{
    // The axis is not flipped here: as on the screen, y still grows downwards, with the top at -1.
    return (py - 0.5f) * screen.toClipY - 1.0f;
}

float InvW()
{
    return 1.0f / float(g_State.atlasWidth);
}
float InvH()
{
    return 1.0f / float(g_State.atlasHeight);
}

Vertex MakeVertex(const Screen& screen, float px, float py, float u, float v, float u2, float v2, float desat,
                  const SecondCoords& second, uint32_t color)
{
    return {ClipX(screen, px), ClipY(screen, py), u, v, u2, v2, desat, second.angle, second.aspect, color};
}

bool IsDegenerate(const KSL::Box& box)
{
    // Coinciding corners stand for a rectangle that was not given; the callers then take the whole
    // image, texture or video.
    return box.min == box.max;
}

// Null for -1 and for any index outside the list. The pointer goes into the list itself, so it is
// good only as long as no image is added.
const ImageEntry* ImageOf(int32_t id)
{
    return id >= 0 && size_t(id) < g_State.images.size() ? &g_State.images[size_t(id)] : nullptr;
}

// The cell must be a real one: callers test for a negative number first, which marks an image
// outside the atlas.
KSL::Point CellOrigin(int32_t cell)
{
    return g_State.packer->GetCellBox(cell).min;
}

const AnimationRecord* AnimationOf(int32_t index)
{
    return index >= 0 && size_t(index) < g_State.animations.size() ? &g_State.animations[size_t(index)] : nullptr;
}

const SecondTexture* SecondOf(int32_t index)
{
    return index >= 0 && size_t(index) < g_State.secondTextures.size() ? &g_State.secondTextures[size_t(index)]
                                                                       : nullptr;
}

// Works out where the second texture is sampled, from one of three sources: the white image when
// there is none, a texture by its own size, or an image by its place in the atlas or, lacking a
// cell, its own size. Runs call it at fill time; batches of their own call it at each draw, which
// is what lets their second animation or transition move without a new fill.
SecondCoords SecondTextureCoords(const SecondTexture* second)
{
    State& s = g_State;
    SecondCoords c;
    const float invW = InvW(), invH = InvH();
    if (!second) {
        // The same for every record of a fill: the cache is cleared when a fill starts.
        if (s.noSecondCoordsKnown) {
            const float* k = s.noSecondCoords;
            return {k[0], k[1], k[2], k[3], k[4], k[5]};
        }
        const ImageEntry* white = ImageOf(s.whiteImage);
        if (white && white->cell >= 0) {
            // One texel is left out on each side, so that sampling at the edge does not reach what
            // lies next to the cell.
            const KSL::Box box = s.packer->GetCellBox(white->cell);
            c = {float(box.min.x + 1) * invW, float(box.min.y + 1) * invH, float(box.max.x - 1) * invW,
                 float(box.max.y - 1) * invH};
        } else {
            // Without a cell for the white image all corners share one point of the atlas, texel
            // corner (1, 1), the same one solid shapes use.
            c = {invW, invH, invW, invH};
        }
        // On an atlas of 2048 by 1024 this is (1 / 1024) / (1 / 2048) = 2.
        c.aspect = invH / invW;
        // The order must match the one in which the cached values are read back above.
        const float k[6] = {c.left, c.top, c.right, c.bottom, c.angle, c.aspect};
        std::copy_n(k, 6, s.noSecondCoords);
        s.noSecondCoordsKnown = true;
        return c;
    }
    int32_t width = 0, height = 0;
    const ImageEntry* image = second->isTexture ? nullptr : ImageOf(second->imageId);
    if (second->isTexture) {
        // Without a texture there is no size to divide by, so the full range is used and mapping,
        // animation and transition are passed over.
        if (second->textureId < 0) {
            c = {0, 0, 1, 1};
            c.angle = second->angle * (1.0f / 360.0f) * 2.0f * std::numbers::pi_v<float>;
            return c;
        }
        const TextureSize size =
            g_pTextureManager ? g_pTextureManager->GetTextureSize(second->textureId) : TextureSize();
        width = size.width, height = size.height;
    } else if (image) {
        width = image->width, height = image->height;
    }
    KSL::Box rect = IsDegenerate(second->mapping) ? KSL::Box{{0, 0}, {width, height}} : second->mapping;
    // The cell is cut out before the move into the atlas, because it is measured within the image.
    // When no mapping was given the rectangle is already the whole image here.
    GetAnimationCellBox(rect, AnimationOf(second->animation), width, height);
    float su = 1.0f / float(std::max(width, 1)), sv = 1.0f / float(std::max(height, 1));
    // An image in the atlas is addressed in atlas texels: 64 texels wide at x 128 of a 1024 wide
    // atlas, it runs from 0.125 to 0.1875. An image with a texture of its own keeps the scale by
    // its own size.
    if (image && image->cell >= 0) {
        const KSL::Point origin = CellOrigin(image->cell);
        rect = rect.Offset(origin);
        su = invW, sv = invH;
    }
    float angle = second->angle;
    // The transition works on texels and degrees, so it comes before both conversions; for an
    // atlas image the rectangle already includes the cell's origin.
    if (second->transition)
        ApplySecondTransition(*second->transition, rect, angle);
    c = {float(rect.min.x) * su, float(rect.min.y) * sv, float(rect.max.x) * su, float(rect.max.y) * sv};
    c.angle = angle * (1.0f / 360.0f) * 2.0f * std::numbers::pi_v<float>;
    c.aspect = sv / su;
    return c;
}

// The device texture that goes with SecondTextureCoords(). Whatever has no texture of its own
// falls back to the atlas, where the coordinates of atlas images and of the white image point.
plat::GfxTexture* SecondTextureDevice(const SecondTexture* second)
{
    if (!second)
        return g_State.videoAtlas;
    if (!second->isTexture) {
        const ImageEntry* image = ImageOf(second->imageId);
        return image && image->cell < 0 && image->texture ? image->texture : g_State.videoAtlas;
    }
    return second->textureId >= 0 && g_pTextureManager ? g_pTextureManager->GetTexture(second->textureId)
                                                       : g_State.videoAtlas;
}

// Tells whether a record must leave the shared run. Runs are baked into the vertex buffer and
// sample only the atlas, so anything that changes between fills or needs another device texture
// gets a batch of its own, worked out again at each draw.
bool IsIndividual(const DrawRecord& record)
{
    if (record.animation != -1)
        return true;
    if (const SecondTexture* second = SecondOf(record.secondTexture)) {
        // A finished transition no longer moves the coordinates, so by itself it does not keep the
        // record out of a run.
        if (second->animation != -1 ||
            (second->transition && second->transition->finished != TransitionFlags::kAllFinished) || second->isTexture)
            return true;
        const ImageEntry* image = ImageOf(second->imageId);
        if (image && image->cell < 0)
            return true;
    }
    // Turned text is kept out because the run path lays out its cells upright, passing an angle of
    // 0.
    return record.kind == kDrawText && record.angle != 0.0f;
}

// Ends the open run, if there is one, and makes it a batch. Vertices 12 to 29 become a batch of
// 18, or six triangles. A run whose records were all clipped away still makes a batch of no
// vertices, which DrawRun() skips.
void CloseRun(Fill& fill)
{
    if (!fill.runKind)
        return;
    Batch batch;
    batch.kind = fill.runKind;
    batch.firstVertex = fill.runStart;
    batch.vertexCount = fill.count - fill.runStart;
    g_State.batches.push_back(batch);
    fill.runKind = 0;
}

void OpenRun(Fill& fill, int32_t kind)
{
    // Records of the same kind carry on the open run, and so end up in one draw call.
    if (fill.runKind == kind)
        return;
    CloseRun(fill);
    fill.runKind = kind;
    fill.runStart = fill.count;
}

// A batch of its own keeps its place in the drawing order behind the run before it.
Batch& AddBatch(Fill& fill, int32_t kind)
{
    // The run has to be closed first, or its earlier records would be drawn after this batch. The
    // returned reference is meant to be filled in before another batch is added.
    CloseRun(fill);
    g_State.batches.emplace_back();
    g_State.batches.back().kind = kind;
    return g_State.batches.back();
}

void Rotate(float cx, float cy, float angleDegrees, float& x, float& y)
{
    const float a = angleDegrees * std::numbers::pi_v<float> / 180.0f;
    // Both offsets are taken before x is overwritten, as y needs the old x too. With y downwards,
    // 90 degrees take the offset (1, 0) to (0, 1).
    const float dx = x - cx, dy = y - cy;
    x = cx + dx * std::cos(a) - dy * std::sin(a);
    y = cy + dx * std::sin(a) + dy * std::cos(a);
}

// Two triangles of a quad, clipped to the clip box unless it is turned.
void AppendQuad(Fill& fill, Quad q, const KSL::Box& clip, uint32_t color, uint8_t desaturation, float angle, float cx,
                float cy)
{
    const float desat = float(desaturation) * (1.0f / 255.0f);
    SecondCoords& s = q.second;
    float corners[4][2];
    if (angle == 0.0f) {
        // The horizontal cut carries u and the second texture's left and right along, the vertical
        // one v and its top and bottom. A quad with nothing left reserves no vertices and leaves
        // the run as it was.
        if (!ClipSpan(float(clip.min.x), float(clip.max.x), q.x0, q.x1, q.u0, q.u1, s.left, s.right) ||
            !ClipSpan(float(clip.min.y), float(clip.max.y), q.y0, q.y1, q.v0, q.v1, s.top, s.bottom))
            return;
        const float x0 = ClipX(fill.screen, q.x0), x1 = ClipX(fill.screen, q.x1);
        const float y0 = ClipY(fill.screen, q.y0), y1 = ClipY(fill.screen, q.y1);
        Vertex* v = fill.Reserve(6);
        v[0] = {x0, y0, q.u0, q.v0, s.left, s.top, desat, s.angle, s.aspect, color};
        v[1] = {x1, y0, q.u1, q.v0, s.right, s.top, desat, s.angle, s.aspect, color};
        v[2] = {x0, y1, q.u0, q.v1, s.left, s.bottom, desat, s.angle, s.aspect, color};
        v[3] = v[2];
        v[4] = v[1];
        v[5] = {x1, y1, q.u1, q.v1, s.right, s.bottom, desat, s.angle, s.aspect, color};
        return;
    }
    // A turned quad no longer lines up with the clip box, so the span clipping does not fit and
    // the whole quad is emitted. Corners go top left, top right, bottom left, bottom right.
    corners[0][0] = corners[2][0] = q.x0, corners[1][0] = corners[3][0] = q.x1;
    corners[0][1] = corners[1][1] = q.y0, corners[2][1] = corners[3][1] = q.y1;
    for (auto& corner : corners)
        Rotate(cx, cy, angle, corner[0], corner[1]);
    const Vertex v[4] = {
        MakeVertex(fill.screen, corners[0][0], corners[0][1], q.u0, q.v0, s.left, s.top, desat, s, color),
        MakeVertex(fill.screen, corners[1][0], corners[1][1], q.u1, q.v0, s.right, s.top, desat, s, color),
        MakeVertex(fill.screen, corners[2][0], corners[2][1], q.u0, q.v1, s.left, s.bottom, desat, s, color),
        MakeVertex(fill.screen, corners[3][0], corners[3][1], q.u1, q.v1, s.right, s.bottom, desat, s, color),
    };
    // The same two triangles as for the upright quad, sharing the edge from the top right to the
    // bottom left corner.
    fill.Append({v[0], v[1], v[2], v[2], v[1], v[3]});
}

void FillSolid(Fill& fill, const KSL::Box& box, const KSL::Box& clip, uint32_t color, uint8_t desaturation)
{
    OpenRun(fill, kBatchTriangles);
    // All four corners sample the same atlas point, so the texture adds one constant value and the
    // colour comes from the vertices. That keeps solid boxes in the same run as images and words.
    Quad q{float(box.min.x), float(box.min.y), float(box.max.x),
           float(box.max.y), InvW(),           InvH(),
           InvW(),           InvH(),           SecondTextureCoords(nullptr)};
    AppendQuad(fill, q, clip, color, desaturation, 0.0f, 0, 0);
}

void FillTriangle(Fill& fill, const DrawRecord& record, const KSL::Box& clip, uint32_t color, uint8_t desaturation)
{
    OpenRun(fill, kBatchTriangles);
    // The record has no field for a third corner: the first two are the corners of its box, the
    // third is the start of its source rectangle.
    std::vector<ClipPoint> polygon = {{float(record.box.min.x), float(record.box.min.y)},
                                      {float(record.box.max.x), float(record.box.max.y)},
                                      {float(record.source.min.x), float(record.source.min.y)}};
    // Each row is a side of the clip box as a*x + b*y + c >= 0. With the box from x 10 to x 200,
    // the first keeps x - 10 >= 0 and the third -x + 200 >= 0.
    const float edges[4][3] = {
        {1, 0, -float(clip.min.x)}, {0, 1, -float(clip.min.y)}, {-1, 0, float(clip.max.x)}, {0, -1, float(clip.max.y)}};
    for (const auto& edge : edges) {
        polygon = ClipPolygon(polygon, edge[0], edge[1], edge[2]);
        if (polygon.size() < 3)
            return;
    }
    SecondCoords flat{InvW(), InvH(), InvW(), InvH(), 0.0f, 1.0f};
    const float desat = float(desaturation) / 255.0f;
    // Clipping keeps the polygon convex, so a fan from corner 0 covers it: five corners give the
    // triangles 0 1 2, 0 2 3 and 0 3 4.
    for (size_t i = 1; i + 1 < polygon.size(); ++i)
        for (size_t k : {size_t(0), i, i + 1})
            fill.Append({MakeVertex(fill.screen, polygon[k].x, polygon[k].y, InvW(), InvH(), InvW(), InvH(), desat,
                                    flat, color)});
}

void FillLine(Fill& fill, const DrawRecord& record, const KSL::Box& clip, uint32_t color, uint8_t desaturation)
{
    OpenRun(fill, kBatchLines);
    float ax = float(record.box.min.x), ay = float(record.box.min.y);
    float bx = float(record.box.max.x), by = float(record.box.max.y);
    // A line wholly outside adds no vertices; the run opened above simply stays open for the next
    // line.
    if (!ClipLine(float(clip.min.x), float(clip.min.y), float(clip.max.x), float(clip.max.y), ax, ay, bx, by))
        return;
    SecondCoords flat{InvW(), InvH(), InvW(), InvH(), 0.0f, 1.0f};
    const float desat = float(desaturation) / 255.0f;
    fill.Append({MakeVertex(fill.screen, ax, ay, InvW(), InvH(), InvW(), InvH(), desat, flat, color),
                 MakeVertex(fill.screen, bx, by, InvW(), InvH(), InvW(), InvH(), desat, flat, color)});
}

void SetQuadCommon(Batch& batch, const DrawRecord& record, int32_t index, const KSL::Box& box, const KSL::Box& clip,
                   uint32_t color, uint8_t desaturation, float angle)
{
    batch.box = box;
    batch.clip = clip;
    batch.color = color;
    batch.desaturation = desaturation;
    batch.angle = angle;
    // The centre is needed only for a turn. Integer halves are used, so a box 5 wide turns about
    // the pixel 2 from its left edge.
    if (angle != 0.0f) {
        const KSL::Point size = box.Size();
        batch.centerX = box.min.x + size.x / 2;
        batch.centerY = box.min.y + size.y / 2;
    }
    // The index lets the draw step find the current animation cell and second texture. It points
    // into the record list, so the list must not change between the fill and the draws that use
    // its batches. A plain record leaves no index.
    if (record.animation != -1 || record.secondTexture != -1) {
        batch.record = index;
        if (record.secondTexture != -1)
            batch.secondTexture = SecondTextureDevice(SecondOf(record.secondTexture));
    }
}

void FillImage(Fill& fill, const DrawRecord& record, int32_t index, const KSL::Box& box, const KSL::Box& clip,
               uint32_t color, uint8_t desaturation, float angle, bool individual)
{
    const ImageEntry* image = ImageOf(record.item);
    if (!image)
        return;
    // The common case: the image lies in the atlas and nothing about it changes between fills, so
    // its quad joins the run with the source moved to the cell's place.
    if (image->cell >= 0 && !individual) {
        OpenRun(fill, kBatchTriangles);
        const KSL::Box source = record.source.Offset(CellOrigin(image->cell));
        Quad q{float(box.min.x),
               float(box.min.y),
               float(box.max.x),
               float(box.max.y),
               float(source.min.x) * InvW(),
               float(source.min.y) * InvH(),
               float(source.max.x) * InvW(),
               float(source.max.y) * InvH(),
               SecondTextureCoords(SecondOf(record.secondTexture))};
        const KSL::Point size = box.Size();
        AppendQuad(fill, q, clip, color, desaturation, angle, float(box.min.x + size.x / 2),
                   float(box.min.y + size.y / 2));
        return;
    }
    // The image is in neither the atlas nor a texture of its own, so there is nothing to draw yet
    // and no batch is made.
    if (image->cell < 0 && !image->texture)
        return;
    Batch& batch = AddBatch(fill, kBatchQuad);
    SetQuadCommon(batch, record, index, box, clip, color, desaturation, angle);
    const KSL::Box whole =
        IsDegenerate(record.source) ? KSL::Box{{0, 0}, {image->width, image->height}} : record.source;
    if (image->cell < 0) {
        batch.texture = image->texture;
        batch.textureWidth = image->width, batch.textureHeight = image->height;
        batch.source = whole;
    } else {
        // An atlas image with a batch of its own keeps the whole sheet as its source, moved to the
        // cell. GetAnimationCellBox() then cuts the current cell out of that rectangle at each
        // draw.
        batch.texture = g_State.videoAtlas;
        batch.textureWidth = g_State.atlasWidth, batch.textureHeight = g_State.atlasHeight;
        batch.source = whole.Offset(CellOrigin(image->cell));
    }
}

void FillTexture(Fill& fill, const DrawRecord& record, int32_t index, const KSL::Box& box, const KSL::Box& clip,
                 uint32_t color, uint8_t desaturation, float angle)
{
    Batch& batch = AddBatch(fill, kBatchQuad);
    SetQuadCommon(batch, record, index, box, clip, color, desaturation, angle);
    if (record.textureId >= 0 && g_pTextureManager) {
        // The device texture is looked up here and stays in the batch for the frames that follow,
        // so the batches must be filled again once the texture manager lets go of its textures.
        batch.texture = g_pTextureManager->GetTexture(record.textureId);
        const TextureSize size = g_pTextureManager->GetTextureSize(record.textureId);
        batch.textureWidth = size.width, batch.textureHeight = size.height;
    }
    batch.source =
        IsDegenerate(record.source) ? KSL::Box{{0, 0}, {batch.textureWidth, batch.textureHeight}} : record.source;
}

void FillText(Fill& fill, const DrawRecord& record, int32_t index, const KSL::Box& box, const KSL::Box& clip,
              uint32_t color, uint8_t desaturation, float angle, bool individual)
{
    State& s = g_State;
    if (record.item < 0 || size_t(record.item) >= s.texts.size())
        return;
    const TextEntry& entry = s.texts[size_t(record.item)];
    // Text with neither cells nor a texture is drawn as a solid box in its colour.
    if (entry.cells.empty() && !entry.texture) {
        FillSolid(fill, box, clip, color, desaturation);
        return;
    }
    // A bordered word has one texel around it in its cell, which is left out of the source on
    // every side.
    const int32_t inset = entry.bordered ? 1 : 0;
    const float boxWidth = float(box.max.x - box.min.x);
    // The box width sets the stretch: an advance of 200 in a box of 100 gives 0.5, so a cell of
    // 120 texels covers 60 pixels. With no width or no advance the text keeps its natural size.
    const float scale = boxWidth > 0 && entry.advance > 0 ? boxWidth / float(entry.advance) : 1.0f;
    if (!entry.cells.empty() && !individual) {
        OpenRun(fill, kBatchTriangles);
        const SecondCoords second = SecondTextureCoords(SecondOf(record.secondTexture));
        float x = float(box.min.x);
        // Cells follow one another from the left, each as high as the box. All take the same
        // second texture coordinates, so that texture starts afresh at each cell.
        for (int32_t cell : entry.cells) {
            KSL::Box source = s.packer->GetCellBox(cell);
            source.min = source.min + KSL::Point(inset, inset);
            source.max = source.max - KSL::Point(inset, inset);
            const float width = float(source.max.x - source.min.x) * scale;
            Quad q{x,
                   float(box.min.y),
                   x + width,
                   float(box.max.y),
                   float(source.min.x) * InvW(),
                   float(source.min.y) * InvH(),
                   float(source.max.x) * InvW(),
                   float(source.max.y) * InvH(),
                   second};
            AppendQuad(fill, q, clip, color, desaturation, 0.0f, 0, 0);
            x += width;
        }
        return;
    }
    const auto addQuad = [&](plat::GfxTexture* texture, int32_t tw, int32_t th, const KSL::Box& source,
                             const KSL::Box& target) {
        Batch& batch = AddBatch(fill, kBatchQuad);
        SetQuadCommon(batch, record, index, target, clip, color, desaturation, angle);
        // Text turns about the box's top left corner, not the middle that SetQuadCommon() chose.
        // The cells share this point, which keeps them in line when each is turned separately.
        batch.centerX = box.min.x, batch.centerY = box.min.y;
        batch.texture = texture;
        batch.textureWidth = tw, batch.textureHeight = th;
        batch.source = source;
    };
    if (entry.cells.empty()) {
        addQuad(entry.texture, entry.width, entry.height, {{0, 0}, {entry.width, entry.height}}, box);
        return;
    }
    float x = float(box.min.x);
    for (int32_t cell : entry.cells) {
        KSL::Box source = s.packer->GetCellBox(cell);
        source.min = source.min + KSL::Point(inset, inset);
        source.max = source.max - KSL::Point(inset, inset);
        const float width = float(source.max.x - source.min.x) * scale;
        // Only the batch's box is cut to whole pixels, while x keeps its fraction, so errors do
        // not add up. Widths of 10.5 give the boxes 0 to 10 and 10 to 21, which meet without a
        // gap.
        addQuad(s.videoAtlas, s.atlasWidth, s.atlasHeight, source,
                {{int32_t(x), box.min.y}, {int32_t(x + width), box.max.y}});
        x += width;
    }
}

// The most vertices the records can make: six a quad and a text cell, fifteen a clipped triangle's
// fan, two a line.
uint32_t VertexBound()
{
    // The count may be too high, since records drawn from memory or clipped away are included, but
    // it must not be too low: direct writes depend on it. Code that adds vertices for a kind of
    // record has to raise its share here.
    const State& s = g_State;
    uint32_t bound = 0;
    for (const DrawRecord& record : s.records) {
        switch (record.kind) {
        case kDrawImage:
        case kDrawSolidRect: bound += 6; break;
        case kDrawText:
            // At least one quad, because a text without cells may fall back to a solid box.
            bound += record.item >= 0 && size_t(record.item) < s.texts.size()
                         ? 6 * uint32_t(std::max<size_t>(s.texts[size_t(record.item)].cells.size(), 1))
                         : 0;
            break;
        // Each of the four clip sides can add one corner to the triangle, so at most seven remain;
        // their fan has five triangles, or 15 vertices.
        case kDrawTriangle: bound += 15; break;
        case kDrawLine: bound += 2; break;
        default: break;
        }
    }
    return bound;
}

// A vertex buffer for `needed` vertices when one may be made; the whole buffer locked when it holds
// them, else null.
Vertex* PrepareVertexBuffer(uint32_t needed)
{
    State& s = g_State;
    // The first buffer may always be made, but replacing one that is too small needs developer
    // mode or the setting. Otherwise the small buffer stays, the fill goes through memory and the
    // last vertices may not fit.
    if (needed > s.vertexCapacity && (!s.vertexBuffer.GetBuffer() || KGE::g_bDeveloper || cv::kr_UIL_DoGrow != 0)) {
        ReleaseVertexBuffer();
        // The spare 1024 save a new buffer for each small increase. With 5000 needed and a setting
        // of 4000, the buffer gets 6024.
        const uint32_t capacity =
            std::max<uint32_t>(needed + 1024, uint32_t(std::max(int32_t(cv::kr_UIL_NumVertices), 0)));
        plat::GfxBuffer* buffer = nullptr;
        if (!s_pDevice || plat::GfxFailed(s_pDevice->CreateVertexBuffer(
                              capacity * kVertexStride, plat::GfxUsage::WriteOnly, plat::GfxPool::Managed, &buffer))) {
            KSL_ERROR(KSL::g_catKR, "%s(%d): Failed to allocate %s %s vertex buffer (%u Kb)", "krUIL", __LINE__,
                      "MANAGED", "WRITEONLY", capacity * kVertexStride / 1024);
            g_bResourceFailure = true;
        } else {
            s.vertexBuffer.Attach(buffer, 0, capacity, kVertexStride);
            buffer->Release();
            s.vertexCapacity = capacity;
        }
    }
    // Also reached after a failed creation: the old buffer was released by then and its capacity
    // set to 0.
    if (!s.vertexBuffer.GetBuffer() || needed > s.vertexCapacity)
        return nullptr;
    // The lock stays open while the records are filled in; FillVertexBuffer() unlocks after the
    // last one.
    void* data = s.vertexBuffer.Lock(0, s.vertexCapacity, BufferLock::NoOverwrite);
    return data ? reinterpret_cast<Vertex*>(static_cast<uint8_t*>(data) + s.vertexBuffer.GetOffset()) : nullptr;
}

// The vertices made in memory of their own, as many as the buffer holds.
void UploadVertices(const std::vector<Vertex>& vertices)
{
    State& s = g_State;
    if (!s.vertexBuffer.GetBuffer())
        return;
    // What does not fit is left out, which hits the end of the drawing order: of 6600 vertices
    // with room for 6000, the last 600 are lost. DrawRun() shortens its draws to the same limit.
    const uint32_t uploaded = std::min(uint32_t(vertices.size()), s.vertexCapacity);
    if (void* data = s.vertexBuffer.Lock(0, uploaded, BufferLock::NoOverwrite)) {
        std::memcpy(static_cast<uint8_t*>(data) + s.vertexBuffer.GetOffset(), vertices.data(),
                    uploaded * kVertexStride);
        s.vertexBuffer.Unlock();
    }
}

// When it returns true the shader has begun and the caller owes an EndShader(); on false nothing
// was begun and the caller just leaves.
bool BeginEffect(UILShaderData*& data)
{
    Shader* shader = g_State.shader.Get();
    data = ShaderData();
    if (!shader || !data || !s_pDevice || plat::GfxFailed(shader->BeginShader()))
        return false;
    s_pDevice->SetVertexDeclaration(g_State.declaration);
    return true;
}

void RunPass(int pass, const std::function<void()>& draw)
{
    Shader* shader = g_State.shader.Get();
    // If the shader lacks the pass, the drawing still takes place but without a pass begun around
    // it, and so none is ended either.
    const bool hasPass = pass < shader->GetPassCount();
    if (hasPass)
        shader->BeginPass(pass);
    // Committed after the pass has begun and before the draw, so that the draw sees the parameters
    // set. A failure is only logged.
    if (plat::GfxFailed(shader->CommitChanges()))
        KSL_ERROR(KSL::g_catKR, "Shader::CommitChanges() failed");
    draw();
    if (hasPass)
        shader->EndPass();
}

// The four corners of a batch quad as a strip, clipped unless turned; false when nothing is left.
bool BatchCorners(const Batch& batch, float u0, float v0, float u1, float v1, SecondCoords second, Vertex out[4],
                  bool turn)
{
    const Screen screen;
    Quad q{float(batch.box.min.x),
           float(batch.box.min.y),
           float(batch.box.max.x),
           float(batch.box.max.y),
           u0,
           v0,
           u1,
           v1,
           second};
    // The clip is applied to the box as it stands before the turn, and the corners that remain are
    // rotated afterwards. Both texture rectangles are cut along with it.
    if (!ClipSpan(float(batch.clip.min.x), float(batch.clip.max.x), q.x0, q.x1, q.u0, q.u1, q.second.left,
                  q.second.right) ||
        !ClipSpan(float(batch.clip.min.y), float(batch.clip.max.y), q.y0, q.y1, q.v0, q.v1, q.second.top,
                  q.second.bottom))
        return false;
    float corners[4][2] = {{q.x0, q.y0}, {q.x1, q.y0}, {q.x0, q.y1}, {q.x1, q.y1}};
    // Angles are rounded to whole degrees here, 44.6 to 45, unlike those of quads in a run. Videos
    // pass false and stay upright.
    if (turn && batch.angle != 0.0f)
        for (auto& corner : corners)
            Rotate(float(batch.centerX), float(batch.centerY), std::round(batch.angle), corner[0], corner[1]);
    const float desat = float(batch.desaturation) / 255.0f;
    const SecondCoords& s = q.second;
    out[0] = MakeVertex(screen, corners[0][0], corners[0][1], q.u0, q.v0, s.left, s.top, desat, s, batch.color);
    out[1] = MakeVertex(screen, corners[1][0], corners[1][1], q.u1, q.v0, s.right, s.top, desat, s, batch.color);
    out[2] = MakeVertex(screen, corners[2][0], corners[2][1], q.u0, q.v1, s.left, s.bottom, desat, s, batch.color);
    out[3] = MakeVertex(screen, corners[3][0], corners[3][1], q.u1, q.v1, s.right, s.bottom, desat, s, batch.color);
    return true;
}

// Draws one quad from memory. Animation cell and second texture coordinates are worked out here,
// at each draw, so they keep moving while the batches themselves stay as they were filled.
void DrawQuadBatch(const Batch& batch)
{
    State& s = g_State;
    const DrawRecord* record = batch.record >= 0 ? &s.records[size_t(batch.record)] : nullptr;
    const SecondTexture* second = record ? SecondOf(record->secondTexture) : nullptr;
    KSL::Box source = batch.source;
    // Narrows the source from the whole sheet to the cell that AdvanceAnimations() last chose.
    if (record && record->animation >= 0)
        GetAnimationCellBox(source, AnimationOf(record->animation), batch.textureWidth, batch.textureHeight);
    float su = 1.0f / float(std::max(batch.textureWidth, 1)), sv = 1.0f / float(std::max(batch.textureHeight, 1));
    if (record && record->kind == kDrawImage) {
        const ImageEntry* image = ImageOf(record->item);
        if (image && image->cell >= 0)
            su = InvW(), sv = InvH();
    }
    Vertex corners[4];
    if (!BatchCorners(batch, float(source.min.x) * su, float(source.min.y) * sv, float(source.max.x) * su,
                      float(source.max.y) * sv, SecondTextureCoords(second), corners, true))
        return;
    UILShaderData* data = nullptr;
    if (!BeginEffect(data))
        return;
    Shader* shader = s.shader.Get();
    shader->SetTexture(data->tex, batch.texture);
    // Repeating and clamping use separate shader textures and passes: a clamp of 0 takes the
    // wrapping one with pass 1, anything else the clamping one with pass 0. Texture and pass must
    // be switched together.
    const bool wrap = second && second->clamp == 0;
    // The atlas stands in when there is no second texture, matching the white image's coordinates
    // from SecondTextureCoords().
    plat::GfxTexture* secondTexture = batch.secondTexture ? batch.secondTexture : s.videoAtlas;
    shader->SetTexture(wrap ? data->tex2wrap : data->tex2clamp, secondTexture);
    RunPass(wrap ? 1 : 0,
            [&] { s_pDevice->DrawPrimitiveUP(plat::GfxPrimitive::TriangleStrip, 2, corners, kVertexStride); });
    shader->EndShader();
}

void DrawVideoBatch(const Batch& batch)
{
    State& s = g_State;
    BinkWrapper* video = batch.video.get();
    if (!video)
        return;
    const DrawRecord* record = batch.record >= 0 ? &s.records[size_t(batch.record)] : nullptr;
    const SecondTexture* second = record ? SecondOf(record->secondTexture) : nullptr;
    float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
    // The source is given in video pixels: 320 to 960 of a video 1280 wide becomes 0.25 to 0.75.
    // Without a source the whole frame is shown.
    if (!IsDegenerate(batch.source)) {
        const float w = float(std::max(video->GetWidth(), 1)), h = float(std::max(video->GetHeight(), 1));
        u0 = float(batch.source.min.x) / w, v0 = float(batch.source.min.y) / h;
        u1 = float(batch.source.max.x) / w, v1 = float(batch.source.max.y) / h;
    }
    Vertex corners[4];
    // The result is kept for later rather than acted on at once, so that a video clipped away
    // entirely still gets its textures and has a close request carried out.
    const bool visible = BatchCorners(batch, u0, v0, u1, v1, SecondTextureCoords(second), corners, false);
    video->EnsureTextures();
    if (video->IsCloseRequested()) {
        video->Close();
        return;
    }
    UILShaderData* data = nullptr;
    if (!visible || !BeginEffect(data))
        return;
    Shader* shader = s.shader.Get();
    // Without a frame to bind nothing is drawn, but the shader has begun and still has to be ended
    // below.
    if (video->BindFrame(*shader, *data)) {
        shader->SetTexture(data->tex2clamp, batch.secondTexture ? batch.secondTexture : s.videoAtlas);
        // Pass 3 is for videos whose batch kept its record, that is with a second texture or an
        // animation; pass 2 is for plain ones.
        RunPass(record ? 3 : 2,
                [&] { s_pDevice->DrawPrimitiveUP(plat::GfxPrimitive::TriangleStrip, 2, corners, kVertexStride); });
    }
    shader->EndShader();
}

void DrawRun(const Batch& batch)
{
    State& s = g_State;
    // The part of the run that really is in the buffer. A run of 30 from vertex 5990 with a
    // capacity of 6000 has 10 left, which makes three whole triangles.
    const int32_t available =
        std::min<int32_t>(batch.firstVertex + batch.vertexCount, int32_t(s.vertexCapacity)) - batch.firstVertex;
    if (!s.vertexBuffer.GetBuffer() || available <= 0)
        return;
    s.vertexBuffer.Activate(0, 0, false, kVertexStride);
    UILShaderData* data = nullptr;
    if (!BeginEffect(data))
        return;
    Shader* shader = s.shader.Get();
    // Both textures are the atlas for the whole run; IsIndividual() and the fill functions keep
    // out records that need another.
    shader->SetTexture(data->tex, s.videoAtlas);
    shader->SetTexture(data->tex2clamp, s.videoAtlas);
    const bool lines = batch.kind == kBatchLines;
    RunPass(0, [&] {
        s_pDevice->DrawPrimitive(lines ? plat::GfxPrimitive::LineList : plat::GfxPrimitive::TriangleList,
                                 uint32_t(batch.firstVertex), uint32_t(available / (lines ? 2 : 3)));
    });
    shader->EndShader();
}

} // namespace

void FillVertexBuffer()
{
    State& s = g_State;
    // With nothing changed, the batches and vertices of the last fill are drawn again as they are.
    if (!s.redraw)
        return;
    s.batches.clear();
    // The white image's cell or the atlas size may have changed since the last fill.
    s.noSecondCoordsKnown = false;
    const uint32_t bound = VertexBound();
    // Null means that there is nothing to put in the buffer or that the records may not fit; the
    // vertices then go to memory first.
    Vertex* direct = bound ? PrepareVertexBuffer(bound) : nullptr;
    Fill fill(direct, s.fillVertices);
    for (size_t i = 0; i < s.records.size(); ++i) {
        const DrawRecord& record = s.records[i];
        // Copies, because a transition changes them: the record must keep its original values as
        // the starting point for the next fill.
        KSL::Box box = record.box, clip = record.clip;
        uint32_t color = record.color;
        uint8_t desaturation = record.desaturation;
        float angle = record.angle;
        // A record tied to one cell is left out while its animation shows another. Advance() asks
        // for a new fill when such an animation changes cell.
        if (const AnimationRecord* animation = AnimationOf(record.animation))
            if (animation->activeFrame != -1 && animation->activeFrame != animation->currentCell)
                continue;
        if (record.transition)
            ApplyTransition(*record.transition, color, desaturation, box, clip, angle);
        const bool individual = IsIndividual(record);
        const ImageEntry* image = record.kind == kDrawImage ? ImageOf(record.item) : nullptr;
        const bool lines = record.kind == kDrawLine;
        // A run ends before a record that needs its own batch and where triangles and lines change
        // over, which keeps the batches in recording order.
        if (record.kind == kDrawTexture || record.kind == kDrawMinimap || record.kind == kDrawVideo || individual ||
            (image && image->cell < 0) || (lines && fill.runKind == kBatchTriangles) ||
            (!lines && fill.runKind == kBatchLines))
            CloseRun(fill);
        switch (record.kind) {
        case kDrawImage: FillImage(fill, record, int32_t(i), box, clip, color, desaturation, angle, individual); break;
        case kDrawTexture: FillTexture(fill, record, int32_t(i), box, clip, color, desaturation, angle); break;
        case kDrawText: FillText(fill, record, int32_t(i), box, clip, color, desaturation, angle, individual); break;
        case kDrawSolidRect: FillSolid(fill, box, clip, color, desaturation); break;
        case kDrawMinimap: {
            Batch& batch = AddBatch(fill, kBatchMinimap);
            batch.box = box;
            batch.clip = clip;
            // For a minimap record the texture id holds the mask.
            batch.maskId = record.textureId;
            batch.angle = angle;
            break;
        }
        case kDrawTriangle: FillTriangle(fill, record, clip, color, desaturation); break;
        case kDrawVideo: {
            Batch& batch = AddBatch(fill, kBatchVideo);
            SetQuadCommon(batch, record, int32_t(i), box, clip, color, desaturation, angle);
            batch.source = record.source;
            batch.video = record.video;
            break;
        }
        case kDrawLine: FillLine(fill, record, clip, color, desaturation); break;
        default: break;
        }
    }
    // The last run has no record after it to close it; without this its vertices would be written
    // but not drawn.
    CloseRun(fill);
    s.redraw = false;
    // The lock taken for direct writing is released before any batch is drawn. Otherwise the
    // vertices in memory are copied over now, if there are any.
    if (direct)
        s.vertexBuffer.Unlock();
    else if (fill.count > 0)
        UploadVertices(fill.spill);
}

void DrawBatches()
{
    // Batches are drawn in recording order, so later records cover earlier ones. The list is kept,
    // and the next frame can draw it again without a fill.
    for (const Batch& batch : g_State.batches) {
        switch (batch.kind) {
        case kBatchQuad: DrawQuadBatch(batch); break;
        case kBatchMinimap:
            // The window is set before the layers are drawn, with the terrain under the objects.
            Minimap::SetWindow(batch.clip, batch.box, batch.angle, batch.maskId);
            Minimap::DrawTerrainLayer();
            Minimap::DrawObjectLayer();
            break;
        case kBatchVideo: DrawVideoBatch(batch); break;
        case kBatchTriangles:
        case kBatchLines: DrawRun(batch); break;
        default: break;
        }
    }
}

void ReleaseVertexBuffer()
{
    g_State.vertexBuffer.Release();
    // A capacity of 0 makes the next fill that has vertices ask for a new buffer. Until then
    // DrawRun() finds no buffer and draws nothing.
    g_State.vertexCapacity = 0;
}

} // namespace KR::UIL
