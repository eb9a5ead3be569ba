/*
 * Collects labels for a frame and draws them as quads through one shader, with the state kept in a
 * single static object. SetViewParams opens a frame by emptying the list and copying the view
 * matrix, AddItem queues, and Render sorts, projects and draws. Render leaves the items in the
 * list, so the next SetViewParams is what discards them. No lock is taken here, so callers must
 * keep these calls from overlapping.
 */
#include "KR/scene/overlays/krBillboardRenderer.h"

#include "KR/dev/device/krRenderDevice.h"
#include "KR/dev/device/krRenderTrace.h"
#include "KR/dev/shaders/krShader.h"
#include "KR/dev/shaders/krShaderCache.h"
#include "KR/dev/shaders/krShaderParams.h"
#include "KR/dev/textures/krTextureManager.h"
#include "KR/scene/overlays/krImageShaderData.h"
#include "KR/scene/overlays/krImmediate.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace KR {

namespace {

constexpr int kGlyphWidth = 10, kGlyphHeight = 17;
// Clip units: a label anchored farther out than this from the screen's centre shows nothing of itself.
constexpr float kFarOffScreen = 4.0f;

struct Labels {
    bool initialised = false;
    std::vector<BillboardItem> items;
    TextureId font = -1;
    KSL::RCPtr<Shader> shader;
    Matrix4 viewProjection{};
};

Labels& State()
{
    static Labels labels;
    return labels;
}

// Two triangles from (x0, y0) at the top left to (x1, y1) at the bottom right, texture
// coordinates (u0, v0) to (u1, v1).
void Quad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1)
{
    // Clip-space y points up, so y0 is the larger value. Both triangles wind the same way, so
    // culling would treat them alike.
    const float corners[6][4] = {{x0, y0, u0, v0}, {x0, y1, u0, v1}, {x1, y0, u1, v0},
                                 {x1, y0, u1, v0}, {x0, y1, u0, v1}, {x1, y1, u1, v1}};
    for (const auto& c : corners) {
        GrSetTexCoord(c[2], c[3]);
        GrVertex(c[0], c[1], 0.0f);
    }
}

// The glyph cell of a character; characters the font has no cell for (control characters, bytes
// of non-ASCII text) show as '?'.
int GlyphCell(unsigned char c, int cellCount)
{
    // The font's first cell is the space, code 32: 'A' (65) is cell 33 and '?' (63) is cell 31.
    const int cell = int(c) - 32;
    return cell < 0 || cell >= cellCount ? '?' - 32 : cell;
}

void DrawText(const std::string& text, float advance, float lineHeight, float pixelY, int cellsPerRow, int cellCount,
              float gu, float gv)
{
    const int lines = 1 + int(std::count(text.begin(), text.end(), '\n'));
    // Centres the block vertically. One 17-pixel line has its top at 8.5 pixels, and pixelY, half
    // a pixel, lifts it to 9 so that rows meet whole pixels; an even number of lines needs no such
    // shift.
    float top = float(lines) * lineHeight / 2.0f + ((lines & 1) ? pixelY : 0.0f);
    size_t start = 0;
    // `<=` lets the pass for an empty last line run; it draws nothing, and start = size + 1 then
    // ends the loop.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        // Centres each line by its own length: three characters start at -1.5 advances.
        float x = -float(end - start) * advance / 2.0f;
        for (size_t i = start; i < end; ++i, x += advance) {
            const int cell = GlyphCell(static_cast<unsigned char>(text[i]), cellCount);
            // In a 256-pixel-wide font with 25 cells per row, 'A' (cell 33) lies in column 8 of
            // row 1.
            const float u = float(cell % cellsPerRow) * gu, v = float(cell / cellsPerRow) * gv;
            Quad(x, top, x + advance, top - lineHeight, u, v, u + gu, v + gv);
        }
        top -= lineHeight;
        start = end + 1;
    }
}

} // namespace

// A missing texture manager or shader cache does not stop this from counting as initialised;
// Render checks for the shader itself.
void BillboardRenderer::Init(IShaderCache* shaderCache)
{
    RenderTrace::Step("BillboardRenderer::Init");
    Labels& labels = State();
    if (g_pTextureManager)
        labels.font = g_pTextureManager->GetTextureId(TextureLoadMode::Static, "Common/ui/courier.tga");
    labels.shader = nullptr;
    if (shaderCache)
        shaderCache->GetDefaultShader(labels.shader, "shaders/KR/billboard.fx");
    labels.items.clear();
    labels.items.reserve(256);
    labels.initialised = true;
}

// The font id stays as it was; without a shader Render returns early, so nothing draws with it
// until the next Init.
void BillboardRenderer::Done()
{
    RenderTrace::Step("BillboardRenderer::Done");
    Labels& labels = State();
    labels.shader = nullptr;
    labels.items.clear();
    labels.initialised = false;
}

bool BillboardRenderer::IsInitialised()
{
    return State().initialised;
}

// Has to precede the frame's AddItem calls, since items queued earlier are dropped here.
void BillboardRenderer::SetViewParams(ShaderParams& params)
{
    RenderTrace::Step("BillboardRenderer::SetViewParams");
    Labels& labels = State();
    labels.items.clear();
    labels.viewProjection = params.GetMatrix(ShaderMatrix::ViewProjection);
}

void BillboardRenderer::AddItem(const BillboardItem& item)
{
    State().items.push_back(item);
}

