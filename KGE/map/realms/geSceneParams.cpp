/*
 * Keeps scene values as ranges that run from value0 at input0 to value1 at input1. The
 * constructors fill them with constants, TimedParam::Set and TimedColor::Set replace one with a
 * transition, and Persist streams them in a fixed order. Nothing here takes `lock`, so callers
 * sharing the object between threads hold it themselves.
 */
#include "KGE/map/realms/geSceneParams.h"

#include "KGE/obj/session/objPersistFields.h"
#include "KSL/data/crPersistFactory.h"
#include "KSL/math/crTruncToInt.h"

namespace KGE {

namespace {

// Both ends hold the same value, so the result doesn't depend on the time.
constexpr KSL::LerpRange Constant(int32_t value)
{
    return {value, value, 0, 0};
}

// Splits the colour into red, green, blue, alpha: 0xFF804020 becomes 128, 64, 32, 255.
// TimedColor::Set uses the same channel order.
void SetColour(KSL::LerpRange (&colour)[4], uint32_t argb)
{
    const int32_t channels[4] = {int32_t((argb >> 16) & 0xFF), int32_t((argb >> 8) & 0xFF), int32_t(argb & 0xFF),
                                 int32_t(argb >> 24)};
    for (int i = 0; i < 4; ++i)
        colour[i] = Constant(channels[i]);
}

// Serves both reading and writing, so the order of the four numbers is part of the save format.
void Ranges(PersistFields& f, KSL::LerpRange* ranges, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        f.Int(ranges[i].value0).Int(ranges[i].value1).Int(ranges[i].input0).Int(ranges[i].input1);
}

// The factory's object skips the new-realm defaults, since Persist overwrites its ranges anyway.
KSL::PersistCreators s_registration{
    {SceneParams::kClassTag, []() -> KSL::IPersistent* { return new SceneParams(SceneParams::ForReading{}); }}};

} // namespace

// A name's position is the index of its value in `reverb` and in kReverbDefaults, so the three
// must keep one order.
const std::array<const char*, SceneParams::kReverbCount> SceneParams::kReverbNames = {
    "DryLevel",    "Room",         "RoomHF",           "RoomRolloffFactor",
    "DecayTime",   "DecayHFRatio", "ReflectionsLevel", "ReflectionsDelay",
    "ReverbLevel", "ReverbDelay",  "Diffusion",        "Density",
    "HFReference", "RoomLF",       "LFReference"};

// The old range is evaluated before it is overwritten, so a transition that interrupts another
// starts without a jump. A range from 0 at 1000 to 100 at 2000, set at 1500 to 200 over 500,
// becomes 50 at 1500 to 200 at 2000.
void TimedParam::Set(int32_t time, KSL::LerpRange& range, int32_t value, int32_t duration)
{
    if (duration != 0)
        // A transition that would end past the last representable time ends there instead.
        range = {KSL::LerpRange::Eval(range, time), value, time, KSL::ClampToInt32(int64_t(time) + duration)};
    else
        range = {value, value, time, time};
}

void TimedColor::Set(KSL::LerpRange (&ranges)[4], uint32_t colour, int32_t time, int32_t duration)
{
    TimedParam::Set(time, ranges[0], int32_t((colour >> 16) & 0xFF), duration);
    TimedParam::Set(time, ranges[1], int32_t((colour >> 8) & 0xFF), duration);
    TimedParam::Set(time, ranges[2], int32_t(colour & 0xFF), duration);
    TimedParam::Set(time, ranges[3], int32_t(colour >> 24), duration);
}

SceneParams::SceneParams(ForReading)
{
    for (KSL::LerpRange* range :
         {&fogStart, &fogEnd, &fogStart2, &fogEnd2, &farZ, &shadowDarkness, &sunWidth, &sunHeight, &sunBeamsWidth,
          &sunBeamsHeight, &reservedA, &reservedB, &heightFogDensity})
        *range = Constant(0);
    for (auto* group : {&diffuseDesat, &postProcessing, &ssao, &shaderDebug})
        for (KSL::LerpRange& range : *group)
            range = Constant(0);
    for (KSL::LerpRange& range : bloom)
        range = Constant(0);
    for (KSL::LerpRange& range : reverb)
        range = Constant(0);
    for (auto* colour :
         {&fogColor, &fogColor2, &sunColor, &sunBackColor, &skyColor, &heightFogColor, &env1Color, &env2Color})
        SetColour(*colour, 0xFFFFFFFF);
}

// Starts from the zeros and white of the reading constructor and sets only what differs, so
// sunWidth, for one, stays 0.
SceneParams::SceneParams() : SceneParams(ForReading{})
{
    fogStart = fogStart2 = Constant(50);
    fogEnd = fogEnd2 = Constant(200);
    farZ = Constant(500);
    shadowDarkness = Constant(50);
    sunHeight = sunBeamsHeight = Constant(70000);
    reservedB = Constant(100);
    heightFogDensity = Constant(50);
    // Clears alpha along with the other three channels.
    SetColour(env1Color, 0);
    SetColour(env2Color, 0);
    static constexpr int32_t kReverbDefaults[kReverbCount] = {0,      -10000, -10000, 0, 100,  10,     -10000, 0,
                                                              -10000, 0,      0,      0, 5000, -10000, 250};
    for (size_t i = 0; i < kReverbCount; ++i)
        reverb[i] = Constant(kReverbDefaults[i]);
}

// The sequence of calls is the save format: moving, adding or dropping one makes existing saves
// read into the wrong fields.
const char* SceneParams::Persist(KSL::IPersistStream* stream)
{
    PersistFields f(stream);
    for (KSL::LerpRange* range : {&fogStart, &fogEnd, &fogStart2, &fogEnd2, &farZ, &shadowDarkness, &sunWidth,
                                  &sunHeight, &sunBeamsWidth, &sunBeamsHeight})
        Ranges(f, range, 1);
    Ranges(f, postProcessing, 4);
    Ranges(f, bloom, 12);
    Ranges(f, ssao, 4);
    Ranges(f, shaderDebug, 4);
    for (auto* colour : {&fogColor, &fogColor2, &sunColor, &sunBackColor, &skyColor, &env1Color, &env2Color})
        Ranges(f, *colour, 4);
    Ranges(f, &reservedA, 1);
    Ranges(f, &reservedB, 1);
    Ranges(f, &heightFogDensity, 1);
    Ranges(f, heightFogColor, 4);
    f.Text(skybox).Text(cubemap);
    Ranges(f, reverb, kReverbCount);
    Ranges(f, diffuseDesat, 4);
    // These fields are not in the stream, so a successful read resets them; a failed one leaves
    // them alone.
    if (!f.IsWriting() && !f.Failed()) {
        skyboxValue1 = 0;
        cubemapSwitchTime = -1;
        skyboxValue2 = 255;
        skyboxFlag = true;
        changed = true;
    }
    return f.Error();
}

} // namespace KGE
