#pragma once
// A camera driven by scripts alone: they give it a look-at point, an eye point and a roll, each
// reached over a span of game time, and offsets for look-at and eye that run on real time, so a
// paused game freezes the shot but not its sway. Points in tenths of a world unit.
#include "KR/world/cameras/krFrameController.h"
#include "KR/world/cameras/krTimedValue.h"

namespace KR {

class ThirdPersonCam : public FrameController {
public:
    static constexpr uint32_t kClassTag = KSL::MakeClassTag("c3rd");

    ThirdPersonCam() = default;
    // An instance for the persistent-class factory: its points start without height.
    static ThirdPersonCam* CreateForReading();

    const char* Persist(KSL::IPersistStream* stream) override;
    uint32_t GetClassTag() override { return kClassTag; }
    void OnAttach() override {}
    void OnDetach() override {}
    // The clocks drive the motion; the step's length is not used.
    void Update(float seconds) override;

    // World units (a z without height stays without height), or tenths when precise.
    void SetLookAt(const KSL::Point& point, int32_t ms, bool precise);
    void SetEye(const KSL::Point& point, int32_t ms, bool precise);
    void SetLookAtOffset(const KSL::Point& point, int32_t ms);
    void SetEyeOffset(const KSL::Point& point, int32_t ms);
    void SetRoll(float degrees, int32_t ms);
    void SetRollOffset(float degrees, int32_t ms);
    // World units, truncated toward zero.
    KSL::Point GetLookAt() const;
    KSL::Point GetEye() const;
    KSL::Point GetLookAtOffset() const;
    KSL::Point GetEyeOffset() const;
    float GetRoll() const;
    float GetRollOffset() const;
    // Degrees.
    float GetYaw() const;
    float GetPitch() const;

    // The session's clocks in milliseconds (0 without a session).
    static int32_t GameNow();
    static int32_t RealNow();

    TimedValue<float> roll, rollOffset;
    TimedValue<KSL::Point> lookAt{kOrigin, kOrigin}, eye{kOrigin, kOrigin}, lookAtOffset{kOrigin, kOrigin},
        eyeOffset{kOrigin, kOrigin};

private:
    static constexpr KSL::Point kOrigin{0, 0, 0};
};

} // namespace KR
