#include "EDIT/objects/edPlaceObjectsBrush.h"

#include "EDIT/core/edEditorCore.h"
#include "EDIT/core/edEditorHooks.h"
#include "EDIT/undo/edObjectEditOps.h"
#include "EDIT/terrain/edStrokeWeights.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaState.h"
#include "KGE/lua/luaTableEnum.h"
#include "KGE/map/terrain/geGrassInfo.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/map/terrain/geTerrainTypes.h"
#include "KGE/obj/objects/objClassInfo.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/handles/objHandleManager.h"
#include "KGE/obj/realm/objMap.h"
#include "KGE/obj/realm/objRealm.h"
#include "KSL/core/crDebug.h"
#include "KSL/term/crTerminalInput.h"
#include "platform/sys/sysClock.h"

#include <algorithm>
#include <map>
#include <new>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace EDIT {

namespace {

constexpr int32_t kCell = 100;
// The most grid points a stroke visits across: every step of a stroke walks the grid of the whole
// stroke, which reaches over the map, so a spacing of a few units over a wide realm would ask for
// billions of points. Over any map up to this many times the density across the density is kept;
// the widest realm keeps grid points at least a metre apart.
constexpr int32_t kMaxPointsAcross = 4096;
// What one step of a stroke (a mouse move, a frame) walks and makes at most: a dense stroke over a
// wide brush has hundreds of thousands of points and goes on over the frames while the button is
// held.
constexpr int64_t kPointsPerStep = 1 << 18;
constexpr int32_t kObjectsPerStep = 512;
// Let go, a stroke takes up to this many steps at once: a click makes all of the tens of thousands
// of objects a brush lays down at a level designer's densities, and only a stroke past that keeps
// what it had not reached.
constexpr int32_t kStepsAtRelease = 64;
constexpr int kCtrlKey = 17, kLeftShift = 160, kRightShift = 161;
const KSL::StrID kEmptyClass("empty");

bool HasPoint(const KSL::Point& p)
{
    return p.x != KSL::Point::NoHeight;
}

KGE::GameObject* Live(KGE::Handle handle)
{
    KGE::GameObject* object = KGE::g_pHandleManager ? KGE::g_pHandleManager->Resolve(handle) : nullptr;
    return object && !(object->flags & KGE::gofWaitingGC) ? object : nullptr;
}

// A point's x and y as one key.
uint64_t PlaceKey(int32_t x, int32_t y)
{
    return uint64_t(uint32_t(x)) << 32 | uint32_t(y);
}

bool IsEmptyClass(const KGE::GameObject* object)
{
    return object->classInfo && object->classInfo->name == kEmptyClass;
}

// One terrain type's classes of editor.EnrichTerrain with their weights.
struct EnrichRecord {
    std::string typeName;
    std::vector<std::pair<KSL::StrID, int32_t>> classes;
    int32_t total = 0;
};

class PlaceObjectsBrush final : public IEditBrush, public KGE::IMapEnum, public KSL::CRefCounted {
public:
    void Begin(KGE::Terrain* terrain) override
    {
        Reset();
        m_terrain = terrain;
        m_radius = m_spacing = 0;
        m_enrich = false;
        m_typeFilter = 0;
        randomizeRotation = randomizeSize = true;
        if (terrain) {
            m_width = terrain->Width() / kCell;
            m_height = terrain->Height() / kCell;
            m_marks.assign(size_t(m_width) * size_t(m_height), 0.0f);
            LoadEnrichTable();
        }
    }
    void Reset() override
    {
        m_terrain = nullptr;
        m_marks = {};
        m_painting = m_walking = false;
    }

    // The stroke's spacing for the density asked for: raised only as far as the map's width needs.
    int32_t Spacing(int32_t density) const
    {
        if (density <= 0 || !m_terrain)
            return density;
        const int32_t across = std::max(m_terrain->Width(), m_terrain->Height());
        return std::max(density, (across + kMaxPointsAcross - 1) / kMaxPointsAcross);
    }

