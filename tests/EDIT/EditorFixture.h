/*
 * Lets a test drive the editor without a game window. Script variables select the brush, a fake
 * host answers the editor's questions about cursor, camera and picked objects from plain fields,
 * and mouse events go straight to the editor object. A test calls Activate first, then sends
 * events with Mouse or Stroke, and reads the result from the terrain arrays or through a Lua
 * expression. The host is shared state: a test changes its fields between events, and the editor
 * sees the new values at its next query.
 */
#pragma once
// The editor driven as the game drives it: variables set by scripts, mouse events from the terminal,
// and the script functions of the table `editor`, on the small realm of the object tests.
#include "KGE/obj/WorldFixture.h"

#include "EDIT/core/edEditorCanvas.h"
#include "EDIT/core/edEditorCore.h"
#include "EDIT/core/edEditorLua.h"
#include "KGE/lua/luaBase.h"
#include "KSL/settings/crConfigVar.h"
#include "KSL/term/crTerminal.h"

#include <string>
#include <utility>
#include <vector>

namespace edtest {

using KSL::Point;
using KSL::Terminal::MouseEvent;

inline void SetInt(const char* name, int32_t value)
{
    // The cast is unchecked and the result is used at once, so the name must belong to an existing
    // integer variable.
    static_cast<KGE::LuaInt*>(KGE::LuaVar::Find(name))->SetValue(value);
}

inline std::string GetStr(const char* name)
{
    return static_cast<KGE::LuaStr*>(KGE::LuaVar::Find(name))->GetValue();
}

// The game frame as the editor sees it: a cursor point and a camera that is held during strokes.
struct FakeHost : EDIT::IEditorHost {
    Point cursor{0, 0, Point::NoHeight};
    bool onTerrain = true;
    // Separate counters, so a test can check that each hold during a stroke is matched by a
    // release.
    int holds = 0, releases = 0;
    bool GetCursorTerrainPoint(int, int, Point& point) override
    {
        point = cursor;
        return onTerrain;
    }
    void ActivateFrameController() override { ++holds; }
    void DeactivateFrameController() override { ++releases; }
    // Not owned. While it is null the editor has nothing to draw on, but hovering still picks
    // terrain points.
    EDIT::IEditorCanvas* canvas = nullptr;
    EDIT::IEditorCanvas* GetCanvas() override { return canvas; }
    bool hasCentre = false;
    Point centre;
    bool GetScreenCentreTerrainPoint(Point& point) override
    {
        point = centre;
        return hasCentre;
    }
    int32_t heading = 0;
    int32_t GetCameraHeading() override { return heading; }
    bool hasCamera = false;
    Point eye, ahead;
    bool GetCameraEyeAndAhead(Point& eyeOut, Point& aheadOut) override
    {
        eyeOut = eye;
        aheadOut = ahead;
        return hasCamera;
    }
    ObjectPick pick;
    ObjectPick PickObjectAtMouse() override { return pick; }
    std::vector<KGE::GameObject*> underMouse;
    std::vector<Point> hitPoints;
    void PickObjectsAtMouse(std::vector<KGE::GameObject*>& objects, std::vector<Point>& hits) override
    {
        objects = underMouse;
        hits = hitPoints;
    }
    bool hasRay = false;
    float rayOrigin[3] = {}, rayDirection[3] = {};
    bool GetMouseRay(float origin[3], float direction[3]) override
    {
        for (int i = 0; i < 3; ++i)
            origin[i] = rayOrigin[i], direction[i] = rayDirection[i];
        return hasRay;
    }
    // The camera's axes: looking down -z with x to the right and y up on the screen.
    bool GetCameraAxes(float eyeOut[3], float right[3], float up[3], float look[3]) override
    {
        // The eye is scaled by 0.01, so a coordinate of 1600 comes out as 16.0; the axes are unit
        // vectors and stay unscaled.
        const float values[4][3] = {
            {float(eye.x) * 0.01f, float(eye.y) * 0.01f, float(eye.z) * 0.01f}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}};
        float* outs[4] = {eyeOut, right, up, look};
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < 3; ++k)
                outs[i][k] = values[i][k];
        // The outputs are filled even when this returns false.
        return hasCamera;
    }
    float mouseX = 0.0f;
    float mouseY = 0.0f;
    void GetMousePosNorm(float& x, float& y) override
    {
        x = mouseX;
        y = mouseY;
    }
};

