// The minimap's and the game objects' parameter binders: handles found by name whenever the
// effect is made, and the object values set only where their materials and switches ask.
#include "KR/dev/MeshFixture.h"

#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/materials/krMaterial.h"
#include "KR/dev/shaders/krShader.h"
#include "KR/ui/krMiShaderData.h"
#include "KR/world/renderobjects/krObjShaderData.h"
#include "KR/world/renderobjects/krWind.h"
#include "platform/gfx/gfxDevice.h"

#include <string>
#include <vector>

using namespace KR;

namespace {

// The order matters: the first test pairs entry i with the binder's handle at the same place in
// its found array, so a name added or moved here needs the same change there.
const char* const kMinimapParameters[] = {"sky_col", "sun_col",   "height_fog", "sun_dir",   "scale_rot",
                                          "trans",   "NormalMap", "Terrain",    "Objects",   "mask_map",
                                          "Mask",    "InfMap",    "InfPalette", "inf_scale", "BuildObjsScale"};

// The match is exact: Mask is a texture, while mask_map is not listed and becomes a float4. A new
// texture parameter has to be added here, or MakeShader declares it as a vector.
bool IsTexture(const std::string& name)
{
    for (const char* texture : {"NormalMap", "Terrain", "Objects", "Mask", "InfMap", "InfPalette", "WaterBump"})
        if (name == texture)
            return true;
    return false;
}

class ShaderBinders : public MeshTest {
protected:
    void SetUp() override
    {
        MeshTest::SetUp();
        // The base set-up comes first, as the state cache is bound to the device; TearDown unbinds
        // it before the base class ends.
        Shader::InitStateCache(s_pDevice);
    }
    void TearDown() override
    {
        Shader::InitStateCache(nullptr);
        MeshTest::TearDown();
    }

    // An effect declaring the parameters (each used, so that none is dropped), made into a shader.
    KSL::RCPtr<Shader> MakeShader(const std::string& file, const std::vector<std::string>& parameters,
                                  const ShaderVariant& variant = {})
    {
        // Each parameter adds a declaration and a term to the pixel shader's sum. For WaterBump
        // and WindPhase that is a texture with sampler s0, a float4, and the terms texture(s0,
        // vec2(0.0)) and WindPhase.
        std::string declarations, use = "vec4 v = vec4(0.0);";
        int sampler = 0;
        for (const std::string& name : parameters) {
            if (IsTexture(name)) {
                const std::string s = "s" + std::to_string(sampler++);
                declarations +=
                    "texture " + name + ";\nsampler " + s + " = sampler_state { Texture = <" + name + ">; };\n";
                use += " v += texture(" + s + ", vec2(0.0));";
            } else {
                declarations += "float4 " + name + ";\n";
                use += " v += " + name + ";";
            }
        }
        const std::string effect = declarations + "vertexshader VS { void main() { gl_Position = gfx_Position; } }\n" +
                                   "pixelshader PS { void main() { " + use + " gfx_Color = v; } }\n" +
                                   "technique Main { pass p0 { VertexShader = VS; PixelShader = PS; } }\n";
        meshtest::FileBytes bytes;
        bytes.bytes.assign(effect.begin(), effect.end());
        Write(file, bytes);
        KSL::RCPtr<Shader> shader(new Shader());
        // This is an EXPECT because gtest's ASSERT macros return without a value and cannot stand
        // in a function that returns one. After a failure the shader is still returned.
        EXPECT_TRUE(shader->CreateEffectFromSource(file.c_str(), variant, 0)) << file;
        return shader;
    }
};

} // namespace

TEST_F(ShaderBinders, MinimapHandlesFollowTheEffectAndLeaveMissingOnesNull)
{
    std::vector<std::string> withoutInfluence;
    for (const char* name : kMinimapParameters)
        if (std::string(name) != "InfMap")
            withoutInfluence.push_back(name);
    KSL::RCPtr<Shader> shader = MakeShader("minimap.fx", withoutInfluence);
    auto* binder = new MiShaderData();
    // The effect exists already, so attaching the binder is enough to have its handles looked up.
    shader->SetShaderData(binder);
    const Shader::Handle found[] = {binder->skyColour,        binder->sunColour,      binder->heightFog,
                                    binder->sunDirection,     binder->scaleRotation,  binder->translation,
                                    binder->normalMap,        binder->terrain,        binder->objects,
                                    binder->maskMap,          binder->mask,           binder->influenceMap,
                                    binder->influencePalette, binder->influenceScale, binder->buildObjectsScale};
    for (size_t i = 0; i < std::size(kMinimapParameters); ++i) {
        const std::string name = kMinimapParameters[i];
        if (name == "InfMap")
            EXPECT_EQ(found[i], nullptr);
        else
            EXPECT_EQ(found[i], shader->GetEffect()->GetParameterByName(nullptr, name.c_str())) << name;
    }

    // The effect made again from a source with InfMap: the binder is asked again.
    std::vector<std::string> all(std::begin(kMinimapParameters), std::end(kMinimapParameters));
    MakeShader("minimap2.fx", all);
    // MakeShader was called above just to write minimap2.fx, and its shader is dropped. The first
    // shader now remakes its effect from that source without a new SetShaderData, so the handle is
    // found only if the shader asks its attached binder again.
    ASSERT_TRUE(shader->CreateEffectFromSource("minimap2.fx", ShaderVariant{}, 0));
    EXPECT_EQ(binder->influenceMap, shader->GetEffect()->GetParameterByName(nullptr, "InfMap"));
    // Two null handles would also compare equal, so this rules them out.
    EXPECT_NE(binder->influenceMap, nullptr);
}

