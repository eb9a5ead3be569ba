#pragma once
// The value syntax of particle definition files ("*.par.xml"): the element and attribute names,
// interned once and compared by identity, and the kinds of parameter values. Every behaviour
// describes its parameters to a ParamVisitor; reading an element is one such visit.
#include "KR/world/particles/parVec.h"
#include "KSL/core/crStrID.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace KSL {
class IXmlElement;
}

namespace KR::Particles {

namespace Attr {
inline const KSL::StrID Type{"my:type"}, Value{"my:value"}, X{"my:x"}, Y{"my:y"}, Z{"my:z"}, Min{"my:min"},
    Max{"my:max"}, R{"my:r"}, G{"my:g"}, B{"my:b"};
}

namespace Key {
inline const KSL::StrID Behavior{"my:behavior"};
inline const KSL::StrID TimeStart{"my:time-start"}, TimeStop{"my:time-stop"}, TimePeriod{"my:time-period"},
    PercentPeriod{"my:percent-period"}, Bins{"my:bins"}, TargetBins{"my:target-bins"}, RemoveBins{"my:remove-bins"},
    AddBins{"my:add-bins"}, Enabled{"my:enabled"}, Pos{"my:pos"}, Pos1{"my:pos1"}, Pos2{"my:pos2"}, Normal{"my:normal"},
    Direction{"my:direction"}, Center{"my:center"}, LodModifier{"my:lod-modifier"}, PartsPerSec{"my:parts-per-sec"},
    MaxLiveCount{"my:max-live-count"}, Lifetime{"my:lifetime"}, Size{"my:size"}, Alpha{"my:alpha"},
    StartAngle{"my:start-angle"}, Texture{"my:texture"}, NormalMap{"my:normalmap"}, Shader{"my:shader"},
    TexFramesX{"my:tex-frames-x"}, TexFramesY{"my:tex-frames-y"}, Global{"my:global"}, DrawOrder{"my:draw-order"},
    ViewDependentOpacity{"my:view-dependent-opacity"}, SimulFps{"my:simul-fps"}, DepthWrite{"my:depth-write"},
    AlphaTestValue{"my:alpha-test-value"}, Softness{"my:softness"}, PresimTimeSec{"my:presim-time-sec"},
    GameTimeAnimated{"my:game-time-animated"}, Radius{"my:radius"}, RadiusInner{"my:radius-inner"},
    Segments{"my:segments"}, Distance{"my:distance"}, Acceleration{"my:acceleration"}, MaxVelocity{"my:max-velocity"},
    InitialVelocity{"my:initial-velocity"}, Velocity{"my:velocity"}, SprayAngle{"my:spray-angle"}, Rpm{"my:rpm"},
    MidRpm{"my:mid-rpm"}, FinalRpm{"my:final-rpm"}, MidPos{"my:mid-pos"}, PrevSpeedMul{"my:prev-speed-mul"},
    GradSpeedMul{"my:grad-speed-mul"}, ResetNewFlag{"my:reset-new-flag"}, StartSize{"my:start-size"},
    MidSize{"my:mid-size"}, EndSize{"my:end-size"}, MidSpos{"my:mid-spos"}, StartSize2{"my:start-size2"},
    MidSize2{"my:mid-size2"}, EndSize2{"my:end-size2"}, MidSpos2{"my:mid-spos2"}, NonSquareSize{"my:non-square-size"},
    StartColorMin{"my:start-color-min"}, StartColorMax{"my:start-color-max"}, MidColor{"my:mid-color"},
    EndColor{"my:end-color"}, ColorType{"my:color-type"}, FadeInTime{"my:fade-in-time"},
    FadeOutTime{"my:fade-out-time"}, FadeInAlpha{"my:fade-in-alpha"}, FadeOutAlpha{"my:fade-out-alpha"},
    StartRpm{"my:start-rpm"}, EndRpm{"my:end-rpm"}, TextureAnim{"my:texture-anim"}, TextureFps{"my:texture-fps"},
    EmanateCopyPos{"my:emanate-copy-pos"}, EmanateCopyRot{"my:emanate-copy-rot"},
    EmanateCopySize{"my:emanate-copy-size"}, EmanateCopyVel{"my:emanate-copy-vel"},
    EmanateCopyRotvel{"my:emanate-copy-rotvel"}, EmanateCopyColor{"my:emanate-copy-color"},
    EmanateCopyAlpha{"my:emanate-copy-alpha"};
} // namespace Key

// A word parameter: its words in value order; a word outside the list either keeps the value or
// reads as `otherwise`.
struct WordList {
    const char* const* words;
    int count;
    bool keepOnUnknown;
    int otherwise;
};

// Value kinds of the definition format. Times travel in milliseconds.
class ParamVisitor {
public:
    // "my:value" seconds, stored as whole milliseconds; exactly -1 is -1 (none).
    virtual void Time(const KSL::StrID& key, int32_t& ms) = 0;
    // "my:min" and "my:max", each converted like a time.
    virtual void TimeRange(const KSL::StrID& key, int32_t& minMs, int32_t& maxMs) = 0;
    // "my:value" seconds as a decimal, stored as whole milliseconds without the -1 rule.
    virtual void Seconds(const KSL::StrID& key, int32_t& ms) = 0;
    virtual void Int(const KSL::StrID& key, int32_t& value) = 0;
    // "my:value" integer: true only for exactly 1.
    virtual void Flag(const KSL::StrID& key, bool& value) = 0;
    virtual void Float(const KSL::StrID& key, float& value) = 0;
    virtual void FloatRange(const KSL::StrID& key, float& min, float& max) = 0;
    // "my:min" and "my:max" integers.
    virtual void IntRange(const KSL::StrID& key, int32_t& min, int32_t& max) = 0;
    virtual void Vector(const KSL::StrID& key, Vec3& value) = 0;
    // "my:r", "my:g", "my:b": 0xFF000000 with the low byte of each.
    virtual void Color(const KSL::StrID& key, uint32_t& argb) = 0;
    // "my:r" hue in degrees, "my:g" saturation and "my:b" brightness in percent: 10 bits each,
    // hue << 20 | saturation << 10 | brightness.
    virtual void HsbColor(const KSL::StrID& key, uint32_t& packed) = 0;
    virtual void Text(const KSL::StrID& key, std::string& value) = 0;
    // Letters 'a' to 'i' in either case set bits 0 to 8.
    virtual void Bins(const KSL::StrID& key, uint32_t& mask) = 0;
    virtual void Word(const KSL::StrID& key, int32_t& value, const WordList& words) = 0;

protected:
    ~ParamVisitor() = default;
};

// The whole milliseconds of seconds, truncated toward zero; out-of-range values saturate.
int32_t SaturatingMs(float seconds);
// The same with -1 kept as -1 (none).
int32_t SecondsToMs(float seconds);
uint32_t ParseBins(const char* text);
uint32_t PackColor(int32_t r, int32_t g, int32_t b);
uint32_t PackHsb(int32_t hueDegrees, int32_t saturationPercent, int32_t brightnessPercent);

// Reads the parameter `element` names into the visited fields; other elements leave them as they are.
class ElementReader final : public ParamVisitor {
public:
    explicit ElementReader(KSL::IXmlElement& element);

