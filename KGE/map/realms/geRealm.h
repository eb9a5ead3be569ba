#pragma once
// A realm is one loaded map: its terrain, its map of object slots and the batching of the
// recomputation that changes of the map cause. It is created from a realm folder, or empty by the
// persistence factory when a save game is read.
#include "KGE/map/queries/geMap.h"
#include "KGE/map/realms/geSceneParams.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/obj/realm/objDiplomacy.h"
#include "KGE/obj/realm/objRealm.h"
#include "KGE/obj/realm/objRoadSystem.h"

#include <memory>
#include <string>
#include <vector>

namespace KGE {

class PersistFields;
class Realm;

// The realm's pathfinders and their settings belong to the pathfinding library above the map. It
// registers at start how to make them for a realm; the realm tells them of every change of passability.
class IRealmPathfinders {
public:
    virtual ~IRealmPathfinders() = default;
    virtual void InvalidateArea(const KSL::Box& box) = 0;
    // The realm's three pathfinder references (straight line, A*, destination lock) in its record;
    // reading takes the read pathfinders over, so that the paths read with them find their settings.
    virtual const char* PersistPathfinders(PersistFields& f) = 0;
    // The pass flags of a pathfinding class of the realm's settings; false for a class it lacks.
    virtual bool GetPassFlags(int32_t /*pfClass*/, uint32_t& /*flags*/) const { return false; }
};
using RealmPathfindersMaker = std::unique_ptr<IRealmPathfinders> (*)(Realm& realm);
void SetRealmPathfindersMaker(RealmPathfindersMaker maker);

// The realm's road network belongs to the world visuals above the map; they register at start how
// to make an empty one (null when it cannot be made).
using RoadSystemMaker = IRoadSystem* (*)();
void SetRoadSystemMaker(RoadSystemMaker maker);

class Realm : public IRealm {
public:
    static constexpr uint32_t kClassTag = KSL::MakeClassTag("city");

    // An empty realm (no terrain, no map), as the persistence factory makes it before reading.
    Realm();
    ~Realm() override;
    Realm(const Realm&) = delete;
    Realm& operator=(const Realm&) = delete;

    const char* Persist(KSL::IPersistStream* stream) override;
    uint32_t GetClassTag() override { return kClassTag; }

    IMap* GetMap() override { return m_map; }
    Terrain* GetTerrain() override { return m_terrain.get(); }
    IDiplomacy* GetDiplomacy() override { return m_diplomacy.get(); }
    SceneParams* GetSceneParams() override { return m_sceneParams.get(); }
    IRoadSystem* GetRoadSystem() override { return m_roads.get(); }
    const std::string& GetName() const override { return m_name; }
    void SetName(const std::string& name) { m_name = name; }
    bool IsTearingDown() const override { return m_tearingDown; }
    bool IsPassEditSuspended() const override { return m_suspendPassEdits; }
    bool SuspendPassEdits() override;
    void ResumePassEdits(bool previous) override;
    // Stores the flag; clearing it works off what is pending (nothing under config.NoPassability).
    void SetSuspendPassEdits(bool suspend);
    void InvalidateRect(const KSL::Box& box, int32_t types) override;
    // The baked decorations of the box stand as objects again on the new ground, the objects on the
    // ground drop their cached height, and the decorations are baked anew.
    void RefreshDecorationsInRect(const KSL::Box& box) override;
    KSL::Box GetBox() override;
    KSL::Box GetInnerBox();
    int32_t GetTerrainHeight(const KSL::Point& point) override;
    int32_t GetSurfaceHeight(const KSL::Point& point) override;
    int32_t GetWalkableHeight(const KSL::Point& point, bool useWater) override;
    bool IntersectTerrainRay(const float origin[3], const float direction[3], float hit[3]) override;

    // Null until the pathfinding library registered its maker.
    IRealmPathfinders* GetPathfinders() { return m_pathfinders.get(); }
    // Makes the pathfinders with the registered maker (a loaded or read realm).
    void MakePathfinders();

    const KSL::Box& PendingBox() const { return m_pendingBox; }
    int32_t PendingTypes() const { return m_pendingTypes; }

    // Reads the realm folder: the grid files by extension, then the terrain and the map.
    const char* LoadXmlData(const std::string& folder);

    // Makes the realm an empty one of w x h height points (a valid terrain size): its objects go
    // (the realm counts as tearing down meanwhile, so that they leave the map alone), the map and
    // the terrain take the new size with flat heights at `height`, no water, every cell of type
    // `type` and passability as new, and the pathfinders and walkable surfaces are made for it.
    // Does nothing to a realm without a map or terrain.
    void ResetGround(int32_t w, int32_t h, uint16_t height, uint8_t type);

private:
    // Reads a part the realm always has: a reference of the wrong kind or none fails the read.
    template <class Part>
    void PersistPart(PersistFields& f, std::unique_ptr<Part>& part, const char* missing);

    std::string m_name;
    std::unique_ptr<Terrain> m_terrain;
    CMap* m_map = nullptr; // owned; a pointer because the persistence stream makes it
    // Deleted after the map, whose road objects leave it as they are deleted.
    std::unique_ptr<IRoadSystem> m_roads;
    std::unique_ptr<Diplomacy> m_diplomacy = std::make_unique<Diplomacy>();
    std::unique_ptr<SceneParams> m_sceneParams = std::make_unique<SceneParams>();
    // Deleted after the map, since the objects' paths report their end to their pathfinder.
    std::unique_ptr<IRealmPathfinders> m_pathfinders;
    bool m_suspendPassEdits = false;
    bool m_tearingDown = false;
    KSL::Box m_pendingBox;
    int32_t m_pendingTypes = 0;
};

// A realm of a folder, suspended with its whole map pending until a script resumes pass edits.
// A folder whose files are missing or broken gives no realm: null, with the error in `error`.
Realm* CreateRealm(const std::string& folder, const char*& error);
// The two steps of CreateRealm. Reading touches nothing outside the new realm, so a realm can be
// read, and refused, while another runs; preparing it takes the program's shared parts (the walkable
// surfaces) and so waits until the realm that held them is let go.
Realm* ReadRealm(const std::string& folder, const char*& error);
void PrepareRealm(Realm& realm);

// The names (not paths) of the files of a folder, without its sub-folders.
void ListFolderFiles(const std::string& folder, std::vector<std::string>& names);
// The first name whose extension (everything from its first ".") is exactly the given one.
std::string FindFileByExtension(const std::vector<std::string>& names, const char* extension);
// The realm's heightmap file name cut before its first "."; "" without one.
std::string GetRealmFilesName(const std::string& folder);
// Logs the text in the "realm" category and returns the error kind "Realm Error".
const char* RealmError(const char* text);

// Makes the script layer read surface heights through the current realm, and the entity compiler
// terrain-type names through the terrain types (at start).
void InstallRealmScriptSources();

} // namespace KGE
