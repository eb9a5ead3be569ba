/*
 * Undoes and redoes changes of the selection and of objects' position, axis, angle and scale. The
 * factories must be called after a transform: they take the old values from the caller, and the
 * operation reads the new ones from the live objects. On Apply or Revert a transform operation
 * finds its objects again, sets the target poses through RepositionObject and then reports them to
 * the editor callbacks. Undo and redo must run in order, since an object with a stale handle is
 * searched for at the position it had on the side being left.
 */
#include "EDIT/undo/edTransformEditOps.h"

#include "EDIT/core/edEditorCore.h"
#include "EDIT/core/edEditorHooks.h"
#include "EDIT/objects/edRepositionObject.h"
#include "EDIT/undo/edEnumObjs.h"
#include "EDIT/undo/edObjectEditOps.h"
#include "KGE/obj/objects/objClassInfo.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/handles/objHandleManager.h"
#include "KGE/obj/realm/objMap.h"

#include <algorithm>
#include <new>

namespace EDIT {

namespace {

// An object an operation was made for. Undoing a deletion re-creates objects under new handles, so
// a stale handle is looked up again by class and state where the object is expected to stand.
struct ObjectRef {
    KGE::Handle handle = 0;
    KSL::StrID className;
    int32_t state = -1;

    explicit ObjectRef(KGE::GameObject* object)
        : handle(object->handle),
          className(object->classInfo ? object->classInfo->name : KSL::StrID()),
          state(object->state)
    {}

    // An object flagged gofWaitingGC counts as gone even if its handle still resolves. `expected`
    // is the position the object should hold now, not the one it is about to get. A hit replaces
    // the stored handle, so later calls can skip the search; null means nothing matched.
    KGE::GameObject* Resolve(const KSL::Point& expected)
    {
        KGE::Handle h = handle;
        KGE::GameObject* object = KGE::g_pHandleManager ? KGE::g_pHandleManager->Resolve(h) : nullptr;
        if (object && !(object->flags & KGE::gofWaitingGC))
            return object;
        object = FindAt(expected);
        if (object)
            handle = object->handle;
        return object;
    }

private:
    class Finder final : public KGE::IMapEnum {
    public:
        Finder(const ObjectRef& ref, const KSL::Point& at) : m_ref(ref), m_at(at) {}
        int OnObject(KGE::GameObject* object) override
        {
            // The first object to pass all tests is taken, so of two with equal class, state and
            // position the one enumerated first is used.
            if (object->classInfo && object->classInfo->name == m_ref.className && object->state == m_ref.state &&
                object->pos == m_at && !(object->flags & KGE::gofWaitingGC)) {
                found = object;
                return kStop;
            }
            return kContinue;
        }
        KGE::GameObject* found = nullptr;

    private:
        const ObjectRef& m_ref;
        KSL::Point m_at;
    };

    KGE::GameObject* FindAt(const KSL::Point& at) const
    {
        KGE::IMap* map = KGE::GameObject::GetMap();
        if (!map)
            return nullptr;
        Finder finder(*this, at);
        // The box reaches one unit to each side, but OnObject still demands the exact position.
        // The enumeration outside the box is a second try with the same tests, made when the first
        // finds nothing.
        const KSL::Box box({at.x - 1, at.y - 1, KSL::Point::NoHeight}, {at.x + 1, at.y + 1, KSL::Point::NoHeight});
        map->EnumBox(box, finder);
        if (!finder.found)
            map->EnumOutsideBox(box, finder);
        return finder.found;
    }
};


// A change of the selection: the objects of list A become selected in place of those of list B.
// Both are recorded (every record as selected), so that objects undo re-created under new handles
// are found again by their class at their place.
class ChangeSelectionEditOp final : public IEditOp, public KSL::CRefCounted {
public:
    ChangeSelectionEditOp(const std::vector<KGE::GameObject*>& established,
                          const std::vector<KGE::GameObject*>& replaced)
    {
        RecordSelected(established, m_established, m_establishedBox);
        RecordSelected(replaced, m_replaced, m_replacedBox);
    }

    void Apply(KGE::IRealm*) override
    {
        // Removal comes first so that an object in both lists ends up selected. Revert keeps this
        // order with the lists swapped.
        SetSelectionTo(m_replaced, m_replacedBox, true);
        SetSelectionTo(m_established, m_establishedBox, false);
    }
    void Revert(KGE::IRealm*) override
    {
        SetSelectionTo(m_established, m_establishedBox, true);
        SetSelectionTo(m_replaced, m_replacedBox, false);
    }
    uint32_t GetDirtyFlags() override { return 0; }

private:
    static void RecordSelected(const std::vector<KGE::GameObject*>& objects, std::vector<ObjectRecord>& records,
                               KSL::Box& box)
    {
        RecordObjects(objects, records, box, false);
        for (ObjectRecord& record : records)
            record.selected = true;
    }