    void OnMouseDown(const KSL::Point& p) override
    {
        if (!m_terrain)
            return;
        std::fill(m_marks.begin(), m_marks.end(), 0.0f);
        m_previous = m_last = p;
        Editor* editor = CurrentEditor();
        m_radius = editor ? editor->State().Size : 0;
        m_classes = KGE::ClassListFromString(editor ? editor->State().ObjClassList.c_str() : "");
        m_spacing = editor ? Spacing(editor->State().BrushObjectsDensity) : 0;
        // The stroke's own generator: the game's stays untouched.
        m_seed = int32_t(plat::TickCount());
        m_random.seed(uint32_t(m_seed));
        SeedHashTable(m_seed, m_table);
        m_typeFilter = TypeAt(p.x, p.y);
        m_box = KSL::Box({p.x - m_radius, p.y - m_radius, KSL::Point::NoHeight},
                         {p.x + m_radius, p.y + m_radius, KSL::Point::NoHeight});
        KGE::GrassInfo::PlaceObjectsInRect(*m_terrain, m_box);
        DestroyEmptyObjects();
        m_placed.clear();
        m_placedSet.clear();
        m_placedAt.clear();
        m_cells.clear();
        m_walking = false;
        m_painting = true;
        Paint(p);
    }
    void OnMouseMove(const KSL::Point& p) override
    {
        if (m_terrain)
            Paint(p);
    }
    void OnMouseUp(const KSL::Point&, EditOpPtr& op) override
    {
        op.Reset();
        if (!m_terrain)
            return;
        for (int32_t step = 0; m_walking && step < kStepsAtRelease; ++step)
            Scatter();
        DestroyEmptyObjects();
        // A stroke let go before its walk reached every point keeps what it had not reached.
        const bool cut = m_walking;
        m_walking = m_painting = false;
        if (cut)
            KSL_ERROR(KSL::g_catDebug, "The object stroke ended before it reached all of its points: the objects "
                                       "it had not reached are kept\n");
        std::vector<KGE::GameObject*> placed, reported;
        KSL::Box changed;
        const auto grow = [&changed](const KGE::GameObject* o) {
            const int32_t r = std::max(1, o->GetRadius());
            changed.AddBox(KSL::Box({o->pos.x - r, o->pos.y - r, KSL::Point::NoHeight},
                                    {o->pos.x + r, o->pos.y + r, KSL::Point::NoHeight}));
        };
        EditOpPtr deleted;
        {
            // The surfaces of the stroke's objects are written once, when the batch ends: one by one
            // a stroke of tens of thousands wrote the ground under each again.
            KGE::RealmBatch batch;
            for (KGE::Handle handle : m_placed)
                if (KGE::GameObject* object = Live(handle)) {
                    object->SetHierarchyEnumFlags(KGE::efSurfaces);
                    object->SetFlags(KGE::gofPermanent);
                    if (object->classInfo->classFlags & KGE::cfEditorCallback)
                        reported.push_back(object);
                    grow(object);
                    placed.push_back(object);
                }
            // The objects the stroke reached, recorded as they stood before it hid them; what cannot be
            // recorded is left standing.
            const KGE::ClassList ignored = BrushesIgnoreClasses();
            std::vector<KGE::GameObject*> touched, doomed;
            for (const Touched& t : m_touched)
                if (KGE::GameObject* object = Live(t.handle)) {
                    const bool stays = m_placedSet.count(t.handle) != 0;
                    if (t.wasVisible && (!stays || !IsEmptyClass(object)))
                        object->SetEnumFlags(KGE::efVisible);
                    // Kept by a stroke let go early, it is no part of the stroke's operation.
                    if (IsOfClasses(object, ignored) || (!stays && cut))
                        continue;
                    touched.push_back(object);
                    if (!stays)
                        doomed.push_back(object);
                }
            deleted = CreateDeleteObjectsEditOp(touched);
            for (KGE::GameObject* object : doomed) {
                grow(object);
                KGE::GameObject::Destroy(object);
            }
            if (KGE::IRealm* realm = KGE::GameObject::GetRealm())
                realm->InvalidateRect(changed, KGE::asAll);
        }
        op = CreateTupleEditOp(deleted, CreatePlaceObjectsEditOp(placed));
        m_cells.clear();
        m_touched.clear();
        m_touchedSet.clear();
        if (!reported.empty())
            CallObjectsCallback("place", reported);
    }
    // The stroke's step of a frame: only while the button is held, so that a stroke ended makes nothing.
    void Update() override
    {
        if (m_painting)
            Scatter();
    }

