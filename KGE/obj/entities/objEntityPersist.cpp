// The entity pack "Packs/Entities.dat": the global tables and every entity, states and spots in
// place, the base state and the inherit records' mesh states as separate objects.
#include "KGE/obj/entities/objEntity.h"
#include "KGE/obj/session/objPersistFields.h"

#include "KSL/core/crDebug.h"
#include "KSL/core/crErrorKinds.h"
#include "KSL/core/crThreadError.h"
#include "KSL/data/crPersistFactory.h"
#include "KSL/data/crPersistStream.h"
#include "KSL/data/crReplaceFile.h"
#include "KSL/fs/fsBlockStream.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsMemBlock.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

namespace KGE {

namespace {

constexpr uint32_t kPackVersion = 0x00010000;

const char* PackError(const char* detail)
{
    return KSL::Debug::SetThreadError(KSL::Error::PersistError, detail);
}

// Set while the entity pack loads on this thread.
thread_local bool s_packLoading = false;

// Entity objects belong to the entity pack alone: outside its load (on its own thread) their tags
// name no class, so a damaged record of anything else (a camera, a save, the map) cannot make one.
template <class T>
KSL::IPersistent* CreateInPackLoad()
{
    return s_packLoading ? new T() : nullptr;
}

KSL::PersistCreators s_registration{
    {Entity::kClassTag, &CreateInPackLoad<Entity>},
    {Entity::State::kClassTag, &CreateInPackLoad<Entity::State>},
    {Entity::Attach::kClassTag, &CreateInPackLoad<Entity::Attach>},
    {Entity::State::MtlPair::kClassTag, &CreateInPackLoad<Entity::State::MtlPair>},
    {Entity::State::LOD::kClassTag, &CreateInPackLoad<Entity::State::LOD>},
};

uint32_t SpotMapCount()
{
    return static_cast<uint32_t>(g_EntityTables.spotTypes.size());
}

// A state held through a reference: written once, taken over on reading. A reference to anything
// but a state, or to a state already taken, fails.
void PersistStateRef(PersistFields& f, std::unique_ptr<Entity::State>& state)
{
    // A stream that has already failed leaves the reference untouched; taking the held state over
    // again would delete it while it is still held.
    if (f.Failed())
        return;
    KSL::IPersistent* object = state.get();
    f.Ptr(object);
    if (f.IsWriting())
        return;
    auto* read = dynamic_cast<Entity::State*>(object);
    if (object && !read) {
        f.Fail(PackError("a state reference names another class"));
        return;
    }
    if (read && !f.Stream()->ClaimObject(read)) {
        f.Fail(PackError("a state is referenced twice"));
        return;
    }
    state.reset(read);
}

// A count read before its elements: the elements are read one by one, so a count larger than the
// stream allocates nothing beyond the elements really there.
template <class T, class Each>
void PersistVector(PersistFields& f, std::vector<T>& items, Each each)
{
    uint32_t count = static_cast<uint32_t>(items.size());
    f.UInt(count);
    if (f.IsWriting()) {
        for (T& item : items)
            each(item);
        return;
    }
    items.clear();
    for (uint32_t i = 0; i < count && !f.Failed(); ++i) {
        items.emplace_back();
        each(items.back());
    }
}

} // namespace

const char* Entity::Attach::Persist(KSL::IPersistStream* stream)
{
    PersistFields f(stream);
    f.Id(name).Id(note).Id(bone).Point(pos).Int(angle).Int(rotation).Int(scale);
    for (float& value : matrix)
        f.Float(value);
    return f.Error();
}

const char* Entity::State::MtlPair::Persist(KSL::IPersistStream* stream)
{
    return PersistFields(stream).Id(id).Text(file).Error();
}

const char* Entity::State::LOD::Persist(KSL::IPersistStream* stream)
{
    PersistFields f(stream);
    f.Text(mesh).UInt(distance).UInt(index);
    PersistVector(f, materials, [&](MtlPair& pair) { f.Record(pair); });
    return f.Error();
}

const char* Entity::State::Persist(KSL::IPersistStream* stream)
{
    PersistFields f(stream);
    f.Int(occluderCount).Id(name).Id(meshDesc);
    PersistVector(f, lods, [&](LOD& lod) { f.Record(lod); });
    f.UInt(fadeMin).UInt(fadeMax).Text(anim).UInt(flags).Int(stepLength).Point(stepVector);
    f.UShort(spotFirst).UShort(spotEnd);
    bool hasRanges = !spotRanges.empty();
    f.Bool(hasRanges);
    // The pairs of the spot-type map's size at the time of writing.
    const uint32_t rangeCount = SpotMapCount();
    if (f.IsWriting()) {
        for (uint32_t i = 0; hasRanges && i < rangeCount; ++i) {
            std::array<uint16_t, 2> pair = i < spotRanges.size() ? spotRanges[i] : std::array<uint16_t, 2>{0, 0};
            f.UShort(pair[0]).UShort(pair[1]);
        }
    } else {
        spotRanges.clear();
        for (uint32_t i = 0; hasRanges && i < rangeCount && !f.Failed(); ++i) {
            std::array<uint16_t, 2> pair{};
            f.UShort(pair[0]).UShort(pair[1]);
            spotRanges.push_back(pair);
        }
    }
    f.Int(singleSpotType).Int(singleSpot);
    for (int type = 0; type < kSurfaceTypes; ++type) {
        PersistVector(f, surfaces[static_cast<size_t>(type)], [&](Surface& surface) {
            f.UChar(surface.value).Point(surface.v[0]).Point(surface.v[1]).Point(surface.v[2]);
        });
        f.UInt(surfaceHash[static_cast<size_t>(type)]);
    }
    for (int32_t& bound : surfaceBounds)
        f.Int(bound);
    int32_t mask = static_cast<int32_t>(surfaceMask);
    f.Int(mask).Int(surfaceRadius).Int(duration).Int(actionTime).Int(speed).Id(soundDesc);
    surfaceMask = static_cast<uint32_t>(mask);
    f.Point(bsphereCentre).Int(bsphereRadius).Point(bboxMin).Point(bboxMax).Int(width).Int(height).Int(sortKey);
    PersistVector(f, collisionSpheres, [&](CollisionSphere& s) { f.Int(s.x).Int(s.y).Int(s.z).Int(s.radius); });
    // A box is written with its centre last although it is held first.
    PersistVector(f, collisionBoxes,
                  [&](CollisionBox& b) { f.Point(b.p[1]).Point(b.p[2]).Point(b.p[3]).Point(b.p[0]); });
    int32_t momentCount = static_cast<int32_t>(moments.size());
    f.Int(momentCount);
    if (!f.IsWriting()) {
        moments.clear();
        if (momentCount < 0)
            f.Fail(PackError("negative moment count"));
    }
    for (int32_t i = 0; i < momentCount && !f.Failed(); ++i) {
        if (!f.IsWriting())
            moments.emplace_back();
        Moment& moment = moments[static_cast<size_t>(i)];
        f.Id(moment.type).Int(moment.time).Id(moment.sound);
    }
    return f.Bool(terrainDecal).Bool(looping).Error();
}

const char* Entity::Persist(KSL::IPersistStream* stream)
{
    PersistFields f(stream);
    f.Id(name).Id(sound);
    PersistStateRef(f, baseState);
    f.Int(ownStateCount).Int(inheritCount);
    if (!f.IsWriting() && !f.Failed() && (ownStateCount < 0 || inheritCount < 0 || inheritCount > kMaxInherits))
        f.Fail(PackError("state or inherit count out of range"));
    const int64_t stateTotal = int64_t(ownStateCount) + inheritCount;
    if (!f.IsWriting())
        states.clear();
    for (int64_t i = 0; i < stateTotal && !f.Failed(); ++i) {
        if (!f.IsWriting())
            states.emplace_back();
        f.Record(states[static_cast<size_t>(i)]);
    }
    f.Int(totalStateCount).Bool(singleIdle);
    if (!singleIdle) {
        const int32_t count = g_EntityTables.stateCount;
        if (!f.IsWriting())
            stateMap.clear();
        for (int32_t i = 0; i < count && !f.Failed(); ++i) {
            if (!f.IsWriting())
                stateMap.push_back(0);
            f.Int(stateMap[static_cast<size_t>(i)]);
        }
    } else if (!f.IsWriting()) {
        stateMap.clear();
    }
    int32_t spotCount = static_cast<int32_t>(spots.size());
    f.Int(spotCount);
    if (!f.IsWriting()) {
        spots.clear();
        if (spotCount < 0)
            f.Fail(PackError("negative spot count"));
    }
    for (int32_t i = 0; i < spotCount && !f.Failed(); ++i) {
        if (!f.IsWriting())
            spots.emplace_back();
        f.Record(spots[static_cast<size_t>(i)]);
    }
    f.Box(surfaceBox).Int(extent).Int(reserved1).Bool(textureOffset).Int(reserved3).Bool(resolved).Bool(hasOccluders);
    f.Int(reserved4).UInt(surfaceTypes).Text(path).Int(reserved5);
    uint32_t soundCount = static_cast<uint32_t>(inheritedSounds.size());
    f.UInt(soundCount);
    if (f.IsWriting()) {
        for (auto& [index, id] : inheritedSounds) {
            int32_t key = index;
            KSL::StrID value = id;
            f.Int(key).Id(value);
        }
    } else {
        inheritedSounds.clear();
        for (uint32_t i = 0; i < soundCount && !f.Failed(); ++i) {
            int32_t key = 0;
            KSL::StrID value;
            f.Int(key).Id(value);
            inheritedSounds[key] = value;
        }
    }
    for (Inherit& record : inherits) {
        KSL::IPersistent* parent = record.parent;
        f.Ptr(parent);
        if (!f.IsWriting()) {
            record.parent = dynamic_cast<Entity*>(parent);
            if (parent && !record.parent)
                f.Fail(PackError("an inherit parent names another class"));
        }
        PersistStateRef(f, record.meshState);
        f.Text(record.name);
    }
    return f.Error();
}

namespace {

// Counts, indices and references that the lookups rely on.
const char* ValidateEntity(const Entity& entity)
{
    const int32_t spotCount = static_cast<int32_t>(entity.spots.size());
    const int32_t typeCount = static_cast<int32_t>(g_EntityTables.spotTypeNames.size());
    for (int32_t entry : entity.stateMap)
        if (entry > entity.ownStateCount || entry < -kMaxInherits)
            return PackError("state map entry out of range");
    auto checkState = [&](const Entity::State& state) -> const char* {
        if (state.spotFirst > state.spotEnd || state.spotEnd > spotCount)
            return PackError("spot range of a state out of range");
        for (const auto& range : state.spotRanges)
            if (range[0] > range[1] || range[1] > spotCount)
                return PackError("spot-type range out of range");
        if (state.singleSpot >= spotCount || state.singleSpotType >= typeCount)
            return PackError("single spot out of range");
        return nullptr;
    };
    if (const char* error = entity.baseState ? checkState(*entity.baseState) : nullptr)
        return error;
    for (const Entity::State& state : entity.states)
        if (const char* error = checkState(state))
            return error;
    for (const Entity::Inherit& record : entity.inherits)
        if (record.parent && FindEntity(record.parent->name) != record.parent)
            return PackError("an inherit parent is not in the entity map");
    // A parent chain that comes back to an entity would make every inherited lookup endless.
    std::set<const Entity*> seen{&entity};
    std::vector<const Entity*> open{&entity};
    while (!open.empty()) {
        const Entity* current = open.back();
        open.pop_back();
        for (const Entity::Inherit& record : current->inherits) {
            if (!record.parent)
                continue;
            if (record.parent == &entity)
                return PackError("entities inherit from each other in a cycle");
            if (seen.insert(record.parent).second)
                open.push_back(record.parent);
        }
    }
    return nullptr;
}

// The global tables ahead of the entities.
const char* ValidateHead()
{
    const EntityTables& tables = g_EntityTables;
    if (tables.stateCount != static_cast<int32_t>(tables.stateNames.size()) ||
        tables.spotTypeCount != static_cast<int32_t>(tables.spotTypeNames.size()))
        return PackError("table counts disagree with their names");
    for (const auto& [name, index] : tables.spotTypes)
        if (index < 0 || index >= tables.spotTypeCount)
            return PackError("spot-type index out of range");
    return nullptr;
}

const char* ValidateTables()
{
    if (const char* error = ValidateHead())
        return error;
    for (const auto& [name, entity] : g_EntityTables.entities)
        if (const char* error = ValidateEntity(*entity))
            return error;
    return nullptr;
}

// After a pack cut short: the entities entered whole before the cut stay, unless one names what the
// cut left out (a parent whose own entry came after it); those go, and so do the entities that
// inherit from them. Nothing is deleted before the last check, which still looks at the parents.
void KeepWholeEntities()
{
    if (ValidateHead()) {
        FreeAllEntities();
        return;
    }
    auto& entities = g_EntityTables.entities;
    std::vector<Entity*> dropped;
    for (bool again = true; again;) {
        again = false;
        for (auto it = entities.begin(); it != entities.end();) {
            if (!ValidateEntity(*it->second)) {
                ++it;
                continue;
            }
            dropped.push_back(it->second);
            it = entities.erase(it);
            again = true;
        }
    }
    for (Entity* entity : dropped)
        delete entity;
}

template <class Map, class Each>
void PersistSortedMap(PersistFields& f, Map& map, Each each)
{
    uint32_t count = static_cast<uint32_t>(map.size());
    f.UInt(count);
    if (f.IsWriting()) {
        // Sorted by name, so that the same tables always give the same file.
        std::vector<typename Map::key_type> names;
        for (const auto& entry : map)
            names.push_back(entry.first);
        std::sort(names.begin(), names.end(),
                  [](const KSL::StrID& a, const KSL::StrID& b) { return std::strcmp(a.c_str(), b.c_str()) < 0; });
        for (KSL::StrID name : names)
            each(name, map[name]);
        return;
    }
    map.clear();
    for (uint32_t i = 0; i < count && !f.Failed(); ++i) {
        KSL::StrID name;
        typename Map::mapped_type value{};
        each(name, value);
        if (!f.Failed())
            map[name] = value;
    }
}

} // namespace

const char* PersistEntities(KSL::IPersistStream* stream)
{
    EntityTables& tables = g_EntityTables;
    PersistFields f(stream);
    uint32_t version = kPackVersion;
    f.UInt(version);
    PersistVector(f, tables.stateNames, [&](KSL::StrID& id) { f.Id(id); });
    PersistVector(f, tables.loadOrder, [&](KSL::StrID& id) { f.Id(id); });
    PersistSortedMap(f, tables.spotTypes, [&](KSL::StrID& name, int32_t& index) { f.Id(name).Int(index); });
    PersistVector(f, tables.spotTypeNames, [&](KSL::StrID& id) { f.Id(id); });
    f.Int(tables.stateCount).Int(tables.spotTypeCount).Box(tables.entitiesBox).Int(tables.entitiesRadius);
    f.Int(tables.entitiesMaxExtent).Int(tables.originSpot);
    const bool headWhole = !f.Failed();
    PersistSortedMap(f, tables.entities, [&](KSL::StrID& name, Entity*& entity) {
        f.Id(name);
        KSL::IPersistent* object = entity;
        f.Ptr(object);
        if (f.IsWriting())
            return;
        entity = dynamic_cast<Entity*>(object);
        if (object && !entity)
            f.Fail(PackError("an entity reference names another class"));
        else if (entity && (tables.entities.count(name) || !stream->ClaimObject(entity))) {
            entity = nullptr;
            f.Fail(PackError("an entity or its name is entered twice"));
        }
    });
    // A null reference enters no entity.
    for (auto it = tables.entities.begin(); it != tables.entities.end();)
        it = it->second ? std::next(it) : tables.entities.erase(it);
    // The names of the states and spots are known once the tables ahead of the entities are whole.
    if (f.IsWriting() || !headWhole)
        return f.Error();
    tables.stateIndexMap.clear();
    for (size_t i = 0; i < tables.stateNames.size(); ++i)
        tables.stateIndexMap[tables.stateNames[i]] = static_cast<int32_t>(i);
    RegisterNameConstants(tables.stateIndexMap, "es", 0);
    RegisterNameConstants(tables.spotTypes, "sp", kSpotTypeBase);
    return f.Error();
}

const char* SaveEntitiesToFile(const char* path)
{
    KSL::RCPtr<KSL::IBlock> block;
    KSL::CreateMemBlock(block, 65536);
    KSL::RCPtr<KSL::IWriteStream> writer;
    if (block)
        KSL::CreateWriteBlockStream(writer, block);
    if (!writer)
        return KSL::Error::AllocationError;
    KSL::RCPtr<KSL::CStreamPSWrite> stream(new KSL::CStreamPSWrite(writer));
    const char* error = PersistEntities(stream.Get());
    if (!error)
        error = stream->Close();
    if (error) {
        KSL_PRINTF(g_catEntity, "Error on persisting (save) entities\n");
        return error;
    }
    const auto* bytes = static_cast<const char*>(block->GetMemory());
    if (const char* replaceError = KSL::ReplaceFile(path, std::string_view(bytes ? bytes : "", block->GetSize()))) {
        KSL_PRINTF(g_catEntity, "Can't open entity persist file %s\n", path);
        return replaceError;
    }
    return nullptr;
}

const char* LoadEntitiesFromStream(KSL::RCPtr<KSL::IBlock> block)
{
    if (!block)
        return KSL::Error::BlockError;
    FreeAllEntities();
    KSL::RCPtr<KSL::IReadStream> reader;
    KSL::CreateReadBlockStream(reader, block);
    if (!reader)
        return KSL::Error::AllocationError;
    KSL::RCPtr<KSL::CStreamPSRead> stream(new KSL::CStreamPSRead(reader));
    s_packLoading = true;
    const char* error = PersistEntities(stream.Get());
    s_packLoading = false;
    if (error) {
        // Cut short or damaged on the way: what was read whole before stays.
        KeepWholeEntities();
    } else if ((error = ValidateTables())) {
        // Read to its end, the pack is wrong as a whole: nothing of it is trusted.
        FreeAllEntities();
    }
    if (error)
        KSL_PRINTF(g_catEntity, "Error on persisting (load) entities\n");
    // The entities of the map own their states; anything else the pack named (a parent outside the
    // map, an object of a failed read) goes now.
    stream->DeleteUnclaimed();
    return error;
}

} // namespace KGE
