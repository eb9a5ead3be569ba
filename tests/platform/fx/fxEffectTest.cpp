/*
 * Compiles one sample effect and checks what callers can see of it: parameters, techniques,
 * passes, device state during a pass and the stored binary form. Source goes through
 * FxCompileSource to an FxCompiled, which FxSerialize turns into bytes and CreateFromBinary reads
 * back; several tests alter the middle step to make forms the source could not give. A pass is
 * used in the order Begin, BeginPass, EndPass, End. The fixture's null backend lets all this run
 * without a display, and its TearDown checks for leaked objects.
 */
#include "MapInclude.h"

#include "platform/fx/fxCompiled.h"
#include "platform/fx/fxEffect.h"
#include "platform/fx/fxParser.h"
#include "platform/gfx/gfxNullBackend.h"
#include "platform/gfx/gfxSystem.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace plat;

namespace {

// Covers scalar, vector, matrix array, texture and sampler parameters. MAX_INST comes from the
// include, so the size of World shows which definition won. The first pass takes ZFunc from the
// parameter of the same name, and all three passes use the same pair of shaders.
const char kEffect[] =
    "#include \"common.fh\"\n"
    "float4x4 World[MAX_INST];\n"
    "float4x4 ViewProjection;\n"
    "float NearZ = 0.5;\n"
    "float4 SunColor = {1, 0.5, 0.25, 1};\n"
    "int InstancesSupported = MAX_INST;\n"
    "int ZFunc = 4;\n"
    "bool UseSelfForShadowAndZPass;\n"
    "texture DiffuseMap;\n"
    "sampler DiffuseSampler = sampler_state {\n"
    "    Texture = <DiffuseMap>;\n"
    "    MinFilter = Linear; MagFilter = Linear; MipFilter = None;\n"
    "    AddressU = Clamp; AddressV = Wrap;\n"
    "};\n"
    "vertexshader MainVS {\n"
    "    out vec2 uv;\n"
    "    void main() { gl_Position = ViewProjection * World[gl_InstanceID] * gfx_Position; uv = gfx_TexCoord0.xy; }\n"
    "}\n"
    "pixelshader MainPS {\n"
    "    in vec2 uv;\n"
    "    void main() { gfx_Color = texture(DiffuseSampler, uv) * SunColor; }\n"
    "}\n"
    "technique Main {\n"
    "    pass opaque { VertexShader = MainVS; PixelShader = MainPS; ZFunc = <ZFunc>; CullMode = None;\n"
    "                  AlphaTestEnable = true; AlphaFunc = Greater; AlphaRef = 16; }\n"
    "    pass blend { VertexShader = MainVS; PixelShader = MainPS; AlphaBlendEnable = true;\n"
    "                 SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha; ColorWriteEnable = Red | Alpha; }\n"
    "}\n"
    "technique Other { pass { VertexShader = MainVS; PixelShader = MainPS; } }\n";

// Builds a null device for each test. Effects and textures made by a test must be released by it
// before TearDown counts what is left.
class EffectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The guard lets a macro passed from outside take precedence over the default of 4.
        include.files["common.fh"] = "#ifndef MAX_INST\n#define MAX_INST 4\n#endif\n";
        backend = std::make_shared<GfxNullBackend>(GfxSettings{});
        system = std::make_unique<GfxSystem>(backend);
        GfxPresentParams pp;
        pp.backBufferWidth = pp.backBufferHeight = 16;
        ASSERT_EQ(system->CreateDevice(pp, &device), GfxResult::Ok);
    }
    void TearDown() override
    {
        // Clears what a pass may have left bound, so that only objects the test forgot to release
        // can raise the count above 1.
        device->SetProgram(nullptr);
        device->SetTexture(0, nullptr);
        EXPECT_EQ(device->LiveCounts().Total(), 1u) << "leaked";
    }
    // The caller owns the returned effect and must call Release on it. On failure it records a
    // test failure and returns null.
    FxEffect* Make(const FxMacro* macros = nullptr)
    {
        FxEffect* e = nullptr;
        std::string messages;
        EXPECT_EQ(FxEffect::CreateFromSource(*device, kEffect, macros, &include, &e, &messages), GfxResult::Ok)
            << messages;
        return e;
    }

    // Members are destroyed in reverse order, so the device goes before the system and the system
    // before its backend.
    MapInclude include;
    std::shared_ptr<GfxNullBackend> backend;
    std::unique_ptr<GfxSystem> system;
    std::unique_ptr<GfxDevice> device;
};

} // namespace