    int OnObject(KGE::GameObject* object) override
    {
        if (!m_enrich && !IsOfClasses(object, m_classes))
            return kContinue;
        const std::pair<int32_t, int32_t> cell{object->pos.x / kCell, object->pos.y / kCell};
        if (!IsMarked(object->pos.x, object->pos.y))
            return kContinue;
        const int32_t type = TypeAt(object->pos.x + kCell, object->pos.y + kCell);
        if (KSL::Terminal::GetKeyState(kCtrlKey) && type != m_typeFilter)
            return kContinue;
        if (m_enrich && !IsEnrichClass(object, TypeName(type)))
            return kContinue;
        if (m_cells.count(cell))
            return kContinue;
        m_candidates.push_back(object->handle);
        m_cells[cell] = object->handle;
        if (!m_touchedSet.count(object->handle) && !m_placedSet.count(object->handle)) {
            m_touchedSet.insert(object->handle);
            m_touched.push_back({object->handle, (object->enumFlags & KGE::efVisible) != 0});
        }
        return kContinue;
    }
    uint32_t GetRequiredFlags() override { return 1; }
    uint32_t GetAnyFlags() override { return 0xFFFFFFFFu; }

    void SetEnrich(bool on) { m_enrich = on; }
    bool randomizeRotation = true, randomizeSize = true;

    // Reads editor.EnrichTerrain: {[type name] = {[class name] = weight}}.
    void LoadEnrichTable()
    {
        m_enrichTable.clear();
        lua_State* L = KGE::g_pLuaState;
        KSL::RCPtr<KGE::CTableEnum> types;
        if (!L || KGE::CreateTableEnum(types, "editor.EnrichTerrain"))
            return;
        for (; types->HasEntry(); types->Next()) {
            EnrichRecord record;
            record.typeName = types->GetKey();
            KSL::RCPtr<KGE::CValueEnum> classes;
            for (KGE::CreateValueEnumAt(classes); classes && classes->HasEntry(); classes->Next()) {
                int32_t weight = 0;
                classes->GetValueInt(weight, lua_gettop(L));
                record.classes.emplace_back(KSL::StrID(classes->GetKey().c_str()), weight);
                record.total += weight;
            }
            m_enrichTable.push_back(std::move(record));
        }
    }

private:
    struct Touched {
        KGE::Handle handle;
        bool wasVisible;
    };