TEST_F(ShaderBinders, ObjectValuesAreSetWhereMaterialsAndSwitchesAskForThem)
{
    // The wind is moved before any vector is read: cases without wind expect WindPhase to differ
    // from the wind vector, and a parameter left at zero would match a zero vector.
    UpdateWindParameters(0, 250);
    plat::GfxTexture* water = nullptr;
    ASSERT_EQ(s_pDevice->CreateTexture(4, 4, 1, 0, plat::GfxFormat::A8R8G8B8, plat::GfxPool::Managed, &water),
              plat::GfxResult::Ok);
    const int savedTree = cv::kr_TreeWind;
    struct Case {
        const char* what;
        uint32_t options;
        int wind;
        int treeSwitch;
        bool shadowVariant;
        bool expectBump, expectWind;
    };
    // The bump map needs a water material outside the shadow-map variant. Wind needs a kind other
    // than 0, and kind 2 also needs kr_TreeWind; in the shadow map wind stays on, as the second
    // case shows with kind 3.
    const Case cases[] = {
        {"water", MaterialOption::kWater, 0, 1, false, true, false},
        {"water in the shadow map", MaterialOption::kWater, 3, 1, true, false, true},
        {"trees", 0, 2, 1, false, false, true},
        {"trees switched off", 0, 2, 0, false, false, false},
        {"plain", 0, 0, 1, false, false, false},
    };
    int file = 0;
    for (const Case& c : cases) {
        vars.Set(cv::kr_TreeWind, c.treeSwitch);
        ShaderVariant variant;
        variant.materialFlags = c.shadowVariant ? ShaderFlags::kMaterialShadowMap : 0;
        KSL::RCPtr<Shader> shader =
            MakeShader("object" + std::to_string(file++) + ".fx", {"WaterBump", "WindPhase"}, variant);
        Material material;
        material.ownsTextures = false;
        material.options = c.options;
        material.wind = c.wind;
        SetObjectShaderValues(*shader, material, water);
        // The second call meets the binder the first one made, so both ways are taken before the
        // values are read.
        SetObjectShaderValues(*shader, material, water);
        plat::FxEffect* effect = shader->GetEffect();
        plat::GfxTexture* bump = nullptr;
        effect->GetTexture(effect->GetParameterByName(nullptr, "WaterBump"), &bump);
        EXPECT_EQ(bump == water, c.expectBump) << c.what;
        float phase[4] = {};
        effect->GetValue(effect->GetParameterByName(nullptr, "WindPhase"), phase, sizeof phase);
        // Cases with kind 0 are compared with kind 1's vector, to show that WindPhase did not
        // receive it.
        const WindVector expected = GetWindVector(WindKind(c.wind ? c.wind : 1));
        EXPECT_EQ(phase[0] == expected.v[0] && phase[1] == expected.v[1], c.expectWind) << c.what;
        EXPECT_EQ(shader->GetShaderData() != nullptr, c.expectBump || c.expectWind)
            << "a binder only where a value was needed: " << c.what;
    }
    vars.Set(cv::kr_TreeWind, savedTree);
    water->Release();
}

TEST_F(ShaderBinders, ObjectHandlesAreFoundApartAndOneBinderServesEveryDraw)
{
    // The material asks for both values, yet either effect declares just one of them. The missing
    // handle stays null without keeping the other from being found.
    KSL::RCPtr<Shader> windOnly = MakeShader("wind.fx", {"WindPhase"});
    KSL::RCPtr<Shader> bumpOnly = MakeShader("bump.fx", {"WaterBump"});
    Material material;
    material.ownsTextures = false;
    material.options = MaterialOption::kWater;
    material.wind = 1;
    SetObjectShaderValues(*windOnly, material, nullptr);
    // The water texture is null here, and the binder and its handle are still expected.
    SetObjectShaderValues(*bumpOnly, material, nullptr);
    // The cast holds because SetObjectShaderValues is what attached the binder to the shader.
    auto* wind = static_cast<ObjShaderData*>(windOnly->GetShaderData());
    auto* bump = static_cast<ObjShaderData*>(bumpOnly->GetShaderData());
    ASSERT_TRUE(wind && bump);
    EXPECT_EQ(wind->waterBump, nullptr);
    EXPECT_NE(wind->windPhase, nullptr);
    EXPECT_NE(bump->waterBump, nullptr);
    EXPECT_EQ(bump->windPhase, nullptr);
    SetObjectShaderValues(*windOnly, material, nullptr);
    EXPECT_EQ(windOnly->GetShaderData(), wind) << "later draws reuse the binder";
}