TEST_F(EffectTest, ParametersHaveTheClassesAndTypesCallersCheck)
{
    FxEffect* e = Make();
    ASSERT_NE(e, nullptr);
    // An element count of 0 marks a parameter that is not an array; World has 4 from the include's
    // MAX_INST.
    struct Case {
        const char* name;
        FxClass cls;
        FxType type;
        uint32_t elements;
    } cases[] = {{"World", FxClass::MatrixRows, FxType::Float, 4},
                 {"ViewProjection", FxClass::MatrixRows, FxType::Float, 0},
                 {"NearZ", FxClass::Scalar, FxType::Float, 0},
                 {"SunColor", FxClass::Vector, FxType::Float, 0},
                 {"InstancesSupported", FxClass::Scalar, FxType::Int, 0},
                 {"UseSelfForShadowAndZPass", FxClass::Scalar, FxType::Bool, 0},
                 {"DiffuseMap", FxClass::Object, FxType::Texture, 0},
                 {"DiffuseSampler", FxClass::Object, FxType::Sampler, 0}};
    for (const Case& c : cases) {
        FxHandle h = e->GetParameterByName(nullptr, c.name);
        ASSERT_NE(h, nullptr) << c.name;
        FxParameterDesc d;
        ASSERT_EQ(e->GetParameterDesc(h, &d), GfxResult::Ok);
        EXPECT_EQ(d.cls, c.cls) << c.name;
        EXPECT_EQ(d.type, c.type) << c.name;
        EXPECT_EQ(d.elements, c.elements) << c.name;
    }
    EXPECT_EQ(e->GetParameterByName(nullptr, "Missing"), nullptr);
    int32_t inst = 0;
    e->GetInt(e->GetParameterByName(nullptr, "InstancesSupported"), &inst);
    EXPECT_EQ(inst, 4) << "from the include's default";
    float near = 0;
    e->GetFloat(e->GetParameterByName(nullptr, "NearZ"), &near);
    EXPECT_EQ(near, 0.5f);
    // A scalar does not accept a matrix, and the call reports this instead of writing past its one
    // value.
    EXPECT_EQ(e->SetMatrix(e->GetParameterByName(nullptr, "NearZ"), nullptr), GfxResult::InvalidCall);
    e->Release();

    // The null pair ends the list. MAX_INST is then already defined when the include is read, so
    // its #ifndef skips the default and World gets 32 elements.
    const FxMacro macros[] = {{"MAX_INST", "32"}, {nullptr, nullptr}};
    e = Make(macros);
    FxParameterDesc d;
    e->GetParameterDesc(e->GetParameterByName(nullptr, "World"), &d);
    EXPECT_EQ(d.elements, 32u);
    e->Release();
}

TEST_F(EffectTest, TechniquesAndPassesByIndexAndName)
{
    FxEffect* e = Make();
    FxHandle tech = e->GetCurrentTechnique();
    // A new effect starts on the first technique in the source without SetTechnique being called.
    ASSERT_EQ(tech, e->GetTechniqueByName("Main"));
    FxTechniqueDesc td;
    e->GetTechniqueDesc(tech, &td);
    EXPECT_EQ(td.passes, 2u);
    // Looking a pass up by name or by index gives the same handle, so handles can be compared
    // directly.
    EXPECT_EQ(e->GetPassByName(tech, "blend"), e->GetPass(tech, 1));
    FxPassDesc pd;
    ASSERT_EQ(e->GetPassDesc(e->GetPass(tech, 0), &pd), GfxResult::Ok);
    EXPECT_STREQ(pd.name, "opaque");
    EXPECT_EQ(e->GetPassByName(tech, "nope"), nullptr);
    // The technique has passes 0 and 1; an index past the end gives null, as an unknown name does.
    EXPECT_EQ(e->GetPass(tech, 2), nullptr);
    // Three passes in two techniques name the same vertex and pixel shader, so one linked program
    // serves them all.
    EXPECT_EQ(e->Compiled().programs.size(), 1u) << "passes with the same shaders share a program";
    e->Release();
}

