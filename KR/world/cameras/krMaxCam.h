#pragma once
// A modelling-tool camera for the world editor: the middle button pans, with Alt it orbits the
// pivot, and the wheel dollies towards it.
#include <atomic>
#include <vector>

#include "KR/world/cameras/krFrameController.h"
#include "KSL/term/crTerminalInput.h"

namespace KGE {
class GameObject;
}

namespace KR {

class MaxCam : public FrameController, public KSL::Terminal::Target {
public:
    static constexpr uint32_t kClassTag = KSL::MakeClassTag("cmax");

    // Unlocked, last cursor position (0, 0) and no input target yet.
    MaxCam() = default;
    static MaxCam* CreateForReading() { return new MaxCam; }

    const char* Persist(KSL::IPersistStream* stream) override;
    uint32_t GetClassTag() override { return kClassTag; }
    void OnAttach() override;
    void OnDetach() override {}
    void Update(float seconds) override;
    bool OnKeyboard(const KSL::Terminal::KbdEvent& event) override;
    bool OnMouse(const KSL::Terminal::MouseEvent& event) override;

    // The point the camera orbits: true with the selection's centre when something is selected,
    // else false with a point ahead of the eye.
    static bool GetPivot(const CameraFrame& frame, Vec3F& point, KGE::GameObject*& first);
    // The mean render-time position of the selected objects in metres (heights from those that have
    // one); false when nothing is selected.
    static bool GetSelectionCentre(Vec3F& centre, KGE::GameObject*& first, size_t& count);
    // What the script function GetSelection returns, as objects.
    static void GetScriptSelection(std::vector<KGE::GameObject*>& objects);
    // Points in world units, or in thousandths of them when precise.
    void SetCameraPrecise(const KSL::Point& eyePoint, const KSL::Point& targetPoint, bool precise);
    // The eye of `frame` and the point 5 m ahead of it, in world units.
    static void GetPosLookAt(const CameraFrame& frame, KSL::Point& eyePoint, KSL::Point& lookAtPoint);

    // The normalised cursor position seen last.
    float lastX = 0, lastY = 0;

    // Wheel notches not yet dollied; the input handler adds and Update takes them.
    static std::atomic<int32_t> s_wheel;
};

} // namespace KR
