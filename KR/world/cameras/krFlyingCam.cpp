/*
 * Flies the attached frame by mouse and keys. OnAttach takes yaw and pitch from the frame; each
 * Update then adds the mouse movement to them, rebuilds the frame's rotation and moves the eye
 * along the new axes. Code that turns the frame must therefore refresh the angles, as SetCamera
 * does, or the next Update turns it back.
 */
#include "KR/world/cameras/krFlyingCam.h"

#include <algorithm>
#include <cmath>

#include "KR/dev/device/krConfigVars.h"
#include "KR/world/cameras/krCameraVars.h"
#include "KSL/term/crTerminal.h"
#include "platform/image/imgMatrix.h"

namespace KR {

namespace {

constexpr float kPi = 3.14159265f;
constexpr int kKeyShift = 16, kKeyCtrl = 17;
static ControllerClass<FlyingCam> s_registration;

bool Held(int key)
{
    return KSL::Terminal::GetKeyState(key);
}

void Move(Vec3F& p, const Vec3F& axis, float amount)
{
    p = {p.x + axis.x * amount, p.y + axis.y * amount, p.z + axis.z * amount};
}

} // namespace

FlyingCam::FlyingCam()
{
    KSL::Terminal::RegisterTarget(this);
}

// The stream holds the lock flag, the fast speed and the normal speed, in the same order for
// reading and writing. The angles are not stored, since OnAttach derives them from the frame.
const char* FlyingCam::Persist(KSL::IPersistStream* stream)
{
    if (const char* error = FrameController::Persist(stream))
        return error;
    if (const char* error = stream->PersistFloat(&fastSpeed))
        return error;
    if (const char* error = stream->PersistFloat(&normalSpeed))
        return error;
    // A camera restored from a save takes the wheel as the one the scripts made did.
    if (!stream->IsWriting())
        KSL::Terminal::RegisterTarget(this);
    return nullptr;
}

void FlyingCam::AnglesFromFrame()
{
    const Vec3F& d = m_pFrame->rows[2];
    // Inverts the rotation built in Update: a view along (0, -1, 0) gives yaw 0, and one along (1,
    // 0, 0) gives pi/2.
    yaw = std::atan2(d.x, -d.y);
    pitch = -std::atan2(d.z, std::sqrt(d.x * d.x + d.y * d.y));
}

void FlyingCam::OnAttach()
{
    AnglesFromFrame();
    // Without this the first Update would take the pointer's old place for a turn.
    KSL::Terminal::CenterMouse();
    savedFov = cv::kr_FovAngle;
    wheel = 0;
    KSL::Terminal::HideCursor();
}

void FlyingCam::OnDetach()
{
    KSL::Terminal::ShowCursor();
    if (cv::kr_FovAngle != savedFov)
        cv::kr_FovAngle.SetValue(savedFov);
}

bool FlyingCam::OnMouse(const KSL::Terminal::MouseEvent& event)
{
    if (event.event != KSL::Terminal::MouseEvent::Wheel)
        return true;
    // The sign is flipped: a positive wheel amount leaves a negative sum, which narrows the field
    // of view.
    wheel -= event.extra;
    return false;
}

void FlyingCam::SetCamera(const KSL::Point& eyePoint, const KSL::Point& targetPoint)
{
    if (!m_pFrame)
        return;
    const auto metres = [](const KSL::Point& p) { return Vec3F{float(p.x) * 0.01f, float(p.y) * 0.01f, float(p.z) * 0.01f}; };
    if (LookFromTo(*m_pFrame, metres(eyePoint), metres(targetPoint)))
        AnglesFromFrame();
}

void FlyingCam::Update(float seconds)
{
    if (!m_pFrame)
        return;
    // A NaN eye would stay NaN whatever movement is added to it.
    if (std::isnan(m_pFrame->position.x))
        m_pFrame->SetPosition({0, 0, 0});
    if (seconds == 0 || IsLocked() || !KSL::Terminal::IsActive())
        return;
    // One field-of-view step a frame, whatever the amount of wheel.
    const int32_t turns = wheel.exchange(0);
    const float fov = cv::kr_FovAngle;
    if (turns > 0 && fov < 120)
        cv::kr_FovAngle.SetValue(fov + 5);
    else if (turns < 0 && fov > 5)
        cv::kr_FovAngle.SetValue(fov - 5);
    float x = 0, y = 0;
    KSL::Terminal::GetMousePosNorm(x, y);
    // Centring after the reading makes the next one hold only the movement since this frame.
    KSL::Terminal::CenterMouse();
    pitch = std::clamp(pitch + y, -kPi / 2, kPi / 2);
    yaw += x;
    // Keeps yaw within a half turn either way: 3.2 becomes about -3.08.
    if (yaw > kPi)
        yaw -= 2 * kPi;
    if (yaw < -kPi)
        yaw += 2 * kPi;
    // Right (cos yaw, sin yaw, 0), up and the view direction, which looks down by the pitch.
    m_pFrame->SetRotationFromMatrix(
        FromPlatMatrix(plat::MatrixMultiply(plat::MatrixRotationX(pitch + kPi / 2), plat::MatrixRotationZ(yaw))));
    const Vec3F* rows = m_pFrame->rows;
    if (cv::ui_LuaKeyboardFocus || Held(kKeyShift))
        return;
    const float step = (Held(kKeyCtrl) ? fastSpeed : normalSpeed) * seconds;
    Vec3F& eye = m_pFrame->position;
    // Each entry has a key, an alternative (0 for none), the axis row (0 right, 1 up, 2 view) and
    // a sign. Opposite keys cancel out.
    const struct {
        int keyA, keyB;
        int row;
        float sign;
    } moves[] = {{'A', 37, 0, -1}, {'D', 39, 0, 1}, {'W', 38, 2, 1}, {'S', 40, 2, -1}, {' ', 0, 1, 1}, {'Q', 0, 1, -1}};
    for (const auto& m : moves)
        if (Held(m.keyA) || (m.keyB && Held(m.keyB)))
            Move(eye, rows[m.row], m.sign * step);
}

} // namespace KR