    std::vector<ObjectRecord> m_established, m_replaced;
    KSL::Box m_establishedBox{{0, 0, KSL::Point::NoHeight}, {0, 0, KSL::Point::NoHeight}};
    // Copies the box above, so it must stay declared after it. RecordObjects leaves the box
    // untouched for an empty list, hence the defined start values.
    KSL::Box m_replacedBox = m_establishedBox;
};

// The placement of an object as the transform operations set it.
struct Pose {
    KSL::Point pos;
    KSL::Point axis;
    int32_t angle = 0; // whole degrees
    int32_t scale = 100;
};

// The object's angle is in sixtieths of a degree; SetPose multiplies by 60 again, so 5400 is kept
// as 90 and written as 5400.
Pose PoseOf(const KGE::GameObject* object)
{
    return {object->pos, KSL::Point(object->axis[0], object->axis[1], object->axis[2]), object->angle / 60,
            object->scale};
}

enum class Transform { kMove, kGizmoRotate, kRotate, kScale };

// The four operations that set poses differ only in the fields they set and report.
template <Transform Kind>
class TransformEditOp final : public IEditOp, public KSL::CRefCounted {
public:
    // `before` holds each object's pose before the change in the fields the kind sets.
    TransformEditOp(const std::vector<KGE::GameObject*>& objects, const std::vector<Pose>& before)
    {
        // Index i pairs an object with its old pose, so null objects are dropped here and not
        // earlier. PoseOf reads the object as it stands now, which is the after pose.
        for (size_t i = 0; i < objects.size() && i < before.size(); ++i)
            if (KGE::GameObject* object = objects[i])
                m_entries.push_back({ObjectRef(object), before[i], PoseOf(object)});
    }

    void Apply(KGE::IRealm*) override { Set(false); }
    void Revert(KGE::IRealm*) override { Set(true); }

private:
    struct Entry {
        ObjectRef ref;
        Pose before, after;
    };

    // `from` is the pose the object should have now and serves the lookup; `to` is the one it
    // gets. Undoing a move from x 100 to x 300 looks for a lost object at 300 and puts it at 100.
    // Objects that cannot be found are left out and the others still change.
    void Set(bool toBefore)
    {
        std::vector<KGE::GameObject*> reported;
        std::vector<Pose> olds, news;
        KGE::RealmBatch batch;
        for (Entry& entry : m_entries) {
            const Pose& from = toBefore ? entry.after : entry.before;
            const Pose& to = toBefore ? entry.before : entry.after;
            KGE::GameObject* object = entry.ref.Resolve(from.pos);
            if (!object)
                continue;
            // Has to be read before RepositionObject changes the object. For a move the old
            // position reported is the visual one, not the object's pos.
            Pose old = PoseOf(object);
            if (Kind == Transform::kMove)
                old.pos = object->GetVisualPos();
            RepositionObject(object, [&] { SetPose(object, to); });
            if (object->classInfo && (object->classInfo->classFlags & KGE::cfEditorCallback)) {
                reported.push_back(object);
                olds.push_back(old);
                news.push_back(to);
            }
        }
        // Called after the loop, so the callbacks run when all found objects have their new poses.
        // The three arrays were filled together and share their indexes.
        if (!reported.empty())
            Report(reported, olds, news);
    }

    void SetPose(KGE::GameObject* object, const Pose& to) const
    {
        // Only the fields of the kind are written; the others in `to` are ignored. A gizmo
        // rotation sets the position too, as its recorded change includes where each object stood.
        const int32_t time = object->GetTime();
        switch (Kind) {
        case Transform::kMove: object->SetPos(to.pos, time, 0); break;
        case Transform::kGizmoRotate:
            object->SetPos(to.pos, time, 0);
            object->SetAxis(to.axis.x, to.axis.y, to.axis.z, time, 0);
            object->SetAngle(to.angle * 60, time, 0);
            break;
        case Transform::kRotate: object->SetAngle(to.angle * 60, time, 0); break;
        case Transform::kScale: object->SetScale(to.scale); break;
        }
    }

