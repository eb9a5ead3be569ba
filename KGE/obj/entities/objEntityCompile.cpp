// Compiling description records into an entity: states merged with their mesh descriptions,
// spots, levels of detail, surfaces, moments, inherited animations and the inherit records.
#include "KGE/obj/entities/objEntityXml.h"

#include "KSL/core/crDebug.h"
#include "KSL/core/crText.h"
#include "KSL/fs/fsGlobal.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

namespace KGE {

// Reads one XML description, compiles it into an Entity and enters that under a name, for one file
// or for a queue of them worked off step by step. LoadFromXml first completes the records: it
// copies inherited animations, appends a state per inherit and adds missing origins. It then sizes
// the spot and state arrays, and only after that does Compiler fill them. The states share one
// spot array through a running index, so both the sizing and the build order matter. Parents are
// looked up among entities entered earlier; links between entities are resolved in End, once the
// queue is loaded.
const char kErrorEntityPath[] = "Common/ui/system/erroranimatedmesh/error.ent.xml";

namespace {

std::string JoinPath(const std::string& folder, const std::string& name)
{
    char out[1024];
    KSL::MakePath(name.c_str(), out, folder.c_str(), sizeof out);
    return out;
}

std::vector<Entity::State::MtlPair> MaterialPairs(const std::vector<EntityMaterialDesc>& materials)
{
    std::vector<Entity::State::MtlPair> pairs(materials.size());
    for (size_t i = 0; i < materials.size(); ++i) {
        pairs[i].id = KSL::StrID(materials[i].id.c_str());
        pairs[i].file = materials[i].file;
    }
    return pairs;
}

bool IsOrigin(const EntitySpotDesc& spot)
{
    // Case is ignored, so a description that spells it "ORIGIN" does not get a second one from
    // LoadFromXml.
    return strcasecmp(spot.name.c_str(), "origin") == 0;
}

// The rotation about the axis by the angle (row vectors), rows scaled, the position in renderer
// units as the translation row.
void SpotMatrix(const EntitySpotDesc& spot, float m[16])
{
    float x = spot.axis[0], y = spot.axis[1], z = spot.axis[2];
    const float length = std::sqrt(x * x + y * y + z * z);
    // A zero axis skips the division; the rows then reduce to the cosine on the diagonal, which
    // without a rotation is still the identity.
    if (length > 0) {
        x /= length;
        y /= length;
        z /= length;
    }
    const float radians = spot.rotation * 3.14159265358979f / 180.0f;
    const float c = std::cos(radians), s = std::sin(radians), t = 1 - c;
    // Example: 90 degrees about (0, 0, 1) gives c = 0, s = 1, t = 1 and the rows (0, 1, 0), (-1,
    // 0, 0), (0, 0, 1), so the row vector (1, 0, 0) turns into (0, 1, 0).
    const float rows[3][3] = {{t * x * x + c, t * x * y + s * z, t * x * z - s * y},
                              {t * x * y - s * z, t * y * y + c, t * y * z + s * x},
                              {t * x * z + s * y, t * y * z - s * x, t * z * z + c}};
    // The scale is a percentage: 100 keeps the size, 50 halves it. The translation row is not
    // scaled by it.
    const float factor = spot.scale / 100.0f;
    for (int r = 0; r < 3; ++r) {
        for (int col = 0; col < 3; ++col)
            m[4 * r + col] = rows[r][col] * factor;
        m[4 * r + 3] = 0;
    }
    m[12] = spot.pos.x / 100.0f;
    m[13] = spot.pos.y / 100.0f;
    m[14] = spot.pos.z / 100.0f;
    m[15] = 1;
}

// Lives for one LoadFromXml call and holds references only, so the entity and the reader must
// outlive it. One instance has to build all states of an entity, because nextSpot carries over
// from state to state.
class Compiler {
public:
    Compiler(Entity& entity, EntityPersist& reader) : m_entity(entity), m_reader(reader) {}

    void BuildState(Entity::State& state, const EntityRecordDesc& record, bool isBase);

    // The next free entry of the entity's spots; never reset, so each state's range begins where
    // the previous one ended.
    size_t nextSpot = 0;

private:
    // Ids are compared with case and the first match wins. The pointer leads into the reader's
    // vector and is good only while no mesh is added to it.
    const EntityMeshDesc* FindMesh(const std::string& id) const
    {
        for (const EntityMeshDesc& mesh : m_reader.meshes)
            if (mesh.id == id)
                return &mesh;
        return nullptr;
    }
    void FillSpots(Entity::State& state, std::vector<EntitySpotDesc> spots);

