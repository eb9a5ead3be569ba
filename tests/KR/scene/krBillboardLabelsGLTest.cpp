// Labels on OpenGL: images at their pixel size and texts in the bitmap font, centred on the pixel
// of the anchor, farthest first. The view-projection is the identity, so anchors are clip points.
#include "KR/dev/GLDeviceFixture.h"
#include "KR/dev/SampleShaders.h"

#include "KR/dev/shaders/krShader.h"
#include "KR/dev/shaders/krShaderCache.h"
#include "KR/dev/shaders/krShaderParams.h"
#include "KR/dev/textures/krTextureManager.h"
#include "KR/scene/overlays/krBillboardRenderer.h"
#include "KR/scene/overlays/krImmediate.h"
#include "platform/image/imgTGA.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFFu;

void WriteImage(const char* path, int width, int height, const std::vector<uint32_t>& pixels)
{
    std::vector<uint8_t> file;
    plat::WriteTGA(reinterpret_cast<const uint8_t*>(pixels.data()), uint32_t(width * 4), uint32_t(width),
                   uint32_t(height), true, &file);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
}

class BillboardLabelsGL : public GLDevice {
protected:
    void SetUp() override
    {
        m_savedRenderThread = KR::g_RenderThreadId;
        GLDevice::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(CopySampleShaders());
        // A font of 16 cells by 6 rows: 'A' green, '?' white, every other glyph clear.
        const int fontWidth = 160, fontHeight = 102;
        std::vector<uint32_t> font(size_t(fontWidth * fontHeight), 0);
        const auto fill = [&](char c, uint32_t colour) {
            const int cell = c - 32, x0 = cell % 16 * 10, y0 = cell / 16 * 17;
            for (int y = y0; y < y0 + 17; ++y)
                for (int x = x0; x < x0 + 10; ++x)
                    font[size_t(y * fontWidth + x)] = colour;
        };
        fill('A', kGreen);
        fill('?', kWhite);
        WriteImage("Common/ui/courier.tga", fontWidth, fontHeight, font);
        WriteImage("labels/red.tga", 8, 4, std::vector<uint32_t>(32, kRed));
        WriteImage("labels/green.tga", 8, 4, std::vector<uint32_t>(32, kGreen));

        KR::Shader::InitStateCache(KR::s_pDevice);
        KR::Shader::SetParameterContext(&m_context);
        KR::TextureManager::Create(false);
        KR::g_pTextureManager->SetDevice(KR::s_pDevice);
        m_cache.reset(KR::ShaderCache::Create());
        KR::GrInit(device.get(), 0);
        KR::BillboardRenderer::Init(m_cache.get());
    }
    void TearDown() override
    {
        if (m_cache) {
            KR::BillboardRenderer::Done();
            KR::GrShutdown();
            m_cache.reset();
            KR::TextureManager::Destroy();
            KR::Shader::SetParameterContext(nullptr);
            KR::Shader::InitStateCache(nullptr);
        }
        GLDevice::TearDown();
        KR::g_RenderThreadId = m_savedRenderThread;
    }

    // One frame with these labels, read back.
    plat::Image Frame(const std::vector<KR::BillboardItem>& items, const char* shot)
    {
        KR::BillboardRenderer::SetViewParams(m_context);
        for (const KR::BillboardItem& item : items)
            KR::BillboardRenderer::AddItem(item);
        device->SetClearColor(kBlue);
        device->BeginScene();
        device->Clear(KR::ClearFlags::kColour | KR::ClearFlags::kDepth);
        KR::BillboardRenderer::Render();
        device->EndScene();
        EXPECT_TRUE(device->SaveScreenshot(0, 0, shot));
        return ReadBack(shot);
    }
    static KR::BillboardItem Image(const char* file, float depth)
    {
        KR::BillboardItem item;
        item.kind = KR::BillboardItem::kImage;
        item.depth = depth;
        item.texture = KR::g_pTextureManager->GetTextureId(KR::TextureLoadMode::Static, file);
        return item;
    }

