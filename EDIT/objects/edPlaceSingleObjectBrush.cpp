/*
 * Places new objects by hand: copies hang at the cursor until a press fixes them, a drag turns
 * them round the anchor, and the release makes them part of the map. The copies are made from the
 * current class or a group file and known only by their handles in the editor's work list, which
 * almost every method goes through. FollowCursor moves them between presses and only draws during
 * a drag, when TurnCursorObjects does the moving. OnMouseUp snaps, selects and records the
 * objects, empties the list and normally makes the next set. The free functions at the end pass
 * calls on to this brush and do nothing for another kind.
 */
#include "EDIT/objects/edPlaceSingleObjectBrush.h"

#include "EDIT/core/edBrushCursors.h"
#include "EDIT/core/edEditorCanvas.h"
#include "EDIT/core/edEditorCore.h"
#include "EDIT/core/edEditorHooks.h"
#include "EDIT/objects/edMapBounds.h"
#include "EDIT/undo/edObjectEditOps.h"
#include "EDIT/objects/edObjectSnapping.h"
#include "EDIT/objects/edSelectObjectsBrush.h"
#include "EDIT/undo/edTransformEditOps.h"
#include "KGE/lua/luaBase.h"
#include "KGE/lua/luaCallbackScope.h"
#include "KGE/lua/luaCalls.h"
#include "KGE/lua/luaGeometryValues.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaState.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/obj/objects/objClassInfo.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KSL/core/crGameLock.h"
#include "KGE/obj/handles/objHandleManager.h"
#include "KGE/obj/realm/objMap.h"
#include "KGE/obj/realm/objRealm.h"
#include "KSL/core/crText.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/term/crTerminalInput.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <vector>

namespace EDIT {

namespace {

// Holding it turns docking off both in the preview of FollowCursor and at the release in
// OnMouseUp; the two tests must agree, or the preview would promise a place the object does not
// get.
constexpr int32_t kShiftKey = 0x10;

bool HasClassFlag(const KGE::GameObject* object, uint32_t flag)
{
    return object->classInfo && (object->classInfo->classFlags & flag);
}

// Undoes the hierarchy-wide clearing of efSurfaces, but object by object: an object whose class
// lacks the flag does not get it, which one call for the whole hierarchy could not respect.
// Objects without class info do get it. Attached objects are handled by recursion.
void RestoreSurfaceFlags(KGE::GameObject* object)
{
    if (!object->classInfo || (object->classInfo->enumFlags & KGE::efSurfaces))
        object->SetEnumFlags(KGE::efSurfaces);
    for (int32_t i = 0; i < object->GetAttachCount(); ++i)
        if (KGE::GameObject* attached = object->GetAttach(i))
            RestoreSurfaceFlags(attached);
}

class PlaceSingleObjectBrush final : public IEditBrush, public KSL::CRefCounted {
public:
    // Without a terrain or an editor the work list stays null; CursorObjects then returns nothing,
    // and the methods built on it fall through without checks of their own.
    void Begin(KGE::Terrain* terrain) override
    {
        m_dragging = false;
        m_terrain = terrain;
        Editor* editor = CurrentEditor();
        m_workList = terrain && editor ? &editor->WorkList() : nullptr;
    }
    void Reset() override { DestroyCursorObjects(); }

    void OnMouseDown(const KSL::Point& p) override
    {
        std::vector<KGE::GameObject*> cursor = CursorObjects();
        if (cursor.empty())
            return;
        m_dragging = true;
        // The anchor is where FollowCursor last put the group, which can differ from p when the
        // map's bounds held the group back. The bearing at the press counts as zero turn.
        m_baseAngle = DirectionDeg(p, m_anchor);
        m_positions.clear();
        m_angles.clear();
        // Positions and angles are stored in work list order, since TurnCursorObjects matches them
        // to the objects by index.
        for (KGE::GameObject* object : cursor) {
            object->ClearFlags(KGE::gofEditorCursorObj);
            m_positions.push_back(object->pos);
            m_angles.push_back(object->GetVisualAngleDeg());
        }
        TurnCursorObjects(p);
    }
    void OnMouseMove(const KSL::Point& p) override { TurnCursorObjects(p); }

