/*
 * Builds, loads, saves, resets and tears down a realm, which joins a terrain, an object map, roads
 * and pathfinders and keeps their passability in step. A realm comes either from a folder, where
 * reading the files and preparing the result are separate steps, or from a persist stream. Changes
 * to the ground go through InvalidateRect, which rebuilds surfaces and grids, writes the objects'
 * marks back and then tells the pathfinders. While edits are suspended it only gathers a pending
 * box and type mask, worked off when the suspension is lifted. The walkable surfaces are shared
 * state that serves one realm at a time, so the code checks who holds them before using or
 * releasing them.
 */
#include "KGE/map/realms/geRealm.h"

#include "KGE/lua/luaVars.h"
#include "KGE/lua/math/luaWorldServices.h"
#include "KGE/map/terrain/geGrassInfo.h"
#include "KGE/map/queries/geMapEnumerators.h"
#include "KGE/map/terrain/geTerrainFiles.h"
#include "KGE/map/passability/geTerrainPassability.h"
#include "KGE/map/terrain/geTerrainTypes.h"
#include "KGE/map/passability/geWalkableSurfaces.h"
#include "KGE/obj/entities/objEntity.h"
#include "KGE/obj/entities/objEntityXml.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/session/objGameSession.h"
#include "KGE/obj/realm/objObjectGroups.h"
#include "KGE/obj/session/objPersistFields.h"
#include "KSL/core/crDebug.h"
#include "KSL/core/crThreadError.h"
#include "KSL/core/crTiming.h"
#include "KSL/data/crPersistFactory.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/math/crTruncToInt.h"

#include <algorithm>
#include <map>

