/*
 * Draws the frame counter and other small numbers as seven-segment digits, in developer mode only.
 * FpsCounter::Draw takes the frame time, picks a colour and hands a number to DrawCounterNumber,
 * which draws each digit from a shared 24-vertex cell and an index list per digit. The shader,
 * vertex declaration and cells in s_counters are made at the first draw that passes the checks;
 * after ReleaseCounterShader the next such draw makes them again. The cell colour is rewritten on
 * each call without a lock, so calls must not overlap.
 */
#include "KR/scene/overlays/krFrameCounter.h"

#include "KGE/lua/luaBase.h"
#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/device/krRenderDevice.h"
#include "KR/dev/device/krRenderTrace.h"
#include "KR/dev/shaders/krShaderCache.h"
#include "KR/scene/engine/krEngine.h"
#include "KR/ui/krFpsCounter.h"
#include "KSL/core/crRenderLog.h"
#include "KSL/term/crTerminal.h"
#include "platform/gfx/gfxRenderStates.h"

#include <cstdint>
#include <iterator>
#include <vector>

namespace KR {

namespace {

// A vertex of a glyph cell: position in pixels (x, y, 0, 1), colour, 4 unused bytes.
struct GlyphVertex {
    int16_t position[4];
    uint32_t colour;
    uint32_t unused;
};
static_assert(sizeof(GlyphVertex) == 16);

constexpr int kGlyphVertices = 24;
constexpr int kSeparatorGlyph = 10;

// Six rows of four columns: the outer and inner edges of the segments. Rows 16-19 are the inner
// edge and 20-23 the bottom edge of the lowest bar, so the separator is a short bar between them.
constexpr int16_t kColumns[4] = {0, 3, 10, 13};
constexpr int16_t kRows[6] = {0, 3, 11, 14, 22, 25};

// Seven-segment quads as two triangles each, for the digits 0-9 and the separator.
const std::vector<uint16_t> kGlyphIndices[11] = {
    {0, 4,  7,  0, 7,  3, 0,  12, 13, 0,  13, 1,  8,  20, 21, 8,  21, 9,
     2, 14, 15, 2, 15, 3, 10, 22, 23, 10, 23, 11, 16, 20, 23, 16, 23, 19},
    {2, 14, 15, 2, 15, 3, 10, 22, 23, 10, 23, 11},
    {0, 4, 7, 0, 7, 3, 2, 14, 15, 2, 15, 3, 8, 12, 15, 8, 15, 11, 8, 20, 21, 8, 21, 9, 16, 20, 23, 16, 23, 19},
    {0, 4, 7, 0, 7, 3, 2, 14, 15, 2, 15, 3, 8, 12, 15, 8, 15, 11, 10, 22, 23, 10, 23, 11, 16, 20, 23, 16, 23, 19},
    {0, 12, 13, 0, 13, 1, 2, 14, 15, 2, 15, 3, 8, 12, 15, 8, 15, 11, 10, 22, 23, 10, 23, 11},
    {0, 4, 7, 0, 7, 3, 0, 12, 13, 0, 13, 1, 8, 12, 15, 8, 15, 11, 10, 22, 23, 10, 23, 11, 16, 20, 23, 16, 23, 19},
    {0, 4,  7,  0, 7,  3,  0,  12, 13, 0,  13, 1,  8,  20, 21, 8,  21, 9,
     8, 12, 15, 8, 15, 11, 10, 22, 23, 10, 23, 11, 16, 20, 23, 16, 23, 19},
    {0, 4, 7, 0, 7, 3, 0, 12, 13, 0, 13, 1, 2, 14, 15, 2, 15, 3, 10, 22, 23, 10, 23, 11},
    {0, 4,  7,  0, 7,  3,  0, 12, 13, 0,  13, 1,  8,  20, 21, 8,  21, 9,  8,  12, 15,
     8, 15, 11, 2, 14, 15, 2, 15, 3,  10, 22, 23, 10, 23, 11, 16, 20, 23, 16, 23, 19},
    {0, 4,  7,  0, 7,  3, 0,  12, 13, 0,  13, 1,  8,  12, 15, 8,  15, 11,
     2, 14, 15, 2, 15, 3, 10, 22, 23, 10, 23, 11, 16, 20, 23, 16, 23, 19},
    {17, 21, 22, 17, 22, 18},
};

struct Counters {
    KSL::RCPtr<Shader> shader;
    plat::GfxVertexDecl* declaration = nullptr;
    bool tried = false;
    GlyphVertex main[kGlyphVertices];
    GlyphVertex shadow[kGlyphVertices];
};

Counters s_counters;

// The cell's vertices, row by row; the shadow one pixel down and right, in black.
void BuildCells()
{
    for (int i = 0; i < kGlyphVertices; ++i) {
        // Vertex 22 is column 2 of row 5, so it lies at (10, 25) and its shadow at (11, 26). The
        // separator's corners 17, 21, 22 and 18 span (3, 22) to (10, 25).
        const int16_t x = kColumns[i % 4], y = i < 16 ? kRows[i / 4] : kRows[4 + (i - 16) / 4];
        s_counters.main[i] = {{x, y, 0, 1}, 0xFFFFFFFFu, 0};
        s_counters.shadow[i] = {{int16_t(x + 1), int16_t(y + 1), 0, 1}, 0xFF000000u, 0};
    }
}

bool Prepare(RenderDevice& device)
{
    if (!s_counters.tried) {
        // Set before the work, so a failed attempt isn't repeated every frame. Without a shader
        // cache at this first call, nothing is drawn until ReleaseCounterShader clears the flag.
        s_counters.tried = true;
        BuildCells();
        if (g_pShaderCache) {
            ShaderVariant variant;
            variant.defines = KSL::StrID("|DIFFUSE|CLR_DIFF");
            g_pShaderCache->GetShader(s_counters.shader, "shaders/KR/gr.fx", variant, true);
        }
        const plat::GfxVertexElement elements[] = {
            {0, 0, plat::GfxDeclType::Short4, 0, plat::GfxDeclUsage::Position, 0},
            {0, 8, plat::GfxDeclType::Color, 0, plat::GfxDeclUsage::Color, 0},
            plat::GfxDeclEnd,
        };
        if (plat::GfxFailed(device.CreateVertexDeclaration(elements, &s_counters.declaration)))
            s_counters.declaration = nullptr;
    }
    return s_counters.shader && s_counters.declaration;
}

int DecimalDigits(int value)
{
    int digits = 1;
    // Widening before the negation keeps the smallest int from overflowing: 2147483648 fits the
    // unsigned value and counts 10 digits. Zero counts as one digit.
    for (uint32_t v = uint32_t(value < 0 ? -int64_t(value) : value); v >= 10; v /= 10)
        ++digits;
    return digits;
}

void DrawGlyph(RenderDevice& device, Shader& shader, const GlyphVertex* vertices, int glyph, int column, int row)
{
    int width = 1, height = 1;
    device.GetRenderTargetSize(0, width, height);
    // Columns are 17 pixels apart for cells 13 wide. The 51 takes off three columns, so column 3,
    // where the first digit of FpsCounter::Draw goes, starts half a pixel from the safe border.
    float x = float(KSL::Terminal::GetSafeFrameBorderX()) + 0.5f - 51.0f + 17.0f * float(column);
    float y = float(KSL::Terminal::GetSafeFrameBorderY()) + 30.0f * float(row) + 2.5f;
    if (cv::kr_FpsCounterPos & 1)
        x += float(width) - 70.0f;
    if (cv::kr_FpsCounterPos & 2)
        y += float(height) - 30.0f;
    const float w = float(width), h = float(height);
    // Maps cell pixels to clip space, with the translation in the last row and y flipped because
    // pixels count downwards. With w = 1280 and x = 320 the cell's left edge lands at 2 * 320 /
    // 1280 - 1 = -0.5.
    const float matrix[16] = {
        2.0f / w, 0, 0, 0, 0, -2.0f / h, 0, 0, 0, 0, 1, 0, 2.0f * x / w - 1.0f, 1.0f - 2.0f * y / h, 0, 1};
    if (Shader::Handle handle = shader.GetMatrixHandle(ShaderMatrix::WorldViewProjection))
        shader.GetEffect()->SetMatrix(handle, matrix);
    if (shader.GetPassCount() <= 0)
        return;
    shader.BeginPass(0);
    shader.CommitChanges();
    device.SetRenderState(plat::GfxRS::ZEnable, 0);
    device.SetRenderState(plat::GfxRS::FillMode, 3);
    device.SetRenderState(plat::GfxRS::AlphaTestEnable, 0);
    device.SetRenderState(plat::GfxRS::CullMode, 1);
    device.SetRenderState(plat::GfxRS::AlphaBlendEnable, 0);
    const std::vector<uint16_t>& indices = kGlyphIndices[glyph];
    device.DrawIndexedPrimitiveUP(plat::GfxPrimitive::TriangleList, kGlyphVertices, uint32_t(indices.size() / 3),
                                  indices.data(), vertices, sizeof(GlyphVertex));
    shader.EndPass();
}

} // namespace

// The limits are strict: 1667 is blue, 1668 green, 3334 yellow and 6668 red.
uint32_t GetFrameTimeColour(uint32_t frameTime)
{
    return frameTime < 1668   ? 0xff4040ffu
           : frameTime < 3334 ? 0xff00f000u
           : frameTime < 6668 ? 0xfff0f000u
                              : 0xffff0000u;
}

void FpsCounter::Draw()
{
    RenderTrace::Step("FpsCounter::Draw");
    // Update runs even when the counter is switched off, since DrawCounterNumber makes that check
    // later.
    const uint32_t t = FpsCounter::Update();
    const uint32_t colour = GetFrameTimeColour(t);
    // Mode 1 shows 100000 / t, with 999 for a time of 0 to avoid dividing by zero; 999 is no cap,
    // as t = 50 gives 2000. Other modes show t / 100 in three digits. For t = 1667 that is 59 or
    // 016.
    if (cv::kr_FpsCounter == 1)
        DrawCounterNumber(2, 0, t < 1 ? 999 : int(100000 / t), 0, colour);
    else
        DrawCounterNumber(2, 0, int(t / 100), 3, colour);
}

void DrawCounterNumber(int column, int row, int value, int digits, uint32_t colour)
{
    RenderDevice* device = g_pEngine ? g_pEngine->GetDevice() : nullptr;
    if (!KGE::g_bDeveloper || cv::kr_FpsCounter == 0 || !device || !Prepare(*device))
        return;
    for (GlyphVertex& v : s_counters.main)
        v.colour = colour;
    if (digits == 0)
        digits = DecimalDigits(value);
    Shader& shader = *s_counters.shader;
    device->SetVertexDeclaration(s_counters.declaration);
    shader.BeginShader();
    // The whole shadow pass comes first: with depth testing and blending off, whatever is drawn
    // later covers what is there, and a shadow must not cover a coloured digit.
    for (const GlyphVertex* vertices : {s_counters.shadow, s_counters.main}) {
        if (cv::kr_FpsCounter != 1)
            DrawGlyph(*device, shader, vertices, kSeparatorGlyph, column, row);
        int remaining = value < 0 ? -value : value;
        // Digits are taken from the right: 16 in 3 digits at column 2 puts 6 in column 5, 1 in
        // column 4 and 0 in column 3. A value longer than `digits` loses its leading digits, and
        // no sign is drawn.
        for (int i = 0; i < digits; ++i, remaining /= 10)
            DrawGlyph(*device, shader, vertices, remaining % 10, column + digits - i, row);
    }
    shader.EndShader();
}

void ReleaseCounterShader()
{
    s_counters.shader = nullptr;
    if (s_counters.declaration) {
        s_counters.declaration->Release();
        s_counters.declaration = nullptr;
    }
    s_counters.tried = false;
}

} // namespace KR