    KR::ShaderParams m_context;
    std::unique_ptr<KR::ShaderCache> m_cache;
    uint32_t m_savedRenderThread = 0;
};

TEST_F(BillboardLabelsGL, AnImageShowsAtItsPixelSizeAndTheNearerOfTwoOnTop)
{
    // Texel for texel: the 8 x 4 image covers pixels 28 to 35 and 23 to 26 about the anchor.
    const plat::Image shot = Frame({Image("labels/green.tga", 1), Image("labels/red.tga", 2)}, "shots/labels.png");
    EXPECT_EQ(Pixel(shot, 28, 23), kGreen) << "the nearer, drawn last";
    EXPECT_EQ(Pixel(shot, 35, 26), kGreen);
    for (const auto& [x, y] : {std::pair{27, 24}, {36, 24}, {31, 22}, {31, 27}})
        EXPECT_EQ(Pixel(shot, uint32_t(x), uint32_t(y)), kBlue) << x << ", " << y << ": not scaled";
    EXPECT_EQ(Pixel(Frame({Image("labels/green.tga", 1), Image("labels/red.tga", 1)}, "shots/order.png"), 31, 23), kRed)
        << "equal depths draw in list order";
    EXPECT_EQ(Pixel(Frame({}, "shots/none.png"), 31, 23), kBlue) << "the list lives for one frame";
}

// Anchors behind the eye (w below 0) or far beyond the screen's edges, however far, draw nothing;
// one just past the edge still shows the part of it on screen.
TEST_F(BillboardLabelsGL, AnchorsBehindTheEyeOrFarOffScreenDrawNothing)
{
    // A projection whose w is the anchor's z: anchors at z below 0 lie behind the eye.
    KR::Matrix4 projection{};
    for (int i : {0, 5, 10})
        projection.m[i] = 1.0f;
    projection.m[11] = 1.0f;
    m_context.SetMatrix(KR::ShaderMatrix::ViewProjection, projection);
    KR::BillboardItem behind = Image("labels/green.tga", 1), far = Image("labels/green.tga", 1),
                      edge = Image("labels/green.tga", 1);
    behind.position[2] = -1.0f;
    far.position[0] = 3e38f;
    far.position[2] = edge.position[2] = 1.0f;
    edge.position[0] = 1.0f;
    const plat::Image shot = Frame({behind, far}, "shots/off.png");
    size_t green = 0;
    for (uint32_t y = 0; y < shot.Height(); ++y)
        for (uint32_t x = 0; x < shot.Width(); ++x)
            green += Pixel(shot, x, y) == kGreen;
    EXPECT_EQ(green, 0u);
    EXPECT_EQ(Pixel(Frame({edge}, "shots/edge.png"), shot.Width() - 1, 24), kGreen);
}

TEST_F(BillboardLabelsGL, TextLinesAreCentredOnTheAnchorAndUnknownCharactersShowAsAQuestionMark)
{
    KR::BillboardItem text;
    text.text = "AA\n\x01\xC3";
    const plat::Image shot = Frame({text}, "shots/text.png");
    // Two lines of 17 pixels (rows 8 to 24 and 25 to 41), each of two glyphs of 10 pixels (columns
    // 22 to 41).
    EXPECT_EQ(Pixel(shot, 22, 8), kGreen) << "first line, first glyph";
    EXPECT_EQ(Pixel(shot, 41, 24), kGreen) << "first line, second glyph";
    EXPECT_EQ(Pixel(shot, 22, 25), kWhite) << "a control character as '?'";
    EXPECT_EQ(Pixel(shot, 41, 41), kWhite) << "a byte beyond the font as '?'";
    for (const auto& [x, y] : {std::pair{21, 12}, {42, 12}, {31, 7}, {31, 42}})
        EXPECT_EQ(Pixel(shot, uint32_t(x), uint32_t(y)), kBlue) << x << ", " << y;
}

} // namespace