    void Time(const KSL::StrID& key, int32_t& ms) override;
    void TimeRange(const KSL::StrID& key, int32_t& minMs, int32_t& maxMs) override;
    void Seconds(const KSL::StrID& key, int32_t& ms) override;
    void Int(const KSL::StrID& key, int32_t& value) override;
    void Flag(const KSL::StrID& key, bool& value) override;
    void Float(const KSL::StrID& key, float& value) override;
    void FloatRange(const KSL::StrID& key, float& min, float& max) override;
    void IntRange(const KSL::StrID& key, int32_t& min, int32_t& max) override;
    void Vector(const KSL::StrID& key, Vec3& value) override;
    void Color(const KSL::StrID& key, uint32_t& argb) override;
    void HsbColor(const KSL::StrID& key, uint32_t& packed) override;
    void Text(const KSL::StrID& key, std::string& value) override;
    void Bins(const KSL::StrID& key, uint32_t& mask) override;
    void Word(const KSL::StrID& key, int32_t& value, const WordList& words) override;

    // Whether a parameter of the visited ones is the element's.
    bool Known() const { return m_known; }
    // The element's values that are not what their parameter reads, each as "ATTRIBUTE=\"TEXT\" ...":
    // that parameter keeps the value it had.
    const std::vector<std::string>& Problems() const { return m_problems; }

private:
    bool Is(const KSL::StrID& key);
    // Whether every one of the attributes that is present reads as a number; notes each that does not.
    bool AreNumbers(std::initializer_list<KSL::StrID> attributes);
    float FloatOf(const KSL::StrID& attribute) const;
    int32_t IntOf(const KSL::StrID& attribute) const;

    KSL::IXmlElement& m_element;
    KSL::StrID m_name;
    bool m_known = false;
    std::vector<std::string> m_problems;
};

} // namespace KR::Particles