    Entity& m_entity;
    EntityPersist& m_reader;
};

// Takes the list by value because it sorts it. The spots go to the entity's shared array and the
// state keeps only the bounds of its range.
void Compiler::FillSpots(Entity::State& state, std::vector<EntitySpotDesc> spots)
{
    // Names that differ only in case end up side by side, and the stable sort keeps their incoming
    // order.
    std::stable_sort(spots.begin(), spots.end(), [](const EntitySpotDesc& a, const EntitySpotDesc& b) {
        return strcasecmp(a.name.c_str(), b.name.c_str()) < 0;
    });
    // The range is half open: a base state with 2 spots gets 0 to 2, a following state with 3 gets
    // 2 to 5, and an empty list gives two equal bounds.
    state.spotFirst = static_cast<uint16_t>(nextSpot);
    for (const EntitySpotDesc& desc : spots) {
        // The array was sized beforehand; a spot that no longer fits is left out, not written past
        // the end.
        if (nextSpot >= m_entity.spots.size())
            break;
        Entity::Attach& spot = m_entity.spots[nextSpot++];
        // A name has to begin with a capital A to Z. A bad one is only reported, and the spot is
        // still stored.
        if (desc.name.empty() || desc.name[0] < 'A' || desc.name[0] > 'Z')
            KSL_ERROR(g_catEntity, "Invalid attach name \"%s\" in entity \"%s\" state \"%s\"\n", desc.name.c_str(),
                      m_entity.path.c_str(), state.name.c_str());
        spot.name = KSL::StrID(desc.name.c_str());
        spot.note = KSL::StrID(desc.note.c_str());
        std::string bone = desc.bone;
        // The cast to unsigned char is needed because tolower is undefined for negative char
        // values.
        for (char& c : bone)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        spot.bone = KSL::StrID(bone.c_str());
        SpotMatrix(desc, spot.matrix);
        // Only a spot without a bone gets these plain fields; one on a bone carries its placement
        // in the matrix alone.
        if (bone.empty()) {
            spot.pos = desc.pos;
            spot.angle = desc.angle;
            // Degrees become sixtieths of a degree, 21600 to the full turn, and an axis pointing
            // down reverses the sense. Example: 90 degrees about (0, 0, -1) gives 5400, then
            // -5400, then 16200.
            int32_t rotation = static_cast<int32_t>(desc.rotation * 60.0);
            if (desc.axis[2] < 0)
                rotation = -rotation;
            if (rotation < 0)
                rotation += 21600;
            spot.rotation = rotation;
            spot.scale = desc.scale;
        }
        InternSpotType(spot.name);
    }
    state.spotEnd = static_cast<uint16_t>(nextSpot);
}

// Merges a record with the mesh it refers to. Without a reference everything comes from the
// record; with one, the mesh supplies the values except where setBits marks the record's own as
// given. The base state stays unnamed and gets no animation moments applied.
void Compiler::BuildState(Entity::State& state, const EntityRecordDesc& r, bool isBase)
{
    if (!isBase) {
        state.name = KSL::StrID(r.id.c_str());
        InternStateName(state.name);
    }
    // Used when there is no reference or its id is unknown, so the reads from m below need no null
    // check.
    static const EntityMeshDesc kNoMesh;
    const bool withMesh = !r.meshRef.empty();
    const EntityMeshDesc* found = withMesh ? FindMesh(r.meshRef) : nullptr;
    const EntityMeshDesc& m = found ? *found : kNoMesh;
    if (withMesh)
        state.meshDesc = KSL::StrID(m.id.c_str());
    using Bits = EntityRecordDesc;
    const std::string& meshText = !withMesh || (r.setBits & Bits::kMesh) ? r.mesh : m.mesh;
    const bool noShadow = !withMesh || (r.setBits & Bits::kNoShadow) ? r.noShadow : m.noShadow;
    const int32_t* sphere = !withMesh || (r.setBits & Bits::kBSphere) ? r.bsphere : m.bsphere;
    const bool ownBox = !withMesh || (r.setBits & Bits::kBox);
    // Levels of detail and materials have no set bit: with a mesh reference they come from the
    // mesh, whatever the record holds.
    const std::vector<EntityLodDesc>& lodDescs = withMesh ? m.lods : r.lods;
    const std::vector<EntityMaterialDesc>& level0 = withMesh ? m.materials : r.materials;
    std::vector<EntitySpotDesc> spots;
    // The record's spots come first and hide mesh spots of exactly the same name. Own Hand and
    // Origin with a mesh's Hand, Foot and Origin give Hand, Origin, Foot. Without the bit the
    // mesh's list is used alone.
    if (withMesh && (r.setBits & Bits::kAttach)) {
        spots = r.attaches;
        for (const EntitySpotDesc& spot : m.attaches)
            if (std::none_of(r.attaches.begin(), r.attaches.end(),
                             [&](const EntitySpotDesc& own) { return own.name == spot.name; }))
                spots.push_back(spot);
    } else {
        spots = withMesh ? m.attaches : r.attaches;
    }
    // Surfaces add up instead of overriding each other.
    std::vector<EntitySurfaceDesc> surfaces = r.surfaces;
    surfaces.insert(surfaces.end(), m.surfaces.begin(), m.surfaces.end());

    state.bsphereCentre = KSL::Point(sphere[0], sphere[1], sphere[2]);
    state.bsphereRadius = sphere[3];
    // A decal's radius is half the diagonal of its area, replacing the described one: 300 by 400
    // gives 250. The products are taken in double so that large sizes do not overflow an int.
    if (r.terrainDecal)
        state.bsphereRadius =
            static_cast<int32_t>(std::sqrt(double(r.width) * r.width + double(r.height) * r.height) * 0.5);

    std::vector<EntityLodDesc> sorted = lodDescs;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const EntityLodDesc& a, const EntityLodDesc& b) { return a.distance < b.distance; });
    // Entry 0 is the description's own mesh and materials; the further levels follow from entry 1
    // by rising distance, and idx keeps the number each had in the description.
    state.lods.assign(sorted.size() + 1, Entity::State::LOD());
    state.lods[0].materials = MaterialPairs(level0);
    // A text that already names an existing file is kept as it is; otherwise it is taken relative
    // to the description's folder.
    if (!meshText.empty())
        state.lods[0].mesh = m_entity.CachedFileExists(meshText) ? meshText : JoinPath(m_reader.path, meshText);
    for (size_t k = 0; k < sorted.size(); ++k) {
        Entity::State::LOD& lod = state.lods[k + 1];
        lod.index = static_cast<uint32_t>(sorted[k].idx);
        lod.distance = static_cast<uint32_t>(sorted[k].distance);
        lod.materials = MaterialPairs(sorted[k].materials);
        lod.mesh = JoinPath(m_reader.path, sorted[k].mesh);
    }

