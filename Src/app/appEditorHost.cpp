/*
 * Answers the world editor's questions about the view: what lies under the mouse, where the camera
 * stands and which way it looks. Most answers come from copies of the cursor state and camera that
 * the last frame was rendered with, so they agree with the picture on screen and need no lock
 * while they are worked out. The strategy camera's heading is the exception: it reads the live
 * controller under that camera's state lock. Methods that return bool give false when there is no
 * usable frame yet, and the caller must then ignore the outputs.
 */
#include "Src/app/appEditorHost.h"

#include "Src/app/appEditorCanvas.h"
#include "Src/app/appGame.h"
#include "Src/app/appRenderedView.h"
#include "Src/app/appRenderEngine.h"
#include "KR/scene/engine/krRenderEngine.h"
#include "KR/world/cameras/krCamera.h"
#include "KR/world/picking/krCursorState.h"
#include "KR/world/picking/krPicking.h"
#include "KR/world/cameras/krRtsCam.h"
#include "KSL/term/crTerminal.h"

#include <cmath>
#include <numbers>

namespace KGE::Game {

namespace {

// The pick under the last mouse position, on a copy of the cursor state as the last rendered frame
// left it.
KR::PickResult PickAtMouse(const KR::PickRequest& request)
{
    KR::CursorState state;
    // Without a rendered cursor state or a realm the pick is empty, and the request's lists are
    // left as they were.
    if (!CopyRenderedCursor(state) || !state.realm)
        return {};
    int x = 0, y = 0;
    KSL::Terminal::GetLastMousePoint(x, y);
    return KR::PickObjectAt(state, x, y, request);
}

class GameFrameEditorHost final : public EDIT::IEditorHost {
public:
    // The ground under the event's own pixel seen through the last rendered camera, on the ground as
    // it is now: the rendered cursor point is the ground under an earlier mouse position, so a drag
    // would land a frame behind the mouse.
    bool GetCursorTerrainPoint(int x, int y, KSL::Point& point) override
    {
        KR::CursorState state;
        KR::Camera camera;
        // The points mean nothing until the cursor state points into a realm.
        if (!CopyRenderedCursor(state) || !state.realm || !CopyRenderedCamera(camera) || !camera.HasPosition())
            return false;
        KSL::Point ray;
        KR::GetTerrainPointAtScreenPos(ray, camera.frame, state, x, y, camera, point);
        return true;
    }
    void ActivateFrameController() override { LockFrameController(); }
    void DeactivateFrameController() override { UnlockFrameController(); }
    bool GetScreenCentreTerrainPoint(KSL::Point& point) override
    {
        KR::CursorState state;
        // An x of kOffScreen marks a screen centre that has no ground under it.
        if (!CopyRenderedCursor(state) || !state.realm || state.centrePoint.x == KR::CursorState::kOffScreen)
            return false;
        point = state.centrePoint;
        return true;
    }
    bool GetCameraEyeAndAhead(KSL::Point& eye, KSL::Point& ahead) override
    {
        KR::Camera camera;
        if (!CopyRenderedCamera(camera) || !camera.HasPosition())
            return false;
        const KR::Vec3F& p = camera.frame.position;
        const KR::Vec3F& forward = camera.frame.rows[2];
        // Metres become whole units, 100 to the metre. The conversion to int cuts the fraction
        // off, so the added 0.1 lets a product such as 122.9999 come out as 123, not 122.
        const auto units = [](float metres) { return int32_t(metres * 100.0f + 0.1f); };
        eye = KSL::Point(units(p.x), units(p.y), units(p.z));
        // The second point lies 10 metres along the view direction; only its x and y count, so it
        // carries NoHeight.
        ahead = KSL::Point(units(p.x + 10.0f * forward.x), units(p.y + 10.0f * forward.y), KSL::Point::NoHeight);
        return true;
    }
    // From the strategy camera's eye towards the point it looks at: 0 looking along +y.
    int32_t GetCameraHeading() override
    {
        // The cast gives null for any controller other than the strategy camera, and the heading
        // is then 0.
        const auto* camera = g_pGameFrame ? dynamic_cast<const KR::RtsCam*>(g_pGameFrame->controller) : nullptr;
        if (!camera)
            return 0;
        // The frame builder moves the strategy camera under its state lock.
        KSL::ScopedLock state(camera->StateLock());
        const auto units = [](float metres) { return int32_t(metres * 100.0f + 0.1f); };
        const double dx = double(units(camera->eye.x)) - units(camera->lookAt.x);
        const double dy = double(units(camera->lookAt.y)) - units(camera->eye.y);
        // Looking straight down gives no direction.
        if (dx == 0 && dy == 0)
            return 0;
        // With dx at 0 the floating-point division gives an infinity, whose arctangent is 90 or
        // -90 degrees; only 0/0 had to be ruled out above.
        const int32_t degrees = int32_t(std::atan(dy / dx) * 180.0 / std::numbers::pi);
        // The arctangent covers half a circle, so a negative dx adds the other half. Looking along
        // +x gives dx < 0 and dy = 0: 0 + 180 - 90 = 90. Looking along -x gives 0 - 90 = -90, so
        // results run from -180 to 180 and callers must accept negative headings.
        return (degrees + (dx < 0 ? 180 : 0) - 90) % 360;
    }
    ObjectPick PickObjectAtMouse() override
    {
        const KR::PickResult pick = PickAtMouse(KR::PickRequest());
        return {pick.object, pick.selected};
    }
    void PickObjectsAtMouse(std::vector<KGE::GameObject*>& objects, std::vector<KSL::Point>& hits) override
    {
        // Cleared before the pick, because PickAtMouse can return early and must not leave the
        // previous call's objects behind.
        objects.clear();
        hits.clear();
        KR::PickRequest request;
        request.hits = &objects;
        request.hitPoints = &hits;
        PickAtMouse(request);
    }
    bool GetMouseRay(float origin[3], float direction[3]) override
    {
        KR::Camera camera;
        // The screen size divides the mouse position below, so a size of zero is refused.
        const int width = KSL::Terminal::GetScreenWidth(), height = KSL::Terminal::GetScreenHeight();
        if (!CopyRenderedCamera(camera) || width <= 0 || height <= 0)
            return false;
        int x = 0, y = 0;
        KSL::Terminal::GetLastMousePoint(x, y);
        double ray[3];
        // Maps the pixel to the range from -1 to 1: at a width of 1920, x = 0 gives -1 and x = 960
        // gives 0.
        KR::PixelRay(camera.frame, camera, 2.0 * x / width - 1.0, 2.0 * y / height - 1.0, ray);
        const KR::Vec3F& eye = camera.frame.position;
        origin[0] = eye.x, origin[1] = eye.y, origin[2] = eye.z;
        for (int i = 0; i < 3; ++i)
            direction[i] = float(ray[i]);
        return true;
    }
    bool GetCameraAxes(float eye[3], float right[3], float up[3], float look[3]) override
    {
        KR::Camera camera;
        if (!CopyRenderedCamera(camera))
            return false;
        const KR::CameraFrame& f = camera.frame;
        // Half the width and half the height of the near plane: a near distance of 1 and a fovX of
        // 90 degrees give 1. The right and up axes are scaled by them, while the look axis is
        // brought to length 1.
        const float across = camera.nearZ * std::tan(camera.fovX / 2), down = camera.nearZ * std::tan(camera.fovY / 2);
        const float length =
            std::sqrt(f.rows[2].x * f.rows[2].x + f.rows[2].y * f.rows[2].y + f.rows[2].z * f.rows[2].z);
        // A zero look row cannot be normalized; the outputs are still untouched here.
        if (length == 0)
            return false;
        const float values[4][3] = {{f.position.x, f.position.y, f.position.z},
                                    {f.rows[0].x * across, f.rows[0].y * across, f.rows[0].z * across},
                                    {f.rows[1].x * down, f.rows[1].y * down, f.rows[1].z * down},
                                    {f.rows[2].x / length, f.rows[2].y / length, f.rows[2].z / length}};
        float* outs[4] = {eye, right, up, look};
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < 3; ++k)
                outs[i][k] = values[i][k];
        return true;
    }
    void GetMousePosNorm(float& x, float& y) override { KSL::Terminal::GetMousePosNorm(x, y); }
    // Null until the engine is created, so the editor has to test the canvas before drawing.
    EDIT::IEditorCanvas* GetCanvas() override { return Renderer().IsEngineCreated() ? &GameEditorCanvas() : nullptr; }
};

} // namespace

EDIT::IEditorHost& GameEditorHost()
{
    static GameFrameEditorHost host;
    return host;
}

} // namespace KGE::Game