    int32_t TypeAt(int32_t x, int32_t y) const
    {
        const int32_t c = x / KGE::Terrain::kHeightCell, r = y / KGE::Terrain::kHeightCell;
        if (x < 0 || y < 0 || c >= m_terrain->TypeCellsAcross() || r >= m_terrain->TypeCellsDown())
            return 0;
        return m_terrain->Types()[size_t(r) * size_t(m_terrain->TypeCellsAcross()) + size_t(c)];
    }
    static std::string TypeName(int32_t type)
    {
        const KGE::TerrainTypeTable& table = KGE::g_TerrainTypes;
        return size_t(type) < table.order.size() && size_t(table.order[size_t(type)]) < table.types.size()
                   ? table.RecordAt(size_t(type)).name
                   : std::string();
    }
    bool IsMarked(int32_t x, int32_t y) const
    {
        if (x < 0 || y < 0 || x / kCell >= m_width || y / kCell >= m_height)
            return false;
        return m_marks[size_t(y / kCell) * size_t(m_width) + size_t(x / kCell)] == 1.0f;
    }
    const EnrichRecord* EnrichRecordFor(const std::string& typeName) const
    {
        for (const EnrichRecord& record : m_enrichTable)
            if (record.typeName == typeName)
                return &record;
        return nullptr;
    }
    bool IsEnrichClass(const KGE::GameObject* object, const std::string& typeName) const
    {
        const EnrichRecord* record = EnrichRecordFor(typeName);
        if (!record)
            return false;
        KGE::ClassList classes;
        for (const auto& [name, weight] : record->classes)
            classes.push_back(name);
        return IsOfClasses(object, classes);
    }
    // One class of the type's record, drawn by weight; none for a type without a record or classes.
    void ChooseEnrichClass(const std::string& typeName)
    {
        m_classes.clear();
        const EnrichRecord* record = EnrichRecordFor(typeName);
        if (!record || record->classes.empty())
            return;
        int32_t r = std::uniform_int_distribution<int32_t>(0, std::max(0, record->total))(m_random);
        for (const auto& [name, weight] : record->classes) {
            if (weight >= r) {
                m_classes.push_back(name);
                return;
            }
            r -= weight;
        }
        m_classes.push_back(record->classes.back().first);
    }

    void Paint(const KSL::Point& p)
    {
        if (!HasPoint(p) || !HasPoint(m_previous) || m_spacing <= 0)
            return;
        // A walk not yet done keeps the marks it has still to reach, and this segment's are added.
        if (!m_walking)
            std::fill(m_marks.begin(), m_marks.end(), 0.0f);
        BrushSegmentWeights(m_marks.data(), m_width, m_height, m_previous, p, m_radius, m_radius, FullWeightOnly, 0,
                            kCell);
        m_box.AddBox(KSL::Box({p.x - m_radius, p.y - m_radius, KSL::Point::NoHeight},
                              {p.x + m_radius, p.y + m_radius, KSL::Point::NoHeight}));
        m_box.Intersect(
            KSL::Box({0, 0, KSL::Point::NoHeight}, {m_terrain->Width(), m_terrain->Height(), KSL::Point::NoHeight}));
        KGE::GrassInfo::PlaceObjectsInRect(*m_terrain, m_box);
        Scatter();
        m_previous = m_last;
        m_last = p;
    }

    // Walks the stroke's grid on from where the last step stopped, a bounded share of it a step; a
    // walk starts by hiding the objects in the marked cells, and once done the next step walks anew.
    void Scatter()
    {
        if (!m_terrain || m_spacing <= 0)
            return;
        const int32_t s = m_spacing, h = s / 2;
        if (!m_walking) {
            if (KGE::IMap* map = KGE::GameObject::GetMap())
                map->EnumBox(m_box, *this);
            for (KGE::Handle handle : m_candidates)
                if (KGE::GameObject* object = Live(handle))
                    object->ClearEnumFlags(KGE::efVisible);
            m_candidates.clear();
            m_walking = true;
            m_walkX = m_box.min.x / s;
            m_walkY = m_box.min.y / s;
        }
        // The surfaces of the objects a step makes and shows are written once, as the step ends.
        KGE::RealmBatch batch;
        int64_t points = 0;
        int32_t made = 0;
        // The box may have grown since the walk began: its rows and columns are read at each point.
        for (; m_walkY <= m_box.max.y / s; ++m_walkY, m_walkX = m_box.min.x / s)
            for (; m_walkX <= m_box.max.x / s; ++m_walkX) {
                if (points++ == kPointsPerStep || made == kObjectsPerStep)
                    return;
                made += ScatterAt(m_walkX, m_walkY, s, h);
            }
        m_walking = false;
    }