    void OnMouseUp(const KSL::Point& p, EditOpPtr& op) override
    {
        op.Reset();
        Editor* editor = CurrentEditor();
        // A drag begins only if the work list gave objects, so past this test m_workList is not
        // null.
        if (!m_dragging || !editor)
            return;
        TurnCursorObjects(p);
        std::vector<KGE::GameObject*> placed = CursorObjects();
        // Snapping comes after the last turn and before the boxes are taken, so that the
        // invalidated area covers the final place.
        if (placed.size() == 1 && !KSL::Terminal::GetKeyState(kShiftKey))
            SnapObject(placed.front());
        // A copy, taken before the selection is cleared, because the selection operation needs the
        // old state for undo.
        const std::vector<KGE::GameObject*> before = editor->GetSelection();
        if (SelectObjectsBrush* selector = editor->GetSelectObjectsBrush())
            selector->ClearSelection();
        std::vector<KGE::GameObject*> notify;
        KSL::Box covered;
        bool anyCovered = false;
        for (KGE::GameObject* object : placed) {
            if (anyCovered)
                covered.AddBox(object->GetBoundingBox());
            else
                covered = object->GetBoundingBox();
            anyCovered = true;
            object->SetFlags(KGE::gofEditorSelection | KGE::gofPermanent);
            RestoreSurfaceFlags(object);
            if (HasClassFlag(object, KGE::cfEditorCallback))
                notify.push_back(object);
            editor->AddToSelection(object);
        }
        if (KGE::IRealm* realm = KGE::GameObject::GetRealm(); realm && anyCovered)
            realm->InvalidateRect(covered, -1);
        // The placed objects leave the work list without being destroyed. This has to happen
        // before CreateCursorObjects, which makes nothing while the list still holds live objects,
        // and it keeps a later DestroyCursorObjects from deleting what was placed.
        editor->LastPlaced().handles = m_workList->handles;
        m_workList->handles.clear();
        EditOpPtr selOp = CreateChangeSelectionEditOp(editor->GetSelection(), before);
        op = CreateTupleEditOp(selOp, CreatePlaceObjectsEditOp(editor->GetSelection()));
        // The next set of cursor objects is created at the point of release.
        m_anchor = p;
        m_dragging = false;
        if (KGE::LuaEvalInt(0, "if editor.sbStopAfterFirstPlaced then return 1 end"))
            return;
        CreateCursorObjects();
        if (!notify.empty())
            CallObjectsCallback("place", notify);
    }

    bool OnWheel(int32_t delta) override
    {
        if (delta > 0)
            NextObject();
        else
            PrevObject();
        return true;
    }

    // Does nothing while live cursor objects exist, so repeated calls do not pile up copies.
    void CreateCursorObjects()
    {
        Editor* editor = CurrentEditor();
        KGE::IRealm* realm = KGE::GameObject::GetRealm();
        if (!CursorObjects().empty() || !editor || !realm)
            return;
        // The new objects' invalidations are worked off together.
        const bool suspended = realm->SuspendPassEdits();
        CreateCursorObjectsOf(editor->State().ObjClassList);
        realm->ResumePassEdits(suspended);
    }

    // A leading colon names a group: ":Camp" loads Data/Groups/Camp.lua. Any other text only
    // decides that classes are used; the class itself comes from m_classes, so ReloadClassList
    // must have run since the text changed.
    void CreateCursorObjectsOf(const std::string& text)
    {
        if (!text.empty() && text[0] == ':') {
            CreateGroupCursorObjects("Data/Groups/" + text.substr(1) + ".lua");
            return;
        }
        if (m_classes.empty())
            return;
        KGE::GameObject* object = KGE::GameObject::Create(m_classes[size_t(m_index)], m_anchor);
        if (!object)
            return;
        object->ClearHierarchyEnumFlags(KGE::efSurfaces);
        object->SetPosImmediate(m_anchor);
        AddCursorObject(object);
    }