    state.fadeMin = static_cast<uint32_t>(withMesh ? m.fadeMin : 0);
    state.fadeMax = static_cast<uint32_t>(withMesh ? m.fadeMax : 0);
    state.flags = noShadow ? 1 : 0;
    state.terrainDecal = r.terrainDecal;
    state.sortKey = r.sortKey;
    state.stepLength = r.stepLength;
    state.stepVector = r.stepVector;
    state.bboxMin = ownBox ? r.boxMin : m.boxMin;
    state.bboxMax = ownBox ? r.boxMax : m.boxMax;
    state.width = r.width;
    state.height = r.height;
    state.duration = r.duration;
    if (!r.anim.empty()) {
        // A record copied from a parent brings that parent's folder, since its animation name is
        // relative to it and not to this description.
        const std::string& folder = r.animFolder.empty() ? m_reader.path : r.animFolder;
        state.anim = m_entity.CachedFileExists(r.anim) ? r.anim : JoinPath(folder, r.anim);
    }
    state.looping = r.looping || r.anim.empty();
    // 0 means no moments at all, -1 that there are moments but none called "a". Otherwise the
    // first such moment counts: step 100, a 250, A 400 gives 250.
    state.actionTime = r.moments.empty() ? 0 : -1;
    for (const auto& [id, time] : r.moments)
        if (id == "a" || id == "A") {
            state.actionTime = time;
            break;
        }
    // An empty box is derived from the sphere, so this must follow the decal radius above. Centre
    // (10, 20) with radius 50 gives (-40, -30) to (60, 70); a centre without height keeps its z in
    // both corners.
    if (state.bboxMin == state.bboxMax && state.bsphereRadius > 0) {
        const KSL::Point& c = state.bsphereCentre;
        const int32_t radius = state.bsphereRadius;
        state.bboxMin = KSL::Point(c.x - radius, c.y - radius, c.HasHeight() ? c.z - radius : c.z);
        state.bboxMax = KSL::Point(c.x + radius, c.y + radius, c.HasHeight() ? c.z + radius : c.z);
    }
    FillSpots(state, std::move(spots));
    if (!surfaces.empty()) {
        BuildStateSurfaces(state, m_entity, surfaces);
        // One bit per surface type, gathered over all states: type 3 sets the value 8. The
        // remainder keeps the shift below 32, beyond which it would be undefined.
        for (const EntitySurfaceDesc& surface : surfaces)
            m_entity.surfaceTypes |= 1u << (static_cast<uint32_t>(surface.type) % 32);
    }
    if (withMesh) {
        // The lists must be in the state before the two calls, which are handed nothing else.
        state.collisionSpheres = m.collisionSpheres;
        state.collisionBoxes = m.collisionBoxes;
        state.AddCollisionSpheres();
        state.AddCollisionBoxes();
    }
    state.moments.clear();
    for (const auto& [id, time] : r.moments)
        state.moments.push_back({KSL::StrID(id.c_str()), time, KSL::StrID()});
    if (!isBase)
        ApplyAnimMoments(m_entity, state.name);
}