namespace KGE {

KSL::DebugCategory g_catRealm(KSL::DebugCategory::kToDebugger | 1, "realm");

namespace {

constexpr char kRealmError[] = "Realm Error";

RealmPathfindersMaker s_pathfindersMaker = nullptr;
RoadSystemMaker s_roadSystemMaker = nullptr;

// When on, the constructor starts the realm suspended, and ResumePassEdits and SetSuspendPassEdits
// return at once, so the suspension stays and invalidations are only gathered.
LuaInt s_noPassability("config.NoPassability", nullptr, 0, kOnOff);
LuaInt s_mapSlotReserve("config.MapSlotReserveSize", nullptr, 12, Within(0, 1024));

KSL::PersistCreators s_registration{{Realm::kClassTag, []() -> KSL::IPersistent* { return new Realm(); }}};

void LogRealm(const char* text)
{
    KSL_ERROR(g_catRealm, "(%d) : %s\n", 0, text);
}

// One object reference of the group tables; a reference to anything but a game object fails the read.
void PersistGroupObject(PersistFields& f, GameObject*& object)
{
    // Ptr works on the interface pointer, so the object passes through a local and is cast back
    // after a read.
    KSL::IPersistent* reference = object;
    f.Ptr(reference);
    if (f.IsWriting() || f.Failed())
        return;
    object = dynamic_cast<GameObject*>(reference);
    // A null reference is accepted as null; only a non-null one that fails the cast is an error.
    if (reference && !object)
        f.Fail(KSL::Debug::SetThreadError(kRealmError, "an object group names something that is no object"));
}

// One table of the groups: its count, then its entries in key order.
template <class Key, class Value, class Entry>
void PersistGroupTable(PersistFields& f, std::map<Key, Value>& table, Entry entry)
{
    uint32_t count = uint32_t(table.size());
    f.UInt(count);
    if (f.IsWriting()) {
        for (auto& [key, value] : table) {
            // Map keys are const while the entry function takes a reference it may read into,
            // hence the copy.
            Key k = key;
            entry(k, value);
        }
        return;
    }
    // The loop stops at the first failure, so a damaged count does not keep it running.
    for (uint32_t i = 0; i < count && !f.Failed(); ++i) {
        Key key{};
        Value value{};
        entry(key, value);
        // An entry that failed halfway is not stored. If a key occurs twice, the later entry wins.
        if (!f.Failed())
            table[key] = value;
    }
}

// The editor's object groups travel with the realm: written from the editor's tables, and read
// whole before they replace the editor's, so that a failed read leaves the groups as they were.
void PersistEditorTables(PersistFields& f)
{
    // Without an editor there are no groups: three empty tables are written, and tables that are
    // read are consumed and dropped, so the record keeps the same shape either way.
    IObjectGroups* groups = GetObjectGroups();
    IObjectGroups::Tables tables;
    if (f.IsWriting() && groups)
        tables = groups->GetTables();
    // The order of the three tables is the layout of the record; writing and reading share these
    // calls, so changing the order breaks existing saves.
    PersistGroupTable(f, tables.groupOf, [&](GameObject*& object, int32_t& group) {
        PersistGroupObject(f, object);
        f.Int(group);
    });
    PersistGroupTable(f, tables.next, [&](GameObject*& object, GameObject*& next) {
        PersistGroupObject(f, object);
        PersistGroupObject(f, next);
    });
    PersistGroupTable(f, tables.heads, [&](int32_t& group, GameObject*& object) {
        f.Int(group);
        PersistGroupObject(f, object);
    });
    if (!f.IsWriting() && !f.Failed() && groups)
        groups->SetTables(std::move(tables));
}

// The parts the realm does not hold (pathfinders without a maker, scene parameters) as null
// references, so that the record keeps its place for them.
void PersistAbsentReferences(PersistFields& f, int count)
{
    for (int i = 0; i < count && !f.Failed(); ++i) {
        KSL::IPersistent* absent = nullptr;
        f.Ptr(absent);
        if (!f.IsWriting() && absent)
            f.Fail(KSL::Debug::SetThreadError(kRealmError, "a realm part this program does not hold"));
    }
}

} // namespace

Realm::Realm()
{
    if (s_noPassability)
        m_suspendPassEdits = true;
}

Realm::~Realm()
{
    // Object destruction during the teardown leaves the map alone, and its invalidations are never
    // worked off.
    m_suspendPassEdits = true;
    m_tearingDown = true;
    if (WalkableSurfaces::HeldRealm() == this)
        WalkableSurfaces::Release();
    // The map goes before the pathfinders because the paths of its objects still report their end
    // to them.
    delete m_map;
    m_map = nullptr;
    m_roads.reset();
    m_pathfinders.reset();
    m_terrain.reset();
}

void SetRealmPathfindersMaker(RealmPathfindersMaker maker)
{
    s_pathfindersMaker = maker;
}

void SetRoadSystemMaker(RoadSystemMaker maker)
{
    s_roadSystemMaker = maker;
}

void Realm::MakePathfinders()
{
    // Without a maker the realm has no pathfinders, so users of m_pathfinders test it for null.
    m_pathfinders = s_pathfindersMaker ? s_pathfindersMaker(*this) : nullptr;
}

// Returns the earlier state, to be handed to ResumePassEdits, which lets pairs nest: an inner pair
// gets true and gives back true, so edits stay suspended until the outer pair gives back false.
bool Realm::SuspendPassEdits()
{
    const bool previous = m_suspendPassEdits;
    m_suspendPassEdits = true;
    return previous;
}

void Realm::ResumePassEdits(bool previous)
{
    if (s_noPassability)
        return;
    SetSuspendPassEdits(previous);
}

void Realm::SetSuspendPassEdits(bool suspend)
{
    if (s_noPassability)
        return;
    m_suspendPassEdits = suspend;
    if (suspend || m_pendingBox.IsEmpty())
        return;
    // The pending work is copied and cleared before the call, so that anything queued during the
    // rebuild starts a new box instead of being wiped afterwards.
    const KSL::Box pending = m_pendingBox;
    const int32_t types = m_pendingTypes;
    m_pendingBox = KSL::Box();
    m_pendingTypes = 0;
    InvalidateRect(pending, types);
}

// Brings everything derived from the ground inside the box up to date. The order matters: walkable
// surfaces, then the grids that stand on them, then the objects' marks, and last the pathfinders,
// which must see the finished grids.
void Realm::InvalidateRect(const KSL::Box& box, int32_t types)
{
    if (box.IsEmpty() || types == 0)
        return;
    // Suspended calls merge into one box and one mask. Boxes from 0 to 1000 and from 5000 to 6000
    // on both axes become one from 0 to 6000, and each gathered type then applies to all of it.
    if (m_suspendPassEdits) {
        if (m_pendingBox.IsEmpty())
            m_pendingBox = box;
        else
            m_pendingBox.AddBox(box);
        m_pendingTypes |= types;
        return;
    }
    if (!m_terrain)
        return;
    // The terrain's dirty region of passability tells terrain rendering.
    m_terrain->SetWorkRegion(box);
    // The walkable surfaces are rebuilt at once, so that passability computed next stands on them.
    if ((types & asWalk) && WalkableSurfaces::HeldRealm() == this) {
        WalkableSurfaces::InvalidateRect(box);
        WalkableSurfaces::Update();
    }
    // The walk bit has been dealt with above. A call with asWalk alone ends up with no types and
    // skips both the grid rebuild and the writing of marks.
    types &= ~asWalk;
    const bool passability = (types & asAllPass) != 0;
    if (passability) {
        RebuildPassability(*m_terrain, box);
        // The rebuild takes no type mask, so one passability type widens the request to all of
        // them; otherwise the marks of the other types would stay lost.
        types |= asAllPass;
    }
    // The rebuilt grids lost the marks of the objects' surfaces over the box: they are written again.
    if (m_map && types != 0) {
        // An object positioned outside the box can still reach into it, so the search is grown by
        // the entities' radius: with a reach of 3000, a span of 10000 to 20000 is searched from
        // 7000 to 23000. The reach is 64-bit so that the sums cannot overflow before they are
        // clamped.
        ReapplySurfacesEnum reapply(types, box);
        // A box at the ends of the coordinate range reaches no further than them.
        const int64_t reach = GetEntitiesRadius();
        m_map->EnumBox(KSL::Box(KSL::Point(KSL::ClampToInt32(box.min.x - reach), KSL::ClampToInt32(box.min.y - reach),
                                           KSL::Point::NoHeight),
                                KSL::Point(KSL::ClampToInt32(box.max.x + reach), KSL::ClampToInt32(box.max.y + reach),
                                           KSL::Point::NoHeight)),
                       reapply);
        reapply.Apply();
    }
    if (passability) {
        m_terrain->InvalidatePassRect(box);
        if (m_pathfinders)
            m_pathfinders->InvalidateArea(box);
    }
    m_terrain->ResetWorkRegion();
}

void Realm::RefreshDecorationsInRect(const KSL::Box& box)
{
    if (!m_terrain || !m_map)
        return;
    // Placing comes before the collection, so that objects it puts on the map are found by it, and
    // packing waits until the flags are set.
    GrassInfo::PlaceObjectsInRect(*m_terrain, box);
    ObjectVector objects;
    m_map->CollectBox(box, objects, 0, 0xFFFFFFFF);
    // An object without a height of its own takes it from the ground, so it is marked as moved;
    // one with an explicit height is left alone.
    for (GameObject* object : objects)
        if (!object->pos.HasHeight())
            object->SetFlags(kGofPositionChanged);
    GrassInfo::PackObjectsInRect(*m_terrain, box);
}

KSL::Box Realm::GetBox()
{
    // Without a terrain the box runs from (0, 0) to (0, 0).
    const int32_t width = m_terrain ? m_terrain->Width() : 0;
    const int32_t height = m_terrain ? m_terrain->Height() : 0;
    return KSL::Box(KSL::Point(0, 0), KSL::Point(width, height));
}

KSL::Box Realm::GetInnerBox()
{
    // Leaves a border of 1000 units on each side: a terrain 50000 wide gives 1000 to 49000. A
    // terrain must be more than 2000 units across to have an interior.
    const KSL::Box box = GetBox();
    return KSL::Box(KSL::Point(1000, 1000), KSL::Point(box.max.x - 1000, box.max.y - 1000));
}

int32_t Realm::GetTerrainHeight(const KSL::Point& point)
{
    return m_terrain ? m_terrain->GetHeight(point) : KSL::Point::NoHeight;
}

int32_t Realm::GetSurfaceHeight(const KSL::Point& point)
{
    return m_terrain ? m_terrain->GetSurfaceHeight(point) : KSL::Point::NoHeight;
}

int32_t Realm::GetWalkableHeight(const KSL::Point& point, bool useWater)
{
    // The walkable surfaces serve one realm at a time; another realm has only its ground.
    if (WalkableSurfaces::HeldRealm() == this)
        return WalkableSurfaces::GetHeight(point, useWater);
    return IRealm::GetWalkableHeight(point, useWater);
}

const char* Realm::LoadXmlData(const std::string& folder)
{
    KSL::ScopeTimer timer("Realm :: LoadXmlData");
    // The name always ends in a slash, because file names are appended to it directly.
    m_name = folder;
    if (m_name.empty() || m_name.back() != '/')
        m_name += '/';
    std::vector<std::string> names;
    ListFolderFiles(m_name, names);
    // A file that is not found adds an empty name, so the result equals m_name; the comparisons
    // below use that as the sign of a missing file. For "maps/a", a found "a.terrain" gives
    // "maps/a/a.terrain" and a missing one "maps/a/".
    auto path = [&](const char* extension) { return m_name + FindFileByExtension(names, extension); };
    RealmFiles files;
    // The kind of file missing, and where it was looked for: the kind alone leaves the game maker
    // guessing which file to bring back.
    const auto missing = [&](const char* kind, const char* ending) {
        return RealmError((std::string("Missing realm-") + kind + ". No file ending in " + ending + " in " + m_name).c_str());
    };
    files.heights = path(".terrain");
    if (files.heights == m_name)
        return missing("heightmap file", ".terrain");
    // Optional: without it the visible ground uses the same heights as the real one.
    files.visibleHeights = path(".visible.terrain");
    if (files.visibleHeights == m_name) {
        LogRealm("Missing realm-visible-heightmap file.");
        files.visibleHeights = files.heights;
    }
    files.types = path(".type");
    if (files.types == m_name)
        return missing("typemap files", ".type");
    files.land = path(".grid.land");
    files.waterPassable = path(".grid.watr");
    files.gate = path(".grid.gate");
    files.road = path(".grid.road");
    if (files.land == m_name || files.waterPassable == m_name || files.gate == m_name || files.road == m_name) {
        RealmError("Missing one of the realm grid files.");
        // Which one, and where it was looked for: the line above alone leaves the game maker guessing.
        for (const auto& [ending, found] : {std::pair{".grid.land", &files.land}, std::pair{".grid.watr", &files.waterPassable},
                                            std::pair{".grid.gate", &files.gate}, std::pair{".grid.road", &files.road}})
            if (*found == m_name)
                LogRealm(("no file ending in " + std::string(ending) + " in " + m_name).c_str());
    }
    files.forcedPassable = path(".forced.passable");
    files.forcedImpassable = path(".forced.impassable");
    // Water is optional too, and its name is emptied so that the bare folder path is not passed on
    // as a file.
    files.water = path(".water");
    if (files.water == m_name)
        files.water.clear();
    m_terrain = std::make_unique<Terrain>();
    // The reason is the realm's answer, which its caller logs: logged here as well, it would stand
    // twice in the log.
    if (const char* error = LoadRealmGrids(files, *m_terrain)) {
        // The thread's message, when there is one, is preferred to the returned text.
        const char* detail = KSL::Debug::FindThreadMessageBuffer();
        return KSL::Debug::SetThreadError(kRealmError, detail && *detail ? detail : error);
    }
    // The map takes its size from the terrain, so it can be made only after the grids are loaded.
    m_map = CMap::Create(KSL::Point(m_terrain->Width(), m_terrain->Height()), s_mapSlotReserve);
    if (!m_map)
        return RealmError("the map could not be made");
    m_roads.reset(s_roadSystemMaker ? s_roadSystemMaker() : nullptr);
    return nullptr;
}

void Realm::ResetGround(int32_t w, int32_t h, uint16_t height, uint8_t type)
{
    if (!m_map || !m_terrain)
        return;
    // Edits are suspended while the ground is replaced, so that no rebuild runs on a half-changed
    // realm; the earlier state is put back at the end.
    const bool suspended = m_suspendPassEdits;
    m_suspendPassEdits = true;
    m_tearingDown = true;
    if (WalkableSurfaces::HeldRealm() == this)
        WalkableSurfaces::Release();
    // The objects' paths tell the old pathfinders of their end: those go only after the map.
    m_map->Init(KSL::Point((w - 1) * Terrain::kHeightCell, (h - 1) * Terrain::kHeightCell), s_mapSlotReserve);
    m_tearingDown = false;
    m_pathfinders.reset();
    // The size is set before the fills, since the counts they use come from the terrain.
    m_terrain->SetSize(w, h);
    std::fill_n(m_terrain->Heights(), m_terrain->HeightCount(), height);
    std::fill_n(m_terrain->VisibleHeights(), m_terrain->HeightCount(), height);
    std::fill_n(m_terrain->Water(), m_terrain->WaterCount(), uint16_t(0));
    std::fill_n(m_terrain->Types(), m_terrain->TypeCount(), type);
    std::fill_n(m_terrain->VisibleTypes(), m_terrain->TypeCount(), type);
    m_terrain->ResetPassGrids();
    // Whatever was gathered so far concerned the old ground, and the call at the end covers the
    // whole new one.
    m_pendingBox = KSL::Box();
    m_pendingTypes = 0;
    MakePathfinders();
    WalkableSurfaces::Init(this);
    m_terrain->InvalidateHeightRect(GetBox());
    m_terrain->InvalidateTypeRect(GetBox());
    // The state is restored before the last call: if edits were not suspended the rebuild runs
    // now, otherwise the whole box is queued.
    m_suspendPassEdits = suspended;
    InvalidateRect(GetBox(), asAll);
}

template <class Part>
void Realm::PersistPart(PersistFields& f, std::unique_ptr<Part>& part, const char* missing)
{
    // The read goes into a local, so a failed read leaves the part as it was. The realm takes
    // ownership only after the stream lets it claim the object; a null reference or one of another
    // class fails.
    KSL::IPersistent* stored = part.get();
    f.Ptr(stored);
    if (f.IsWriting() || f.Failed())
        return;
    auto* read = dynamic_cast<Part*>(stored);
    if (!read || !f.Stream()->ClaimObject(read)) {
        f.Fail(KSL::Debug::SetThreadError(kRealmError, missing));
        return;
    }
    part.reset(read);
}

const char* Realm::Persist(KSL::IPersistStream* stream)
{
    PersistFields f(stream);
    if (!f.IsWriting()) {
        // Reading starts from a new terrain and new roads, so nothing of the earlier ones mixes
        // with the record.
        m_terrain = std::make_unique<Terrain>();
        m_roads.reset(s_roadSystemMaker ? s_roadSystemMaker() : nullptr);
    }
    f.Record(*m_terrain);
    // The paths of the map's objects read their pathfinder, which reads the realm's settings.
    if (!f.IsWriting() && !f.Failed())
        MakePathfinders();
    KSL::IPersistent* map = m_map;
    // The road objects read with the map join this realm's roads, whatever realm is current.
    if (!f.IsWriting())
        SetCurrentRoadSystem(m_roads.get());
    f.Ptr(map);
    if (!f.IsWriting()) {
        SetCurrentRoadSystem(nullptr);
        auto* read = dynamic_cast<CMap*>(map);
        // A null map passes here and is reported further down, once the rest of the record has
        // been read.
        if (map && (!read || !stream->ClaimObject(read))) {
            read = nullptr;
            f.Fail(KSL::Debug::SetThreadError(kRealmError, "the realm's map is no map of its own"));
        }
        if (read) {
            // The old map is deleted only when a new one has been claimed.
            delete m_map;
            m_map = read;
        }
    }
    f.Text(m_name).Bool(m_suspendPassEdits);
    // Both branches fill the same place in the record. A save holding pathfinders, read by a
    // program without a maker, fails in the second one.
    if (m_pathfinders)
        m_pathfinders->PersistPathfinders(f);
    else
        PersistAbsentReferences(f, 3);
    PersistPart(f, m_sceneParams, "the saved realm has no scene parameters");
    PersistPart(f, m_diplomacy, "the saved realm has no diplomacy");
    if (!f.IsWriting() && !f.Failed()) {
        if (!m_map)
            return KSL::Debug::SetThreadError(kRealmError, "the saved realm has no map");
        m_terrain->InvalidateHeightRect(GetBox());
        WalkableSurfaces::Init(this);
    }
    PersistEditorTables(f);
    return f.Error();
}

// On success the caller owns the realm and error is null; on failure the result is null and error
// holds the reason. The realm has no pathfinders or walkable surfaces until PrepareRealm has run.
Realm* ReadRealm(const std::string& folder, const char*& error)
{
    auto* realm = new Realm();
    error = realm->LoadXmlData(folder);
    if (error) {
        delete realm;
        return nullptr;
    }
    return realm;
}

void PrepareRealm(Realm& realm)
{
    WalkableSurfaces::Init(&realm);
    realm.MakePathfinders();
    // Suspending first means the next call only queues the whole realm. The passability is built
    // when the caller lifts the suspension, for instance with ResumePassEdits(false), which allows
    // objects to be added before that without a rebuild for each.
    realm.SuspendPassEdits();
    realm.InvalidateRect(realm.GetBox(), asAll);
}

Realm* CreateRealm(const std::string& folder, const char*& error)
{
    KSL::ScopeTimer timer("CreateRealm");
    Realm* realm = ReadRealm(folder, error);
    if (realm)
        PrepareRealm(*realm);
    return realm;
}

// Appends to names without clearing it. A folder that cannot be enumerated adds nothing and
// reports no error, so callers see it as one without files.
void ListFolderFiles(const std::string& folder, std::vector<std::string>& names)
{
    std::string path = folder;
    if (!path.empty() && path.back() == '/')
        path.pop_back();
    KSL::RCPtr<KSL::FS::IEnum> cursor;
    if (KSL::FS::EnumFolder(cursor, path.c_str()) || !cursor)
        return;
    for (; cursor->IsValid(); cursor->Next())
        if (!(cursor->GetAttributes() & KSL::FS::kFolder))
            names.emplace_back(cursor->GetName());
}

std::string FindFileByExtension(const std::vector<std::string>& names, const char* extension)
{
    for (const std::string& name : names) {
        // The ending is compared from the first dot on, so "a.visible.terrain" does not match
        // ".terrain", and neither does "a.v2.terrain". The comparison is case-sensitive, and the
        // first match in the list wins.
        const size_t dot = name.find('.');
        if (dot != std::string::npos && name.compare(dot, std::string::npos, extension) == 0)
            return name;
    }
    return std::string();
}

std::string GetRealmFilesName(const std::string& folder)
{
    std::vector<std::string> names;
    ListFolderFiles(folder, names);
    const std::string file = FindFileByExtension(names, ".terrain");
    // "desert.terrain" gives "desert"; without a terrain file the result is empty.
    return file.substr(0, file.find('.'));
}

// Logs the text as well as setting it as the thread's error. Where the caller does the logging,
// SetThreadError is called directly instead.
const char* RealmError(const char* text)
{
    LogRealm(text);
    return KSL::Debug::SetThreadError(kRealmError, text);
}

void InstallRealmScriptSources()
{
    LuaSetSurfaceHeightSource([](int32_t x, int32_t y, int32_t& height) {
        // The realm is looked up on each call, so the source stays valid when the session changes
        // realms. Without a realm or terrain it returns false and leaves height untouched.
        IRealm* realm = g_pGameSession ? g_pGameSession->GetRealm() : nullptr;
        if (!realm || !realm->GetTerrain())
            return false;
        height = realm->GetSurfaceHeight(KSL::Point(x, y));
        return true;
    });
    SetTerrainTypeResolver([](const char* name) { return static_cast<int32_t>(GetTerrainTypeIndex(name)); });
}

} // namespace KGE