TEST_F(EffectTest, PassesSetStatesProgramTexturesAndUniforms)
{
    FxEffect* e = Make();
    GfxTexture* tex = nullptr;
    device->CreateTexture(4, 4, 1, 0, GfxFormat::A8R8G8B8, GfxPool::Managed, &tex);
    e->SetTexture(e->GetParameterByName(nullptr, "DiffuseMap"), tex);
    // The source's default is 4; setting 8 before the pass begins shows that the state is read
    // from the parameter at that time, not fixed at compile time.
    e->SetInt(e->GetParameterByName(nullptr, "ZFunc"), 8);
    const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    e->SetVector(e->GetParameterByName(nullptr, "SunColor"), colour);

    uint32_t passes = 0;
    ASSERT_EQ(e->Begin(&passes, 0), GfxResult::Ok);
    EXPECT_EQ(passes, 2u);
    ASSERT_EQ(e->BeginPass(0), GfxResult::Ok);
    uint32_t v;
    device->GetRenderState(GfxRS::ZFunc, &v);
    EXPECT_EQ(v, 8u) << "from the parameter";
    device->GetRenderState(GfxRS::AlphaRef, &v);
    EXPECT_EQ(v, 16u);
    // The sampler names DiffuseMap as its texture, so setting that parameter is enough to bind the
    // texture to unit 0.
    EXPECT_EQ(device->State().textures[0], tex);
    device->GetSamplerState(0, GfxSS::AddressU, &v);
    EXPECT_EQ(v, GfxAddress::Clamp);
    GfxProgram* program = device->State().program;
    ASSERT_NE(program, nullptr);
    int sun = program->FindUniform("SunColor");
    // The source's default has 0.25 here, so 0.75 can only be the value set above.
    EXPECT_EQ(program->FloatValues(sun)[2], 0.75f);

    // Changes inside a pass reach the program on commit.
    const float red[4] = {1, 0, 0, 1};
    e->SetVector(e->GetParameterByName(nullptr, "SunColor"), red);
    // Setting a parameter changes only the effect's copy; the program keeps 0.25 until
    // CommitChanges sends it.
    EXPECT_EQ(program->FloatValues(sun)[0], 0.25f);
    e->CommitChanges();
    EXPECT_EQ(program->FloatValues(sun)[0], 1.0f);
    e->EndPass();
    ASSERT_EQ(e->BeginPass(1), GfxResult::Ok);
    device->GetRenderState(GfxRS::ColorWriteEnable, &v);
    EXPECT_EQ(v, GfxColorWrite::Red | GfxColorWrite::Alpha);
    e->EndPass();
    // Only passes 0 and 1 exist. The refused call leaves the effect between passes, so End still
    // succeeds without another EndPass.
    EXPECT_EQ(e->BeginPass(2), GfxResult::InvalidCall);
    ASSERT_EQ(e->End(), GfxResult::Ok);
    // Begin without "do not save" restores the device as it was.
    device->GetRenderState(GfxRS::ZFunc, &v);
    // The pass had set 8, so reading LessEqual again shows that End put back the state from before
    // Begin.
    EXPECT_EQ(v, GfxCmp::LessEqual);
    EXPECT_EQ(device->State().program, nullptr);
    EXPECT_EQ(device->State().textures[0], nullptr);
    e->Release();
    tex->Release();
}