    // 1 when the cell's point asked for an object to be made, else 0.
    int32_t ScatterAt(int32_t cx, int32_t cy, int32_t s, int32_t h)
    {
        const KSL::Point at(s * cx + HashRandom(m_table, m_seed, h, -h, cx, cy),
                            s * cy + HashRandom(m_table, m_seed, h, -h, cy, cx), KSL::Point::NoHeight);
        if (at.x < 1000 || at.x >= m_terrain->Width() - 1000 || at.y < 1000 || at.y >= m_terrain->Height() - 1000 ||
            !IsMarked(at.x, at.y))
            return 0;
        const auto found = m_cells.find({at.x / kCell, at.y / kCell});
        if (found != m_cells.end()) {
            if (KGE::GameObject* object = Live(found->second)) {
                if (!IsEmptyClass(object))
                    object->SetEnumFlags(KGE::efVisible);
                AddPlaced(object);
                object->ClearHierarchyEnumFlags(KGE::efSurfaces);
            }
            m_cells.erase(found);
            return 0;
        }
        const int32_t type = TypeAt(at.x + kCell, at.y + kCell);
        if (KSL::Terminal::GetKeyState(kCtrlKey) && type != m_typeFilter)
            return 0;
        if (m_enrich)
            ChooseEnrichClass(TypeName(type));
        if (m_classes.empty() || IsPlacedAt(at))
            return 0;
        const KSL::StrID className =
            m_classes[size_t(HashRandom(m_table, m_seed, int32_t(m_classes.size()), 0, cx, cy))];
        // A creation that fails (the handles or the pool used up) costs as much, and counts alike.
        KGE::GameObject* object = KGE::GameObject::Create(className, at);
        if (!object)
            return 1;
        object->ClearHierarchyEnumFlags(KGE::efSurfaces);
        const int32_t angle = randomizeRotation ? HashRandom(m_table, m_seed, 359, 0, cx, cy) : 0;
        const int32_t sd = std::max(0, object->classInfo->scaleDeviation);
        const int32_t cd = std::max(0, object->classInfo->colorDeviation);
        const int32_t scale = randomizeSize ? HashRandom(m_table, m_seed, 100 + sd / 2, 100 - sd / 2, cx, cy) : 100;
        const uint32_t shade = uint32_t(HashRandom(m_table, m_seed, 100 + cd / 2, 100 - cd / 2, cx, cy)) & 0xFF;
        object->SetScale(scale);
        object->SetColorModifier((object->colorModifier & 0xFF000000u) | shade * 0x010101u, object->GetTime(), 0);
        if ((object->classInfo->classFlags & KGE::cfTerrainNormalOnPlace) || KSL::Terminal::GetKeyState(kLeftShift) ||
            KSL::Terminal::GetKeyState(kRightShift)) {
            float n[3];
            m_terrain->GetNormal(at, n);
            object->SetOrientation(
                KSL::Point(int32_t(100 * n[0] + 0.1f), int32_t(100 * n[1] + 0.1f), int32_t(100 * n[2] + 0.1f)), angle,
                0);
        } else {
            object->SetAngleDeg(angle, object->GetTime(), 0);
        }
        AddPlaced(object);
        if (IsEmptyClass(object)) {
            object->ClearEnumFlags(KGE::efVisible);
            m_empty.push_back(object->handle);
        }
        return 1;
    }

    // Looked up by handle and by position: a stroke keeps tens of thousands of objects.
    void AddPlaced(const KGE::GameObject* object)
    {
        if (!m_placedSet.insert(object->handle).second)
            return;
        m_placed.push_back(object->handle);
        m_placedAt.emplace(PlaceKey(object->pos.x, object->pos.y), object->handle);
    }
    bool IsPlacedAt(const KSL::Point& at) const
    {
        const auto [first, last] = m_placedAt.equal_range(PlaceKey(at.x, at.y));
        return std::any_of(first, last, [this, &at](const auto& entry) {
            const KGE::GameObject* object = Live(entry.second);
            return object && m_placedSet.count(entry.second) && object->pos.x == at.x && object->pos.y == at.y;
        });
    }