    // Also drops handles whose objects are already gone, leaving the list empty in every case.
    void DestroyCursorObjects()
    {
        for (KGE::GameObject* object : CursorObjects())
            KGE::GameObject::Destroy(object);
        if (m_workList)
            m_workList->handles.clear();
    }

    // For a group the class list stays empty, which is why Step has no effect on groups. Cursor
    // objects are remade only if some were there, so a reload alone never makes them appear.
    void ReloadClassList()
    {
        m_classes.clear();
        m_index = 0;
        Editor* editor = CurrentEditor();
        const std::string text = editor ? editor->State().ObjClassList : std::string();
        if (!text.empty() && text[0] != ':') {
            std::string unknown;
            KGE::ParseClassList(text.c_str(), m_classes, unknown);
            // If the whole text is itself the name of a class in the parsed list, stepping starts
            // at that class, otherwise at the first.
            const KSL::StrID whole(text.c_str());
            for (size_t i = 0; i < m_classes.size(); ++i)
                if (m_classes[i] == whole)
                    m_index = int32_t(i);
        }
        if (!CursorObjects().empty()) {
            DestroyCursorObjects();
            CreateCursorObjects();
        }
    }

    void Step(int32_t by)
    {
        if (CursorObjects().empty() || m_classes.empty())
            return;
        const int32_t count = int32_t(m_classes.size());
        // The added count keeps the index from going negative: with 3 classes, stepping back from
        // 0 gives -1, then 2.
        m_index = ((m_index + by) % count + count) % count;
        DestroyCursorObjects();
        CreateCursorObjects();
    }
    void NextObject() { Step(1); }
    void PrevObject() { Step(-1); }

    void FollowCursor(const KSL::Point& c)
    {
        if (!m_terrain || c.x == KSL::Point::NoHeight)
            return;
        if (m_dragging) {
            IEditorHost* host = GetEditorHost();
            IEditorCanvas* canvas = host ? host->GetCanvas() : nullptr;
            if (!canvas)
                return;
            DrawTerrainLine(GroundCanvas{*canvas, *m_terrain}, m_anchor, c, 0xFFFFFFFFu);
            // A single object shows where it would dock when released; Shift places it as it is.
            const std::vector<KGE::GameObject*> turned = CursorObjects();
            if (turned.size() == 1 && !KSL::Terminal::GetKeyState(kShiftKey)) {
                canvas->ResetState();
                canvas->SetDepthWrite(true);
                DrawSnapSpots(turned, *canvas);
                PreviewSnap(turned.front(), *canvas);
                canvas->ResetState();
            }
            return;
        }
        KSL::ScopedLock lock(KGE::g_GameLock);
        // Every object's clamped target limits the move of the whole group.
        KSL::Point target = c;
        for (KGE::GameObject* object : CursorObjects()) {
            const KSL::Point wanted(object->pos.x + target.x - m_anchor.x, object->pos.y + target.y - m_anchor.y,
                                    KSL::Point::NoHeight);
            const KSL::Point allowed = ClampToMapBounds(object, wanted);
            // The shortfall is passed on to the target, and the next object is tested against the
            // narrowed one: if an object wants x 500 and is allowed 600, the target moves by 100
            // for the whole group.
            target.x += allowed.x - wanted.x;
            target.y += allowed.y - wanted.y;
        }
        // Objects with a height of their own keep their distance to the ground under the anchor:
        // if it rises from 700 to 760, an object at 900 goes to 960. Those at NoHeight stay so.
        const int32_t dz = GroundHeight(target) - GroundHeight(m_anchor);
        for (KGE::GameObject* object : CursorObjects()) {
            KSL::Point n(object->pos.x + target.x - m_anchor.x, object->pos.y + target.y - m_anchor.y,
                         object->pos.z == KSL::Point::NoHeight ? KSL::Point::NoHeight : object->pos.z + dz);
            if (!HasClassFlag(object, KGE::cfOutsider))
                n = ClampToMapInterior(n);
            object->SetPos(n, object->GetTime(), 0);
        }
        // The limited target is stored, not the cursor: storing c would lose the part of the move
        // the bounds refused, and the group would stay shifted against the cursor.
        m_anchor = target;
    }

private:
    // Returns a new vector each time, so callers may destroy the objects or clear the work list
    // while walking it.
    std::vector<KGE::GameObject*> CursorObjects()
    {
        return m_workList ? LiveObjects(*m_workList) : std::vector<KGE::GameObject*>();
    }

