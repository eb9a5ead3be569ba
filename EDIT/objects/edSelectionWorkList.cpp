/*
 * Carries a mouse stroke over a set of objects: it gathers them, remembers how they stood, and
 * places them anew at each step. The order of calls matters. The grab point has to be set before
 * objects are added, because their offsets are taken at that moment; the snapshots, the centre and
 * the start bearing have to follow the last addition. Dragging works from the offsets, turning and
 * scaling from the snapshots, both matched by index. Each step moves objects through
 * RepositionObject and then tells the scripts, in one call, about those whose class has
 * cfEditorCallback.
 */
#include "EDIT/objects/edSelectionWorkList.h"

#include "EDIT/core/edEditorCore.h"
#include "EDIT/core/edEditorHooks.h"
#include "EDIT/core/edEditorConstants.h"
#include "EDIT/objects/edMapBounds.h"
#include "EDIT/objects/edPlaceSingleObjectBrush.h"
#include "EDIT/objects/edRepositionObject.h"
#include "KGE/lua/luaClassManager.h"
#include "KGE/obj/objects/objClassInfo.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/realm/objRealm.h"
#include "KSL/math/crAxisAngle.h"
#include "KSL/term/crTerminal.h"

#include <algorithm>
#include <cmath>

namespace EDIT {

namespace {

const KSL::StrID kParticleClass("ParSystem");
const KSL::Point kVertical(0, 0, 4096);

bool HasClassFlag(const KGE::GameObject* object, uint32_t flag)
{
    return object->classInfo && (object->classInfo->classFlags & flag);
}

// A scale of 0 or less would divide by zero.
int32_t MaxScale()
{
    return std::max(1, g_MaxScale.GetValue());
}

} // namespace

int32_t SnapAngle45(int32_t angle)
{
    // Ten full turns are added because integer division truncates toward zero and would round a
    // negative angle up. So -10 becomes 3590, then 3555, then 315, while 50 becomes 45. This holds
    // for angles from -3600 up.
    return ((angle + 3600) / 45 * 45) % 360;
}

bool SelectionWorkList::Contains(const KGE::GameObject* object) const
{
    return m_set.count(uint32_t(object->handle)) != 0;
}

void SelectionWorkList::Attach(KGE::ObjList* list)
{
    KSL::ScopedLock lock(m_lock);
    m_list = list;
}

// Called with the lock held. Without an attached list, or for an object that is null or already
// listed, it does nothing. Handle and offset are pushed together, because DragMove pairs them by
// index.
void SelectionWorkList::AddOne(KGE::GameObject* object)
{
    if (!m_list || !object || Contains(object))
        return;
    object->SetFlags(KGE::gofEditorCursorObj);
    m_list->handles.push_back(object->handle);
    m_set.insert(uint32_t(object->handle));
    // With the grab point at x 1000 and the object at 1200 the offset is 200; a drag to 1500 then
    // puts the object at 1700, so it does not jump to the cursor.
    m_grabOffsets.push_back(object->GetVisualPos() - m_grabPoint);
}

void SelectionWorkList::AddToWorkList(KGE::GameObject* object, const FilterNames& filterNames)
{
    KSL::ScopedLock lock(m_lock);
    if (!object)
        return;
    // The filter is asked about the particle system itself, but what goes on to the list is the
    // object CallParticleOnClick returns, with that object's group. A null answer adds nothing.
    if (object->classInfo && KGE::g_pClassManager &&
        KGE::g_pClassManager->IsKindOf(object->classInfo->name, kParticleClass)) {
        if (!filterNames(object))
            return;
        object = CallParticleOnClick(object);
        if (!object)
            return;
    }
    // A listed object has already brought its group along, so the ring is not walked again when
    // the caller passes every member of a group.
    if (Contains(object))
        return;
    AddOne(object);
    if (!KGE::GameObject::IsGrouped(object))
        return;
    // AddOne passes over ring entries that are already listed, the starting object included.
    KSL::RCPtr<KGE::GameObject::IGroupEnum> ring = KGE::GameObject::GetGroupEnum(object);
    while (ring && ring->Next())
        AddOne(ring->Get());
}

void SelectionWorkList::AddAllToWorkList(const std::vector<KGE::GameObject*>& objects, const FilterNames& filterNames)
{
    for (KGE::GameObject* object : objects)
        AddToWorkList(object, filterNames);
}

// Takes no lock; the methods here call it with m_lock held. Without a list it returns an empty
// vector, so the loops over it need no check of their own.
std::vector<KGE::GameObject*> SelectionWorkList::Objects()
{
    return m_list ? LiveObjects(*m_list) : std::vector<KGE::GameObject*>();
}

void SelectionWorkList::MoveWorkListToSelection()
{
    KSL::ScopedLock lock(m_lock);
    Editor* editor = CurrentEditor();
    if (!editor)
        return;
    for (KGE::GameObject* object : Objects()) {
        // An object the selection already holds keeps its gofEditorCursorObj at this point; Clear
        // takes it off.
        if (editor->IsInSelection(object))
            continue;
        editor->AddToSelection(object);
        object->ClearFlags(KGE::gofEditorCursorObj);
    }
}

void SelectionWorkList::Clear()
{
    KSL::ScopedLock lock(m_lock);
    if (Editor* editor = CurrentEditor())
        for (KGE::GameObject* object : editor->GetSelection())
            object->ClearFlags(KGE::gofEditorCursorObj);
    // Objects that never reached the selection (a stroke cut short) lose the mark too. The list
    // keeps what the placement brush waits with under the mouse: only this list's objects leave.
    for (KGE::GameObject* object : Objects())
        if (Contains(object))
            object->ClearFlags(KGE::gofEditorCursorObj);
    // m_set tells this list's handles from the others, so it may be emptied only after this.
    if (m_list)
        std::erase_if(m_list->handles, [this](KGE::Handle handle) { return m_set.count(uint32_t(handle)) != 0; });
    m_set.clear();
    m_grabOffsets.clear();
}

// Entry i of a snapshot belongs to entry i of Objects(), here and in the other snapshots. When the
// list changes, the snapshots have to be taken again.
void SelectionWorkList::SnapshotScales()
{
    KSL::ScopedLock lock(m_lock);
    m_startScales.clear();
    for (KGE::GameObject* object : Objects())
        m_startScales.push_back(object->scale);
}

void SelectionWorkList::SnapshotOrientations()
{
    KSL::ScopedLock lock(m_lock);
    m_startAngles.clear();
    m_startAxes.clear();
    for (KGE::GameObject* object : Objects()) {
        // Object angles are in minutes, the snapshot in whole degrees: 5430 is kept as 90.
        m_startAngles.push_back(object->GetVisualAngle() / 60);
        m_startAxes.push_back(object->GetVisualAxis());
    }
}

void SelectionWorkList::SnapshotPositions()
{
    KSL::ScopedLock lock(m_lock);
    m_startPositions.clear();
    for (KGE::GameObject* object : Objects())
        m_startPositions.push_back(object->GetVisualPos());
}

void SelectionWorkList::SnapshotBearings(const KSL::Point& point)
{
    KSL::ScopedLock lock(m_lock);
    m_startBearings.clear();
    // Measured from the point to the object; TurnEach has to measure in the same direction for the
    // difference to be the turn.
    for (KGE::GameObject* object : Objects())
        m_startBearings.push_back(DirectionDeg(point, object->GetVisualPos()));
}

void SelectionWorkList::ComputeCentre()
{
    KSL::ScopedLock lock(m_lock);
    const std::vector<KGE::GameObject*> objects = Objects();
    // With no live object the earlier centre stays, and the division below is not reached.
    if (objects.empty())
        return;
    // Summed in 64 bits, since the coordinates of many objects together can pass the 32-bit range.
    int64_t x = 0, y = 0;
    for (KGE::GameObject* object : objects) {
        const KSL::Point p = object->GetVisualPos();
        x += p.x;
        y += p.y;
    }
    const int64_t count = int64_t(m_list->handles.size());
    m_centre = KSL::Point(int32_t(x / count), int32_t(y / count), 0);
}

// Needs the centre from ComputeCentre and, for snapping, the angles from SnapshotOrientations.
void SelectionWorkList::SetStartBearing(const KSL::Point& point, bool snap)
{
    m_startBearing = DirectionDeg(point, m_centre);
    // A bearing of 100 with a first angle of 30 is stored as 90 - 30 = 60. RotateGroup then reads
    // a mouse at bearing 150 as 90, takes the 30 off again and turns by 60, so an upright first
    // object ends at 90, on a step.
    if (snap && !m_startAngles.empty())
        m_startBearing = SnapAngle45(m_startBearing) - m_startAngles[0];
}

void SelectionWorkList::DragMove(const KSL::Point& point)
{
    KSL::ScopedLock lock(m_lock);
    // Set ahead of the list check, so a drag counts as a move even when no list is attached.
    moved = true;
    if (!m_list)
        return;
    KGE::RealmBatch batch;
    std::vector<KGE::GameObject*> reported;
    std::vector<KSL::Point> olds, news;
    KGE::ObjList::Iterator it;
    for (size_t i = 0; i < m_list->handles.size() && i < m_grabOffsets.size(); ++i) {
        it.Init(*m_list, i);
        KGE::GameObject* object = it.AtEnd() ? nullptr : it.Get();
        // A dead object's entry is cleared to 0 and uses up its offset.
        if (!object || m_list->handles[i] != object->handle)
            continue;
        const KSL::Point& offset = m_grabOffsets[i];
        KSL::Point target = ClampToMapBounds(object, KSL::Point(point.x + offset.x, point.y + offset.y, 0));
        // The stored height goes back in place of the 0 used for clamping, so an object that
        // stands on the ground keeps NoHeight and goes on following it.
        target.z = object->pos.z;
        const KSL::Point old = object->GetVisualPos();
        RepositionObject(object, [&] { object->SetPos(target, object->GetTime(), 0); });
        if (HasClassFlag(object, KGE::cfEditorCallback)) {
            reported.push_back(object);
            olds.push_back(old);
            news.push_back(target);
        }
    }
    // The three vectors run in parallel, and the scripts are called only after every object has
    // moved, so they see the finished step.
    if (!reported.empty())
        CallObjectsMoveCallback("move", reported, olds, news);
}

namespace {

struct Turn {
    KSL::Point axis;
    int32_t degrees = 0;
};

// Joins the object's own turn with a further one about the vertical, so a tilted object keeps its
// tilt while it swings round; adding the degrees would do only for a vertical axis.
// CombineAxisAngle works in minutes, hence the factors of 60.
Turn TurnedAboutVertical(const KSL::Point& axis, int32_t degrees, int32_t delta)
{
    Turn turn;
    int32_t minutes = 0;
    KSL::CombineAxisAngle(axis, kVertical, turn.axis, minutes, degrees * 60, delta * 60);
    // The float nearest to 1/60 lies slightly above it, so a whole number of degrees is not cut to
    // the one below: 5400 minutes give 90, not 89.
    turn.degrees = int32_t(float(minutes) * (1.0f / 60.0f));
    return turn;
}

// The turned objects the scripts hear of, each with its axis and angle before and after the turn.
class TurnReport {
public:
    // Before the object takes the turn.
    void Add(KGE::GameObject* object, const Turn& turn)
    {
        if (!HasClassFlag(object, KGE::cfEditorCallback))
            return;
        m_objects.push_back(object);
        m_oldAxes.push_back(object->GetVisualAxis());
        m_oldAngles.push_back(object->GetVisualAngleDeg());
        m_newAxes.push_back(turn.axis);
        m_newAngles.push_back(turn.degrees);
    }
    void Send() const
    {
        if (!m_objects.empty())
            CallObjectsRotateCallback("rotate", m_objects, m_oldAxes, m_oldAngles, m_newAxes, m_newAngles);
    }

private:
    // Entry i of all five vectors belongs to the same object.
    std::vector<KGE::GameObject*> m_objects;
    std::vector<KSL::Point> m_oldAxes, m_newAxes;
    std::vector<int32_t> m_oldAngles, m_newAngles;
};

} // namespace

void SelectionWorkList::RotateGroup(const KSL::Point& point, bool snap)
{
    KSL::ScopedLock lock(m_lock);
    if (!m_list || m_list->handles.empty())
        return;
    KGE::RealmBatch batch;
    int32_t delta = DirectionDeg(point, m_centre) - m_startBearing;
    if (snap && !m_startAngles.empty())
        delta = SnapAngle45(delta) - m_startAngles[0];
    TurnReport report;
    const std::vector<KGE::GameObject*> objects = Objects();
    for (size_t i = 0; i < objects.size() && i < m_startAngles.size() && i < m_startPositions.size(); ++i) {
        KGE::GameObject* object = objects[i];
        const Turn turn = TurnedAboutVertical(m_startAxes[i], m_startAngles[i], delta);
        // Place and turn are both worked out from the start of the stroke, not from the last step,
        // so rounding does not build up while the mouse moves.
        const KSL::Point offset(m_startPositions[i].x - m_centre.x, m_startPositions[i].y - m_centre.y, 0);
        const KSL::Point turned = offset.Rotate(delta);
        KSL::Point position(m_centre.x + turned.x, m_centre.y + turned.y, m_startPositions[i].z);
        // Objects of cfOutsider classes may be swung out past the map's interior. For the others
        // only x and y come from the clamp; the start height stays.
        if (!HasClassFlag(object, KGE::cfOutsider)) {
            const KSL::Point inside = ClampToMapInterior(position);
            position.x = inside.x;
            position.y = inside.y;
        }
        report.Add(object, turn);
        // An object on the ground keeps no height of its own.
        if (object->pos.z == KSL::Point::NoHeight)
            position.z = KSL::Point::NoHeight;
        // Read once, so that angle, axis and position are all set for the same time.
        const int32_t time = object->GetTime();
        RepositionObject(object, [&] {
            object->SetAngle(turn.degrees * 60, time, 0);
            object->SetAxis(turn.axis.x, turn.axis.y, turn.axis.z, time, 0);
            object->SetPos(position, time, 0);
        });
    }
    report.Send();
}

void SelectionWorkList::TurnEach(const KSL::Point& point)
{
    KSL::ScopedLock lock(m_lock);
    KGE::RealmBatch batch;
    TurnReport report;
    const std::vector<KGE::GameObject*> objects = Objects();
    for (size_t i = 0; i < objects.size() && i < m_startAngles.size() && i < m_startBearings.size(); ++i) {
        KGE::GameObject* object = objects[i];
        // The objects stay where they are, so only the mouse changes their bearings. A start
        // bearing of 20 that has become 65 gives a turn of 45, and an upright object that stood at
        // 30 goes to 75.
        const int32_t delta = DirectionDeg(point, object->GetVisualPos()) - m_startBearings[i];
        const Turn turn = TurnedAboutVertical(m_startAxes[i], m_startAngles[i], delta);
        report.Add(object, turn);
        const int32_t time = object->GetTime();
        RepositionObject(object, [&] {
            object->SetAngle(turn.degrees * 60, time, 0);
            object->SetAxis(turn.axis.x, turn.axis.y, turn.axis.z, time, 0);
        });
    }
    report.Send();
}

void SelectionWorkList::ScaleByMouse(float startY, float y)
{
    // The mouse's height means nothing while another window has it.
    if (!KSL::Terminal::IsActive())
        return;
    KSL::ScopedLock lock(m_lock);
    KGE::RealmBatch batch;
    // The start height at an edge leaves no room on that side: the factor stays at 100 there.
    float factor = 100.0f;
    // The factor runs in a straight line from 100 at the start height to the limit at the edge.
    // From startY 0, a y of 0.5 gives 0.5 * 30 + 0.5 * 100 = 65, and a y of -0.5 gives 0.5 * 300 +
    // 0.5 * 100 = 200.
    if (startY <= y && startY < 1.0f)
        factor = (y - startY) / (1.0f - startY) * 30.0f + (1.0f - y) / (1.0f - startY) * 100.0f;
    else if (startY > y && startY > -1.0f)
        factor = (startY - y) / (startY + 1.0f) * 300.0f + (y + 1.0f) / (startY + 1.0f) * 100.0f;
    const int32_t maxScale = MaxScale();
    std::vector<KGE::GameObject*> reported;
    const std::vector<KGE::GameObject*> objects = Objects();
    for (size_t i = 0; i < objects.size() && i < m_startScales.size(); ++i) {
        int32_t scale = int32_t(float(m_startScales[i]) * factor * 0.01f);
        // The lower limit mirrors the upper one about 100: with a maximum of 500 the least scale
        // is 10000 / 500 = 20.
        if (scale > maxScale)
            scale = maxScale;
        else if (scale < 10000 / maxScale)
            scale = 10000 / maxScale;
        RepositionObject(objects[i], [&] { objects[i]->SetScale(scale); });
        if (HasClassFlag(objects[i], KGE::cfEditorCallback))
            reported.push_back(objects[i]);
    }
    if (!reported.empty())
        CallObjectsCallback("scale", reported);
}

KGE::GameObject* SelectionWorkList::CloneObject(KGE::GameObject* object, bool report, const FilterNames& filterNames)
{
    if (!object)
        return nullptr;
    KGE::RealmBatch batch;
    KGE::GameObject* clone = KGE::GameObject::Clone(object, KSL::StrID());
    if (!clone)
        return nullptr;
    // The clone is made off the map; it starts where its original stands, unselected.
    clone->SetPos(object->pos, clone->GetTime(), 0);
    // Has to come before AddToWorkList, which sets gofEditorCursorObj again on what it adds.
    clone->ClearFlags(KGE::gofEditorSelection | KGE::gofEditorCursorObj);
    AddToWorkList(clone, filterNames);
    if (report && HasClassFlag(clone, KGE::cfEditorCallback))
        CallObjectsCallback("clone", {clone});
    // The clone is returned even when AddToWorkList turned it down or listed another object in its
    // place, as can happen with particle systems.
    return clone;
}

void SelectionWorkList::CloneSelection(const std::vector<KGE::GameObject*>& selection, const FilterNames& filterNames)
{
    KGE::RealmBatch batch;
    // Handles of the originals already cloned. With A and C grouped and B alone, A brings a clone
    // of C along, B is cloned by itself, and C is then skipped.
    std::set<KGE::Handle> handled;
    std::vector<KGE::GameObject*> reported;
    const auto cloneOne = [&](KGE::GameObject* object) {
        handled.insert(object->handle);
        KGE::GameObject* clone = CloneObject(object, false, filterNames);
        if (clone && HasClassFlag(clone, KGE::cfEditorCallback))
            reported.push_back(clone);
        return clone;
    };
    for (KGE::GameObject* object : selection) {
        if (handled.count(object->handle))
            continue;
        if (!KGE::GameObject::IsGrouped(object)) {
            cloneOne(object);
            continue;
        }
        KGE::ObjList clones;
        KSL::RCPtr<KGE::GameObject::IGroupEnum> ring = KGE::GameObject::GetGroupEnum(object);
        // The ring is read to its end before the first clone is made.
        std::vector<KGE::GameObject*> members;
        while (ring && ring->Next())
            if (KGE::GameObject* member = ring->Get())
                members.push_back(member);
        for (KGE::GameObject* member : members)
            if (KGE::GameObject* clone = cloneOne(member))
                clones.handles.push_back(clone->handle);
        // Joined only when all members are cloned, so the new group holds the clones and the
        // originals keep theirs.
        KGE::GameObject::GroupObjects(clones);
    }
    if (!reported.empty())
        CallObjectsCallback("clone", reported);
}

} // namespace EDIT
