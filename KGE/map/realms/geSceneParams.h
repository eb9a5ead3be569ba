#pragma once
// The look and sound of a realm's scene as numbers that move linearly over game time from their old
// value to a new one: fog, far plane, shadows, sun, sky and ambient colours, height fog, post-processing,
// bloom, ambient occlusion, desaturation, shader debug constants, the skybox and cubemap names and the
// reverb. The scripts set them on the script thread; renderer and sound threads read them under `lock`.
#include "KSL/data/crPersist.h"
#include "KSL/math/crLerpRange.h"

#include <array>
#include <mutex>
#include <string>

namespace KGE {

namespace TimedParam {
// From the value reached at `time` to `value` over `duration` (at once when 0).
void Set(int32_t time, KSL::LerpRange& range, int32_t value, int32_t duration);
} // namespace TimedParam

namespace TimedColor {
// The same for the channels of a 0xAARRGGBB colour, red, green, blue and alpha.
void Set(KSL::LerpRange (&ranges)[4], uint32_t colour, int32_t time, int32_t duration);
} // namespace TimedColor

class SceneParams final : public KSL::IPersistent {
public:
    static constexpr uint32_t kClassTag = KSL::MakeClassTag("sprm");
    static constexpr size_t kReverbCount = 15;
    static const std::array<const char*, kReverbCount> kReverbNames;

    using Colour = KSL::LerpRange[4];

    // The defaults of a new realm.
    SceneParams();
    // What the persistence factory makes before reading: ranges 0, colours white.
    struct ForReading {};
    explicit SceneParams(ForReading);

    const char* Persist(KSL::IPersistStream* stream) override;
    uint32_t GetClassTag() override { return kClassTag; }

    KSL::LerpRange fogStart, fogEnd, fogStart2, fogEnd2, farZ, shadowDarkness;
    KSL::LerpRange sunWidth, sunHeight, sunBeamsWidth, sunBeamsHeight;
    KSL::LerpRange reservedA, reservedB, heightFogDensity;
    Colour diffuseDesat;
    KSL::LerpRange postProcessing[4];
    KSL::LerpRange ssao[4];
    KSL::LerpRange bloom[12];
    KSL::LerpRange shaderDebug[4];
    Colour fogColor, fogColor2, sunColor, sunBackColor, skyColor, heightFogColor, env1Color, env2Color;
    std::string skybox;
    int32_t skyboxValue1 = 0;
    int32_t skyboxValue2 = 255;
    bool skyboxFlag = false;
    std::string cubemap;
    int32_t cubemapSwitchTime = -1;
    KSL::LerpRange reverb[kReverbCount];
    bool changed = false;
    std::mutex lock;
};

} // namespace KGE