// The names of "AnimMoments.<entity>" that are own states of a loaded parent and not states of
// this description, each once.
std::vector<std::string> InheritedAnimationNames(KSL::StrID entityName, const EntityPersist& reader)
{
    std::vector<std::string> keys, names;
    if (!GetAnimMomentNames(entityName, keys))
        return names;
    for (const std::string& key : keys) {
        if (std::any_of(reader.states.begin(), reader.states.end(),
                        [&](const EntityRecordDesc& state) { return state.id == key; }))
            continue;
        for (const auto& [parentName, meshRef] : reader.inherits) {
            const Entity* parent = FindEntity(KSL::StrID(parentName.c_str()));
            if (!parent)
                continue;
            bool own = false;
            // Only the first ownStateCount states are compared; the mesh states appended for the
            // parent's own inherits lie behind them.
            for (int32_t i = 0; i < parent->ownStateCount && static_cast<size_t>(i) < parent->states.size(); ++i)
                own |= strcasecmp(parent->states[static_cast<size_t>(i)].name.c_str(), key.c_str()) == 0;
            if (own && std::find(names.begin(), names.end(), key) == names.end())
                names.push_back(key);
        }
    }
    return names;
}

// Copies the state records of those names from the parents' descriptions, first parent first; a
// name two parents define is taken from the first only.
void CopyInheritedRecords(EntityPersist& reader, std::vector<std::string> names)
{
    const size_t inheritCount = std::min<size_t>(reader.inherits.size(), kMaxInherits);
    for (size_t i = 0; i < inheritCount && !names.empty(); ++i) {
        const auto& [parentName, meshRef] = reader.inherits[i];
        const Entity* parent = FindEntity(KSL::StrID(parentName.c_str()));
        if (!parent)
            continue;
        EntityPersist parentReader;
        // The parent's file is read again because records, not compiled states, are copied.
        parentReader.ReadFile(parent->path.c_str());
        for (const EntityRecordDesc& record : parentReader.states) {
            auto name = std::find(names.begin(), names.end(), record.id);
            if (name == names.end())
                continue;
            EntityRecordDesc copy = record;
            // The copy plays on the mesh this entity names for that parent. Its setBits come along
            // unchanged, so values the parent's record gave itself still win over that mesh.
            copy.meshRef = meshRef;
            copy.animFolder = parentReader.path;
            reader.states.push_back(std::move(copy));
            // Removing the name makes the first parent win and ends the outer loop early once
            // nothing is left to find.
            names.erase(name);
        }
    }
}

} // namespace