    void DestroyEmptyObjects()
    {
        for (KGE::Handle handle : m_empty) {
            if (KGE::GameObject* object = Live(handle))
                KGE::GameObject::Destroy(object);
            m_placedSet.erase(handle);
        }
        std::erase_if(m_placed, [this](KGE::Handle handle) { return !m_placedSet.count(handle); });
        m_empty.clear();
    }

    KGE::Terrain* m_terrain = nullptr;
    std::vector<float> m_marks;
    int32_t m_width = 0, m_height = 0;
    KSL::Point m_previous, m_last;
    KSL::Box m_box;
    int32_t m_radius = 0, m_spacing = 0, m_seed = 0;
    int32_t m_table[100] = {};
    std::mt19937 m_random;
    KGE::ClassList m_classes;
    std::vector<KGE::Handle> m_placed, m_candidates, m_empty;
    std::unordered_set<KGE::Handle> m_placedSet, m_touchedSet;
    // Where the placed objects stood when placed; an object moved since is found by its handle only.
    std::unordered_multimap<uint64_t, KGE::Handle> m_placedAt;
    std::vector<Touched> m_touched;
    // Where the walk of the stroke's grid goes on, while one is under way.
    bool m_painting = false, m_walking = false;
    int32_t m_walkX = 0, m_walkY = 0;
    std::map<std::pair<int32_t, int32_t>, KGE::Handle> m_cells;
    std::vector<EnrichRecord> m_enrichTable;
    bool m_enrich = false;
    int32_t m_typeFilter = 0;
};

PlaceObjectsBrush* AsPlace(IEditBrush* brush)
{
    return dynamic_cast<PlaceObjectsBrush*>(brush);
}

} // namespace

void SeedHashTable(int32_t seed, int32_t table[100])
{
    table[0] = seed;
    for (int32_t i = 1; i < 100; ++i)
        table[i] = int32_t(1812433253u * uint32_t(table[i - 1] ^ (table[i - 1] >> 30)) + uint32_t(i));
}

int32_t HashRandom(const int32_t table[100], int32_t seed, int32_t high, int32_t low, int32_t d, int32_t e)
{
    if (low == high)
        return low;
    const uint32_t s = uint32_t(seed) << 10;
    const uint32_t h = (d & 1) == 0 ? ((s ^ uint32_t(d)) * 4u) ^ uint32_t(e) : ((s ^ uint32_t(e)) * 4u) ^ uint32_t(d);
    const uint32_t i = (h << 5) % 100u;
    return int32_t(uint32_t(low) + uint32_t(table[i]) % uint32_t(high - low));
}

EditBrushPtr CreatePlaceObjectsBrush()
{
    return EditBrushPtr(new (std::nothrow) PlaceObjectsBrush);
}

void SetEnrich(IEditBrush* brush, bool enrich)
{
    if (PlaceObjectsBrush* place = AsPlace(brush))
        place->SetEnrich(enrich);
}

void ReloadEnrichTable(IEditBrush* brush)
{
    if (PlaceObjectsBrush* place = AsPlace(brush))
        place->LoadEnrichTable();
}

bool GetRandomizeRotation(IEditBrush* brush)
{
    const PlaceObjectsBrush* place = AsPlace(brush);
    return !place || place->randomizeRotation;
}

bool GetRandomizeSize(IEditBrush* brush)
{
    const PlaceObjectsBrush* place = AsPlace(brush);
    return !place || place->randomizeSize;
}

void SetRandomizeRotation(IEditBrush* brush, bool on)
{
    if (PlaceObjectsBrush* place = AsPlace(brush))
        place->randomizeRotation = on;
}

void SetRandomizeSize(IEditBrush* brush, bool on)
{
    if (PlaceObjectsBrush* place = AsPlace(brush))
        place->randomizeSize = on;
}

} // namespace EDIT
