#pragma once
// A free-flight camera for looking around the world: the mouse turns it, the movement keys fly it
// and the wheel widens or narrows the field of view, which is given back when it is let go.
#include <atomic>

#include "KR/world/cameras/krFrameController.h"
#include "KSL/term/crTerminalInput.h"

namespace KR {

class FlyingCam : public FrameController, public KSL::Terminal::Target {
public:
    static constexpr uint32_t kClassTag = KSL::MakeClassTag("cfly");

    // The defaults and a registered input target.
    FlyingCam();
    // An instance for the persistent-class factory: defaults only; a successful read registers its
    // input target.
    static FlyingCam* CreateForReading() { return new FlyingCam(kForReading); }

    const char* Persist(KSL::IPersistStream* stream) override;
    uint32_t GetClassTag() override { return kClassTag; }
    void OnAttach() override;
    void OnDetach() override;
    void Update(float seconds) override;
    bool OnKeyboard(const KSL::Terminal::KbdEvent&) override { return true; }
    bool OnMouse(const KSL::Terminal::MouseEvent& event) override;

    // Points in world units.
    void SetCamera(const KSL::Point& eyePoint, const KSL::Point& targetPoint);
    void SetFastSpeed(float value) { fastSpeed = value < 0 ? 1.0f : value; }
    void SetNormalSpeed(float value) { normalSpeed = value <= 0 ? 1.0f : value; }

    // Radians; a positive pitch looks down.
    float pitch = 0, yaw = 0;
    // Metres per second, with and without Ctrl.
    float fastSpeed = 150, normalSpeed = 80;
    float savedFov = 0;
    std::atomic<int32_t> wheel{0};

private:
    enum ForReading { kForReading };
    explicit FlyingCam(ForReading) {}

    void AnglesFromFrame();
};

} // namespace KR
