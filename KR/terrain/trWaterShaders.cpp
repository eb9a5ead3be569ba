/*
 * Turns the water settings and the scene's switches into shader variants. The Current functions
 * take a snapshot of the options, which callers can compare with an earlier one, and the variant
 * functions turn such a snapshot into a define string and pass flags. Scene state comes through a
 * registered callback that is asked again on each call.
 */
#include "KR/terrain/trWaterShaders.h"

#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/device/krDeviceInfo.h"

#include <atomic>
#include <string>

namespace KR {

namespace {

std::atomic<WaterSceneSource> s_source{nullptr};

// The render flag that gives the water the shadow map.
constexpr uint16_t kShadowPassFlag = 0x2;
// Refraction is switched off under stereoscopic 3D, which this platform never reports.
constexpr bool kStereo = false;


void Append(std::string& text, bool on, const char* define)
{
    if (on)
        text += define;
}

} // namespace

void SetWaterSceneSource(WaterSceneSource source)
{
    s_source = source;
}

WaterScene GetWaterScene()
{
    // Loaded once, so the null test and the call use the same pointer even if another thread
    // changes the source between them.
    const WaterSceneSource source = s_source.load();
    return source ? source() : WaterScene{};
}

WaterShaderOptions WaterShaderOptions::Current()
{
    const WaterScene scene = GetWaterScene();
    WaterShaderOptions options;
    options.refraction = scene.refraction && !kStereo;
    options.reflection = scene.reflection;
    options.fresnel = cv::kr_WaterFresnel != 0;
    options.specular = cv::kr_WaterSpecular != 0;
    // Needs both the setting and the scene's shadow map; either one alone leaves shadows off.
    options.shadow = cv::kr_WaterShadow != 0 && scene.shadow;
    options.shiftedAnimation = cv::kr_WaterAnimType == 1;
    options.foam = cv::kr_WaterFoam != 0;
    return options;
}

HorizonShaderOptions HorizonShaderOptions::Current()
{
    HorizonShaderOptions options;
    options.reflection = GetWaterScene().reflection;
    options.fresnel = cv::kr_WaterFresnel != 0;
    options.specular = cv::kr_WaterSpecular != 0;
    options.shiftedAnimation = cv::kr_WaterAnimType == 1;
    return options;
}

ShaderVariant WaterShaderVariant(const WaterShaderOptions& options)
{
    // Defines are added in a fixed order, so equal inputs give the same string and id. Refraction
    // and foam alone, with sRGB reads and a depth texture present, give "|REFRACTION|FOAM".
    std::string defines;
    Append(defines, options.refraction, "|REFRACTION");
    Append(defines, options.reflection, "|REFLECTION");
    Append(defines, options.fresnel, "|FRESNEL");
    Append(defines, options.specular, "|SPECULAR");
    Append(defines, options.foam, "|FOAM");
    Append(defines, options.shiftedAnimation, "|SHIFTANIM");
    // Without the adapter's sRGB conversion of 16-bit R5G6B5 textures the pixel shader applies the
    // gamma itself.
    Append(defines, !GetSrgbReadFlag(), "|GAMMA565INPS");
    // Taken from the scene at this moment and not from the options passed in.
    Append(defines, !GetWaterScene().linearDepth, "|NODEPTH");
    ShaderVariant variant;
    variant.defines = KSL::StrID(defines.c_str());
    // Shadow travels as a pass flag and adds nothing to the defines.
    if (options.shadow)
        variant.passFlags |= kShadowPassFlag;
    return variant;
}

ShaderVariant HorizonShaderVariant(const HorizonShaderOptions& options, bool seabed)
{
    // This define is present even with every option off, which keeps these variants apart from the
    // map water's.
    std::string defines = "|HORIZON";
    Append(defines, options.reflection, "|REFLECTION");
    Append(defines, options.fresnel, "|FRESNEL");
    Append(defines, options.specular, "|SPECULAR");
    Append(defines, options.shiftedAnimation, "|SHIFTANIM");
    Append(defines, !GetSrgbReadFlag(), "|GAMMA565INPS");
    Append(defines, seabed, "|SEABED");
    ShaderVariant variant;
    variant.defines = KSL::StrID(defines.c_str());
    return variant;
}

} // namespace KR
