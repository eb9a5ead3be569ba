#pragma once
#include "KSL/core/crSync.h"
// The strategy camera: an eye held at a chosen height above the ground, following a look-at point
// on the ground. The player pans it with the keys and the screen edges, rotates it about the
// look-at with Alt or the middle button and raises or zooms it with the wheel; scripts configure it
// and, while it is locked, move it along timed paths. Positions in metres, angles in radians.
#include "KR/world/cameras/krFrameController.h"
#include "KSL/term/crTerminalInput.h"

#include <atomic>

namespace KR {

class RtsCam : public FrameController, public KSL::Terminal::Target {
public:
    static constexpr uint32_t kClassTag = KSL::MakeClassTag("crts");

    // The defaults, the key bindings and a registered input target.
    RtsCam();
    ~RtsCam() override = default;
    // An instance for the persistent-class factory: defaults only.
    static RtsCam* CreateForReading() { return new RtsCam(kForReading); }

    const char* Persist(KSL::IPersistStream* stream) override;
    uint32_t GetClassTag() override { return kClassTag; }
    void OnAttach() override;
    void OnDetach() override {}
    void Update(float seconds) override;
    bool OnKeyboard(const KSL::Terminal::KbdEvent& event) override;
    bool OnMouse(const KSL::Terminal::MouseEvent& event) override;

    void ReloadKeys();
    // Points in world units (thousandths of one when precise).
    void SetCamera(const KSL::Point& eyePoint, const KSL::Point& lookAtPoint, float seconds, bool precise);
    void Rotate(float angle, float seconds);
    void GetCameraRotation(float angle, KSL::Point& eyePoint, KSL::Point& lookAtPoint) const;
    void SetLookatDist(float distance);
    void SetYawRestore(bool on);
    void SetZoom(float value, float seconds);
    void PrepareUnlocking(float seconds);
    bool IsMoving() const;
    void GetPosLookAt(KSL::Point& eyePoint, KSL::Point& lookAtPoint) const;
    // The map border in metres.
    float GetBorder() const;
    // The ground under the last mouse position seen through this camera's frame; false without a
    // game camera or the game frame's cursor state.
    bool GetCursorGroundPoint(KSL::Point& out) const;
    // x and y kept inside the map border, z unchanged.
    KSL::Point ClampToMapBorder(const KSL::Point& point) const;

    // The process-wide wheel accumulator the input handlers add to.
    static std::atomic<int32_t> s_Wheel;

    Vec3F eye, lookAt;
    float LookatDist = 40, height = 0, MaxHeight = 75, MinHeight = 20, HeightInertia = 4;
    float pendingHeight = 0;
    float MoveSpeedNormal = 40, MoveSpeedFast = 160, dragSpeed = 25, RotateSpeed = 3;
    float LowRotationRadius = 10, HighRotationRadius = 20;
    float zoom = 1.0f;
    bool CameraYawRestore = true, InvertX = false, InvertY = false, rotateMode = false;
    float MinZoom = 0.7f, MaxZoom = 1.5f;
    int32_t keys[4] = {38, 40, 37, 39}; // forward, back, left, right
    int32_t anchor[2] = {-1, -1};
    int32_t restore[2] = {-1, -1};
    int32_t UpDownSpeed = 5;
    Vec3F targetEye, targetLookAt;
    float zoomTarget = 1000;
    float moveTimeLeft = 0, zoomTimeLeft = 0;
    float rotationElapsed = 0, rotationDuration = 0, rotationApplied = 0, rotationTotal = 0;

    // Held while the frame builder updates the camera and while a script reads or changes it;
    // nothing is taken inside it.
    KSL::CriticalSection& StateLock() const { return m_stateLock; }

private:
    enum ForReading { kForReading };
    explicit RtsCam(ForReading) {}

    void FromFrame(Vec3F& eyeOut, Vec3F& lookAtOut) const;
    void PlayTransitions(float dt);
    // The sticks and right triggers of the controllers that steer the view, summed.
    struct Sticks {
        KSL::Point left{0, 0}, right{0, 0};
        int32_t trigger = 0;
    };
    Sticks SampleGameControllers(float dt);
    void StickRotate(float dt, int32_t rightX);
    void StickHeight(float dt, int32_t rightY, int32_t trigger);
    // The editor's Space-drag: the ground follows the cursor's move (normalised units).
    void Drag(float mx, float my);
    // Ctrl pans fast; Ctrl+Alt in the editor twice as fast.
    float PanSpeed(bool fast, bool faster) const;
    void Pan(float dt, float x, float y, const KSL::Point& stick, bool left, bool right, bool forward, bool back,
             float speed);
    void SetRotateMode(bool on);
    void MouseRotate(float dt, float x, float y, bool left, bool right, bool forward, bool back);
    void RotateNow(float angle);
    // True with the ground point under the cursor before a relative zoom in.
    bool ApplyWheel(KSL::Point& zoomAnchor);
    void ApplyHeight(float dt, bool fast);
    // (x, y) kept inside the map border (the lower bound wins on a narrow map); false without a map.
    bool InsideBorder(float x, float y, float& insideX, float& insideY) const;
    void ClampToBorder();
    void FollowGround(float dt);
    Vec3F ComputeEye() const;
    void PlaceFrame();

    mutable KSL::CriticalSection m_stateLock;
};

} // namespace KR