TEST_F(EffectTest, CompiledFormIsStableAndLoadsBack)
{
    std::vector<uint8_t> a, b;
    std::string messages;
    ASSERT_EQ(FxEffect::Compile(kEffect, nullptr, &include, &a, &messages), GfxResult::Ok) << messages;
    ASSERT_EQ(FxEffect::Compile(kEffect, nullptr, &include, &b, &messages), GfxResult::Ok);
    // Equal bytes from equal input mean that nothing varying, such as a pointer or unset padding,
    // gets into the stored form.
    EXPECT_EQ(a, b);
    FxEffect* e = nullptr;
    ASSERT_EQ(FxEffect::CreateFromBinary(*device, a.data(), a.size(), &e, &messages), GfxResult::Ok) << messages;
    FxParameterDesc d;
    // The array size set by the include is stored in the bytes, so loading needs no include
    // handler.
    e->GetParameterDesc(e->GetParameterByName(nullptr, "World"), &d);
    EXPECT_EQ(d.elements, 4u);
    FxTechniqueDesc td;
    e->GetTechniqueDesc(e->GetCurrentTechnique(), &td);
    EXPECT_EQ(td.passes, 2u);
    e->Release();

    // Every cut and a flipped count are refused without a crash.
    for (size_t cut : {size_t(0), size_t(3), a.size() / 2, a.size() - 1}) {
        EXPECT_EQ(FxEffect::CreateFromBinary(*device, a.data(), cut, &e, &messages), GfxResult::Fail) << cut;
        // On the first round e still holds the effect released above, so the null shows that a
        // failed load clears the caller's pointer.
        EXPECT_EQ(e, nullptr);
    }
    std::vector<uint8_t> bad = a;
    bad[12] = 0xFF;
    bad[13] = 0xFF;
    EXPECT_EQ(FxEffect::CreateFromBinary(*device, bad.data(), bad.size(), &e, &messages), GfxResult::Fail);
}

TEST_F(EffectTest, CompiledFormWithAnImpossibleParameterShapeIsRefused)
{
    // A damaged shape would size the parameter's value buffer; it must be refused, not allocated.
    struct Case {
        // The first product, 0x10000 * 0x10000, is 2 to the 32nd and wraps to 0 in 32 bits, so a
        // check made after a 32-bit multiplication would miss it. The second has a valid 4x4 shape
        // but far too many elements. The third has no rows and so no values at all.
        uint32_t rows, columns, elements;
    } cases[] = {{0x10000, 0x10000, 0}, {4, 4, 0x7FFFFFFF}, {0, 4, 0}};
    for (const Case& c : cases) {
        FxCompiled compiled;
        std::string messages;
        // Compiled afresh in each round, so that a case carries only its own damage.
        ASSERT_TRUE(FxCompileSource(kEffect, nullptr, &include, &compiled, &messages)) << messages;
        compiled.params[0].rows = c.rows;
        compiled.params[0].columns = c.columns;
        compiled.params[0].elements = c.elements;
        // Defaults sized for the original shape would disagree with the new one; without them the
        // shape itself is what is tested.
        compiled.params[0].defaults.clear();
        std::vector<uint8_t> bytes;
        FxSerialize(compiled, &bytes);
        FxEffect* e = nullptr;
        EXPECT_EQ(FxEffect::CreateFromBinary(*device, bytes.data(), bytes.size(), &e, &messages), GfxResult::Fail)
            << c.rows << "x" << c.columns << "[" << c.elements << "]";
        EXPECT_EQ(e, nullptr);
    }
}

