/*
 * Keeps a strategy camera as an eye and a look-at point and rebuilds the frame from them. Input
 * and scripts change eye, lookAt, zoom and pendingHeight; Update then limits height and border,
 * follows the ground and ends in PlaceFrame, where ComputeEye applies the zoom and lifts the eye
 * over the terrain. The stored eye stays unzoomed. While the camera is locked, Update ignores
 * input and plays the timed move, zoom and rotation that SetCamera, SetZoom and Rotate prepare.
 * Wheel and page keys reach it through the atomic s_Wheel, and Update holds m_stateLock
 * throughout.
 */
#include "KR/world/cameras/krRtsCam.h"

#include "KSL/math/crTruncToInt.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "KGE/lua/luaCalls.h"
#include "KGE/map/terrain/geGrassInfo.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/map/passability/geWalkableSurfaces.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/realm/objRealm.h"
#include "KR/world/cameras/krCameraHost.h"
#include "KR/world/cameras/krCameraVars.h"
#include "KR/world/picking/krCursorState.h"
#include "KSL/math/crIntTrig.h"
#include "KSL/math/crTruncToInt.h"
#include "KSL/term/crKeyNames.h"
#include "KSL/term/crTerminal.h"
#include "KSL/term/xInput.h"

namespace KR {

// Shared by the strategy cameras: OnMouse and the page keys add to it, ApplyWheel takes from it.
std::atomic<int32_t> RtsCam::s_Wheel{0};

namespace {

constexpr int kKeyCtrl = 17, kKeyAlt = 18, kKeySpace = 32, kKeyPageUp = 33, kKeyPageDown = 34;
// The cursor pans the view beyond this share of the half window. On a window 1920 pixels wide that
// is roughly the outer 5 pixels on either side.
constexpr float kEdge = 0.995f;
constexpr uint16_t kLeftStickButton = 0x40;
constexpr int kMaxGameControllers = 4;

// Shared by every strategy camera, used only by Update on the frame-building thread: the cursor of
// the last frame and when the set of controllers that steer the view is taken again.
float s_lastX = 0, s_lastY = 0;
// A negative period means the variable has not been read yet. It is read once, at the first
// sampling, and the countdown of 0 makes that sampling happen at once.
float s_controllerCountdown = 0, s_controllerPeriod = -1;
uint32_t s_viewControllers = 0;

bool EditorActive()
{
    CameraHost* host = GetCameraHost();
    return host && host->IsEditorActive();
}

// A stick reading squared, keeping its sign, from -1 to 1.
float SignedSquare(int32_t value)
{
    // Squaring gives fine control near the centre: half deflection, 16384, yields 0.25, and -16384
    // yields -0.25.
    const float v = float(value) / 32768.0f;
    return v < 0 ? -v * v : v * v;
}
static ControllerClass<RtsCam> s_registration;

// Horizontal normalisation with the fast reciprocal square root the camera has always used.
float FastInvLength(float x, float y)
{
    return KSL::InvSqrtFast(x * x + y * y);
}

KSL::Point ToWorld(const Vec3F& v)
{
    return {MetresToWorld(v.x), MetresToWorld(v.y), MetresToWorld(v.z)};
}

// The ground under p in metres: the highest of the walkable surfaces over it, the terrain and the
// water, or `fallback` without a realm.
float GroundHeight(const Vec3F& p, float fallback)
{
    KGE::IRealm* realm = KGE::GameObject::GetRealm();
    if (!realm || !realm->GetTerrain())
        return fallback;
    // The height comes back in world units, hence the factor to metres; `fallback` is already in
    // metres.
    return float(KGE::WalkableSurfaces::GetHeight(ToWorld(p), true)) * 0.01f;
}

// The cursor normalised to -1..1 about the window's centre, from the window's own last mouse
// position: the desktop-wide cursor a virtual display reports never moves.
void MousePosNorm(float& x, float& y)
{
    int clientX = 0, clientY = 0;
    KSL::Terminal::GetLastMousePoint(clientX, clientY);
    // The last mouse point is relative to the window, while ScreenToNorm is given screen
    // coordinates, so the window's origin is added first.
    KSL::Terminal::ScreenToNorm(clientX + KSL::Terminal::GetWindowX(), clientY + KSL::Terminal::GetWindowY(), x, y);
}

// Unlike std::clamp, defined when the map is narrower than its two borders: the lower bound wins.
float ClampLowFirst(float v, float lo, float hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

KGE::Terrain* CurrentTerrain()
{
    KGE::IRealm* realm = KGE::GameObject::GetRealm();
    return realm ? realm->GetTerrain() : nullptr;
}

// (dx, dy) turned by `angle` about the vertical axis.
void Turn(float angle, float& dx, float& dy)
{
    const float c = std::cos(angle), s = std::sin(angle);
    // Turns the opposite way to a positive mathematical angle: (1, 0) by a quarter turn becomes
    // (0, -1). The old dx is needed for both results, so it is overwritten last.
    const float x = dx * c + dy * s;
    dy = -dx * s + dy * c;
    dx = x;
}

} // namespace

RtsCam::RtsCam()
{
    ReloadKeys();
    KSL::Terminal::RegisterTarget(this);
}

const char* RtsCam::Persist(KSL::IPersistStream* stream)
{
    if (const char* error = FrameController::Persist(stream))
        return error;
    // The order of these lists is the stored format, the same for reading and writing. Moving,
    // adding or removing an entry shifts every later value in existing data. An error ends the
    // method at once, with the values before it already read.
    float* floats[] = {
        &eye.x,           &eye.y,         &eye.z,     &lookAt.x,    &lookAt.y,          &lookAt.z,
        &LookatDist,      &height,        &MaxHeight, &MinHeight,   &HeightInertia,     &pendingHeight,
        &MoveSpeedNormal, &MoveSpeedFast, &dragSpeed, &RotateSpeed, &LowRotationRadius, &HighRotationRadius};
    for (float* value : floats)
        if (const char* error = stream->PersistFloat(value))
            return error;
    for (bool* value : {&CameraYawRestore, &InvertX, &InvertY, &rotateMode})
        if (const char* error = stream->PersistBool(value))
            return error;
    for (int32_t* value : {&anchor[0], &anchor[1], &restore[0], &restore[1], &UpDownSpeed})
        if (const char* error = stream->PersistInt(value))
            return error;
    // Field 26, fields 28 to 33, then zoom, zoom target and the zoom limits.
    float* timed[] = {&targetEye.x,     &targetEye.y,   &targetEye.z,  &targetLookAt.x,  &targetLookAt.y,
                      &targetLookAt.z,  &moveTimeLeft,  &zoomTimeLeft, &rotationElapsed, &rotationDuration,
                      &rotationApplied, &rotationTotal, &zoom,         &zoomTarget,      &MinZoom,
                      &MaxZoom};
    for (float* value : timed)
        if (const char* error = stream->PersistFloat(value))
            return error;
    // Key codes are not stored, so they are looked up again from the current settings.
    if (!stream->IsWriting()) {
        ReloadKeys();
        KSL::Terminal::RegisterTarget(this);
    }
    return nullptr;
}

void RtsCam::ReloadKeys()
{
    // Names, default codes and `keys` share the order forward, back, left, right, and Update picks
    // from its `held` array by the same indices.
    static const char* const kNames[4] = {"CameraForward", "CameraBack", "CameraLeft", "CameraRight"};
    static const int32_t kDefaults[4] = {38, 40, 37, 39};
    for (int i = 0; i < 4; ++i) {
        const std::string name = KGE::LuaEvalString("", "return MiscKeys.%s.key", kNames[i]);
        // An unset name falls back to the default code. A code of 0 switches that direction off,
        // since Update skips it.
        keys[i] = name.empty() ? kDefaults[i] : KSL::Terminal::GetKeyCode(name.c_str());
    }
}

void RtsCam::FromFrame(Vec3F& eyeOut, Vec3F& lookAtOut) const
{
    const Vec3F& d = m_pFrame->rows[2];
    eyeOut = m_pFrame->position;
    // Dividing by the horizontal length makes the look-at point lie LookatDist away on the map
    // whatever the tilt. With a direction of (0.6, 0, -0.8) and a distance of 30, k is 50 and the
    // point is 30 m ahead in x. Its height is that of the ground under the eye, not under the
    // point itself.
    const float k = FastInvLength(d.x, d.y) * LookatDist;
    lookAtOut = {eyeOut.x + d.x * k, eyeOut.y + d.y * k, GroundHeight(eyeOut, 0.0f)};
}

void RtsCam::OnAttach()
{
    // An unplaced frame is put at the origin first, because FromFrame reads its position. A frame
    // must already be attached.
    if (!m_pFrame->IsPlaced())
        m_pFrame->SetPosition({0, 0, 0});
    FromFrame(eye, lookAt);
    height = eye.z - lookAt.z;
}

Vec3F RtsCam::ComputeEye() const
{
    // Scales the offset from the look-at point, so a zoom of 0.5 halves the distance at the same
    // angle. Working on a copy leaves `eye` free of zoom for the next frame.
    Vec3F e{lookAt.x + (eye.x - lookAt.x) * zoom, lookAt.y + (eye.y - lookAt.y) * zoom,
            lookAt.z + (eye.z - lookAt.z) * zoom};
    // The limits apply to the zoomed height over the look-at point. The lower one is tested last,
    // so it decides if the two conflict.
    if (cv::kr_CameraRTSZoomClip) {
        if (e.z - lookAt.z > MaxHeight)
            e.z = lookAt.z + MaxHeight;
        if (e.z - lookAt.z < MinHeight)
            e.z = lookAt.z + MinHeight;
    }
    // Height writes hold the grass lock; while one runs the eye keeps its zoom's height for the frame
    // rather than wait (the camera's callers hold locks that may come before it).
    std::unique_lock heights(KGE::g_GrassLock, std::try_to_lock);
    if (KGE::Terrain* terrain = heights.owns_lock() ? CurrentTerrain() : nullptr) {
        // Heights are probed 4 m to each side, so a slope beside the eye lifts it before the eye
        // reaches it.
        const float offsets[4][2] = {{-4, 0}, {4, 0}, {0, 4}, {0, -4}};
        int32_t highest = 0;
        for (int i = 0; i < 4; ++i) {
            // The inner maximum keeps the clamp's bounds in order even for a terrain of width 0,
            // and the probes stay on the map.
            const int32_t x = std::clamp(MetresToWorld(e.x + offsets[i][0]), 0, std::max(0, terrain->Width() - 1));
            const int32_t y = std::clamp(MetresToWorld(e.y + offsets[i][1]), 0, std::max(0, terrain->Height() - 1));
            highest = std::max<int32_t>(highest, terrain->GetHeight({x, y}));
        }
        // The eye stays at least 3 m over the highest probe: 1200 units gives a floor of 15 m. As
        // `highest` starts at 0, the floor is never below 3 m.
        e.z = std::max(e.z, float(highest) * 0.01f + 3.0f);
    }
    return e;
}

void RtsCam::PlaceFrame()
{
    const Vec3F e = ComputeEye();
    // An eye straight over its target leaves the frame no heading, and one on its target (a script's
    // eye on its look-at, or a zoom of 0) no direction at all: the target moves off by a hair. Every
    // placing of the frame comes here, a locked camera's too, whose eye is not lifted over the ground
    // while heights are written.
    if (e.x == lookAt.x && e.y == lookAt.y)
        lookAt.y += 0.003f;
    // The target is the first argument and the eye the second.
    m_pFrame->LookAt(lookAt, e, {0, 0, 1});
}

void RtsCam::PlayTransitions(float dt)
{
    if (moveTimeLeft != 0) {
        // Taking a share of the time left gives an even speed: with 2 s left and steps of 0.5 s
        // the shares are 1/4, 1/3, 1/2 and 1. The last step has a share of 1, so it lands on the
        // target and leaves exactly 0.
        const float k = std::min(dt, moveTimeLeft), f = k / moveTimeLeft;
        eye = {eye.x + (targetEye.x - eye.x) * f, eye.y + (targetEye.y - eye.y) * f, eye.z + (targetEye.z - eye.z) * f};
        lookAt = {lookAt.x + (targetLookAt.x - lookAt.x) * f, lookAt.y + (targetLookAt.y - lookAt.y) * f,
                  lookAt.z + (targetLookAt.z - lookAt.z) * f};
        moveTimeLeft -= k;
    }
    // Taken again after the move, so that height control carries on from here once the camera is
    // unlocked.
    height = eye.z - lookAt.z;
    if (zoomTimeLeft != 0) {
        const float k = std::min(dt, zoomTimeLeft);
        zoom += (zoomTarget - zoom) / zoomTimeLeft * k;
        zoomTimeLeft -= k;
    }
    if (rotationDuration > rotationElapsed) {
        rotationElapsed += std::min(dt, rotationDuration - rotationElapsed);
        // The angle due by now is computed from the whole and only the difference is turned, so
        // uneven frames do not change the total. One radian over 4 s is 0.25 after the first
        // second and 0.5 after the next.
        const float applied = rotationTotal * rotationElapsed / rotationDuration;
        RotateNow(applied - rotationApplied);
        rotationApplied = applied;
    }
    PlaceFrame();
}

void RtsCam::Update(float dt)
{
    KSL::ScopedLock state(m_stateLock);
    if (!m_pFrame)
        return;
    if (!m_pFrame->IsPlaced())
        m_pFrame->SetPosition({0, 0, 0});
    // A locked camera plays its transitions even when the window is not active; the input part
    // below needs an active window.
    if (IsLocked()) {
        PlayTransitions(dt);
        return;
    }
    if (!KSL::Terminal::IsActive())
        return;
    const bool editor = EditorActive();
    const bool keysAllowed = !cv::ui_LuaKeyboardFocus && !editor;
    bool alt = KSL::Terminal::GetKeyState(kKeyAlt), ctrl = KSL::Terminal::GetKeyState(kKeyCtrl);
    bool held[4];
    for (int i = 0; i < 4; ++i)
        held[i] = keysAllowed && keys[i] != 0 && KSL::Terminal::GetKeyState(keys[i]);
    if (KSL::Terminal::IsMButtonDown() || (KSL::g_pXInput && KSL::g_pXInput->IsButtonDown(0, kLeftStickButton))) {
        SetRotateMode(true);
        // Counting Alt as held keeps the test below from ending the rotation that has just begun.
        // When the button is let go, that same test ends it on the next frame.
        alt = ctrl = true;
    }
    // In the editor Alt alone belongs to its tools, so here it counts only together with Ctrl.
    if (editor)
        alt = alt && ctrl;
    // Also ends the mode when Alt was released without a key event reaching this camera.
    if (rotateMode && !alt)
        SetRotateMode(false);
    float x = 0, y = 0;
    MousePosNorm(x, y);
    const Sticks sticks = SampleGameControllers(dt);
    StickRotate(dt, sticks.right.x);
    if (editor && KSL::Terminal::GetKeyState(kKeySpace) && KSL::Terminal::IsLButtonDown())
        Drag(x - s_lastX, y - s_lastY);
    else if (rotateMode)
        MouseRotate(dt, x, y, held[2], held[3], held[0], held[1]);
    else
        Pan(dt, x, y, sticks.left, held[2], held[3], held[0], held[1], PanSpeed(ctrl, alt && editor));
    s_lastX = x;
    s_lastY = y;
    KSL::Point zoomAnchor;
    // Must come before the frame moves: the anchor is the ground under the cursor as seen through
    // the previous placing, and is compared with the new one below.
    const bool relativeZoom = ApplyWheel(zoomAnchor);
    StickHeight(dt, sticks.right.y, sticks.trigger);
    if (cv::kr_CameraRTSZoomingMode)
        zoom = ClampLowFirst(zoom, MinZoom, MaxZoom);
    ApplyHeight(dt, ctrl || alt);
    // The border shift comes before FollowGround, which reads the ground under the eye's final
    // place for this frame.
    ClampToBorder();
    FollowGround(dt);
    PlaceFrame();
    // Zooming in keeps the ground under the cursor where it was.
    KSL::Point underCursor;
    // The frame has to be placed first, as the cursor's ray is taken from it. If the ground point
    // went from x = 1000 to x = 900, eye and target move 1 m in x and the frame is placed again.
    if (relativeZoom && GetCursorGroundPoint(underCursor)) {
        const KSL::Point before = ClampToMapBorder(zoomAnchor), after = ClampToMapBorder(underCursor);
        const float dx = float(before.x - after.x) * 0.01f, dy = float(before.y - after.y) * 0.01f;
        eye.x += dx;
        eye.y += dy;
        lookAt.x += dx;
        lookAt.y += dy;
        PlaceFrame();
    }
}

bool RtsCam::ApplyWheel(KSL::Point& zoomAnchor)
{
    if (!cv::kr_CameraRTSZoomingMode) {
        // Without zooming mode the wheel asks for height, 3 m for a count of 100, and ApplyHeight
        // carries it out within the limits.
        pendingHeight += float(s_Wheel.exchange(0)) * 0.03f;
        return false;
    }
    const int32_t e = std::clamp<int32_t>(s_Wheel.load(), -999, 999);
    // Half of the waiting count is used per frame, which makes the zoom glide to a stop. The
    // division truncates, so a count of 1 or -1 stays behind.
    const int32_t h = e / 2;
    // Subtracting the used part, rather than storing a new value, keeps steps that were added
    // since the load.
    s_Wheel.fetch_sub(h);
    const float f = float(h) * 0.001f;
    // In and out cancel: h = -200 multiplies by 0.8 and h = 200 by 1 + 0.2 / 0.8 = 1.25, its
    // inverse. The limit of 999 keeps f at 0.499 or less, well away from a division by zero.
    zoom = h < 0 ? zoom * (1 + f) : zoom * (1 + f / (1 - f));
    return h < 0 && cv::kr_CameraRTSRelativeZoomingMode && GetCursorGroundPoint(zoomAnchor);
}

void RtsCam::ApplyHeight(float dt, bool fast)
{
    // Scripts may set the limits the wrong way round: the lower one wins.
    pendingHeight = ClampLowFirst(pendingHeight, MinHeight - height, MaxHeight - height);
    // Otherwise a share of the request is used each frame, so the motion eases out. The share is
    // capped at 1, or a long frame would overshoot.
    const float step = fast ? pendingHeight : pendingHeight * std::min(1.0f, HeightInertia * dt);
    pendingHeight -= step;
    // Eye, height and target move by the same step, which leaves the tilt unchanged.
    eye.z += step;
    height += step;
    lookAt.z += step;
}

bool RtsCam::InsideBorder(float x, float y, float& insideX, float& insideY) const
{
    KGE::Terrain* terrain = CurrentTerrain();
    if (!terrain)
        return false;
    // GetBorder returns at most a quarter of the shorter side, so the lower bound stays below the
    // upper one on a map of real size. Without terrain the outputs are not written.
    const float b = GetBorder();
    insideX = ClampLowFirst(x, b, float(terrain->Width()) * 0.01f - b);
    insideY = ClampLowFirst(y, b, float(terrain->Height()) * 0.01f - b);
    return true;
}

void RtsCam::ClampToBorder()
{
    float x = 0, y = 0;
    if (!InsideBorder(lookAt.x, lookAt.y, x, y))
        return;
    // The look-at point is held inside the border and the eye is shifted along with it, so angle
    // and distance survive; the eye itself may lie outside.
    const float dx = x - lookAt.x, dy = y - lookAt.y;
    eye.x += dx;
    eye.y += dy;
    lookAt.x += dx;
    lookAt.y += dy;
}

void RtsCam::FollowGround(float dt)
{
    const float g = GroundHeight(eye, float(KSL::SaturateToInt32(eye.z * 100.0f)) * 0.01f);
    // A height below the ground's margin (a negative MinHeight) leaves the lowest bound standing.
    const float low = std::max(height - 10.0f, 0.5f);
    // Bounds the eye's height over the ground to between 10 m below and 20 m above the wanted
    // height, and the next line eases it the rest of the way. With height 30, the eye at 30 m and
    // ground rising to 15 m, 15 is raised to 20; an easing share of 0.1 adds 1, giving 36 m.
    const float c = std::clamp(eye.z - g, low, std::max(low, height + 20.0f));
    eye.z = g + c + (height - c) * std::min(1.0f, HeightInertia * dt);
    // Keeps the eye exactly `height` above the look-at point, the relation other methods rely on.
    lookAt.z = eye.z - height;
}

RtsCam::Sticks RtsCam::SampleGameControllers(float dt)
{
    Sticks sums;
    KSL::IXInput* pads = KSL::g_pXInput.Get();
    if (!pads)
        return sums;
    s_controllerCountdown -= dt;
    if (s_controllerCountdown <= 0) {
        if (s_controllerPeriod < 0)
            s_controllerPeriod = float(cv::const_CameraControllerStateUpdateTime);
        s_controllerCountdown = s_controllerPeriod;
        s_viewControllers = 0;
        for (int i = 0; i < kMaxGameControllers; ++i)
            if (pads->IsControllerConnected(i) && (int(cv::XInput_ViewController) & (1 << i)))
                s_viewControllers |= 1u << i;
    }
    for (int i = 0; i < kMaxGameControllers; ++i) {
        if (!(s_viewControllers & (1u << i)))
            continue;
        KSL::Point left, right;
        pads->GetLeftThumb(left, i);
        pads->GetRightThumb(right, i);
        // Readings of the selected controllers are added up, so several can steer together.
        sums.left.x += left.x;
        sums.left.y += left.y;
        sums.right.x += right.x;
        sums.right.y += right.y;
        sums.trigger += pads->GetRightTrigger(i);
    }
    return sums;
}

void RtsCam::StickRotate(float dt, int32_t rightX)
{
    if (!KSL::g_pXInput || cv::kr_XBoxRightThumbLocked)
        return;
    const float a = -0.01f * dt * RotateSpeed * float(cv::kr_CameraRTSPrecisionRotate) * SignedSquare(rightX);
    // A turn of 0.001 radians or less in a frame is dropped, so a stick resting slightly off
    // centre does not make the view creep.
    if (std::fabs(a) > 0.001f && !cv::kr_ClassicViewCamera)
        RotateNow(a);
}

void RtsCam::StickHeight(float dt, int32_t rightY, int32_t trigger)
{
    if (!KSL::g_pXInput || cv::kr_XBoxRightThumbLocked)
        return;
    const float a = float(UpDownSpeed) * float(cv::kr_CameraRTSPrecisionHeight) * SignedSquare(rightY) * dt * 0.01f;
    if (std::fabs(a) <= 0.001f)
        return;
    // In zooming mode the stick zooms unless the trigger is pulled, which switches it to height. A
    // value of 2 zooms by 1.02 or asks for 0.6 m.
    if (cv::kr_CameraRTSZoomingMode && trigger < KSL::g_pXInput->GetTriggerThreshold())
        zoom *= 1 + a * 0.01f;
    else
        pendingHeight += a * 0.3f;
}

void RtsCam::Drag(float mx, float my)
{
    const float dx = lookAt.x - eye.x, dy = lookAt.y - eye.y;
    const float length = std::sqrt(dx * dx + dy * dy);
    // An eye straight over its target has no heading to drag along.
    if (length <= 0)
        return;
    const float k = dragSpeed / length;
    // Vertical cursor movement goes along the horizontal view direction and sideways movement at a
    // right angle to it. Looking along +y, the result is simply dragSpeed times (mx, my).
    const float moveX = k * (my * dx + mx * dy), moveY = k * (my * dy - mx * dx);
    eye.x += moveX;
    eye.y += moveY;
    lookAt.x += moveX;
    lookAt.y += moveY;
}

float RtsCam::PanSpeed(bool fast, bool faster) const
{
    // `faster` has an effect only together with `fast`.
    if (!fast)
        return MoveSpeedNormal;
    return faster ? 2 * MoveSpeedFast : MoveSpeedFast;
}

void RtsCam::Pan(float dt, float x, float y, const KSL::Point& stick, bool left, bool right, bool forward, bool back,
                 float speed)
{
    // Yaw 0 means the eye lies on the -y side of its target, as SetYawRestore places it. The step
    // towards it stops at 0 instead of crossing, at which point eye.x equals lookAt.x and the
    // turning ends.
    if (CameraYawRestore && eye.x != lookAt.x) {
        const float a = eye.x - lookAt.x, b = eye.y - lookAt.y;
        const float r = std::sqrt(a * a + b * b);
        float yaw = std::atan2(a, -b);
        const float step = 4.0f * RotateSpeed * dt;
        yaw = yaw > 0 ? std::max(0.0f, yaw - step) : std::min(0.0f, yaw + step);
        eye.x = lookAt.x + r * std::sin(yaw);
        eye.y = lookAt.y - r * std::cos(yaw);
    }
    // Panning speeds up with height and zoom so the ground passes at a similar pace on screen. At
    // MinHeight and zoom 1 both factors are 1; at three times MinHeight the first is 2, and at
    // zoom 3 so is the second.
    const float step = speed * dt * (height + MinHeight) / (2.0f * MinHeight) * (zoom + 1.0f) / 2.0f;
    const Vec3F& r = m_pFrame->rows[0];
    // The view's up direction: while the camera looks down, its horizontal part points ahead.
    const Vec3F& f = m_pFrame->rows[1];
    const float kr = FastInvLength(r.x, r.y), kf = FastInvLength(f.x, f.y);
    float mx = 0, my = 0;
    // A key or the cursor at the window's edge has the same effect, and left wins over right.
    // Forward and sideways steps add up, so a diagonal is about 1.41 times as fast.
    if (left || x < -kEdge) {
        mx = -r.x * kr * step;
        my = -r.y * kr * step;
    } else if (right || x > kEdge) {
        mx = r.x * kr * step;
        my = r.y * kr * step;
    }
    if (forward || y < -kEdge) {
        mx += f.x * kf * step;
        my += f.y * kf * step;
    } else if (back || y > kEdge) {
        mx -= f.x * kf * step;
        my -= f.y * kf * step;
    }
    // Computed in double because the summed readings of several controllers can have squares
    // beyond 32 bits. Deflections up to 2048 are treated as rest.
    const double stickLength = std::sqrt(double(stick.x) * stick.x + double(stick.y) * stick.y);
    if (!cv::kr_XBoxLeftThumbLocked && int64_t(stickLength) > 2048) {
        // With a precision value of 100, full deflection moves about as far as a held key.
        const float k = step / 32768.0f * float(cv::kr_CameraRTSPrecisionMove) * 0.01f;
        const float sx = (r.x * kr * float(stick.x) + f.x * kf * float(stick.y)) * k;
        const float sy = (r.y * kr * float(stick.x) + f.y * kf * float(stick.y)) * k;
        const float sz = (r.z * kr * float(stick.x) + f.z * kf * float(stick.y)) * k;
        if (sx * sx + sy * sy + sz * sz > 0.001f) {
            mx += sx;
            my += sy;
        }
    }
    eye.x += mx;
    eye.y += my;
    lookAt.x += mx;
    lookAt.y += my;
}

void RtsCam::SetRotateMode(bool on)
{
    // Repeated key-down events must not get past here, or the cursor position to restore would be
    // overwritten by the centred one.
    if (rotateMode == on)
        return;
    if (on) {
        KSL::Terminal::GetLastMousePoint(restore[0], restore[1]);
        float nx = 0, ny = 0;
        MousePosNorm(nx, ny);
        // The saved position is pulled in to 0.9925, just short of kEdge. A cursor restored at the
        // very edge would start panning as soon as the rotation ended.
        if (std::fabs(nx) > 0.9925f || std::fabs(ny) > 0.9925f) {
            nx = std::clamp(nx, -0.9925f, 0.9925f);
            ny = std::clamp(ny, -0.9925f, 0.9925f);
            restore[0] = int32_t((nx + 1) * float(KSL::Terminal::GetScreenWidth()) / 2);
            restore[1] = int32_t((ny + 1) * float(KSL::Terminal::GetScreenHeight()) / 2);
        }
        KSL::Terminal::HideCursor();
        KSL::Terminal::CenterMouse();
        anchor[0] = KSL::Terminal::GetScreenWidth() / 2;
        anchor[1] = KSL::Terminal::GetScreenHeight() / 2;
        rotateMode = true;
    } else {
        // Moved back before it is shown, so it does not appear at the centre first.
        KSL::Terminal::SetMousePos(restore[0], restore[1]);
        KSL::Terminal::ShowCursor();
        rotateMode = false;
    }
}

void RtsCam::MouseRotate(float dt, float x, float y, bool left, bool right, bool forward, bool back)
{
    // The cursor returns to the anchor every frame, so x and y, which the caller read beforehand,
    // give this frame's movement as their distance from it and the screen's edge never stops a
    // turn.
    KSL::Terminal::SetMousePos(anchor[0], anchor[1]);
    float ax = 0, ay = 0;
    KSL::Terminal::ScreenToNorm(anchor[0] + KSL::Terminal::GetWindowX(), anchor[1] + KSL::Terminal::GetWindowY(), ax, ay);
    KSL::Terminal::HideCursor();
    float v = (ay - y) * MoveSpeedNormal;
    if (forward)
        v += 3 * MoveSpeedNormal * dt;
    if (back)
        v -= 3 * MoveSpeedNormal * dt;
    // Only a request: ApplyHeight limits it later in the same frame.
    pendingHeight += InvertY ? -v : v;
    // The classic view keeps its heading but can still change height.
    if (cv::kr_ClassicViewCamera)
        return;
    float t = (ax - x) * RotateSpeed;
    if (left)
        t += 3 * RotateSpeed * dt;
    if (right)
        t -= 3 * RotateSpeed * dt;
    Rotate(InvertX ? -t : t, 0);
}

void RtsCam::RotateNow(float angle)
{
    // Turns about the look-at point; the eye's height and horizontal distance stay the same.
    float dx = eye.x - lookAt.x, dy = eye.y - lookAt.y;
    Turn(angle, dx, dy);
    eye.x = lookAt.x + dx;
    eye.y = lookAt.y + dy;
}

void RtsCam::Rotate(float angle, float seconds)
{
    if (seconds == 0) {
        RotateNow(angle);
        return;
    }
    // Only recorded here; PlayTransitions turns the camera, and that runs while it is locked. A
    // new timed rotation drops what was left of the previous one.
    rotationDuration = seconds;
    rotationElapsed = 0;
    rotationTotal = angle;
    rotationApplied = 0;
}

void RtsCam::GetCameraRotation(float angle, KSL::Point& eyePoint, KSL::Point& lookAtPoint) const
{
    // Does the same turn as RotateNow on copies, so a script can ask for the result without moving
    // the camera.
    float dx = eye.x - lookAt.x, dy = eye.y - lookAt.y;
    Turn(angle, dx, dy);
    eyePoint = ToWorld({lookAt.x + dx, lookAt.y + dy, eye.z});
    lookAtPoint = ToWorld(lookAt);
}

void RtsCam::SetLookatDist(float distance)
{
    LookatDist = distance;
    const float dx = eye.x - lookAt.x, dy = eye.y - lookAt.y, dz = eye.z - lookAt.z;
    // The factor is taken from the horizontal length but scales z as well, which keeps the tilt:
    // an offset of (0, -10, 20) at distance 5 becomes (0, -5, 10).
    const float k = FastInvLength(dx, dy) * distance;
    eye = {lookAt.x + dx * k, lookAt.y + dy * k, lookAt.z + dz * k};
}

void RtsCam::SetYawRestore(bool on)
{
    CameraYawRestore = on;
    if (on) {
        // Puts the eye at yaw 0 at once, the heading Pan later returns to.
        eye.x = lookAt.x;
        eye.y = lookAt.y - LookatDist;
    }
}

void RtsCam::SetZoom(float value, float seconds)
{
    zoomTarget = value;
    zoomTimeLeft = seconds;
    // A timed change leaves `zoom` as it is; PlayTransitions moves it towards zoomTarget while the
    // camera is locked.
    if (seconds == 0)
        zoom = value;
}

void RtsCam::PrepareUnlocking(float seconds)
{
    // The targets are rebuilt from the visible frame with the look-at point on the ground, so the
    // timed move ends in a state that fits free control.
    if (m_pFrame)
        FromFrame(targetEye, targetLookAt);
    moveTimeLeft = seconds;
}

bool RtsCam::IsMoving() const
{
    // The three timers match the three transitions in PlayTransitions.
    return moveTimeLeft > 0 || zoomTimeLeft > 0 || rotationDuration > rotationElapsed;
}

void RtsCam::GetPosLookAt(KSL::Point& eyePoint, KSL::Point& lookAtPoint) const
{
    // These are the stored points, before zoom and the lift over the terrain, so the eye can
    // differ from the frame's position.
    eyePoint = ToWorld(eye);
    lookAtPoint = ToWorld(lookAt);
}

float RtsCam::GetBorder() const
{
    float b = float(EditorActive() ? cv::const_EditorCameraBorder : cv::const_GameCameraBorder);
    if (KGE::Terrain* terrain = CurrentTerrain())
        b = std::min(b, float(std::min(terrain->Width(), terrain->Height())) * 0.0025f);
    return b;
}

bool RtsCam::GetCursorGroundPoint(KSL::Point& out) const
{
    CameraHost* host = GetCameraHost();
    Camera camera;
    CursorState state;
    // The frame is used as it stands, so the answer depends on whether the call comes before or
    // after PlaceFrame. On failure `out` is left unwritten.
    if (!m_pFrame || !host || !host->CopyGameCamera(camera) || !host->CopyCursorState(state))
        return false;
    int x = 0, y = 0;
    KSL::Terminal::GetLastMousePoint(x, y);
    KSL::Point ray;
    GetTerrainPointAtScreenPos(ray, *m_pFrame, state, x, y, camera, out);
    return true;
}

KSL::Point RtsCam::ClampToMapBorder(const KSL::Point& point) const
{
    float x = 0, y = 0;
    // Without terrain the point is returned unchanged; otherwise only x and y are limited.
    if (!InsideBorder(float(point.x) * 0.01f, float(point.y) * 0.01f, x, y))
        return point;
    return {MetresToWorld(x), MetresToWorld(y), point.z};
}

void RtsCam::SetCamera(const KSL::Point& eyePoint, const KSL::Point& lookAtPoint, float seconds, bool precise)
{
    const float scale = precise ? 0.01f * 0.001f : 0.01f;
    Vec3F a{float(eyePoint.x) * scale, float(eyePoint.y) * scale, float(eyePoint.z) * scale};
    Vec3F b{float(lookAtPoint.x) * scale, float(lookAtPoint.y) * scale, float(lookAtPoint.z) * scale};
    float x = 0, y = 0;
    // A locked camera may be placed beyond the border; a free one is shifted as a whole, which
    // keeps the view a script asked for.
    if (!IsLocked() && InsideBorder(b.x, b.y, x, y)) {
        const float dx = x - b.x, dy = y - b.y;
        a.x += dx;
        a.y += dy;
        b.x += dx;
        b.y += dy;
    }
    targetEye = a;
    targetLookAt = b;
    // With 0 seconds this also ends a move still running, and the points are taken over right
    // away.
    moveTimeLeft = seconds;
    if (seconds == 0) {
        eye = a;
        lookAt = b;
        // Needed because FollowGround would otherwise pull the eye back to the old height.
        height = a.z - b.z;
    }
}

bool RtsCam::OnKeyboard(const KSL::Terminal::KbdEvent& event)
{
    // While a script has the keyboard, keys are passed on untouched.
    if (cv::ui_LuaKeyboardFocus)
        return true;
    // The editor keeps Alt and the page keys for its own tools.
    if ((event.key == kKeyAlt || event.key == kKeyPageUp || event.key == kKeyPageDown) && EditorActive())
        return true;
    if (event.key == kKeyAlt) {
        if (event.event == KSL::Terminal::KbdEvent::KeyDown)
            SetRotateMode(true);
        else if (event.event == KSL::Terminal::KbdEvent::KeyUp)
            SetRotateMode(false);
        else
            return true;
        return false;
    }
    if (event.key == kKeyPageUp || event.key == kKeyPageDown) {
        // Uses the wheel's counter, so the page keys change height or zoom according to the
        // current mode.
        s_Wheel.fetch_add(event.key == kKeyPageUp ? UpDownSpeed / 2 : -(UpDownSpeed / 2));
        return false;
    }
    return true;
}

bool RtsCam::OnMouse(const KSL::Terminal::MouseEvent& event)
{
    if (event.event != KSL::Terminal::MouseEvent::Wheel)
        return true;
    // A script's speed or wheel factor may be any integer: the step is taken in 64 bits and kept to 32.
    const int64_t step = int64_t(UpDownSpeed) * event.extra * int32_t(cv::kr_InvertMouseWheel) / 120;
    s_Wheel.fetch_add(int32_t(std::clamp<int64_t>(step, INT32_MIN, INT32_MAX)));
    return false;
}

} // namespace KR