void BillboardRenderer::Render()
{
    RenderTrace::Step("BillboardRenderer::Render");
    Labels& labels = State();
    if (labels.items.empty() || !labels.shader || !s_pDevice)
        return;
    // Sorting pointers spares moving the items and their strings. The pointers hold only while
    // nothing is added to the list.
    std::vector<const BillboardItem*> order;
    order.reserve(labels.items.size());
    for (const BillboardItem& item : labels.items)
        order.push_back(&item);
    std::stable_sort(order.begin(), order.end(),
                     [](const BillboardItem* a, const BillboardItem* b) { return a->depth > b->depth; });

    Shader& shader = *labels.shader;
    // Created on the first draw with this shader and found again on later ones.
    if (!shader.GetShaderData())
        shader.SetShaderData(new ImageShaderData());
    auto& data = *static_cast<ImageShaderData*>(shader.GetShaderData());
    shader.BeginShader();
    const bool pass = shader.GetPassCount() > 0;
    if (pass)
        shader.BeginPass(0);

    int width = 0, height = 0;
    const RenderTarget* target = g_RenderTargets.empty() ? nullptr : g_RenderTargets[0];
    if (target) {
        width = target->width;
        height = target->height;
    }
    // Without a usable first render target, the back buffer's size sets the pixel scale.
    if (width <= 0 || height <= 0) {
        width = int(g_PresentParams.backBufferWidth);
        height = int(g_PresentParams.backBufferHeight);
    }
    const float w = float(std::max(width, 1)), h = float(std::max(height, 1));
    plat::GfxTexture* font =
        g_pTextureManager && labels.font != -1 ? g_pTextureManager->GetTexture(labels.font) : nullptr;
    // A size of 1 in place of a missing font keeps the divisions below defined.
    const float fw = font ? float(font->Width()) : 1.0f, fh = font ? float(font->Height()) : 1.0f;
    const float gu = float(kGlyphWidth) / fw, gv = float(kGlyphHeight) / fh;
    const int cellsPerRow = std::max(int(fw) / kGlyphWidth, 1);
    // A 256 x 256 font has 25 * 15 = 375 cells. The lower bound of 32 keeps the '?' cell, number
    // 31, inside the range GlyphCell accepts.
    const int cellCount = std::max(cellsPerRow * (int(fh) / kGlyphHeight), '?' - 32 + 1);
    // Clip space is 2 units across, so on a target 1000 pixels wide a 10-pixel glyph advances
    // 0.02.
    const float advance = 2.0f * kGlyphWidth / w, lineHeight = 2.0f * kGlyphHeight / h;

    plat::FxEffect* effect = shader.GetEffect();
    // Differs from -1, the id for no texture, so the first item sets the shader's texture even
    // when it has none.
    TextureId bound = -2;
    for (const BillboardItem* item : order) {
        const TextureId texture = item->kind == BillboardItem::kText ? labels.font : item->texture;
        plat::GfxTexture* image = g_pTextureManager && texture != -1 ? g_pTextureManager->GetTexture(texture) : nullptr;
        if (texture != bound && data.image) {
            shader.SetTexture(data.image, image);
            bound = texture;
        }
        const float* m = labels.viewProjection.m;
        const float* p = item->position;
        float clip[4];
        // A row vector times the matrix, whose translation sits in elements 12 to 15; the anchor's
        // fourth coordinate is taken as 1.
        for (int c = 0; c < 4; ++c)
            clip[c] = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + m[12 + c];
        // An anchor behind the eye has no place on screen, and one far beyond the screen's edges
        // would not fit the pixel arithmetic below: neither is drawn.
        if (!(clip[3] > 0.0f))
            continue;
        const float invW = 1.0f / clip[3];
        const float x = clip[0] * invW, y = clip[1] * invW, z = clip[2] * invW;
        // Written as a negated `<=` so that a NaN coordinate is skipped too.
        if (!(std::fabs(x) <= kFarOffScreen && std::fabs(y) <= kFarOffScreen))
            continue;
        // On pixel centres, so that glyphs land texel for texel.
        const float position[4] = {(float(int((x + 1.0f) * w * 0.5f)) - 0.5f) * 2.0f / w - 1.0f,
                                   (float(int((y + 1.0f) * h * 0.5f)) - 0.5f) * 2.0f / h - 1.0f, z, 1.0f};
        if (data.position)
            effect->SetVector(data.position, position);
        if (data.colour)
            effect->SetVector(data.colour, item->colour);
        // The parameters changed inside the open pass, so they are committed before this item's
        // vertices are issued.
        shader.CommitChanges();
        GrBegin(GrFlags::kTex0, GrMode::kOwnShader, GrPrim::kTriangleList);
        if (item->kind == BillboardItem::kText) {
            DrawText(item->text, advance, lineHeight, 1.0f / h, cellsPerRow, cellCount, gu, gv);
        } else {
            // These are half-sizes: a 64-pixel image on a 1000-pixel target reaches 0.064 to each
            // side, 0.128 of 2 units, which is 64 pixels. An image that is not available gives a
            // quad of no size.
            const float e = image ? float(image->Width()) / w : 0.0f, f = image ? float(image->Height()) / h : 0.0f;
            Quad(-e, f, e, -f, 0.0f, 0.0f, 1.0f, 1.0f);
        }
        GrEnd();
    }
    if (pass)
        shader.EndPass();
    shader.EndShader();
    // Unbinds the last image so that the shader does not go on referring to it between frames.
    if (data.image)
        shader.SetTexture(data.image, nullptr);
}

} // namespace KR