TEST_F(EffectTest, MatrixArraysStopAtTheParameterSize)
{
    // A stored form may give a matrix parameter fewer words than the sixteen per element callers pass.
    FxCompiled compiled;
    std::string messages;
    ASSERT_TRUE(FxCompileSource(kEffect, nullptr, &include, &compiled, &messages)) << messages;
    // The edits below go by index, so this makes sure that index 0 is the matrix array.
    ASSERT_EQ(compiled.params[0].name, "World");
    // 3 * 3 * 2 gives room for 18 floats, while the call below offers 4 * 16 = 64.
    compiled.params[0].rows = 3;
    compiled.params[0].columns = 3;
    compiled.params[0].elements = 2;
    compiled.params[0].defaults.clear();
    std::vector<uint8_t> bytes;
    FxSerialize(compiled, &bytes);
    FxEffect* e = nullptr;
    ASSERT_EQ(FxEffect::CreateFromBinary(*device, bytes.data(), bytes.size(), &e, &messages), GfxResult::Ok)
        << messages;
    FxHandle world = e->GetParameterByName(nullptr, "World");
    std::vector<float> matrices(4 * 16);
    // Each float holds its own index, so a value stored in the wrong place would show.
    for (size_t i = 0; i < matrices.size(); ++i)
        matrices[i] = float(i);
    // Offering too much is not an error: the first 18 floats are kept and the rest ignored.
    EXPECT_EQ(e->SetMatrixArray(world, matrices.data(), 4), GfxResult::Ok);
    // No source value is negative, so any -1 left afterwards marks a float that GetValue did not
    // fill.
    std::vector<float> held(18, -1.0f);
    // The size is given in bytes: 18 floats are 72.
    e->GetValue(world, held.data(), uint32_t(held.size() * 4));
    EXPECT_TRUE(std::equal(held.begin(), held.end(), matrices.begin()));
    // A single matrix is sixteen floats, which fit in the 18, though the parameter's own elements
    // have nine each.
    EXPECT_EQ(e->SetMatrix(world, matrices.data()), GfxResult::Ok);
    e->Release();
}

TEST_F(EffectTest, SyntaxErrorsReadFileLineMessage)
{
    struct Case {
        const char* source;
        const char* expected;
    } cases[] = {
        {"float x;\nfloot y;\n", "memory(2): error: unknown type 'floot'\n"},
        {"technique T { pass { VertexShader = A; PixelShader = B; } }\n", "memory(1): error: unknown shader 'A'\n"},
        {"vertexshader V { }\npixelshader P { }\ntechnique T { pass { VertexShader = V; PixelShader = P;\n"
         "  ZFunc = Sideways; } }\n",
         "memory(4): error: bad value 'Sideways'\n"},
        {"vertexshader V { }\npixelshader P { }\ntechnique T { pass { VertexShader = V; PixelShader = P;\n"
         "  Wobble = 1; } }\n",
         "memory(4): error: unknown state 'Wobble'\n"},
        {"#include \"common.fh\"\nfloat x[0];\n", "memory(2): error: bad array size for 'x'\n"},
        {"float x;\n", "memory(2): error: the effect has no technique\n"},
        // Numbers beyond what their 32 bits can hold.
        {"texture fs= 33333333333;\n", "memory(1): error: value '33333333333' out of range for 'fs'\n"},
        {"float f = 1e39;\n", "memory(1): error: value '1e39' out of range for 'f'\n"},
        {"vertexshader V { }\npixelshader P { }\ntechnique T { pass { VertexShader = V; PixelShader = P;\n"
         "  AlphaRef = 1e20; } }\n",
         "memory(4): error: value '1e20' out of range\n"},
    };
    for (const Case& c : cases) {
        FxCompiled out;
        std::string messages;
        EXPECT_FALSE(FxCompileSource(c.source, nullptr, &include, &out, &messages)) << c.source;
        // Comparing the whole text also shows that compilation stops at the first error, with one
        // line and no follow-on messages.
        EXPECT_EQ(messages, c.expected) << c.source;
    }
}

TEST_F(EffectTest, EveryCutOfAnEffectFailsCleanly)
{
    // Cut anywhere, the source compiles or fails with a message; nothing hangs or crashes.
    std::string full = kEffect;
    // Steps of 7 bytes keep the run short while still cutting inside words, strings and blocks;
    // the first cut is the empty source.
    for (size_t n = 0; n < full.size(); n += 7) {
        FxCompiled out;
        std::string messages;
        // Success is allowed, because a cut just after a complete technique leaves a valid effect.
        // Only a failure without a message is wrong.
        if (!FxCompileSource(full.substr(0, n), nullptr, &include, &out, &messages)) {
            EXPECT_FALSE(messages.empty()) << n;
        }
    }
}
