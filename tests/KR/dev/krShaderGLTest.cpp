// Shaders running on OpenGL: a variant's defines change what its pixels show, the compiled form
// a later run loads from the shader pack draws what the source did, and a program that does not
// link is reported when it is first drawn.
#include "GLDeviceFixture.h"
#include "tests/support/LogCapture.h"

#include "KR/dev/shaders/krShaderCache.h"
#include "KSL/core/crTiming.h"

namespace {

namespace fs = std::filesystem;

// The two branches paint red or green over a blue clear colour, so a pixel tells which branch was
// compiled and whether anything was drawn at all.
constexpr const char kEffect[] =
    "vertexshader VS { void main() { gl_Position = gfx_Position; } }\n"
    "pixelshader PS { void main() {\n"
    "#ifdef RED\n"
    "    gfx_Color = vec4(1.0, 0.0, 0.0, 1.0);\n"
    "#else\n"
    "    gfx_Color = vec4(0.0, 1.0, 0.0, 1.0);\n"
    "#endif\n"
    "} }\n"
    "technique Main { pass p0 { VertexShader = VS; PixelShader = PS; CullMode = None; } }\n";

// Each stage compiles; the pixel shader calls a function no stage defines.
constexpr const char kUnlinkedEffect[] =
    "vertexshader VS { void main() { gl_Position = gfx_Position; } }\n"
    "pixelshader PS { vec4 Tint(); void main() { gfx_Color = Tint(); } }\n"
    "technique Main { pass p0 { VertexShader = VS; PixelShader = PS; CullMode = None; } }\n";

// Adds what drawing an effect needs to the GL device: the effect files, the shader state cache and
// a declaration for positions only.
class GLShader : public GLDevice {
protected:
    void SetUp() override
    {
        GLDevice::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function. Without this
        // check the code below would go on without a usable device.
        if (IsSkipped() || HasFatalFailure())
            return;
        // A stored pack from another test would hide whether these effects were compiled or
        // loaded.
        fs::remove_all("AppData");
        fs::remove_all("shaders");
        fs::create_directories("scratch/glfx");
        std::ofstream("scratch/glfx/colour.fx", std::ios::binary) << kEffect;
        std::ofstream("scratch/glfx/unlinked.fx", std::ios::binary) << kUnlinkedEffect;
        KR::Shader::InitStateCache(KR::s_pDevice);
        const plat::GfxVertexElement elements[] = {
            {0, 0, plat::GfxDeclType::Float3, 0, plat::GfxDeclUsage::Position, 0},
            plat::GfxDeclEnd,
        };
        ASSERT_EQ(KR::s_pDevice->CreateVertexDeclaration(elements, &declaration), plat::GfxResult::Ok);
    }
    void TearDown() override
    {
        // TearDown also runs after SetUp returned early, when no declaration was made.
        if (declaration)
            declaration->Release();
        // The state cache refers to the device, so it is detached before the base class takes the
        // device down.
        KR::Shader::InitStateCache(nullptr);
        GLDevice::TearDown();
    }

    // The colour the shader of the pass flags paints over the whole frame.
    uint32_t Draw(KR::ShaderCache& cache, uint16_t passFlags, const char* effect = "scratch/glfx/colour.fx")
    {
        KR::ShaderVariant variant;
        variant.passFlags = passFlags;
        KSL::RCPtr<KR::Shader> shader;
        cache.GetShader(shader, effect, variant, true);
        EXPECT_TRUE(shader && shader->GetEffect());
        // EXPECT does not leave the function, so a missing shader has to be caught before it is
        // used.
        if (!shader)
            return 0;
        // Four corners in clip space, which the vertex shader passes through unchanged. Drawn as a
        // strip they give two triangles that cover the frame.
        const float quad[4][3] = {{-1, 1, 0.5f}, {1, 1, 0.5f}, {-1, -1, 0.5f}, {1, -1, 0.5f}};
        device->SetClearColor(kBlue);
        device->BeginScene();
        device->Clear(KR::ClearFlags::kColour);
        KR::s_pDevice->SetVertexDeclaration(declaration);
        // Succeeds for the unlinked effect too, because a link failure first shows when something
        // is drawn.
        EXPECT_EQ(shader->BeginShader(), plat::GfxResult::Ok);
        shader->BeginPass(0);
        KR::s_pDevice->DrawPrimitiveUP(plat::GfxPrimitive::TriangleStrip, 2, quad, sizeof quad[0]);
        shader->EndPass();
        shader->EndShader();
        // Unbinds the declaration so that the device is not left using it when TearDown releases
        // it.
        KR::s_pDevice->SetVertexDeclaration(nullptr);
        device->EndScene();
        EXPECT_TRUE(device->SaveScreenshot(0, 0, "shots/shader.png"));
        // Because the quad covers the whole frame, the centre pixel stands for all of it.
        return Pixel(ReadBack("shots/shader.png"), kWidth / 2, kHeight / 2);
    }
    static uint32_t Compiles()
    {
        const KSL::TimingHook* hook = KSL::FindTimingHook("Shader :: CompileEffect");
        return hook ? hook->calls.load() : 0;
    }

    plat::GfxVertexDecl* declaration = nullptr;
};

} // namespace

TEST_F(GLShader, StoredFormsDrawWhatTheirDefinesSay)
{
    auto cache = std::unique_ptr<KR::ShaderCache>(KR::ShaderCache::Create());
    EXPECT_EQ(Draw(*cache, 0), kGreen);
    EXPECT_EQ(Draw(*cache, 0x8), kRed) << "pass flag RED";
    // Destroying the cache stores the pack, which must happen before the second cache is created
    // to load from it.
    cache.reset();
    const uint32_t compiles = Compiles();
    cache.reset(KR::ShaderCache::Create());
    // Asked in the opposite order from the first run, so a mix-up of stored forms by position
    // would show as swapped colours.
    EXPECT_EQ(Draw(*cache, 0x8), kRed);
    EXPECT_EQ(Draw(*cache, 0), kGreen);
    EXPECT_EQ(Compiles(), compiles) << "both came from the pack";
}

TEST_F(GLShader, AProgramThatDoesNotLinkIsReportedOnceWhenFirstDrawn)
{
    auto cache = std::unique_ptr<KR::ShaderCache>(KR::ShaderCache::Create());
    testsupport::LogCapture log("shader_link");
    EXPECT_EQ(Draw(*cache, 0, "scratch/glfx/unlinked.fx"), kBlue) << "nothing is drawn";
    // The second draw fails as well but must add nothing to the log, or a faulty effect would fill
    // it with one message per frame.
    EXPECT_EQ(Draw(*cache, 0, "scratch/glfx/unlinked.fx"), kBlue);
    const std::string text = log.Text();
    const size_t first = text.find("Cannot link effect: scratch/glfx/unlinked.fx");
    EXPECT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find("Cannot link effect", first + 1), std::string::npos) << "reported once: " << text;
    EXPECT_NE(text.find("Tint"), std::string::npos) << "the driver's message names the function: " << text;
    // Uses the same cache and device after the failure, so a broken program must leave no state
    // behind that stops other effects from drawing.
    EXPECT_EQ(Draw(*cache, 0), kGreen) << "other effects draw on";
}
