#pragma once
// Entity description files (by convention "<name>.ent.xml"): the reader that turns one file into
// description records, and the compiler that turns the records into entities and the global
// tables. The game reads its entities from the pack; the pack is made from these files by the
// entity compiler tool.
#include "KGE/obj/entities/objEntity.h"
#include "KSL/core/crProgressiveLoad.h"
#include "KSL/data/crXml.h"
#include "KSL/data/crXmlParser.h"

#include <string>
#include <utility>
#include <vector>

namespace KGE {

struct EntityMaterialDesc {
    std::string id, file;
};

struct EntityLodDesc {
    int32_t idx = 0;
    std::string mesh;
    std::vector<EntityMaterialDesc> materials;
    int32_t distance = 0;
};

struct EntitySpotDesc {
    std::string name, bone, note;
    KSL::Point pos{0, 0, 0};
    int32_t angle = 0;
    float axis[3] = {1, 0, 0};
    float rotation = 0; // degrees
    int32_t scale = 100;
};

struct EntitySurfaceDesc {
    std::vector<KSL::Point> points;
    int32_t type = 0;
    std::string name;
};

// A state element, or everything outside state and mesh-description elements.
struct EntityRecordDesc {
    enum SetBits : uint32_t {
        kMesh = 0x1,
        kMaterial = 0x2,
        kNoShadow = 0x4,
        kBSphere = 0x8,
        kBox = 0x10,
        kAttach = 0x20,
        kSurf = 0x40,
        kSurfHash = 0x80
    };
    std::string id, meshRef, mesh, anim;
    std::vector<EntityMaterialDesc> materials;
    bool noShadow = false, terrainDecal = false, looping = false;
    int32_t duration = 0, stepLength = 0;
    KSL::Point stepVector{0, 0, 0};
    int32_t bsphere[4] = {};
    KSL::Point boxMin{0, 0, 0}, boxMax{0, 0, 0};
    int32_t width = 0, height = 0, sortKey = 0;
    std::vector<EntityLodDesc> lods;
    std::vector<EntitySpotDesc> attaches;
    std::vector<EntitySurfaceDesc> surfaces;
    std::vector<std::pair<std::string, int32_t>> moments;
    uint32_t setBits = 0;
    // The folder of a state copied from a parent's description (its animation is found there).
    std::string animFolder;
};

struct EntityMeshDesc {
    std::string id, mesh;
    std::vector<EntityMaterialDesc> materials;
    bool noShadow = false;
    int32_t bsphere[4] = {};
    KSL::Point boxMin{0, 0, 0}, boxMax{0, 0, 0};
    std::vector<EntityLodDesc> lods;
    std::vector<EntitySpotDesc> attaches;
    std::vector<EntitySurfaceDesc> surfaces;
    std::vector<Entity::CollisionSphere> collisionSpheres;
    std::vector<Entity::CollisionBox> collisionBoxes;
    int32_t fadeMin = 0, fadeMax = 0;
};

class EntityPersist : public KSL::IXmlReader {
public:
    // Reads one file; records appended before a syntax error stay.
    bool ReadFile(const char* file);

    const char* OnElementStart(KSL::IXmlElement* element) override;
    const char* OnElementEnd(KSL::IXmlElement* element) override;

    std::string path;
    EntityRecordDesc top;
    std::vector<EntityRecordDesc> states;
    std::vector<EntityMeshDesc> meshes;
    std::vector<std::pair<std::string, std::string>> inherits; // entity, mesh_ref
    bool textureOffset = false;
    // Why the last ReadFile failed: a missing file, or the line and message of the syntax error.
    std::string error;
    // What the last ReadFile read past, each with its line: elements and attributes the reader does
    // not know (a misspelt field is otherwise silently lost) and mesh references that name no mesh
    // description of the file.
    std::vector<std::string> unknownFields;
    // Each material the last ReadFile named, as the game looks it up, with the line naming it.
    std::vector<std::pair<int32_t, std::string>> materialRefs;
    // The line of each element of `inherits`, in the same order.
    std::vector<int32_t> inheritLines;

private:
    EntityRecordDesc* Record();
    void FinishPaths();
    int32_t CurrentLine() const;
    void NoteUnknownFields(KSL::IXmlElement* element);
    void NoteDanglingMeshRefs();

    KSL::CXmlParser* m_parser = nullptr;
    std::vector<std::pair<int32_t, std::string>> m_meshRefs; // line, the mesh description named

    bool m_inState = false, m_inMeshDescription = false, m_inSurface = false, m_inLod = false;
    EntitySurfaceDesc m_surface;
};

// The terrain-type index of a name, for the values of terrain surfaces; the map's terrain types
// install it. Without one every terrain surface has type 0.
using TerrainTypeResolver = int32_t (*)(const char* name);
void SetTerrainTypeResolver(TerrainTypeResolver resolver);

// Compiles one description file into the entity (the fallback description when it is missing).
bool LoadFromXml(Entity& entity, const char* path);
// Compiles a file and enters the entity under the name, even when compiling failed.
Entity* LoadEntity(KSL::StrID name, const char* path);

// The state's surfaces, bounds, radius, hashes and mask from its surface descriptions.
void BuildStateSurfaces(Entity::State& state, Entity& entity, const std::vector<EntitySurfaceDesc>& descriptions);
void ComputeSurfaceHashes(const std::vector<EntitySurfaceDesc>& descriptions, std::array<uint32_t, kSurfaceTypes>& out);
// The moments of "AnimMoments.<entity>.<state>" (1-based keys); false without such a table.
bool LoadAnimMoments(KSL::StrID entity, KSL::StrID state, std::vector<Entity::Moment>& out);
bool ApplyAnimMoments(Entity& entity, KSL::StrID state);
// The keys of "AnimMoments.<entity>" whose values are tables; false without such a table.
bool GetAnimMomentNames(KSL::StrID entity, std::vector<std::string>& out);

// Compiles one file per step from a list of (entity name, file path) pairs and finishes the tables
// at its end: the fallback "error" entity, inheritance, the script constants and the name tables.
// The first state name compiled gets index 0, and the pack keeps no idle index: "idle" goes first.
class EntityManagerProgressiveLoad : public KSL::IProgressiveLoad {
public:
    explicit EntityManagerProgressiveLoad(std::vector<std::pair<KSL::StrID, std::string>> files)
        : m_files(std::move(files))
    {}
    void Begin() override { m_position = 0; }
    bool Step() override;
    bool IsDone() override { return m_position >= m_files.size(); }
    void End() override;

private:
    std::vector<std::pair<KSL::StrID, std::string>> m_files;
    size_t m_position = 0;
};

// The fallback description compiled for a missing file and entered as the entity "error".
extern const char kErrorEntityPath[];

} // namespace KGE