    void AddCursorObject(KGE::GameObject* object)
    {
        object->SetHierarchyEnumFlags(KGE::efVisible);
        object->ClearHierarchyEnumFlags(KGE::efSurfaces);
        object->SetFlags(KGE::gofEditorCursorObj);
        if (m_workList)
            m_workList->handles.push_back(object->handle);
    }

    // A group file builds its objects around the point in the global __pt and returns them.
    void CreateGroupCursorObjects(const std::string& path)
    {
        lua_State* L = KGE::g_pLuaState;
        // Looked up as the script loader will open it.
        if (!L || !m_terrain || !KSL::FS::Exists(KSL::ToLower(path).c_str()))
            return;
        *KGE::LuaNewPoint(L) = KSL::Point(m_anchor.x, m_anchor.y, GroundHeight(m_anchor));
        lua_setglobal(L, "__pt");
        // Setting the global popped the point, so whatever lies above this level afterwards was
        // left by the file; the stack is cut back to it even when the file fails.
        const int top = lua_gettop(L);
        std::vector<KGE::GameObject*> objects;
        {
            KGE::ScriptCallbackScope scope("a group file");
            if (KGE::LuaDoFile(path.c_str(), true) && lua_gettop(L) > top)
                KGE::LuaArgs::ToObjList(L, top + 1, objects);
        }
        lua_settop(L, top);
        for (KGE::GameObject* object : objects)
            if (object)
                AddCursorObject(object);
    }

    // Needs a terrain; both callers check for one first.
    int32_t GroundHeight(const KSL::Point& p) const
    {
        return int32_t(m_terrain->InterpolateGrid(KSL::Point(p.x, p.y, KSL::Point::NoHeight), KGE::Terrain::kHeightCell,
                                                  m_terrain->VisibleHeights(), m_terrain->PointsAcross(),
                                                  m_terrain->PointsDown()));
    }

    // Each call starts from the state at the press, not from the last turn, so rounding does not
    // add up over a long drag. Pressed at bearing 30 and now at 120, the delta is 90, and an
    // object that stood at angle 10 gets 100.
    void TurnCursorObjects(const KSL::Point& p)
    {
        if (!m_dragging || p.x == KSL::Point::NoHeight)
            return;
        const int32_t delta = DirectionDeg(p, m_anchor) - m_baseAngle;
        std::vector<KGE::GameObject*> cursor = CursorObjects();
        for (size_t k = 0; k < cursor.size() && k < m_positions.size(); ++k) {
            KGE::GameObject* object = cursor[k];
            const KSL::Point offset = m_positions[k] - m_anchor;
            const KSL::Point q = ClampToMapBounds(object, m_anchor + offset.Rotate(delta));
            // In whole degrees; SetAngle below is given sixtieths of a degree, so 90 becomes 5400.
            const int32_t angle = m_angles[k] + delta;
            if (HasClassFlag(object, KGE::cfTerrainNormalOnPlace)) {
                // The normal is passed on in whole hundredths. The added 0.1 makes up for
                // truncation: 0.9999 gives 100.09 and so 100, not 99.
                float n[3];
                m_terrain->GetNormal(q, n);
                object->SetOrientation(
                    KSL::Point(int32_t(100 * n[0] + 0.1f), int32_t(100 * n[1] + 0.1f), int32_t(100 * n[2] + 0.1f)),
                    angle, 0);
            } else
                object->SetAngle(angle * 60, object->GetTime(), 0);
            object->SetPos(KSL::Point(q.x, q.y, object->pos.z), object->GetTime(), 0);
        }
    }