// An unreadable file is replaced by the error entity's description, but the entity keeps the name
// and path asked for. Returns false only when that cannot be read either; the entity then has just
// an empty base state.
bool LoadFromXml(Entity& entity, const char* path)
{
    EntityPersist reader;
    entity.baseState = std::make_unique<Entity::State>();
    if (!reader.ReadFile(path)) {
        KSL_ERROR(g_catEntity, "Entity '%s' can not be loaded! %s\n", path, reader.error.c_str());
        if (!reader.ReadFile(kErrorEntityPath))
            return false;
    }
    std::string file = path;
    const size_t slash = file.find_last_of("/\\");
    if (slash != std::string::npos)
        file = file.substr(slash + 1);
    // The name ends at the first dot: "Data/tree.ent.xml" gives "tree".
    entity.name = KSL::StrID(file.substr(0, file.find('.')).c_str());
    entity.path = path;
    entity.textureOffset = reader.textureOffset;

    if (reader.inherits.size() > kMaxInherits) {
        KSL_ERROR(g_catEntity, "Entity '%s' inherits from more than %d entities; the others are ignored\n", path,
                  kMaxInherits);
        // Has to come before the inherits are counted, since their number later indexes the
        // entity's inherit records.
        reader.inherits.resize(kMaxInherits);
    }
    CopyInheritedRecords(reader, InheritedAnimationNames(entity.name, reader));
    // Counted between the two additions: copied animations are own states, the mesh states below
    // are not. With 5 described states, 2 copied and 2 inherits this is 7, and 9 states are built.
    entity.ownStateCount = static_cast<int32_t>(reader.states.size());
    entity.inheritCount = static_cast<int32_t>(reader.inherits.size());
    for (size_t i = 0; i < reader.inherits.size(); ++i) {
        EntityRecordDesc mesh;
        mesh.id = i == 0 ? "_mesh" : "_mesh" + std::to_string(i + 1);
        mesh.meshRef = reader.inherits[i].second;
        reader.states.push_back(std::move(mesh));
    }
    auto addOrigin = [](std::vector<EntitySpotDesc>& spots) {
        if (std::none_of(spots.begin(), spots.end(), IsOrigin)) {
            EntitySpotDesc origin;
            origin.name = "Origin";
            spots.push_back(origin);
        }
    };
    // Runs after the mesh states are appended, so they get an origin too, and before the spots are
    // counted.
    for (EntityRecordDesc& state : reader.states)
        addOrigin(state.attaches);
    for (EntityMeshDesc& mesh : reader.meshes)
        addOrigin(mesh.attaches);

    // An upper bound: a mesh's spots count in full even where the merge will drop some as hidden,
    // so default entries can remain at the end of the array.
    size_t spotCount = reader.top.attaches.size();
    for (const EntityRecordDesc& state : reader.states) {
        spotCount += state.attaches.size();
        if (!state.meshRef.empty())
            for (const EntityMeshDesc& mesh : reader.meshes)
                if (mesh.id == state.meshRef) {
                    spotCount += mesh.attaches.size();
                    break;
                }
    }
    entity.spots.assign(spotCount, Entity::Attach());
    entity.states.clear();
    // Sized once before building, so the references handed to BuildState stay valid.
    entity.states.resize(reader.states.size());
    if (entity.CachedFileExists(std::string("Data/Sounds/Entities/") + entity.name.c_str() + ".xml"))
        entity.sound = entity.name;

    Compiler compiler(entity, reader);
    compiler.BuildState(*entity.baseState, reader.top, true);
    for (size_t i = 0; i < reader.states.size(); ++i)
        compiler.BuildState(entity.states[i], reader.states[i], false);
    entity.ComputeExtent();

    for (size_t i = 0; i < reader.inherits.size(); ++i) {
        Entity::Inherit& record = entity.inherits[i];
        record.name = reader.inherits[i].first;
        record.meshState.reset();
        std::string meshId;
        for (const EntityMeshDesc& mesh : reader.meshes)
            if (mesh.id == reader.inherits[i].second)
                meshId = mesh.id;
        // With an unknown mesh id meshId stays empty and nothing matches. Otherwise the state is
        // copied by value, which is why all states have to be finished by now.
        for (const Entity::State& state : entity.states)
            if (state.name.c_str()[0] == '_' && strcasecmp(state.name.c_str(), meshId.c_str()) == 0) {
                record.meshState = std::make_unique<Entity::State>(state);
                break;
            }
    }
    return true;
}

Entity* LoadEntity(KSL::StrID name, const char* path)
{
    auto* entity = new Entity();
    // The result is not checked: the entity is entered under the caller's name even if nothing
    // could be read.
    LoadFromXml(*entity, path);
    EnterEntity(name, entity);
    return entity;
}

// Loads at most one file per call. The result is true even when nothing is left, so the end has to
// be asked for with IsDone.
bool EntityManagerProgressiveLoad::Step()
{
    if (!IsDone()) {
        const auto& [name, path] = m_files[m_position++];
        LoadEntity(name, path.c_str());
    }
    return true;
}

// To be called after the last Step. Inheritance is resolved only here because a parent may stand
// later in the load order than its heirs.
void EntityManagerProgressiveLoad::End()
{
    LoadEntity(KSL::StrID("error"), kErrorEntityPath);
    EntityTables& tables = g_EntityTables;
    for (KSL::StrID name : tables.loadOrder)
        if (Entity* entity = FindEntity(name))
            entity->ResolveInheritance();
    // The constants have to be registered before the map is cleared.
    RegisterNameConstants(tables.stateIndexMap, "es", 0);
    // Later lookups of state names use the name vector.
    tables.stateIndexMap.clear();
    RegisterNameConstants(tables.spotTypes, "sp", kSpotTypeBase);
    // The entity pack is refused on loading if this count differs from the number of names.
    tables.spotTypeCount = static_cast<int32_t>(tables.spotTypeNames.size());
    m_files.clear();
}

} // namespace KGE