// The brush type ids the scripts give; 0 stays the selection brush's id.
inline const std::pair<const char*, int32_t> kBrushIds[] = {
    {"const.ebtTerrainType", 1},         {"const.ebtRoadType", 2},
    {"const.ebtTerrainSetHeight", 3},    {"const.ebtTerrainChangeHeight", 4},
    {"const.ebtTerrainSmoothHeight", 5}, {"const.ebtAddWater", 6},
    {"const.ebtRemoveWater", 7},         {"const.ebtObjects", 8},
    {"const.ebtDeleteObjects", 9},       {"const.ebtPlaceObjects", 10},
    {"const.ebtPlaceSingleObject", 11},  {"const.ebtGizmoMove", 12},
    {"const.ebtGizmoScale", 13},         {"const.ebtGizmoRotate", 14},
    {"const.ebtSelectPrefab", 15},       {"const.ebtEnrichTerrain", 16},
    {"const.ebtVertexPushHeight", 17},   {"const.ebtTerrainMakePath", 18},
    {"const.ebtTerrainRamp", 19},        {"const.ebtPassability", 20},
};

class EditorTest : public objtest::WorldTest {
protected:
    void SetUp() override
    {
        // Comes first because the Lua state and the realm used below belong to the base fixture.
        WorldTest::SetUp();
        EDIT::RegisterEditorLua(L);
        EDIT::SetEditorHost(&host);
        editor.reset(static_cast<EDIT::Editor*>(EDIT::CreateEditor()));
        editor->Enter();
        terrain = realm->GetTerrain();
        // The user clicks into an active window.
        KSL::Terminal::SetActive(true);
    }
    void TearDown() override
    {
        KSL::Terminal::SetActive(false);
        // The editor leaves and is destroyed while the host is still registered; only then is the
        // host pointer cleared.
        editor->Leave();
        editor.reset();
        EDIT::SetEditorHost(nullptr);
        for (const auto& [name, id] : kBrushIds)
            SetInt(name, 0);
        SetInt("EditorState.Active", 0);
        SetInt("EditorState.BrushType", 0);
        WorldTest::TearDown();
    }

    void Activate(const char* brush, int32_t size = 400, int32_t strength = 1000, int32_t change = 0)
    {
        // The ids must be in place before the brush type is set, since that value is read back
        // from the variable named by `brush`: "const.ebtAddWater" yields 6.
        for (const auto& [name, id] : kBrushIds)
            SetInt(name, id);
        SetInt("EditorState.Active", 1);
        SetInt("EditorState.BrushType", static_cast<KGE::LuaInt*>(KGE::LuaVar::Find(brush))->GetValue());
        SetInt("EditorState.BrushSize", size);
        SetInt("EditorState.BrushStrength", strength);
        SetInt("EditorState.BrushHeightChange", change);
        // Runs last, once all the variables hold their new values.
        Run("editor.Reload()");
    }

    std::string Eval(const char* expression)
    {
        Run((std::string("result = tostring(") + expression + ")").c_str());
        lua_getglobal(L, "result");
        // Copied before the pop, because Lua guarantees the characters only while the value is on
        // the stack.
        std::string text = lua_tostring(L, -1);
        lua_pop(L, 1);
        return text;
    }

    // `pixelY` is the mouse's client row.
    bool Mouse(int event, const Point& at = Point(0, 0, Point::NoHeight), int32_t pixelY = 0)
    {
        // The terrain position reaches the editor through the host, not through the event, so it
        // must be set before the call.
        host.cursor = at;
        return editor->OnMouse({event, 0, pixelY, 0});
    }

    void Stroke(std::initializer_list<Point> points)
    {
        // The list must not be empty. Points A, B, C give a press at A, moves to B and C, and a
        // release at C; a single point gives a press and release with no move.
        auto it = points.begin();
        Mouse(MouseEvent::LButtonDown, *it);
        for (++it; it != points.end(); ++it)
            Mouse(MouseEvent::Pos, *it);
        Mouse(MouseEvent::LButtonUp, *(points.end() - 1));
    }

    struct Snapshot {
        std::vector<uint16_t> heights, visible, water;
        bool operator==(const Snapshot&) const = default;
    };
    Snapshot Take() const
    {
        // Copies the arrays, so later strokes leave the snapshot unchanged.
        return {{terrain->Heights(), terrain->Heights() + terrain->HeightCount()},
                {terrain->VisibleHeights(), terrain->VisibleHeights() + terrain->HeightCount()},
                {terrain->Water(), terrain->Water() + terrain->WaterCount()}};
    }
    // Takes grid indices, not world coordinates, with 17 points to a row: (8, 9) reads element 9 *
    // 17 + 8 = 161. The range is not checked.
    uint16_t HeightAt(int32_t x, int32_t y) const { return terrain->Heights()[size_t(y) * 17 + size_t(x)]; }

    // Declared before the editor, so it is destroyed after it.
    FakeHost host;
    std::unique_ptr<EDIT::Editor> editor;
    KGE::Terrain* terrain = nullptr;
};

} // namespace edtest
