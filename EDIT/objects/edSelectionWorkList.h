#pragma once
// The objects the selection brush is moving: dragged with the cursor, turned as a group about their
// centre or each towards the cursor, scaled by the mouse's height, or cloned. Each stroke snapshots
// the objects' placement first, so every step sets them from where the stroke began. The objects
// carry gofEditorCursorObj while they are in the list.
#include "KGE/obj/handles/objObjList.h"
#include "KSL/core/crSync.h"
#include "KSL/math/crPoint.h"

#include <cstdint>
#include <functional>
#include <set>
#include <vector>

namespace KGE {
class GameObject;
}

namespace EDIT {

class SelectionWorkList {
public:
    // Whether the selection's class filter names a class (its inversion not applied).
    using FilterNames = std::function<bool(const KGE::GameObject*)>;

    // Guards the list, its snapshots and grab offsets between the input, script and frame threads;
    // taken after the game lock.
    KSL::CriticalSection& Lock() { return m_lock; }

    // The editor's work list, which keeps the objects; null while the brush is not begun on a
    // terrain, and then nothing is added.
    void Attach(KGE::ObjList* list);
    // The grab offsets are taken from this point.
    void SetGrabPoint(const KSL::Point& point) { m_grabPoint = point; }
    // Adds the object with the rest of its group; a particle system is replaced by what the scripts'
    // ParticleOnClick gives for it, and only when the filter names its class.
    void AddToWorkList(KGE::GameObject* object, const FilterNames& filterNames);
    void AddAllToWorkList(const std::vector<KGE::GameObject*>& objects, const FilterNames& filterNames);
    // Marks the live objects selected and appends them to the editor's selection.
    void MoveWorkListToSelection();
    // Unmarks the selection's objects and empties the list.
    void Clear();
    std::vector<KGE::GameObject*> Objects();

    void SnapshotScales();
    void SnapshotOrientations();
    void SnapshotPositions();
    void SnapshotBearings(const KSL::Point& point);
    void ComputeCentre();
    const KSL::Point& Centre() const { return m_centre; }
    const std::vector<int32_t>& StartAngles() const { return m_startAngles; }
    const std::vector<int32_t>& StartScales() const { return m_startScales; }
    // The bearing from the centre to the point; with `snap`, in 45-degree steps less the first
    // object's angle.
    void SetStartBearing(const KSL::Point& point, bool snap);

    // Each object to the point plus its grab offset, kept inside the map; heights stay as stored.
    void DragMove(const KSL::Point& point);
    // The whole list turned about its centre by the bearing's change since the start.
    void RotateGroup(const KSL::Point& point, bool snap);
    // Each object turned about its own position towards the point.
    void TurnEach(const KSL::Point& point);
    // Scales from 30 percent (mouse at the bottom edge) to 300 percent (top edge) of the start,
    // `startY` and `y` being normalised mouse heights (-1 top .. 1 bottom).
    void ScaleByMouse(float startY, float y);
    // A clone of the object, added to the list (it is dragged, the object stays).
    KGE::GameObject* CloneObject(KGE::GameObject* object, bool report, const FilterNames& filterNames);
    // Clones of the selection's objects, groups cloned as new groups.
    void CloneSelection(const std::vector<KGE::GameObject*>& selection, const FilterNames& filterNames);

    bool moved = false;

private:
    bool Contains(const KGE::GameObject* object) const;
    void AddOne(KGE::GameObject* object);

    KSL::CriticalSection m_lock;
    KGE::ObjList* m_list = nullptr;
    std::set<uint32_t> m_set;
    std::vector<KSL::Point> m_grabOffsets;
    KSL::Point m_grabPoint;
    KSL::Point m_centre{-1, -1, KSL::Point::NoHeight};
    int32_t m_startBearing = 0;
    std::vector<int32_t> m_startBearings;
    std::vector<KSL::Point> m_startPositions;
    std::vector<KSL::Point> m_startAxes;
    std::vector<int32_t> m_startAngles;
    std::vector<int32_t> m_startScales;
};

// The angle put on the 45-degree step at or below it, in 0..359.
int32_t SnapAngle45(int32_t angle);

} // namespace EDIT