    KGE::ClassList m_classes;
    // Lies within m_classes whenever that is not empty: a reload sets it anew and Step wraps it.
    int32_t m_index = 0;
    // The editor's work list while the brush is begun on a terrain.
    KGE::ObjList* m_workList = nullptr;
    // The point the group hangs on: FollowCursor measures its moves from it, and a drag turns
    // round it.
    KSL::Point m_anchor;
    int32_t m_baseAngle = 0;
    std::vector<KSL::Point> m_positions;
    std::vector<int32_t> m_angles;
    bool m_dragging = false;
    KGE::Terrain* m_terrain = nullptr;
};

PlaceSingleObjectBrush* AsPlaceSingle(IEditBrush* brush)
{
    // Gives null for another kind of brush and for a null pointer.
    return dynamic_cast<PlaceSingleObjectBrush*>(brush);
}

} // namespace

EditBrushPtr CreatePlaceSingleObjectBrush()
{
    // When memory runs out the returned pointer is empty instead of an exception being thrown.
    return EditBrushPtr(new (std::nothrow) PlaceSingleObjectBrush);
}

void CreateCursorObjects(IEditBrush* brush)
{
    if (PlaceSingleObjectBrush* b = AsPlaceSingle(brush))
        b->CreateCursorObjects();
}

void DestroyCursorObjects(IEditBrush* brush)
{
    if (PlaceSingleObjectBrush* b = AsPlaceSingle(brush))
        b->DestroyCursorObjects();
}

void FollowCursor(IEditBrush* brush, const KSL::Point& cursor)
{
    if (PlaceSingleObjectBrush* b = AsPlaceSingle(brush))
        b->FollowCursor(cursor);
}

void ReloadClassList(IEditBrush* brush)
{
    if (PlaceSingleObjectBrush* b = AsPlaceSingle(brush))
        b->ReloadClassList();
}

void NextObject(IEditBrush* brush)
{
    if (PlaceSingleObjectBrush* b = AsPlaceSingle(brush))
        b->NextObject();
}

void PrevObject(IEditBrush* brush)
{
    if (PlaceSingleObjectBrush* b = AsPlaceSingle(brush))
        b->PrevObject();
}

// Whole degrees from -90 to 269. The arctangent covers only the right half, so the left half gets
// 180 added: for dx -100 and dy 100 it gives -45, and the result is 135. A vertical line is
// handled apart, as it would divide by zero.
int32_t DirectionDeg(const KSL::Point& to, const KSL::Point& from)
{
    const double dx = double(to.x) - double(from.x), dy = double(to.y) - double(from.y);
    // Two equal points have no bearing; the brush only compares a bearing with itself.
    if (dx == 0 && dy == 0)
        return 0;
    int32_t d = dx == 0 ? (dy > 0 ? 90 : -90) : int32_t(std::atan(dy / dx) * 180.0 / M_PI);
    if (dx < 0)
        d += 180;
    return d % 360;
}

KSL::Point ClampToMapInterior(const KSL::Point& p)
{
    KGE::IMap* map = KGE::GameObject::GetMap();
    if (!map)
        return p;
    const KSL::Point size = map->GetSize();
    // Keeps x and y at least 1000 units inside the map: with a size of 100000 they end up between
    // 1000 and 98999. On a map too small for both margins the inner max lifts the upper limit to
    // 1000, since std::clamp requires that it not lie below the lower one.
    return KSL::Point(std::clamp(p.x, 1000, std::max(1000, size.x - 1001)),
                      std::clamp(p.y, 1000, std::max(1000, size.y - 1001)), p.z);
}

} // namespace EDIT
