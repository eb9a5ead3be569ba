// Objects attached to a parent at one of its entity spots follow the parent's position,
// orientation and scale. The attach list and parent link change only under g_MapLock.
#include "KGE/obj/entities/objEntity.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/realm/objMap.h"
#include "KGE/obj/realm/objRealm.h"
#include "KSL/math/crAxisAngle.h"
#include "KSL/math/crTruncToInt.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace KGE {

namespace {

KSL::Point SpotPosition(const GameObject* parent, int32_t spot)
{
    const Entity* entity = parent->GetEntity();
    KSL::Point local = entity ? entity->GetSpotLocalPos(spot) : KSL::Point(0, 0, 0);
    if (parent->IsMirrored())
        local.y = -local.y;
    return local;
}

bool FollowsBone(const GameObject* parent, int32_t spot)
{
    const Entity* entity = parent->GetEntity();
    return entity && entity->GetSpotBone(spot) != KSL::StrID();
}

KSL::PackedAxisAngle Pack(const KSL::Point& axis, int32_t angle)
{
    return {static_cast<int16_t>(axis.x), static_cast<int16_t>(axis.y), static_cast<int16_t>(axis.z),
            static_cast<int16_t>(angle)};
}

// The objects from this one up to its topmost parent, this one counted; kMaxAttachDepth + 1 past the
// bound, so that a chain that comes back ends.
int32_t AncestorCount(const GameObject* object)
{
    int32_t count = 0;
    for (; object && count <= GameObject::kMaxAttachDepth; object = object->ex->parent)
        ++count;
    return count;
}

// The objects of the longest chain from this one down, this one counted; kMaxAttachDepth + 1 past the
// bound. Walked with a list of its own, not recursively: the bound is what makes recursion safe. An
// object that names another parent is not followed, so that a damaged save read halfway, whose lists
// may share objects, is walked once an object.
int32_t DescendantLevels(const GameObject* object)
{
    std::vector<std::pair<const GameObject*, int32_t>> open{{object, 1}};
    int32_t deepest = 0;
    while (!open.empty()) {
        const auto [at, level] = open.back();
        open.pop_back();
        deepest = std::max(deepest, level);
        if (level > GameObject::kMaxAttachDepth)
            break;
        for (const GameObject* child : at->ex->attaches)
            if (child->ex->parent == at)
                open.emplace_back(child, level + 1);
    }
    return deepest;
}

} // namespace

int32_t GameObject::AttachChainLength() const
{
    return std::min(AncestorCount(this) + DescendantLevels(this) - 1, kMaxAttachDepth + 1);
}

const char* GameObject::CheckAttachTrees(const std::vector<GameObject*>& objects)
{
    std::unordered_set<const GameObject*> seen(objects.begin(), objects.end());
    std::vector<const GameObject*> open(objects.begin(), objects.end());
    // How many lists name each object: the walks over the trees go down the lists, and an object
    // named twice would be walked twice at every level below.
    std::unordered_map<const GameObject*, size_t> listed;
    const auto reach = [&](const GameObject* object) {
        if (seen.insert(object).second)
            open.push_back(object);
    };
    for (size_t next = 0; next < open.size(); ++next) {
        const GameObject* object = open[next];
        for (const GameObject* child : object->ex->attaches) {
            if (child->ex->parent != object)
                return "an attached object names another parent";
            ++listed[child];
            reach(child);
        }
        if (object->ex->parent)
            reach(object->ex->parent);
    }
    for (const GameObject* object : open) {
        const auto found = listed.find(object);
        if ((found == listed.end() ? 0 : found->second) != (object->ex->parent ? 1u : 0u))
            return "an attached object is not in its parent's list once";
        if (AncestorCount(object) > kMaxAttachDepth)
            return "attached objects make a cycle or a chain of more than 64";
    }
    return nullptr;
}

const char* GameObject::Attach(GameObject* parent, GameObject* child, int32_t spot)
{
    if (!parent || !child || !parent->GetEntity())
        return nullptr;
    // The spot is kept in 16 bits: a wider index would wrap round onto another spot.
    if (spot < -1 || spot > INT16_MAX)
        return "the spot must be -1..32767";
    // An object attached to itself or to one of its own descendants would make every transform
    // recurse without end, and a chain without bound would overflow the stack of the frame builder.
    for (const GameObject* ancestor = parent; ancestor; ancestor = ancestor->ex->parent)
        if (ancestor == child)
            return "the object would become its own ancestor";
    if (AncestorCount(parent) + DescendantLevels(child) > kMaxAttachDepth)
        return "the chain of attached objects would hold more than 64 objects";
    GameObjectEx* parentEx = parent->GetEx();
    GameObjectEx* childEx = child->GetEx();
    if (!parentEx || !childEx)
        return nullptr;
    RealmBatch batch;
    KSL::ScopedLock lock(g_MapLock);
    if (childEx->parent)
        Detach(childEx->parent, child);
    childEx->parent = parent;
    childEx->idxAttachSpot = static_cast<int16_t>(spot);
    child->SetAttachAtParentOrigin(FollowsBone(parent, spot));
    if (child->flags & gofAlwaysRenderable) {
        GameObject* top = parent;
        while (top->ex->parent)
            top = top->ex->parent;
        top->SetFlagsHierarchy(gofAlwaysRenderable);
    }
    if (!(parent->pos == ptInvalidPos)) {
        KSL::Point target = TransformLocal(parent->scale, SpotPosition(parent, spot), parent->pos,
                                           parent->GetVisualAngleDeg(), parent->GetVisualAxis());
        if (child->flags & gofOnGround)
            target.z = KSL::Point::NoHeight;
        const int32_t time = parent->GetTime();
        child->SetPosImmediate(target);
        child->SetAxis(0, 0, 4096, time, 0);
        child->SetAngle(0, time, 0);
    }
    parentEx->attaches.push_back(child);
    child->UpdateFadeDistance();
    return nullptr;
}

