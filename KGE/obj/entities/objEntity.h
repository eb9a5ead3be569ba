#pragma once
// Entities: the visual and physical class descriptions game objects point to. An entity has states
// (one per animation or logical state) with levels of detail, materials, bounding volumes, timed
// moments and surfaces of 18 types, spots (named points with a local transform), and may inherit
// states from up to three parent entities. Loaded once at boot and read-only afterwards.
#include "KSL/core/crDebug.h"
#include "KSL/core/crStrID.h"
#include "KSL/core/crSync.h"
#include "KSL/data/crPersist.h"
#include "KSL/fs/fsInterfaces.h"
#include "KSL/math/crBox.h"

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace KGE {

constexpr int kSurfaceTypes = 18;
constexpr int kMaxInherits = 3;
// Spot-type ids are the spot type's index plus this, so that they are never taken for spot indices.
constexpr int32_t kSpotTypeBase = 0x100000;
// Spot indices of the parent of inherit record k start at k times this.
constexpr int32_t kInheritedSpotBase = 2000;

enum SurfaceType : int32_t {
    kSurfTerrain = 0,
    kSurfCollision = 1,
    kSurfBuild = 2,
    kSurfClearRoad = 3,
    kSurfHeight = 4,
    kSurfGate = 5,
    kSurfOccluder = 7,
    kSurfScafHeight = 11,
    kSurfBlockPass = 13,
    kSurfWalk = 14,
    kSurfSail = 15,
    kSurfRoad = 16,
};

class Entity : public KSL::IPersistent {
public:
    static constexpr uint32_t kClassTag = KSL::MakeClassTag("entt");

    struct Surface {
        uint8_t value = 0; // terrain type (type 0), the named number (type 13), else 0
        KSL::Point v[3];
    };
    struct CollisionSphere {
        int32_t x = 0, y = 0, z = KSL::Point::NoHeight, radius = 0;
    };
    // The centre and three edge vectors.
    struct CollisionBox {
        KSL::Point p[4];
    };
    struct Moment {
        KSL::StrID type;
        int32_t time = 0;
        KSL::StrID sound;
    };

    // A spot (class tag 'ntat').
    class Attach : public KSL::IPersistent {
    public:
        static constexpr uint32_t kClassTag = KSL::MakeClassTag("ntat");
        const char* Persist(KSL::IPersistStream* stream) override;
        uint32_t GetClassTag() override { return kClassTag; }

        KSL::StrID name; // also the spot type
        KSL::StrID note;
        KSL::StrID bone; // lower case; empty for a fixed spot
        KSL::Point pos{0, 0, KSL::Point::NoHeight};
        int32_t angle = 0;    // whole degrees about the vertical axis
        int32_t rotation = 0; // arc-minutes
        int32_t scale = 100;
        float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    };

    // The renderer's data hung on a state; deleted by the state.
    class StateRenderData {
    public:
        virtual ~StateRenderData() = default;
    };

    // A state's render data slot. The renderer builds and replaces data under
    // `StateRenderDataLock` and publishes it whole, so that the threads that draw read it with one
    // acquire load and no lock.
    class RenderDataSlot {
    public:
        RenderDataSlot() = default;
        // Data belongs to one record: a copied state starts without.
        RenderDataSlot(const RenderDataSlot&) {}
        RenderDataSlot& operator=(const RenderDataSlot&) = delete;
        ~RenderDataSlot() { delete m_data.load(std::memory_order_relaxed); }

        StateRenderData* Get() const { return m_data.load(std::memory_order_acquire); }
        // Publishes `data`; the caller owns what it replaces.
        StateRenderData* Exchange(StateRenderData* data) { return m_data.exchange(data, std::memory_order_acq_rel); }

    private:
        std::atomic<StateRenderData*> m_data{nullptr};
    };

    class State : public KSL::IPersistent {
    public:
        static constexpr uint32_t kClassTag = KSL::MakeClassTag("ntst");

        struct MtlPair : KSL::IPersistent {
            static constexpr uint32_t kClassTag = KSL::MakeClassTag("emtl");
            const char* Persist(KSL::IPersistStream* stream) override;
            uint32_t GetClassTag() override { return kClassTag; }
            KSL::StrID id;
            std::string file;
        };
        struct LOD : KSL::IPersistent {
            static constexpr uint32_t kClassTag = KSL::MakeClassTag("elod");
            const char* Persist(KSL::IPersistStream* stream) override;
            uint32_t GetClassTag() override { return kClassTag; }
            std::string mesh;
            std::vector<MtlPair> materials;
            uint32_t distance = 0;
            uint32_t index = 0;
        };

        State();
        State(const State& other);
        ~State() override = default;
        const char* Persist(KSL::IPersistStream* stream) override;
        uint32_t GetClassTag() override { return kClassTag; }

        void UpdateSurfaceRadius();
        void UpdateSurfaceMask();
        void AddCollisionSpheres();
        void AddCollisionBoxes();
        bool HasSurfaceBounds() const;

        int32_t occluderCount = 0;
        KSL::StrID name;
        KSL::StrID meshDesc;
        std::vector<LOD> lods;
        uint32_t fadeMin = 0;
        uint32_t fadeMax = 0;
        std::string anim;
        RenderDataSlot renderData;
        uint32_t flags = 0; // bit 0: casts no shadow
        int32_t stepLength = 0;
        KSL::Point stepVector{0, 0, 0};
        // Per spot type (first, end) within the entity's spots; empty below two spots.
        std::vector<std::array<uint16_t, 2>> spotRanges;
        uint16_t spotFirst = 0;
        uint16_t spotEnd = 0;
        int32_t singleSpotType = -1;
        int32_t singleSpot = -1;
        std::array<std::vector<Surface>, kSurfaceTypes> surfaces;
        std::array<uint32_t, kSurfaceTypes> surfaceHash{};
        int32_t surfaceBounds[6] = {999999999, 999999999, 999999999, -999999999, -999999999, -999999999};
        uint32_t surfaceMask = 0;
        int32_t surfaceRadius = 0;
        int32_t duration = 0;
        int32_t actionTime = 0;
        int32_t speed = 100;
        KSL::StrID soundDesc;
        KSL::Point bsphereCentre{0, 0, 0};
        int32_t bsphereRadius = 0;
        KSL::Point bboxMin{0, 0, 0};
        KSL::Point bboxMax{0, 0, 0};
        int32_t width = 0;
        int32_t height = 0;
        int32_t sortKey = 0;
        std::vector<CollisionSphere> collisionSpheres;
        std::vector<CollisionBox> collisionBoxes;
        std::vector<Moment> moments;
        bool terrainDecal = false;
        bool looping = true;
    };

    struct Inherit {
        Entity* parent = nullptr;
        std::unique_ptr<State> meshState; // null when absent
        std::string name;
    };

    Entity();
    ~Entity() override;
    const char* Persist(KSL::IPersistStream* stream) override;
    uint32_t GetClassTag() override { return kClassTag; }

    // Surface type names ("terrain", "collision", ... "road"); the empty id for 12 and 17.
    static KSL::StrID SurfaceTypeName(int32_t type);
    static bool SurfaceTypeIndex(const char* name, int32_t& type);

    // The state of a global index: meshView for levels of detail, materials, surfaces and
    // collision shapes (an inherited state gives this entity's mesh state of that record), else
    // for animation, spots and bounds (an inherited state gives the parent's).
    State* GetState(bool meshView, int32_t index) const;
    bool HasState(int32_t index) const;
    bool IsStateInherited(int32_t index) const;
    Entity* GetInheritParent(int32_t index) const;
    // Iterates the defined state indices in ascending order: start with -1; -1 at the end.
    int32_t NextStateIndex(int32_t index) const;
    void GetStateIndices(std::vector<int32_t>& out) const;
    int32_t FirstStateIndex() const { return NextStateIndex(-1); }
    static KSL::StrID StateName(int32_t index);
    static int32_t StateIndex(KSL::StrID name);
    KSL::StrID GetStateSound(int32_t index) const;
    bool HasOnlyIdleState() const;
    bool HasSurfaceTypes(uint32_t mask) const { return (surfaceTypes & mask) != 0; }

    // The state's record name, "default" when it has none.
    const char* GetStateDataName(int32_t index) const;

    // Mesh data (levels of detail, materials, flags, fades, surfaces, collision shapes); an
    // inherited state answers with this entity's mesh state of its record. A missing state, level
    // or pair gives 0, null or the empty id.
    uint32_t GetLODCount(int32_t index) const;
    const char* GetLODMeshName(int32_t index, int32_t lod) const;
    uint32_t GetLODDistance(int32_t index, int32_t lod) const;
    uint32_t GetLODIndex(int32_t index, int32_t lod) const;
    int32_t GetLODMaterialCount(int32_t index, int32_t lod) const;
    const char* GetLODMaterialName(int32_t index, int32_t lod, int32_t pair) const;
    KSL::StrID GetLODMaterialId(int32_t index, int32_t lod, int32_t pair) const;
    uint32_t GetStateFlags(int32_t index) const;
    void GetFadeDistances(int32_t index, uint32_t& min, uint32_t& max) const;
    int32_t GetSurfaceCount(int32_t index, int32_t type) const;
    const Surface* GetSurfaces(int32_t index, int32_t type) const;
    // A zero triangle without heights for a missing state or an i outside the type's list.
    Surface GetSurface(int32_t index, int32_t type, int32_t i) const;
    int32_t GetSurfacesRadius(int32_t index) const;
    int32_t GetOccluderCount(int32_t index) const;
    const std::vector<CollisionSphere>* GetCollisionSpheres(int32_t index) const;
    const std::vector<CollisionBox>* GetCollisionBoxes(int32_t index) const;

    // Animation data (an inherited state answers with the parent's); a missing state gives a
    // neutral value.
    int32_t GetStepLength(int32_t index) const;    // -1
    KSL::Point GetStepVector(int32_t index) const; // (-1, -1, -1)
    void GetSize(int32_t index, int32_t& width, int32_t& height) const;
    const char* GetAnimFile(int32_t index) const; // null
    int32_t GetSpeed(int32_t index) const;        // 0
    void SetSpeed(int32_t index, int32_t speed);
    int32_t GetMomentCount(int32_t index) const;
    int32_t GetMomentCountOfType(int32_t index, KSL::StrID type) const;
    // Type and time of moment i; the empty type and 0 outside the list.
    Moment GetMoment(int32_t index, int32_t i) const;
    int32_t GetDuration(int32_t index) const;
    int32_t GetActionTime(int32_t index) const;
    bool IsLooping(int32_t index) const;
    // The moment met after skipping `skip` matches of the type (any type for the empty id), seen from
    // time t of the state's animation forwards or backwards and following a looping state into its
    // next or previous loop; its time is the distance from t. The empty type and -1 when there is
    // none; position is the moment's index in the state, -1 without one.
    Moment FindMoment(int32_t index, int32_t time, bool backwards, int32_t skip, KSL::StrID type,
                      int32_t& position) const;
    // The found moment's time distance (-1 for none), its type (empty for none), or both.
    int32_t FindMomentTime(int32_t index, int32_t time, bool backwards, int32_t skip, KSL::StrID type) const;
    KSL::StrID FindMomentType(int32_t index, int32_t time, bool backwards, int32_t skip, KSL::StrID type) const;
    int32_t FindMomentTypeTime(int32_t index, int32_t time, bool backwards, int32_t skip, KSL::StrID type,
                               KSL::StrID& foundType) const;
    bool IsTerrainDecal(int32_t index) const;
    uint32_t GetSurfaceHash(int32_t index, int32_t type) const;
    bool GetStateSurfaceBounds(int32_t index, KSL::Box& box, uint32_t& mask) const;
    // The state's triangles of a surface type, each led by its longest edge, appended to out; a
    // triangle whose longest edge another one already has the other way round is left out.
    void GetSurfaceShapes(int32_t index, int32_t type, std::vector<KSL::Point>& out) const;
    // The rectangle around the state's surfaces of a type, grown by the margin, as four corners.
    void GetSurfacesBounds(int32_t index, int32_t type, int32_t margin, std::vector<KSL::Point>& out) const;
    void GetBSphere(int32_t index, KSL::Point& centre, int32_t& radius) const;
    // The state's bounding box and its record (zeros and null for a missing state).
    const State* GetStateBBox(int32_t index, KSL::Point& min, KSL::Point& max) const;
    // Replaces the state's data and deletes the old one, under `StateRenderDataLock`: only where no
    // thread that draws holds it (the frames are flushed, or the engine shuts down). A state the
    // entity lacks deletes `data`.
    void SetStateRenderData(bool meshView, int32_t index, StateRenderData* data);
    // Publishes `data` and hands back what it replaces, which readers may still hold; a state the
    // entity lacks hands back `data`. The caller holds `StateRenderDataLock`.
    StateRenderData* ExchangeStateRenderData(bool meshView, int32_t index, StateRenderData* data);
    StateRenderData* GetStateRenderData(bool meshView, int32_t index) const;
    // Held while state render data is built, replaced or deleted, and by threads that do not draw
    // while they read it. Taken after the frame, game and map locks; whoever holds it takes no
    // engine lock but the resource caches' own.
    static KSL::CriticalSection& StateRenderDataLock();

    // Spots: indices 2000 * k + j address spot j of the parent of inherit record k.
    const Attach* GetSpot(int32_t index) const;
    KSL::StrID GetSpotName(int32_t index) const;
    KSL::StrID GetSpotNote(int32_t index) const;
    KSL::StrID GetSpotBone(int32_t index) const;
    KSL::Point GetSpotLocalPos(int32_t index) const;
    int32_t GetSpotAngle(int32_t index) const;
    int32_t GetSpotRotation(int32_t index) const;
    int32_t GetSpotScale(int32_t index) const;
    // The spot's local transform, row-major (translation in renderer units); the identity for a
    // missing spot.
    const float* GetSpotMatrix(int32_t index) const;
    // Spots turn about the vertical axis only: (0, 0, 4096) in the fixed-point scale of 4096.
    KSL::Point GetSpotAxis(int32_t index) const;
    // The spot-type id of the spot's name; -1 for a missing spot or a name that is no spot type.
    int32_t GetSpotType(int32_t index) const;
    // The first and end spot index of a spot type in a state; (-1, -1) when it has none.
    void GetSpotRange(int32_t index, int32_t spotType, int32_t& first, int32_t& end) const;
    void GetAllSpotsRange(int32_t index, int32_t& first, int32_t& end) const;
    static KSL::StrID SpotTypeName(int32_t spotType);
    static int32_t SpotTypeId(KSL::StrID name);
    void ReportInvalidSpot() const;

    // Run once per entity after all are loaded (parents first): the state map, spot ranges, sound
    // descriptions, occluders and the global bounds.
    void ResolveInheritance();
    // The entity's extent from its own states' bounding spheres (raises the global maximum).
    void ComputeExtent();
    // Builds spot ranges of the base state and of every own state.
    void BuildSpotRanges();
    // Whether a file exists, asking the file system once per path and entity.
    bool CachedFileExists(const std::string& file);

    KSL::StrID name;
    KSL::StrID sound;
    std::unique_ptr<State> baseState;
    std::vector<State> states; // own states, then one mesh state per inherit record
    int32_t ownStateCount = 0;
    int32_t totalStateCount = 0;
    int32_t inheritCount = 0;
    std::vector<int32_t> stateMap; // empty when singleIdle
    std::vector<Attach> spots;
    KSL::Box surfaceBox;
    int32_t extent = 0;
    int32_t reserved1 = -1;
    // Its objects' materials take the "tcDiff" texture-coordinate constant (the description's
    // top-level <flags texoffset="1"/>).
    bool textureOffset = false;
    int32_t reserved3 = 0;
    bool resolved = false;
    bool hasOccluders = false;
    int32_t reserved4 = -1;
    uint32_t surfaceTypes = 0;
    std::string path;
    bool singleIdle = true;
    std::map<int32_t, KSL::StrID> inheritedSounds;
    int32_t reserved5 = 0;
    std::array<Inherit, kMaxInherits> inherits;
    std::map<std::string, bool> fileExists;
    // Kept for the renderer: the state last found ready (asked by every thread that looks at
    // objects), whether the class is a "CDTObject", and the texture request value (1000 = scale 1).
    std::atomic<int32_t> readyState{-1};
    bool cdt = false;
    int32_t textureRequest = 1000;
    // The class's place in the billboard atlas: state index x 65536 + atlas index; -1 for none.
    int32_t billboardEntry = -1;

private:
    void BuildStateSpotRanges(State& state) const;
    void LookUpStateSounds();
};

// The global tables of the loaded entities.
struct EntityTables {
    std::vector<KSL::StrID> stateNames;
    std::unordered_map<KSL::StrID, int32_t, KSL::StrIDHash> stateIndexMap;
    int32_t stateCount = 0;
    int32_t idleState = 0;
    std::unordered_map<KSL::StrID, int32_t, KSL::StrIDHash> spotTypes;
    std::vector<KSL::StrID> spotTypeNames;
    int32_t spotTypeCount = 0;
    int32_t originSpot = -1;
    std::unordered_map<KSL::StrID, Entity*, KSL::StrIDHash> entities; // owned
    std::vector<KSL::StrID> loadOrder;
    KSL::Box entitiesBox;
    int32_t entitiesRadius = 0;
    int32_t entitiesMaxExtent = 0;
};
extern EntityTables g_EntityTables;
// The log category of entity loading and lookups.
extern KSL::DebugCategory g_catEntity;

Entity* FindEntity(KSL::StrID name);
Entity* GetErrorEntity();
int32_t GetIdleStateIndex();
int32_t GetOriginSpotType();
void GetEntitiesBox(KSL::Box& box);
int32_t GetEntitiesRadius();
int32_t GetEntitiesMaxExtent();
// The entity names in the order they were first loaded; the empty id outside the list.
int32_t GetLoadedEntityCount();
KSL::StrID GetLoadedEntityName(int32_t i);
// Stores a name at a global state index, growing the table when the index lies past its end.
void SetStateName(int32_t index, KSL::StrID name);
// Enters an entity under its name, replacing (and redirecting the inherit records of) an entity
// loaded before under that name; a name met for the first time joins the load order.
void EnterEntity(KSL::StrID name, Entity* entity);
// Deletes every entity and empties the tables (at shutdown).
void FreeAllEntities();
// Publishes names as members prefix + Name = base + index of the script table "const"; the spot
// named "origin" becomes the origin spot type.
void RegisterNameConstants(const std::unordered_map<KSL::StrID, int32_t, KSL::StrIDHash>& names, const char* prefix,
                           int32_t base);
// The index of a state name, appending it to the tables when new ("idle" becomes the idle state).
int32_t InternStateName(KSL::StrID name);
// The spot-type index of a name, appending it when new.
int32_t InternSpotType(KSL::StrID name);

// The entity pack "Packs/Entities.dat": one routine writes and reads the tables and entities.
const char* PersistEntities(KSL::IPersistStream* stream);
// Writes a temporary file beside `path` and moves it into place, so a failure keeps the old file.
const char* SaveEntitiesToFile(const char* path);
// Reads a pack into empty tables (entities loaded before are freed first). A pack that fails, or
// whose counts, indices, references or inheritance do not hold together, leaves no entity.
const char* LoadEntitiesFromStream(KSL::RCPtr<KSL::IBlock> block);

} // namespace KGE