    void Report(const std::vector<KGE::GameObject*>& objects, const std::vector<Pose>& olds,
                const std::vector<Pose>& news) const
    {
        // Pulls one field out of each pose into an array of its own, the form the callbacks take.
        // decay_t strips the reference that the member access yields, leaving a type a vector can
        // hold.
        const auto field = [](const std::vector<Pose>& poses, auto member) {
            std::vector<std::decay_t<decltype(Pose{}.*member)>> values;
            for (const Pose& pose : poses)
                values.push_back(pose.*member);
            return values;
        };
        switch (Kind) {
        case Transform::kMove:
            CallObjectsMoveCallback("move", objects, field(olds, &Pose::pos), field(news, &Pose::pos));
            break;
        case Transform::kGizmoRotate:
            CallObjectsRotateCallback("rotate", objects, field(olds, &Pose::axis), field(olds, &Pose::angle),
                                      field(news, &Pose::axis), field(news, &Pose::angle));
            break;
        case Transform::kRotate: break;
        case Transform::kScale:
            CallObjectsScaleCallback("scale", objects, field(olds, &Pose::scale), field(news, &Pose::scale));
            break;
        }
    }

    std::vector<Entry> m_entries;
};

using GizmoMoveObjectsEditOp = TransformEditOp<Transform::kMove>;
using GizmoRotateObjectsEditOp = TransformEditOp<Transform::kGizmoRotate>;
using RotateObjectsEditOp = TransformEditOp<Transform::kRotate>;
using ScaleObjectsEditOp = TransformEditOp<Transform::kScale>;

// The objects' poses now, with the fields given overwritten for each object.
template <class Fill>
std::vector<Pose> PosesBefore(const std::vector<KGE::GameObject*>& objects, size_t count, Fill fill)
{
    // Fields not overwritten by `fill` hold the values after the change. For a plain rotation or a
    // scaling the before and after positions are therefore equal, and Resolve searches the same
    // place in both directions.
    std::vector<Pose> poses;
    for (size_t i = 0; i < objects.size() && i < count; ++i) {
        // A null object gets a default pose so that the indexes stay in step with `objects`; the
        // operation's constructor skips it later.
        poses.push_back(objects[i] ? PoseOf(objects[i]) : Pose());
        fill(poses.back(), i);
    }
    return poses;
}

template <class Op>
EditOpPtr Make(const std::vector<KGE::GameObject*>& objects, const std::vector<Pose>& before)
{
    // If the operation cannot be allocated, its constructor is not run and the EditOpPtr is made
    // from null.
    return EditOpPtr(new (std::nothrow) Op(objects, before));
}

} // namespace

EditOpPtr CreateChangeSelectionEditOp(const std::vector<KGE::GameObject*>& established,
                                      const std::vector<KGE::GameObject*>& replaced)
{
    return EditOpPtr(new (std::nothrow) ChangeSelectionEditOp(established, replaced));
}

EditOpPtr CreateGizmoMoveObjectsEditOp(const std::vector<KGE::GameObject*>& objects,
                                       const std::vector<KSL::Point>& positionsBefore)
{
    return Make<GizmoMoveObjectsEditOp>(objects,
                PosesBefore(objects, positionsBefore.size(), [&](Pose& p, size_t i) { p.pos = positionsBefore[i]; }));
}

EditOpPtr CreateGizmoRotateObjectsEditOp(const std::vector<KGE::GameObject*>& objects,
                                         const std::vector<KSL::Point>& positionsBefore,
                                         const std::vector<KSL::Point>& axesBefore,
                                         const std::vector<int32_t>& anglesBefore)
{
    // The shortest list decides: with 3 positions, 3 axes and 2 angles, just the first 2 objects
    // are recorded.
    const size_t count = std::min({positionsBefore.size(), axesBefore.size(), anglesBefore.size()});
    return Make<GizmoRotateObjectsEditOp>(objects, PosesBefore(objects, count, [&](Pose& p, size_t i) {
                    p.pos = positionsBefore[i];
                    p.axis = axesBefore[i];
                    // Expected in whole degrees: 90 given here is set as 5400 on undo.
                    p.angle = anglesBefore[i];
                }));
}

EditOpPtr CreateRotateObjectsEditOp(const std::vector<KGE::GameObject*>& objects,
                                    const std::vector<int32_t>& anglesBefore)
{
    return Make<RotateObjectsEditOp>(objects,
                PosesBefore(objects, anglesBefore.size(), [&](Pose& p, size_t i) { p.angle = anglesBefore[i]; }));
}

EditOpPtr CreateScaleObjectsEditOp(const std::vector<KGE::GameObject*>& objects,
                                   const std::vector<int32_t>& scalesBefore)
{
    return Make<ScaleObjectsEditOp>(objects,
                PosesBefore(objects, scalesBefore.size(), [&](Pose& p, size_t i) { p.scale = scalesBefore[i]; }));
}

} // namespace EDIT