void GameObject::Detach(GameObject* parent, GameObject* child)
{
    if (!parent || !child)
        return;
    // As in DetachAt, the surfaces are written again once the map lock is let go.
    RealmBatch batch;
    KSL::ScopedLock lock(g_MapLock);
    const auto& attaches = parent->ex->attaches;
    auto found = std::find(attaches.begin(), attaches.end(), child);
    if (found != attaches.end())
        DetachAt(parent, static_cast<int32_t>(found - attaches.begin()));
}

void GameObject::DetachAt(GameObject* parent, int32_t index)
{
    // The realm writes the surfaces of the object set down once the map lock is let go: their
    // heights are written under the grass lock, which comes before it.
    RealmBatch batch;
    KSL::ScopedLock lock(g_MapLock);
    auto& attaches = parent->ex->attaches;
    if (index < 0 || static_cast<size_t>(index) >= attaches.size())
        return;
    GameObject* child = attaches[static_cast<size_t>(index)];
    attaches[static_cast<size_t>(index)] = attaches.back();
    attaches.pop_back();
    const int32_t time = parent->GetTime();
    child->RecomputeAttachOrientation(time, true);
    const KSL::PackedAxisAngle world = child->ex->cachedAttachOrient;
    child->ex->parent = nullptr;
    child->ex->idxAttachSpot = -1;
    child->flags &= ~kGofAttachedAtBone;
    if ((child->flags & gofOnGround) && !(child->pos == ptInvalidPos)) {
        KSL::Point position = child->pos;
        if (position.HasHeight()) {
            const int32_t ground = GetGroundZ(child, position);
            if (ground != KSL::Point::NoHeight)
                position.z += ground;
        }
        child->SetPosImmediate(position);
    }
    // The detached object keeps the orientation it was seen with.
    child->SetAxis(world.x, world.y, world.z, time, 0);
    child->SetAngle(world.angle, time, 0);
    child->UpdateFadeDistance();
}

GameObject* GameObject::GetAttach(int32_t index) const
{
    return index >= 0 && static_cast<size_t>(index) < ex->attaches.size() ? ex->attaches[static_cast<size_t>(index)]
                                                                          : nullptr;
}

void GameObject::SetAttachAtParentOrigin(bool on)
{
    if (on)
        flags |= kGofAttachedAtBone;
    else
        flags &= ~kGofAttachedAtBone;
}

void GameObject::MoveAttaches(GameObject* parent, int32_t time, const KSL::Point& position, int32_t angle,
                              const KSL::Point& axis)
{
    if (parent->ex->attaches.empty() || position == ptInvalidPos)
        return;
    const int32_t end = parent->GetTransitionEndTime();
    const int32_t duration = end > time ? KSL::ClampToInt32(int64_t(end) - time) : 0;
    const KSL::PackedAxisAngle parentOrientation = Pack(axis, angle);
    KSL::ScopedLock lock(g_MapLock);
    for (GameObject* child : std::vector<GameObject*>(parent->ex->attaches)) {
        if (child->flags & gofWaitingGC)
            continue;
        const bool locked = (child->flags & gofLockedOrientation) != 0;
        if (child->flags & kGofAttachedAtBone) {
            child->SetPos(position, time, duration);
            if (!locked)
                KSL::CombinePackedAxisAngle(child->ex->cachedAttachOrient, parentOrientation,
                                            child->OwnOrientationAt(time));
            continue;
        }
        const int32_t spot = child->ex->idxAttachSpot;
        KSL::Point target = TransformLocal(parent->scale, SpotPosition(parent, spot), position, angle / 60, axis);
        if (child->flags & gofOnGround)
            target.z = child->pos == ptInvalidPos ? KSL::Point::NoHeight : child->pos.z;
        if (!locked) {
            const Entity* entity = parent->GetEntity();
            const int32_t spotAngle = entity ? entity->GetSpotAngle(spot) * 60 : 0;
            KSL::PackedAxisAngle atSpot;
            KSL::CombinePackedAxisAngle(atSpot, parentOrientation,
                                        KSL::PackedAxisAngle{0, 0, 4096, static_cast<int16_t>(spotAngle)});
            KSL::CombinePackedAxisAngle(child->ex->cachedAttachOrient, atSpot,
                                        child->OwnOrientationAt(parent->GetTime()));
        }
        child->SetPos(target, time, duration);
        child->ex->cacheOrientationTime = time - 1;
    }
}

void GameObject::ReassignAttachSpots(int32_t forState, Entity* newEntity, Entity* oldEntity)
{
    if (ex->attaches.empty() || !newEntity)
        return;
    KSL::ScopedLock lock(g_MapLock);
    int32_t first = 0, end = 0;
    newEntity->GetAllSpotsRange(forState, first, end);
    std::map<int32_t, int> uses;
    const Entity* names = oldEntity ? oldEntity : newEntity;
    for (GameObject* child : ex->attaches) {
        const KSL::StrID spotName = names->GetSpotName(child->ex->idxAttachSpot);
        int32_t best = -1;
        for (int32_t spot = first; spot < end; ++spot)
            if (newEntity->GetSpotName(spot) == spotName && (best < 0 || uses[spot] < uses[best]))
                best = spot;
        if (best < 0)
            continue;
        GameObjectEx* childEx = child->GetEx();
        if (!childEx)
            continue;
        childEx->idxAttachSpot = static_cast<int16_t>(best);
        child->SetAttachAtParentOrigin(newEntity->GetSpotBone(best) != KSL::StrID());
        child->flags |= kGofSpotReassigned;
        ++uses[best];
    }
}

} // namespace KGE
