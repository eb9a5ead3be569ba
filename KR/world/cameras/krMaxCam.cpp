/*
 * Moves a free camera frame around the selected objects with the mouse. Wheel events gather in the
 * shared counter s_wheel; Update empties it, then compares the cursor with lastX and lastY to pan
 * or orbit. GetPivot supplies the point that orbiting turns about and that slows close movement:
 * the selection's centre, from the editor while it is active and otherwise from a script function,
 * or a point ahead of the eye. OnAttach has to run before the first Update, or that frame's cursor
 * step would be measured from (0, 0). The Z key and SetCameraPrecise write the frame directly.
 */
#include "KR/world/cameras/krMaxCam.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "KGE/lua/luaBase.h"
#include "KGE/lua/luaCallbackScope.h"
#include "KGE/lua/luaCalls.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaState.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KR/dev/materials/krRenderObj.h"
#include "KR/world/cameras/krCamera.h"
#include "KR/world/cameras/krCameraHost.h"
#include "KR/world/cameras/krCameraVars.h"
#include "KSL/core/crGameLock.h"
#include "KSL/term/crTerminal.h"

namespace KR {

// Static, so steps gathered under one camera are taken by whichever MaxCam updates next.
std::atomic<int32_t> MaxCam::s_wheel{0};

namespace {

constexpr int kKeyCtrl = 17, kKeyAlt = 18;
constexpr int32_t kNoHeight = 0x7FFFFFFF;
static ControllerClass<MaxCam> s_registration;

// Only the input handlers decide from these whether the cursor is hidden.
std::atomic<bool> s_altHeld{false}, s_middleHeld{false};

Vec3F Add(const Vec3F& a, const Vec3F& b, float k)
{
    return {a.x + b.x * k, a.y + b.y * k, a.z + b.z * k};
}

// Rotates v about the unit axis by the angle, as a row vector times the axis rotation matrix.
Vec3F RotateAbout(const Vec3F& v, const Vec3F& axis, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    const float dot = v.x * axis.x + v.y * axis.y + v.z * axis.z;
    const Vec3F cross{axis.y * v.z - axis.z * v.y, axis.z * v.x - axis.x * v.z, axis.x * v.y - axis.y * v.x};
    // The axis must have unit length, or the part of v along it would be scaled. A quarter turn
    // about (0, 0, 1) takes (1, 0, 0) to (0, 1, 0).
    return {v.x * c + cross.x * s + axis.x * dot * (1 - c), v.y * c + cross.y * s + axis.y * dot * (1 - c),
            v.z * c + cross.z * s + axis.z * dot * (1 - c)};
}

// 15 m, or the diameter of the object's render object when that is larger.
float SelectionScale(KGE::GameObject* object)
{
    // The cast gives null for a render object of another kind, which then counts as diameter 0 and
    // gets the 15 m minimum.
    auto* renderObj = dynamic_cast<IRenderObj*>(object->renderObj.load());
    const float diameter = renderObj ? 2 * renderObj->GetBoundSphere()[3] : 0;
    return diameter >= 15 ? diameter : 15;
}

// Needs both flags, so letting go of Alt with the middle button still down brings the cursor back.
void ShowCursorUnlessOrbiting()
{
    if (s_altHeld && s_middleHeld)
        KSL::Terminal::HideCursor();
    else
        KSL::Terminal::ShowCursor();
}

} // namespace

const char* MaxCam::Persist(KSL::IPersistStream* stream)
{
    const char* error = FrameController::Persist(stream);
    // CreateForReading registers no input target, so a camera restored from a stream has to
    // register here, once its base state has been read without error.
    if (!error && !stream->IsWriting())
        KSL::Terminal::RegisterTarget(this);
    return error;
}

void MaxCam::OnAttach()
{
    KSL::Terminal::GetMousePosNorm(lastX, lastY);
}

bool MaxCam::OnKeyboard(const KSL::Terminal::KbdEvent& event)
{
    // Z frames the selection on release; with Ctrl down the key is left alone.
    if (event.key == 'Z' && event.event == KSL::Terminal::KbdEvent::KeyUp && !KSL::Terminal::GetKeyState(kKeyCtrl)) {
        Vec3F centre;
        KGE::GameObject* first = nullptr;
        size_t count = 0;
        if (!GetSelectionCentre(centre, first, count))
            return true;
        // Steps back from the centre along the view direction, keeping the camera's angle. The
        // distance is the one GetPivot uses without a selection, so the fallback pivot then falls
        // on the same centre.
        if (m_pFrame)
            m_pFrame->position = Add(centre, m_pFrame->rows[2], -float(cv::CameraMAXCenterDist));
        return false;
    }
    if (event.key == kKeyAlt && event.event != KSL::Terminal::KbdEvent::Char) {
        s_altHeld = event.event == KSL::Terminal::KbdEvent::KeyDown;
        ShowCursorUnlessOrbiting();
    }
    return true;
}

bool MaxCam::OnMouse(const KSL::Terminal::MouseEvent& event)
{
    using KSL::Terminal::MouseEvent;
    switch (event.event) {
    case MouseEvent::Wheel:
        // A script's wheel factor may be any integer: the step is taken in 64 bits and kept to 32.
        s_wheel -= int32_t(
            std::clamp<int64_t>(int64_t(event.extra) * int32_t(cv::kr_InvertMouseWheel), INT32_MIN, INT32_MAX));
        return false;
    case MouseEvent::MButtonDown:
        s_middleHeld = true;
        if (s_altHeld)
            KSL::Terminal::HideCursor();
        return false;
    case MouseEvent::MButtonUp:
        s_middleHeld = false;
        KSL::Terminal::ShowCursor();
        return false;
    default: return true;
    }
}

void MaxCam::GetScriptSelection(std::vector<KGE::GameObject*>& objects)
{
    objects.clear();
    lua_State* L = KGE::g_pLuaState;
    if (!L)
        return;
    // The lock is taken before the first use of the Lua stack and held until the stack is back at
    // its old top.
    KSL::ScopedLock lock(KGE::g_GameLock);
    const int top = lua_gettop(L);
    KGE::LuaPushFunction(L, nullptr, "GetSelection");
    KGE::ScriptCallbackScope scope("GetSelection");
    if (KGE::LuaProtectedCall(L, 0, 1, "GetSelection") == 0)
        if (const char* error = KGE::LuaArgs::GetObjList(L, -1, objects)) {
            // A failed conversion may leave part of the list filled, so it is emptied and the
            // caller sees no selection.
            objects.clear();
            KGE::LuaReportError(L, error, 0);
        }
    // Drops whatever the call left, a result or an error value, on the success and failure paths
    // alike.
    lua_settop(L, top);
}

bool MaxCam::GetSelectionCentre(Vec3F& centre, KGE::GameObject*& first, size_t& count)
{
    std::vector<KGE::GameObject*> objects;
    CameraHost* host = GetCameraHost();
    if (host && host->IsEditorActive())
        host->GetEditorSelection(objects);
    else
        GetScriptSelection(objects);
    count = objects.size();
    first = count ? objects[0] : nullptr;
    if (!count)
        return false;
    // Summed in double because float holds whole numbers exactly only up to 16777216, which 100
    // objects at 200000 units already pass.
    double x = 0, y = 0, z = 0;
    for (KGE::GameObject* object : objects) {
        const KSL::Point p = object->GetVisualPos();
        x += p.x;
        y += p.y;
        if (p.z != kNoHeight)
            z += p.z;
    }
    centre = {float(x / double(count)) * 0.01f, float(y / double(count)) * 0.01f, float(z / double(count)) * 0.01f};
    return true;
}

bool MaxCam::GetPivot(const CameraFrame& frame, Vec3F& point, KGE::GameObject*& first)
{
    size_t count = 0;
    if (GetSelectionCentre(point, first, count))
        return true;
    point = Add(frame.position, frame.rows[2], float(cv::CameraMAXCenterDist));
    return false;
}

void MaxCam::SetCameraPrecise(const KSL::Point& eyePoint, const KSL::Point& targetPoint, bool precise)
{
    if (!m_pFrame)
        return;
    // A world unit is a centimetre: 1234 becomes 12.34 m, while a precise 1234000 gives the same
    // 12.34 m.
    const float k = precise ? 0.01f * 0.001f : 0.01f;
    auto scaled = [k](const KSL::Point& p) { return Vec3F{float(p.x) * k, float(p.y) * k, float(p.z) * k}; };
    LookFromTo(*m_pFrame, scaled(eyePoint), scaled(targetPoint));
}

void MaxCam::GetPosLookAt(const CameraFrame& frame, KSL::Point& eyePoint, KSL::Point& lookAtPoint)
{
    const Vec3F& eye = frame.position;
    const Vec3F ahead = Add(eye, frame.rows[2], 5);
    eyePoint = {MetresToWorld(eye.x), MetresToWorld(eye.y), MetresToWorld(eye.z)};
    lookAtPoint = {MetresToWorld(ahead.x), MetresToWorld(ahead.y), MetresToWorld(ahead.z)};
}

void MaxCam::Update(float seconds)
{
    // Leaving here keeps s_wheel untouched, so steps gathered meanwhile are applied by the next
    // update that gets through.
    if (!m_pFrame || seconds == 0 || IsLocked() || !KSL::Terminal::IsActive())
        return;
    CameraFrame& frame = *m_pFrame;
    const bool ctrl = KSL::Terminal::GetKeyState(kKeyCtrl);
    Vec3F pivot;
    KGE::GameObject* first = nullptr;
    float k = 1;
    if (GetPivot(frame, pivot, first)) {
        // Near a small selection the camera moves slower, so it can be placed closely.
        const float d = std::hypot(pivot.x - frame.position.x, pivot.y - frame.position.y);
        // With a 15 m scale, 6 m away gives c = 0.4 and a speed factor of 0.16; at 3 m or nearer
        // it stays at 0.04, so the camera never stalls. Distance is horizontal, so height over the
        // selection does not count.
        const float c = std::clamp(d / SelectionScale(first), 0.2f, 1.0f);
        k = c * c;
    }
    // The exchange reads and clears in one step, so a wheel event arriving at the same moment is
    // not lost. A count of 100 moves 3 m at full speed, or 15 m with Ctrl.
    if (const int32_t wheel = s_wheel.exchange(0))
        frame.position = Add(frame.position, frame.rows[2], float(wheel) * 0.03f * (ctrl ? 5 : 1) * k);
    float x = 0, y = 0;
    KSL::Terminal::GetMousePosNorm(x, y);
    const float dx = x - lastX, dy = y - lastY;
    lastX = x;
    lastY = y;
    if ((dx == 0 && dy == 0) || !KSL::Terminal::IsMButtonDown())
        return;
    if (!KSL::Terminal::GetKeyState(kKeyAlt)) {
        const float g = 32 * k * (ctrl ? 5 : 1);
        // The eye moves against the cursor, so the scene seems to be dragged along with it. A step
        // of 0.1 is 3.2 m at full speed.
        frame.position = Add(Add(frame.position, frame.rows[0], -g * dx), frame.rows[1], g * dy);
        return;
    }
    // Orbiting keeps the cursor where it was.
    lastX -= dx;
    lastY -= dy;
    // The stored position goes back along with the real cursor; otherwise the next frame would
    // read the jump back as a movement.
    KSL::Terminal::SetMousePosNorm(lastX, lastY);
    Vec3F dir = frame.rows[2], eye = frame.position;
    if (dx != 0) {
        const Vec3F up{0, 0, 1};
        dir = RotateAbout(dir, up, 2 * dx);
        // The view direction and the eye's horizontal offset turn by the same angle, so the pivot
        // keeps its place in the view. The eye's height is left out of the turn.
        const Vec3F offset = RotateAbout({eye.x - pivot.x, eye.y - pivot.y, 0}, up, 2 * dx);
        eye = {pivot.x + offset.x, pivot.y + offset.y, eye.z};
    }
    if (dy != 0) {
        const Vec3F& right = frame.rows[0];
        const Vec3F turned = RotateAbout(dir, right, 1.5f * dy);
        // Short of vertical, so the view never turns over.
        if (turned.x * dir.x > 0 && turned.y * dir.y > 0 &&
            turned.x * turned.x + turned.y * turned.y > 0.1f * turned.z * turned.z) {
            dir = turned;
            const Vec3F back = RotateAbout({pivot.x - eye.x, pivot.y - eye.y, pivot.z - eye.z}, right, 1.5f * dy);
            eye = Add(pivot, back, -1);
        }
    }
    frame.LookAt(Add(eye, dir, 10), eye, {0, 0, 1});
}

} // namespace KR
