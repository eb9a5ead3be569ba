// A game object and its extension in a save game. Reading binds the object's handle, restores its
// class, entity, state and attachments, and refuses what the lookups could not live with: an
// unknown class, a chain of attached objects that comes back or is longer than the bound, attach
// offsets outside the spots.
#include "KGE/obj/objects/objClassInfo.h"
#include "KGE/obj/entities/objEntity.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/handles/objHandleManager.h"
#include "KGE/obj/session/objPersistFields.h"
#include "KGE/obj/realm/objRoadSystem.h"
#include "KSL/core/crErrorKinds.h"
#include "KSL/core/crThreadError.h"
#include "KSL/data/crPersistFactory.h"

namespace KGE {

namespace {

const char* LoadError(const char* detail)
{
    return KSL::Debug::SetThreadError(KSL::Error::PersistError, detail);
}

KSL::PersistCreators s_registration{{GameObject::kClassTag, []() -> KSL::IPersistent* { return new GameObject(); }}};

void PersistOrientation(PersistFields& f, KSL::PackedAxisAngle& orientation)
{
    f.Short(orientation.x).Short(orientation.y).Short(orientation.z).Short(orientation.angle);
}

// The attach spot as its name and its offset among the parent's spots of that name in the parent's
// current state, so that it survives a state whose spots are ordered differently.
void PersistAttachSpot(PersistFields& f, GameObjectEx& e)
{
    const Entity* entity = e.parent ? e.parent->GetEntity() : nullptr;
    const int32_t parentState = e.parent ? e.parent->state : -1;
    std::string name;
    int16_t offset = -1;
    if (f.IsWriting() && entity && e.idxAttachSpot != -1) {
        const KSL::StrID spotName = entity->GetSpotName(e.idxAttachSpot);
        int32_t first = 0, end = 0;
        entity->GetSpotRange(parentState, Entity::SpotTypeId(spotName), first, end);
        name = spotName.c_str();
        offset = static_cast<int16_t>(first >= 0 ? e.idxAttachSpot - first : 0);
    }
    f.Text(name).Short(offset);
    if (f.IsWriting() || f.Failed())
        return;
    e.idxAttachSpot = -1;
    if (name.empty() || !entity)
        return;
    int32_t first = 0, end = 0;
    entity->GetSpotRange(parentState, Entity::SpotTypeId(KSL::StrID(name.c_str())), first, end);
    if (offset >= 0 && first >= 0 && first + offset < end)
        e.idxAttachSpot = static_cast<int16_t>(first + offset);
}

} // namespace

const char* GameObjectEx::Persist(KSL::IPersistStream* stream, GameObject* object)
{
    PersistFields f(stream);
    KSL::StrID override = shapeshifterEntity ? shapeshifterEntity->name : KSL::StrID();
    f.Id(override);
    if (!f.IsWriting() && !f.Failed() && override != KSL::StrID())
        object->LoadEntity(override);
    uint32_t count = static_cast<uint32_t>(attaches.size());
    f.UInt(count);
    if (f.IsWriting()) {
        for (GameObject* child : attaches) {
            KSL::IPersistent* reference = child;
            f.Ptr(reference);
        }
    } else {
        attaches.clear();
        for (uint32_t i = 0; i < count && !f.Failed(); ++i) {
            KSL::IPersistent* reference = nullptr;
            f.Ptr(reference);
            auto* child = dynamic_cast<GameObject*>(reference);
            if (!f.Failed() && !child)
                f.Fail(LoadError("an attached object is no game object"));
            else if (child)
                attaches.push_back(child);
        }
    }
    f.Point(prevPos);
    PersistOrientation(f, prevOrientation);
    // The loop start goes into the record twice, as the format has always had it; the second id
    // stays out.
    bool hasSound = soundState != nullptr;
    f.Bool(hasSound);
    if (hasSound) {
        if (!soundState)
            soundState = std::make_unique<SoundState>();
        f.Id(soundState->sound).Int(soundState->startTime).Int(soundState->loopStart).Int(soundState->loopStart);
        f.Int(soundState->loopEnd);
    }
    f.Ptr(path);
    // The path is the object's own; attached objects and the parent belong to the map.
    if (!f.IsWriting() && path && !stream->ClaimObject(path)) {
        path = nullptr;
        f.Fail(LoadError("a path is held by another object already"));
    }
    KSL::IPersistent* parentRef = parent;
    f.Ptr(parentRef);
    if (!f.IsWriting() && !f.Failed()) {
        parent = dynamic_cast<GameObject*>(parentRef);
        if (parentRef && !parent)
            f.Fail(LoadError("an attach parent is no game object"));
    }
    f.Int(tBorn).Int(tBornAnim).Int(timePos).Int(timeAngle).Int(timeAxis).Int(timeColorModifier).Int(timeOpacity);
    f.Int(timePosDelta).Int(timeAngleDelta).Int(timeAxisDelta).Int(timeColorModifierDelta).Int(timeOpacityDelta);
    f.Id(idParFile).Id(idMaterial).UInt(color);
    PersistAttachSpot(f, *this);
    f.UChar(siModulation).UChar(animSpeedModifier).UChar(visualClass).UChar(player);
    f.Record(baseChannel);
    bool hasChannels = channels != nullptr;
    f.Bool(hasChannels);
    if (hasChannels && !f.IsWriting() && !f.Failed())
        EnsureChannels();
    for (int i = 0; hasChannels && i < kChannels - 1; ++i)
        f.Record(channels[static_cast<size_t>(i)]);
    f.UChar(channelMajorMask).UChar(channelMinorMask);
    for (int32_t& slot : intSlots)
        f.Int(slot);
    return f.Error();
}

const char* GameObject::Persist(KSL::IPersistStream* stream)
{
    PersistFields f(stream);
    KSL::StrID className = classInfo ? classInfo->name : KSL::StrID();
    f.Id(className);
    if (!f.IsWriting() && !f.Failed()) {
        // An object of a class that no longer exists would have no class to answer for it.
        classInfo = FindClassInfo(className);
        if (!classInfo)
            return LoadError("a saved object names an unknown class");
        LoadEntity(classInfo->entity ? classInfo->entity->name : KSL::StrID());
    }
    f.Step([&] { return PersistHandle(handle, stream); });
    if (!f.IsWriting() && !f.Failed() && g_pHandleManager)
        g_pHandleManager->BindObject(handle, this);
    uint32_t readFlags = flags;
    f.UInt(readFlags).UInt(enumFlags).Short(slotIndex);
    KSL::Point position = pos;
    KSL::PackedAxisAngle orientation{axis[0], axis[1], axis[2], angle};
    f.Point(position);
    PersistOrientation(f, orientation);
    f.UShort(scale).UInt(userData);
    KSL::StrID stateName = Entity::StateName(state);
    f.Id(stateName);
    bool hasEx = HasOwnEx();
    f.Bool(hasEx);
    if (!f.IsWriting() && !f.Failed()) {
        // The lists are joined below, through SetFlags; the marks of a moved object come back.
        flags = readFlags & ~(gofAlwaysRenderable | gofAttachedToCamera);
        axis[0] = orientation.x;
        axis[1] = orientation.y;
        axis[2] = orientation.z;
        angle = orientation.angle;
        if (!(position == ptInvalidPos))
            SetPosImmediate(position);
        if (classInfo->classFlags & cf3DBlockPass)
            userData = 0;
        state = static_cast<int16_t>(Entity::StateIndex(stateName));
        if (hasEx && !GetEx())
            return LoadError("no extension left for a saved object");
    }
    if (hasEx)
        f.Step([&] { return ex->Persist(stream, this); });
    if (!f.IsWriting() && !f.Failed()) {
        // Checked by the last object of a chain to be read, which sees the whole chain.
        if (AttachChainLength() > kMaxAttachDepth)
            return LoadError("saved objects are attached to each other in a cycle or a chain of more than 64");
        SetFlags(kGofRenderMarks | (readFlags & (gofAlwaysRenderable | gofAttachedToCamera)));
        renderObj = nullptr;
        if (classInfo->enumFlags & efRoad)
            if (IRoadSystem* roads = GetCurrentRoadSystem())
                roads->AddRoad(this);
    }
    f.UInt(colorModifier);
    if (!f.IsWriting() && !f.Failed())
        UpdateFadeDistance();
    return f.Error();
}

} // namespace KGE
