// Positions, orientations and scale over time. Setters store the target and, with a duration, a
// transition record whose start is where the object visibly was; readers evaluate the record at a
// time of the object's clock, so no object needs a per-frame update.
#include "KGE/obj/entities/objEntity.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/session/objGameSession.h"
#include "KGE/obj/realm/objMap.h"
#include "KGE/obj/realm/objRealm.h"
#include "KGE/obj/objects/objSurfaceCache.h"
#include "KSL/math/crAxisAngle.h"
#include "KSL/math/crIntTrig.h"
#include "KSL/math/crTruncToInt.h"

#include <algorithm>
#include <bit>

namespace KGE {

namespace {

// Angles count sixtieths of a degree, so a turn is 360 * 60 = 21600 and code that needs degrees
// divides by 60. An angle reduced by this modulus lies within -21599..21599 and fits the 16-bit
// fields.
constexpr int32_t kFullTurn = 21600;
constexpr int32_t kHalfTurn = 10800;

// KeepRenderAt does nothing while this is null.
RenderObjectUpdater s_renderUpdater = nullptr;

KSL::PackedAxisAngle Pack(const KSL::Point& axis, int32_t angle)
{
    // The casts narrow to 16 bits, so callers must pass an axis of about length 4096 and an angle
    // below one full turn.
    return {static_cast<int16_t>(axis.x), static_cast<int16_t>(axis.y), static_cast<int16_t>(axis.z),
            static_cast<int16_t>(angle)};
}

KSL::Point AxisOf(const KSL::PackedAxisAngle& orientation)
{
    return KSL::Point(orientation.x, orientation.y, orientation.z);
}

bool SameAxis(const KSL::PackedAxisAngle& orientation, const int16_t axis[3])
{
    return orientation.x == axis[0] && orientation.y == axis[1] && orientation.z == axis[2];
}

// Elapsed time of a transition, clamped to [0, duration] unless asked not to.
int64_t Elapsed(int32_t time, int32_t start, int32_t duration, bool clamp = true)
{
    // Widened before subtracting, because two clock values far apart could overflow 32 bits.
    const int64_t elapsed = int64_t(time) - start;
    return clamp ? std::clamp<int64_t>(elapsed, 0, duration) : elapsed;
}

int32_t Lerp(int32_t from, int32_t to, int64_t elapsed, int32_t duration)
{
    // The division truncates and the duration must not be zero, which callers check first. From
    // 100 to 200 with 250 of 1000 elapsed gives 125. An elapsed time outside the duration
    // extrapolates.
    return static_cast<int32_t>(from + (int64_t(to) - from) * elapsed / duration);
}

const GameObject* Topmost(const GameObject* object)
{
    // This ends because Attach refuses a link that would make an object its own ancestor.
    while (object->ex->parent)
        object = object->ex->parent;
    return object;
}

// Where the object is seen at `time` in the plane, without the ground height the full position
// looks up: a move from a position without a height starts without one.
KSL::Point PlanarVisualPos(GameObject& object, int32_t time)
{
    const GameObjectEx* ex = object.ex;
    // An attached object is seen where its parent puts it, so its own record is not used. Without
    // a running move the stored position is already the visible one.
    if (ex->parent || !ex->HasTransition() || ex->timePosDelta == 0) {
        KSL::Point seen = ex->parent ? object.GetVisualPos(time) : object.pos;
        seen.z = KSL::Point::NoHeight;
        return seen;
    }
    const int64_t elapsed = Elapsed(time, ex->timePos, ex->timePosDelta);
    return KSL::Point(Lerp(ex->prevPos.x, object.pos.x, elapsed, ex->timePosDelta),
                      Lerp(ex->prevPos.y, object.pos.y, elapsed, ex->timePosDelta), KSL::Point::NoHeight);
}

// Time from the object's clock to the end of one part of a transition, never negative. A start of
// 1000 with a duration of 500 at clock time 1200 leaves 300.
int32_t TimeLeft(const GameObject* object, int32_t start, int32_t duration)
{
    if (!object->ex->HasTransition() || duration <= 0)
        return 0;
    const int64_t end = int64_t(start) + duration;
    const int32_t now = object->GetTime();
    return now >= end ? 0 : static_cast<int32_t>(end - now);
}

} // namespace

void SetRenderObjectUpdater(RenderObjectUpdater updater)
{
    s_renderUpdater = updater;
}

// ----------------------------------------------------------------------------- setters

void GameObject::SetPos(const KSL::Point& position, int32_t time, int32_t duration)
{
    // The realm writes the surfaces again once the map lock is let go: their heights are written
    // under the grass lock, which comes before it.
    RealmBatch batch;
    // Declared after the batch, so it is released before the batch ends. Swapping the two would
    // end the batch with the map lock still held.
    KSL::ScopedLock lock(g_MapLock);
    SetPosLocked(position, time, duration);
}

// Does the work of SetPos and expects g_MapLock to be held. It marks the old surface, settles the
// transition's start, moves the object in the map, stores the target and then carries the attached
// objects along.
void GameObject::SetPosLocked(const KSL::Point& requested, int32_t time, int32_t duration)
{
    if (duration < 0)
        duration = 0;
    flags &= ~kGofMoving;
    // A request for the current position is skipped only when no transition exists. With one, a
    // zero duration must still go on to end the movement.
    if (requested == pos && duration == 0 && !ex->HasTransition())
        return;
    KSL::Point target = requested;
    // There is no path to interpolate towards an invalid position, so such a move takes effect at
    // once.
    if (target == ptInvalidPos)
        duration = 0;
    else if (Entity* entity = GetEntity(); entity && entity->IsTerrainDecal(state))
        target.z = KSL::Point::NoHeight;
    // Marks the area at the old position; the call at the end marks the new one. Both are needed,
    // since the object leaves one place and appears in another.
    InvalidateSurfaceRect(-1);
    bool resetAfter = false;
    if (duration) {
        GameObjectEx* own = GetEx();
        if (!own) {
            duration = 0;
        } else {
            // One record serves position, angle and axis. When it is first used, the orientation
            // start is set to the present orientation so that a move does not also show a turn.
            if (!own->HasTransition())
                own->prevOrientation = Pack(KSL::Point(axis[0], axis[1], axis[2]), angle);
            // Starting from the position seen at this time, not from the old target, lets a move
            // be redirected halfway without a jump. It must be read before pos and the timing
            // fields are overwritten.
            own->prevPos = pos.HasHeight() ? GetVisualPos(time) : PlanarVisualPos(*this, time);
        }
    } else if (ex->HasTransition()) {
        // An immediate move ends the position part. If the recorded orientation already equals the
        // current one, nothing is left to interpolate and the record can go; otherwise it stays
        // for the turn, with its start position put on the target.
        if (SameAxis(ex->prevOrientation, axis) && ex->prevOrientation.angle == angle)
            resetAfter = true;
        else
            ex->prevPos = target;
    }
    // The map is told while pos still holds the old position, so this call must stay ahead of the
    // assignment below.
    if (IMap* map = GetMap())
        map->MoveObject(this, target);
    pos = target;
    SetFlagsHierarchy(kGofPositionChanged);
    // The cached ground height belonged to the old position. GetZ looks it up again when next
    // asked.
    groundZ = KSL::Point::NoHeight;
    ObjSurfaceCache::Invalidate(this);
    if (resetAfter)
        ex->ResetTransition();
    if (ex->HasTransition()) {
        // A duration of 0 is stored too when the record was kept for a turn; readers then take pos
        // directly and do not divide by it.
        ex->timePos = time;
        ex->timePosDelta = duration;
        flags |= kGofMoving;
    }
    // This has to follow the storing of the record, because MoveAttaches derives the children's
    // duration from GetTransitionEndTime.
    MoveAttaches(this, time, pos, GetVisualAngle(), GetVisualAxis());
    InvalidateSurfaceRect(-1);
}

// The frame builder reads the orientation, scale and transition record under the map lock while it
// stands objects in the view: they change under it as the position does, and the surfaces are
// written again once it is let go.
void GameObject::SetAngle(int32_t newAngle, int32_t time, int32_t duration)
{
    RealmBatch batch;
    KSL::ScopedLock lock(g_MapLock);
    if (duration < 0)
        duration = 0;
    InvalidateSurfaceRect(-1);
    flags &= ~kGofTurning;
    // The remainder keeps its sign: 22500 becomes 900 and -22500 becomes -900. GetVisualAngleAt
    // handles either sign when it picks the direction of the turn.
    newAngle %= kFullTurn;
    bool resetAfter = false;
    if (duration) {
        GameObjectEx* own = GetEx();
        if (!own) {
            duration = 0;
        } else {
            // A new record also needs a start for the parts that are not changing, so position and
            // axis start at their present values and stay still during the turn.
            if (!own->HasTransition()) {
                own->prevPos = pos;
                own->prevOrientation = Pack(KSL::Point(axis[0], axis[1], axis[2]), own->prevOrientation.angle);
            }
            // For an attached object the start is its own angle relative to the parent.
            // RecomputeAttachOrientation adds the parent's turn later, so a world angle here would
            // count that turn twice.
            own->prevOrientation.angle =
                static_cast<int16_t>(own->parent ? GetVisualAngleAt(time) : GetWorldVisualAngle(time));
        }
    } else if (ex->HasTransition()) {
        // An immediate turn drops the record if position and axis have nothing left to
        // interpolate. Otherwise the start angle is set to the new angle and the rest of the
        // record lives on.
        if (ex->prevPos == pos && SameAxis(ex->prevOrientation, axis))
            resetAfter = true;
        else
            ex->prevOrientation.angle = static_cast<int16_t>(newAngle);
    }
    angle = static_cast<int16_t>(newAngle);
    SetFlagsHierarchy(kGofRenderMarks);
    ObjSurfaceCache::Invalidate(this);
    if (enumFlags & efHasBillboard)
        if (IMap* map = GetMap())
            map->AddBillboardDirty(pos);
    if (resetAfter)
        ex->ResetTransition();
    if (ex->HasTransition()) {
        ex->timeAngle = time;
        ex->timeAngleDelta = duration;
        // Angle and axis share one flag, so a running axis change keeps it set even when this
        // angle change is immediate.
        if (ex->timeAngleDelta || ex->timeAxisDelta)
            flags |= kGofTurning;
    }
    // Must come before MoveAttaches: for an attached object GetVisualAngle and GetVisualAxis read
    // the cached orientation, and its own children would otherwise be placed by the old one.
    // Unforced, so a locked orientation stays as cached.
    RecomputeAttachOrientation(GetTime(), false);
    MoveAttaches(this, time, pos, GetVisualAngle(), GetVisualAxis());
    InvalidateSurfaceRect(-1);
}

void GameObject::SetAxis(int32_t x, int32_t y, int32_t z, int32_t time, int32_t duration)
{
    RealmBatch batch;
    KSL::ScopedLock lock(g_MapLock);
    if (duration < 0)
        duration = 0;
    // The flag also stands for a timed angle change, so it is cleared here only if there is none.
    if (ex->timeAngleDelta == 0)
        flags &= ~kGofTurning;
    // A terrain decal keeps its axis; the request is dropped before anything is marked or stored.
    if (Entity* entity = GetEntity(); entity && entity->IsTerrainDecal(state))
        return;
    InvalidateSurfaceRect(-1);
    // Scales the axis to a length of about 4096, so (3, 0, 4) becomes roughly (2457, 0, 3276). The
    // upright axis skips this and stays exact, since the approximation and truncation could turn
    // 4096 into a slightly smaller number. A zero vector stays zero.
    if (!(x == 0 && y == 0 && z == 4096)) {
        // The fast inverse square root with one Newton step, in single precision.
        const float s = float(x) * float(x) + float(y) * float(y) + float(z) * float(z);
        const float y0 = std::bit_cast<float>(0x5F375A86u - (std::bit_cast<uint32_t>(s) >> 1));
        const float r = y0 * (1.5f - 0.5f * s * y0 * y0);
        x = static_cast<int32_t>(float(x) * r * 4096.0f);
        y = static_cast<int32_t>(float(y) * r * 4096.0f);
        z = static_cast<int32_t>(float(z) * r * 4096.0f);
    }
    bool resetAfter = false;
    if (duration) {
        GameObjectEx* own = GetEx();
        if (!own) {
            duration = 0;
        } else {
            // Position and angle get their present values as start; the axis start is filled in
            // just below.
            if (!own->HasTransition()) {
                own->prevPos = pos;
                own->prevOrientation.angle = angle;
            }
            const KSL::Point start = GetWorldVisualAxis(time);
            own->prevOrientation = Pack(start, own->prevOrientation.angle);
        }
    } else if (ex->HasTransition()) {
        // As in SetAngle, the record is dropped only when the other two parts, here position and
        // angle, have nothing left to interpolate.
        if (ex->prevPos == pos && ex->prevOrientation.angle == angle)
            resetAfter = true;
        else
            ex->prevOrientation = Pack(KSL::Point(x, y, z), ex->prevOrientation.angle);
    }
    axis[0] = static_cast<int16_t>(x);
    axis[1] = static_cast<int16_t>(y);
    axis[2] = static_cast<int16_t>(z);
    SetFlagsHierarchy(kGofRenderMarks);
    ObjSurfaceCache::Invalidate(this);
    if (resetAfter)
        ex->ResetTransition();
    if (ex->HasTransition()) {
        ex->timeAxis = time;
        ex->timeAxisDelta = duration;
        if (ex->timeAxisDelta || ex->timeAngleDelta)
            flags |= kGofTurning;
        else
            flags &= ~kGofTurning;
    }
    MoveAttaches(this, time, pos, GetVisualAngle(), GetVisualAxis());
    InvalidateSurfaceRect(-1);
}

bool GameObject::SetScale(int32_t percent)
{
    // The scale is a percentage kept in 16 bits. A value outside 0..65535 is refused with nothing
    // changed, while setting the current scale again counts as success.
    if (percent < 0 || percent > UINT16_MAX)
        return false;
    RealmBatch batch;
    KSL::ScopedLock lock(g_MapLock);
    if (percent == scale)
        return true;
    // The area covered depends on the scale, so it is marked before the change and again after it.
    InvalidateSurfaceRect(-1);
    SetFlagsHierarchy(kGofScaleChanged);
    scale = static_cast<uint16_t>(percent);
    ObjSurfaceCache::Invalidate(this);
    if (enumFlags & efHasBillboard)
        if (IMap* map = GetMap())
            map->AddBillboardDirty(pos);
    InvalidateSurfaceRect(-1);
    UpdateFadeDistance();
    return true;
}

void GameObject::DetachFromMap()
{
    KSL::ScopedLock lock(g_MapLock);
    if (IMap* map = GetMap()) {
        // Takes the object and then, recursively, everything attached below it off the map. Attach
        // bounds the depth of this recursion.
        struct OffMap {
            IMap* map;
            void operator()(GameObject* o) const
            {
                map->DetachObject(o);
                for (GameObject* child : o->ex->attaches)
                    (*this)(child);
            }
        };
        OffMap{map}(this);
    }
    // Cleared after the map has let go of the object, so the map still finds the old position in
    // it during DetachObject. The attached objects keep their stored positions.
    pos = ptInvalidPos;
    // The shared default extension holds no transition, and the frame builder reads it meanwhile.
    if (HasOwnEx())
        ex->ResetTransition();
    flags &= ~(kGofMoving | kGofTurning);
}

// ----------------------------------------------------------------------------- readers

KSL::Point GameObject::GetVisualPos(int32_t time, bool noClamping)
{
    // An attached object is placed from its parent at the same time, so the recursion climbs to
    // the topmost object, whose transition drives the whole chain. With noClamping that move is
    // extrapolated past its ends.
    if (GameObject* parent = ex->parent) {
        const KSL::Point origin = parent->GetVisualPos(time, noClamping);
        if (flags & kGofAttachedAtBone)
            return origin;
        KSL::Point spot;
        if (const Entity* entity = parent->GetEntity())
            spot = entity->GetSpotLocalPos(ex->idxAttachSpot);
        else
            spot = KSL::Point(0, 0, 0);
        if (parent->IsMirrored())
            spot.y = -spot.y;
        KSL::Point world = TransformLocal(parent->scale, spot, origin, parent->GetWorldVisualAngleDeg(time),
                                          parent->GetWorldVisualAxis(time));
        if (flags & gofOnGround) {
            // For an attached object on the ground, pos.z is an offset above the ground: ground at
            // 500 and pos.z of 30 give 530. Without a ground height the result has none either.
            const int32_t ground = GetGroundZ(this, world);
            world.z = ground == KSL::Point::NoHeight ? ground : ground + (pos.HasHeight() ? pos.z : 0);
        } else if (!world.HasHeight()) {
            world.z = origin.z;
        }
        return world;
    }
    if (ex->HasTransition() && ex->timePosDelta != 0) {
        const int32_t duration = ex->timePosDelta;
        const int64_t elapsed = Elapsed(time, ex->timePos, duration, !noClamping);
        const KSL::Point& start = ex->prevPos;
        KSL::Point result(Lerp(start.x, pos.x, elapsed, duration), Lerp(start.y, pos.y, elapsed, duration), 0);
        // The target has a height. A start without one begins at the ground below it, and if that
        // is unknown the target height is used throughout.
        if (pos.HasHeight()) {
            const int32_t z0 = start.HasHeight() ? start.z : GetGroundZ(this, start);
            result.z = z0 == KSL::Point::NoHeight ? pos.z : Lerp(z0, pos.z, elapsed, duration);
        } else if (!start.HasHeight()) {
            // Neither end has a height, so the object follows the ground under each point on the
            // way.
            result.z = GetGroundZ(this, result);
        } else {
            // Only the start has a height: the object goes evenly from it to the ground at the
            // target, or keeps it if no ground is known there.
            const int32_t ground = GetGroundZ(this, pos);
            result.z = ground == KSL::Point::NoHeight ? start.z : Lerp(start.z, ground, elapsed, duration);
        }
        return result;
    }
    KSL::Point result = pos;
    if (!result.HasHeight() && !(result == ptInvalidPos))
        result.z = GetZ();
    return result;
}

void GameObject::GetVisualPosPrecise(int32_t time, float out[3])
{
    if (!ex->parent && ex->HasTransition() && ex->timePosDelta != 0) {
        const int32_t duration = ex->timePosDelta;
        // Interpolates the plane coordinates in floating point and scales by 0.01 in the same
        // step, which keeps the fractions that Lerp truncates. Halfway from 0 to 5 gives 0.025
        // here, where the integer path would give 2 and thus 0.02.
        const float f = static_cast<float>(Elapsed(time, ex->timePos, duration)) * 0.01f / float(duration);
        out[0] = float(ex->prevPos.x) * (0.01f - f) + float(pos.x) * f;
        out[1] = float(ex->prevPos.y) * (0.01f - f) + float(pos.y) * f;
        out[2] = float(GetVisualPos(time).z) * 0.01f;
        return;
    }
    const KSL::Point p = GetVisualPos(time);
    out[0] = float(p.x) * 0.01f;
    out[1] = float(p.y) * 0.01f;
    out[2] = float(p.z) * 0.01f;
}

int32_t GameObject::GetVisualAngleAt(int32_t time) const
{
    if (!ex->HasTransition() || ex->timeAngleDelta == 0)
        return angle;
    const int32_t duration = ex->timeAngleDelta;
    // Takes the shorter way round. From 21000 to 600 the difference is -20400, which becomes
    // +1200, so halfway the sum is 21600 and the angle 0. A difference of exactly half a turn
    // keeps its sign.
    int32_t delta = (angle - ex->prevOrientation.angle) % kFullTurn;
    if (delta > kHalfTurn)
        delta -= kFullTurn;
    else if (delta < -kHalfTurn)
        delta += kFullTurn;
    const int64_t elapsed = Elapsed(time, ex->timeAngle, duration);
    return static_cast<int32_t>((ex->prevOrientation.angle + elapsed * delta / duration) % kFullTurn);
}

KSL::Point GameObject::GetVisualAxisAt(int32_t time) const
{
    const KSL::Point target(axis[0], axis[1], axis[2]);
    if (!ex->HasTransition() || ex->timeAxisDelta == 0)
        return target;
    const int32_t duration = ex->timeAxisDelta;
    // The elapsed share is expressed in 4096ths: 250 of 1000 gives 1024. The product is formed in
    // 64 bits.
    const auto fraction = static_cast<int32_t>(Elapsed(time, ex->timeAxis, duration) * 4096 / duration);
    KSL::Point result;
    KSL::GetRotationBetween(target, AxisOf(ex->prevOrientation), result, fraction);
    return result;
}

KSL::PackedAxisAngle GameObject::OwnOrientationAt(int32_t time) const
{
    return Pack(GetVisualAxisAt(time), GetVisualAngleAt(time));
}

KSL::PackedAxisAngle GameObject::WorldOrientationAt(int32_t time)
{
    // Without a parent, or with a locked orientation, the object's own orientation is already the
    // world one.
    if (!ex->parent || (flags & gofLockedOrientation))
        return OwnOrientationAt(time);
    // Scripts (picking, rays) and the frame builder both bring the cached orientation up to date.
    KSL::ScopedLock lock(g_MapLock);
    // A cache stamped at this time or later is used as it is, so a question about an earlier
    // moment gets the newer orientation. MoveAttaches stamps time - 1 to make the next read at its
    // time recompute.
    if (ex->cacheOrientationTime < time)
        RecomputeAttachOrientation(time, true);
    return ex->cachedAttachOrient;
}

// Combines the parent's world orientation, the spot's angle and the object's own orientation, in
// that order, and stamps the cache. Asking the parent may refresh its cache in turn. Callers may
// already hold g_MapLock, so the lock must allow the same thread to take it again.
void GameObject::RecomputeAttachOrientation(int32_t time, bool forced)
{
    GameObject* parent = ex->parent;
    // Without an extension of its own the object would write into the shared default one. Forcing
    // lets WorldOrientationAt and DetachAt refresh even a locked object.
    if (!parent || !HasOwnEx() || (!forced && (flags & gofLockedOrientation)))
        return;
    // The frame builder reads the cached orientation under the map lock.
    KSL::ScopedLock lock(g_MapLock);
    KSL::PackedAxisAngle world = parent->WorldOrientationAt(time);
    // Spot angles are in degrees, hence the 60, and turn about the upright axis. An object
    // attached at a bone takes the parent's orientation without this step.
    if (!(flags & kGofAttachedAtBone)) {
        const Entity* entity = parent->GetEntity();
        const int32_t spotAngle = entity ? entity->GetSpotAngle(ex->idxAttachSpot) * 60 : 0;
        KSL::PackedAxisAngle combined;
        KSL::CombinePackedAxisAngle(combined, world, KSL::PackedAxisAngle{0, 0, 4096, static_cast<int16_t>(spotAngle)});
        world = combined;
    }
    KSL::CombinePackedAxisAngle(ex->cachedAttachOrient, world, OwnOrientationAt(time));
    ex->cacheOrientationTime = time;
}

int32_t GameObject::GetWorldVisualAngle(int32_t time)
{
    return WorldOrientationAt(time).angle;
}

KSL::Point GameObject::GetWorldVisualAxis(int32_t time)
{
    return AxisOf(WorldOrientationAt(time));
}

// Takes no time: an unattached object answers its target angle even in the middle of a turn, an
// attached one its cached angle without refreshing it. GetWorldVisualAngle evaluates the turn at a
// given time.
int32_t GameObject::GetVisualAngle() const
{
    if (!ex->parent)
        return angle;
    KSL::ScopedLock lock(g_MapLock);
    return ex->cachedAttachOrient.angle;
}

KSL::Point GameObject::GetVisualAxis() const
{
    if (!ex->parent)
        return KSL::Point(axis[0], axis[1], axis[2]);
    KSL::ScopedLock lock(g_MapLock);
    return AxisOf(ex->cachedAttachOrient);
}

int32_t GameObject::GetZ()
{
    if (pos.HasHeight())
        return pos.z;
    // NoHeight in the cache means not looked up yet, so a lookup that finds no ground is tried
    // again on the next call.
    int32_t z = groundZ;
    if (z == KSL::Point::NoHeight)
        groundZ = z = GetGroundZ(this, pos);
    return z;
}

int32_t GameObject::GetGroundZ(const GameObject* object, const KSL::Point& point)
{
    IRealm* realm = GetRealm();
    if (!realm)
        return KSL::Point::NoHeight;
    // A walkable object is itself the ground of others: it stands on the terrain.
    if (object->enumFlags & efWalkable)
        return realm->GetTerrainHeight(point);
    return realm->GetWalkableHeight(point, (object->flags & gofOnWater) != 0);
}

// Multiplies percentages up the chain, truncating at each step. A scale of 50 on a spot of 200
// under a parent of 150 gives 200 * 150 / 100 = 300, then 50 * 300 / 100 = 150.
int32_t GameObject::GetWorldScale() const
{
    if (!ex->parent)
        return scale;
    const Entity* entity = ex->parent->GetEntity();
    const int32_t spotScale = entity && ex->idxAttachSpot != -1 ? entity->GetSpotScale(ex->idxAttachSpot) : 100;
    return KSL::ClampToInt32(int64_t(scale) * (int64_t(spotScale) * ex->parent->GetWorldScale() / 100) / 100);
}

// Distance per 1000 units of clock time: 300 covered in 1500 gives 200. The clock is not
// consulted, so the answer stays the same for as long as the record holds this move.
KSL::Point GameObject::GetVelocity()
{
    if (!ex->HasTransition() || ex->timePosDelta == 0)
        return KSL::Point(0, 0, 0);
    const int64_t duration = ex->timePosDelta;
    const KSL::Point& start = ex->prevPos;
    // Stays NoHeight when neither end has a height or the ground is unknown at one of them.
    int32_t dz = KSL::Point::NoHeight;
    if (pos.HasHeight() || start.HasHeight()) {
        const int32_t from = GetGroundZ(this, start);
        const int32_t to = GetGroundZ(this, pos);
        if (from != KSL::Point::NoHeight && to != KSL::Point::NoHeight)
            dz = KSL::ClampToInt32((int64_t(to) - from) * 1000 / duration);
    }
    return KSL::Point(KSL::ClampToInt32((int64_t(pos.x) - start.x) * 1000 / duration),
                      KSL::ClampToInt32((int64_t(pos.y) - start.y) * 1000 / duration), dz);
}

KSL::Point GameObject::GetStepVector(int32_t forState, int32_t degrees) const
{
    const Entity* entity = GetEntity();
    if (!entity || !entity->GetState(false, forState))
        return KSL::Point(0, 0, 0);
    KSL::Point step = entity->GetStepVector(forState);
    step.x = AtScale(step.x);
    step.y = AtScale(step.y);
    // NoHeight is a marker, and scaling it would turn it into an ordinary height.
    if (step.HasHeight())
        step.z = AtScale(step.z);
    return step.Rotate(degrees);
}

int32_t GameObject::GetHeight() const
{
    const Entity* entity = GetEntity();
    if (!entity)
        return 0;
    KSL::Point centre;
    int32_t radius = 0;
    entity->GetBSphere(state, centre, radius);
    // The top of the bounding sphere above the object's origin: a centre at 80 with radius 100 at
    // scale 150 gives 180 * 150 / 100 = 270.
    return KSL::ClampToInt32((int64_t{radius} + (centre.HasHeight() ? centre.z : 0)) * scale / 100);
}

int32_t GameObject::TimeToPosInterpolationEnd() const
{
    // Attached objects move with the topmost parent, so its record is the one that counts; the
    // angle and axis versions do the same.
    const GameObject* top = Topmost(this);
    return TimeLeft(top, top->ex->timePos, top->ex->timePosDelta);
}

int32_t GameObject::TimeToAngleInterpolationEnd() const
{
    const GameObject* top = Topmost(this);
    return TimeLeft(top, top->ex->timeAngle, top->ex->timeAngleDelta);
}

int32_t GameObject::TimeToAxisInterpolationEnd() const
{
    const GameObject* top = Topmost(this);
    return TimeLeft(top, top->ex->timeAxis, top->ex->timeAxisDelta);
}

// The latest end among the parts still running, as a clock time and not a duration. At 1000, a
// move ending at 1500 and a turn ending at 1800 answer 1800; with nothing running the answer is 0.
int32_t GameObject::GetTransitionEndTime() const
{
    const GameObject* top = Topmost(this);
    const GameObjectEx* e = top->ex;
    if (!e->HasTransition())
        return 0;
    const int32_t now = top->GetTime();
    int64_t end = 0;
    auto running = [&](int32_t start, int32_t duration) {
        if (duration > 0 && int64_t(start) + duration > now)
            end = std::max(end, int64_t(start) + duration);
    };
    running(e->timePos, e->timePosDelta);
    running(e->timeAngle, e->timeAngleDelta);
    running(e->timeAxis, e->timeAxisDelta);
    // An end past the clock's range answers its last moment rather than a time long past.
    return KSL::ClampToInt32(end);
}

KSL::Point GameObject::TransformLocal(int32_t s, const KSL::Point& local, const KSL::Point& origin, int32_t degrees,
                                      const KSL::Point& rotationAxis)
{
    float sine, cosine;
    KSL::SinCosDegF(degrees, sine, cosine);
    return TransformLocal(s, local, origin, sine, cosine, rotationAxis);
}

// Scales, then rotates, then moves to the origin; the order matters because the origin is already
// in world coordinates. At scale 50 a local x of 200 is rotated as 100.
KSL::Point GameObject::TransformLocal(int32_t s, const KSL::Point& local, const KSL::Point& origin, float sine,
                                      float cosine, const KSL::Point& rotationAxis)
{
    const int64_t z = int64_t(local.z) * s / 100;
    // A point without a height is rotated as if at 0 and marked again before the origin is added.
    // A scaled height that happens to equal the marker is treated the same way.
    const bool high = local.HasHeight() && z != KSL::Point::NoHeight;
    const KSL::Point q(KSL::ClampToInt32(int64_t(local.x) * s / 100), KSL::ClampToInt32(int64_t(local.y) * s / 100),
                       high ? KSL::ClampToInt32(z) : 0);
    KSL::Point rotated;
    KSL::RotateAroundAxis(rotationAxis, sine, cosine, rotated, q);
    if (!high)
        rotated.z = KSL::Point::NoHeight;
    return rotated + origin;
}

KSL::Point GameObject::LocalToWorld(const KSL::Point& local)
{
    KSL::Point world;
    LocalToWorld(&local, &world, 1);
    return world;
}

// Reads orientation, scale and origin once, so every point is transformed for the same moment.
// Each point is copied before its result is written, so both arrays may be the same.
void GameObject::LocalToWorld(const KSL::Point* local, KSL::Point* world, size_t count)
{
    const int32_t time = GetTime();
    const KSL::PackedAxisAngle orientation = WorldOrientationAt(time);
    const KSL::Point rotationAxis = AxisOf(orientation);
    float sine, cosine;
    KSL::SinCosDegF(orientation.angle / 60, sine, cosine);
    const int32_t scale = GetWorldScale();
    const KSL::Point origin = GetVisualPos(time);
    for (size_t i = 0; i < count; ++i) {
        KSL::Point p = local[i];
        // Mirroring flips the local y before the rotation; flipping afterwards would mirror across
        // a world axis instead.
        if (IsMirrored())
            p.y = -p.y;
        if (!p.HasHeight())
            p.z = 0;
        world[i] = TransformLocal(scale, p, origin, sine, cosine, rotationAxis);
    }
}

KSL::Box GameObject::LocalBoxToWorld(const KSL::Box& box)
{
    KSL::Box result;
    // The three bits of the counter choose min or max for x, y and z: corner 5 is max.x, min.y,
    // max.z.
    for (int corner = 0; corner < 8; ++corner) {
        const KSL::Point local((corner & 1) ? box.max.x : box.min.x, (corner & 2) ? box.max.y : box.min.y,
                               (corner & 4) ? box.max.z : box.min.z);
        const KSL::Point world = LocalToWorld(local);
        if (corner == 0) {
            result = KSL::Box(world, world);
            continue;
        }
        result.min.x = std::min(result.min.x, world.x);
        result.min.y = std::min(result.min.y, world.y);
        result.max.x = std::max(result.max.x, world.x);
        result.max.y = std::max(result.max.y, world.y);
    }
    // The result is flat: only x and y are widened over the corners, and both heights are that of
    // corner 0.
    result.max.z = result.min.z;
    return result;
}

void GameObject::GetWorldBSphere(KSL::Point& centre, int32_t& radius)
{
    const Entity* entity = GetEntity();
    const KSL::Point visual = GetVisualPos(GetTime());
    if (!entity) {
        centre = visual;
        radius = 0;
        return;
    }
    KSL::Point local;
    entity->GetBSphere(state, local, radius);
    centre = TransformLocal(scale, local, visual, angle / 60, KSL::Point(axis[0], axis[1], axis[2]));
    radius = AtScale(radius);
}

// The state's box moved to the visible position, neither rotated nor scaled here. Without an
// entity or a box for the state it shrinks to that point.
KSL::Box GameObject::GetBoundingBox()
{
    const KSL::Point visual = GetVisualPos(GetTime());
    const Entity* entity = GetEntity();
    KSL::Point min, max;
    if (!entity || !entity->GetStateBBox(state, min, max))
        return KSL::Box::FromPoint(visual);
    // Held in the range, so that min stays below max for an object off the map (at the least
    // integers) or at the range's ends.
    auto moved = [&](KSL::Point p) {
        p.x = KSL::ClampToInt32(int64_t{p.x} + visual.x);
        p.y = KSL::ClampToInt32(int64_t{p.y} + visual.y);
        // Capped just below NoHeight, so that a very high sum is not read as a missing height. If
        // either side has no height, the local z is left as it is.
        if (p.HasHeight() && visual.HasHeight())
            p.z = std::min(KSL::ClampToInt32(int64_t{p.z} + visual.z), KSL::Point::NoHeight - 1);
        return p;
    };
    return KSL::Box(moved(min), moved(max));
}

KSL::Point GameObject::GetSpotPos(int32_t spot)
{
    const Entity* entity = GetEntity();
    // Spot -1 stands for the object itself. For other spots LocalToWorld applies the mirroring, so
    // it must not be done here as well.
    if (!entity || spot == -1)
        return GetVisualPos();
    return LocalToWorld(entity->GetSpotLocalPos(spot));
}

int32_t GameObject::GetSpotScale(int32_t spot) const
{
    const Entity* entity = GetEntity();
    const int32_t spotScale = entity && spot != -1 ? entity->GetSpotScale(spot) : 100;
    return spotScale * GetWorldScale() / 100;
}

void GameObject::KeepRenderAt(const KSL::Point& position)
{
    if (!s_renderUpdater)
        return;
    // The updater receives the object but no position, so pos is swapped for the length of the
    // call. Assigning it directly avoids the map move, surface marking and transition that SetPos
    // would bring.
    const KSL::Point stored = pos;
    pos = position;
    s_renderUpdater(this, !(flags & gofKeepRenderAnimated), 1);
    pos = stored;
}

} // namespace KGE
