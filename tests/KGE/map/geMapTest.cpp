// The map of object slots with bare object records: slots, flag unions, the deferred deletion,
// dirty boxes, queries and the saved map.
#include "KGE/map/queries/geMap.h"
#include "KGE/map/queries/geMapAreas.h"
#include "KGE/map/queries/geMapEnumerators.h"
#include "KGE/lua/luaClassRecords.h"
#include "KGE/obj/objects/objAllocators.h"
#include "KGE/obj/objects/objClassInfo.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/session/objSaveVersion.h"
#include "KSL/core/crErrorKinds.h"
#include "KSL/data/crPersistFactory.h"
#include "KSL/data/crPersistStream.h"
#include "support/ExtremeInts.h"
#include "support/PersistBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace {

using KGE::CMap;
using KGE::GameObject;
using KSL::Box;
using KSL::Point;

// Objects without a class or session: the map only reads their position, flags and slot index.
class MapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pool.resize(size_t(kObjects) * KGE::kGameObjectBlockSize);
        m_exPool.resize(size_t(8) * KGE::kGameObjectExBlockSize);
        KGE::CreateGameObjectAllocators(kObjects, m_pool.data(), 8, m_exPool.data());
        map.reset(CMap::Create(Point(3200, 1601), 4));
        // A class for the objects, so that they can be saved.
        KGE::InstallClassInfoRegistry();
        KGE::ClassScriptFields fields;
        KGE::LuaClassInfoRegistry()->SetScriptFields(KSL::StrID("Thing"), fields);
        thing = KGE::FindClassInfo(KSL::StrID("Thing"));
    }
    void TearDown() override
    {
        map.reset();
        KGE::ClearClassInfos();
        KGE::ReleaseGameObjectAllocators();
    }

    GameObject* Place(const Point& position, uint32_t flags = 1)
    {
        auto* object = new GameObject();
        object->classInfo = thing;
        object->enumFlags = flags;
        map->MoveObject(object, position);
        object->pos = position;
        return object;
    }
    void Move(GameObject* object, const Point& position)
    {
        map->MoveObject(object, position);
        object->pos = position;
    }

    static constexpr uint32_t kObjects = 40000;
    std::vector<unsigned char> m_pool, m_exPool;
    std::unique_ptr<CMap> map;
    KGE::ClassInfo* thing = nullptr;
};

struct Collector final : KGE::IMapEnum {
    explicit Collector(uint32_t required = 1, uint32_t any = 0xFFFFFFFF, size_t stopAfter = SIZE_MAX)
        : required(required), any(any), stopAfter(stopAfter)
    {}
    int OnObject(GameObject* object) override
    {
        seen.push_back(object);
        return seen.size() >= stopAfter ? kStop : kContinue;
    }
    uint32_t GetRequiredFlags() override { return required; }
    uint32_t GetAnyFlags() override { return any; }
    uint32_t required, any;
    size_t stopAfter;
    std::vector<GameObject*> seen;
};

// A coordinate below the size, one in four on a slot line.
int32_t RandomCoordinate(std::mt19937& random, int32_t size)
{
    const int32_t value = int32_t(random() % uint32_t(size));
    return random() % 4 == 0 ? value / 1600 * 1600 : value;
}

TEST_F(MapTest, SlotsCutTheSizeAndPositionsOffTheGridGoOutside)
{
    EXPECT_EQ(map->SlotsAcross(), 2u);
    EXPECT_EQ(map->SlotsDown(), 2u);
    GameObject* corner = Place(Point(1600, 1600));
    GameObject* edge = Place(Point(3200, 0));
    GameObject* left = Place(Point(-1, 5));
    EXPECT_EQ(map->SlotOf(corner->pos), map->SlotOf(Point(3199, 1600)));
    EXPECT_EQ(map->SlotOf(edge->pos), map->SlotOf(left->pos));
    EXPECT_EQ(map->SlotOf(KGE::ptInvalidPos), nullptr);
    Collector all, outside;
    map->EnumAll(all);
    map->EnumOutside(outside);
    EXPECT_EQ(all.seen, std::vector<GameObject*>{corner});
    EXPECT_EQ(outside.seen, (std::vector<GameObject*>{edge, left}));
}

TEST_F(MapTest, SlotEntriesKeepTheirOrderAndTheUnionFollowsTheirFlags)
{
    GameObject* a = Place(Point(10, 10), 0x101);
    GameObject* b = Place(Point(20, 10), 0x201);
    GameObject* c = Place(Point(30, 10), 0x401);
    KGE::CMapSlot* slot = map->SlotOf(a->pos);
    EXPECT_EQ(slot->flagUnion, 0x701u);
    Move(a, KGE::ptInvalidPos);
    EXPECT_EQ(b->slotIndex, 0);
    EXPECT_EQ(c->slotIndex, 1);
    EXPECT_EQ(slot->flagUnion, 0x601u);
    EXPECT_EQ(map->Detached().Holds(a), true);
    // Moving within a slot keeps the index.
    Move(b, Point(40, 40));
    EXPECT_EQ(b->slotIndex, 0);
    // Flags dropping to exactly 1 keep the union; other drops recompute it.
    c->enumFlags = 1;
    map->OnEnumFlagsCleared(c, 1);
    EXPECT_EQ(slot->flagUnion, 0x601u);
    b->enumFlags = 0x41;
    map->OnEnumFlagsCleared(b, 0x41);
    EXPECT_EQ(slot->flagUnion, 0x41u);
    // Queries skip slots by the union as it stands after each change.
    const auto found = [&](uint32_t required) {
        KGE::ObjectVector list;
        map->CollectAll(list, required, 0);
        return list;
    };
    EXPECT_TRUE(found(0x400).empty());
    b->enumFlags = 0x841;
    map->OnEnumFlagsSet(b, 0x841);
    EXPECT_EQ(found(0x800), KGE::ObjectVector{b});
    Move(a, Point(50, 10));
    EXPECT_EQ(found(0x100), KGE::ObjectVector{a});
    Move(a, Point(2000, 10));
    EXPECT_EQ(found(0x100), KGE::ObjectVector{a});
}

// Handed over twice (a script destroying an object again from inside its destruction), an object
// is queued and deleted once.
TEST_F(MapTest, QueuedObjectsAreDeletedOnTheFourthFrame)
{
    struct Counting final : GameObject {
        static int& Deleted()
        {
            static int count = 0;
            return count;
        }
        ~Counting() override { ++Deleted(); }
    };
    auto* object = new Counting();
    map->DetachObject(object);
    map->ForgetObject(object);
    map->QueueObject(object);
    map->QueueObject(object);
    EXPECT_EQ(map->QueuedCount(), 1u);
    for (int frame = 1; frame <= 3; ++frame) {
        map->ProcessQueue();
        map->QueueObject(object);
        EXPECT_EQ(Counting::Deleted(), 0) << frame;
    }
    map->ProcessQueue();
    EXPECT_EQ(Counting::Deleted(), 1);
    for (int frame = 1; frame <= 4; ++frame)
        map->ProcessQueue();
    EXPECT_EQ(Counting::Deleted(), 1);
}

TEST_F(MapTest, DirtyBoxesStartWholeAndGrowWithObjectsThatShowThere)
{
    Box box;
    ASSERT_TRUE(map->TakeMinimapDirtyBox(box));
    EXPECT_EQ(box, Box(Point(0, 0), Point(3200, 1601)));
    EXPECT_FALSE(map->TakeMinimapDirtyBox(box));
    Place(Point(100, 100), 1);
    EXPECT_FALSE(map->TakeMinimapDirtyBox(box));
    GameObject* shown = Place(Point(100, 200), 1 | KGE::efVisibleOnMinimap);
    Move(shown, Point(300, 200));
    ASSERT_TRUE(map->TakeMinimapDirtyBox(box));
    EXPECT_EQ(box, Box(Point(100, 200), Point(301, 201)));
    ASSERT_TRUE(map->TakeBillboardDirtyBox(box));
    map->AddBillboardDirty(Point(3200, 10)); // outside the map: ignored
    EXPECT_FALSE(map->TakeBillboardDirtyBox(box));
}

TEST_F(MapTest, QueriesVisitTouchedSlotsAndTestObjectsOnlyWherePartlyCovered)
{
    GameObject* inside = Place(Point(100, 100), 0x201);
    GameObject* farSide = Place(Point(1500, 1500), 0x201);
    GameObject* building = Place(Point(800, 800), 0x101);
    GameObject* removed = Place(Point(900, 900), 0);
    // Half a slot: only the positions inside.
    Collector half;
    map->EnumBox(Box(Point(0, 0), Point(800, 1600)), half);
    EXPECT_EQ(half.seen, std::vector<GameObject*>{inside});
    // The filter: required units, any of building or unit; a cleared bit 0 never shows.
    Collector units(0x200), any(1, 0x300);
    map->EnumAll(units);
    map->EnumAll(any);
    EXPECT_EQ(units.seen, (std::vector<GameObject*>{inside, farSide}));
    EXPECT_EQ(any.seen.size(), 3u);
    EXPECT_EQ(std::count(any.seen.begin(), any.seen.end(), removed), 0);
    // A circle of radius 0 on an object finds it; a box ending on a slot border visits nothing more.
    Collector dot, border;
    map->EnumCircle(Point(1500, 1500), 0, dot);
    EXPECT_EQ(dot.seen, std::vector<GameObject*>{farSide});
    map->EnumBox(Box(Point(1600, 0), Point(1600, 1600)), border);
    EXPECT_TRUE(border.seen.empty());
    // A line with both ends equal is a circle around them.
    Collector line;
    map->EnumLine(Point(810, 800), Point(810, 800), 20, line);
    EXPECT_EQ(line.seen, std::vector<GameObject*>{building});
    // Stopping ends the whole query.
    Collector first(1, 0xFFFFFFFF, 1);
    map->EnumAll(first);
    EXPECT_EQ(first.seen.size(), 1u);
    // Collecting appends.
    KGE::ObjectVector list = {nullptr};
    map->CollectBox(Box(Point(0, 0), Point(3200, 1601)), list, 0x100, 0);
    EXPECT_EQ(list, (KGE::ObjectVector{nullptr, building}));
}

// Circle, line and box queries against every object tested one by one, on maps with objects and
// areas lined up on the slot lines, where a query that reaches a slot line must reach into the next
// slot too.
TEST_F(MapTest, QueriesFindExactlyTheObjectsTheirAreaHolds)
{
    map.reset(CMap::Create(Point(6400, 6400), 4));
    std::mt19937 random(7);
    auto coordinate = [&](int32_t size) { return RandomCoordinate(random, size); };
    std::vector<GameObject*> objects;
    for (int i = 0; i < 600; ++i)
        objects.push_back(Place(Point(coordinate(6400), coordinate(6400))));
    auto sorted = [](std::vector<GameObject*> list) {
        std::sort(list.begin(), list.end());
        return list;
    };
    auto expected = [&](const KGE::IMapArea& area) {
        std::vector<GameObject*> inside;
        for (GameObject* object : objects)
            if (area.Contains(object->pos))
                inside.push_back(object);
        std::sort(inside.begin(), inside.end());
        return inside;
    };
    for (int query = 0; query < 3000; ++query) {
        const Point a(coordinate(6400), coordinate(6400)), b(coordinate(6400), coordinate(6400));
        // A radius that lands the rim on a slot line now and then, and sometimes none at all.
        int32_t radius = int32_t(random() % 2000);
        if (query % 5 == 0)
            radius = std::abs(a.x - a.x / 1600 * 1600);
        if (query % 7 == 0)
            radius = 0;
        const Box box(Point(std::min(a.x, b.x), std::min(a.y, b.y)), Point(std::max(a.x, b.x), std::max(a.y, b.y)));
        Collector inCircle, onLine, inBox;
        map->EnumCircle(a, radius, inCircle);
        map->EnumLine(a, b, radius / 4, onLine);
        map->EnumBox(box, inBox);
        const auto where = ::testing::Message() << "query " << query << " from (" << a.x << ", " << a.y << ") to ("
                                                << b.x << ", " << b.y << ") radius " << radius;
        ASSERT_EQ(sorted(inCircle.seen), expected(KGE::CMapAreaCircle(a, radius))) << where;
        ASSERT_EQ(sorted(onLine.seen), expected(KGE::CMapAreaLine(a, b, radius / 4))) << where;
        KGE::ObjectVector collected;
        map->CollectLine(a, b, radius / 4, collected, 1, ~0u);
        ASSERT_EQ(sorted(collected), sorted(onLine.seen)) << where;
        ASSERT_EQ(sorted(inBox.seen), expected(KGE::CMapAreaBox(box.min, box.max))) << where;
    }
}

TEST_F(MapTest, BoxesAskedTogetherFindWhatEachFindsInTurn)
{
    map.reset(CMap::Create(Point(6400, 6400), 4));
    std::mt19937 random(11);
    auto coordinate = [&](int32_t size) { return RandomCoordinate(random, size); };
    for (int i = 0; i < 600; ++i)
        Place(Point(coordinate(6400), coordinate(6400)), 1 | (random() % 2 ? 0x100u : 0u) | (random() % 3 ? 0x200u : 0u));
    // Overlapping boxes, empty ones, ones reaching past the map or lying wholly off it.
    std::vector<KGE::MapBoxQuery> queries;
    for (int i = 0; i < 400; ++i) {
        const Point a(coordinate(8000) - 800, coordinate(8000) - 800), b(coordinate(8000) - 800, coordinate(8000) - 800);
        const uint32_t required = i % 3 == 0 ? 0x100u : i % 3 == 1 ? 0x300u : 1u;
        queries.push_back({Box(Point(std::min(a.x, b.x), std::min(a.y, b.y)),
                               Point(i % 9 == 0 ? std::min(a.x, b.x) : std::max(a.x, b.x), std::max(a.y, b.y))),
                           required});
    }
    queries.push_back({Box(Point(-3200, -3200), Point(-1600, -1600)), 1});
    KGE::ObjectVector inTurn = {nullptr};
    std::vector<size_t> ends;
    for (const KGE::MapBoxQuery& query : queries) {
        map->CollectBox(query.box, inTurn, query.required, 0x300);
        ends.push_back(inTurn.size());
    }
    KGE::ObjectVector together = {nullptr};
    map->CollectBoxes(queries, together, 0x300);
    EXPECT_EQ(together, inTurn);
    for (size_t i = 0; i < queries.size(); ++i)
        ASSERT_EQ(queries[i].end, ends[i]) << "box " << i;
    EXPECT_FALSE(KGE::g_MapLock.IsHeldByCaller());
}

TEST_F(MapTest, CreatedAreasAndTheBuildingCounterRunThroughTheQueries)
{
    Place(Point(100, 100), 0x109);
    Place(Point(200, 100), 0x101); // not visible
    Place(Point(2000, 100), 0x109);
    const std::unique_ptr<KGE::IMapArea> areas[] = {
        std::unique_ptr<KGE::IMapArea>(KGE::CMapAreaBox::Create(Point(0, 0), Point(1000, 1000))),
        std::unique_ptr<KGE::IMapArea>(KGE::CMapAreaCircle::Create(Point(100, 100), 50)),
        std::unique_ptr<KGE::IMapArea>(KGE::CMapAreaLine::Create(Point(0, 100), Point(900, 100), 10))};
    for (const auto& area : areas) {
        ASSERT_TRUE(area);
        KGE::BuildingsEnum buildings;
        map->EnumArea(*area, buildings);
        EXPECT_EQ(buildings.count, 1);
    }
    KGE::BuildingsEnum all;
    map->EnumAll(all);
    EXPECT_EQ(all.count, 2);
}

TEST_F(MapTest, ASlotRefusesItsEntryBeyondWhatASlotIndexCounts)
{
    for (size_t i = 0; i < KGE::CMapSlot::kMaxEntries; ++i)
        Place(Point(5, 5));
    GameObject* extra = Place(Point(5, 5));
    EXPECT_EQ(map->SlotOf(extra->pos)->entries.size(), KGE::CMapSlot::kMaxEntries);
    EXPECT_EQ(map->Detached().Holds(extra), true);
    Collector all;
    map->EnumAll(all);
    EXPECT_EQ(std::count(all.seen.begin(), all.seen.end(), extra), 0);
    // Moved elsewhere it joins the grid like any other.
    Move(extra, Point(2000, 5));
    EXPECT_EQ(map->Detached().Holds(extra), false);
}

TEST_F(MapTest, ASavedMapReadsBackAndDamagedSizesAreRefused)
{
    GameObject* a = Place(Point(100, 100), 0x201);
    GameObject* b = Place(Point(2000, 100), 0x101);
    Move(b, KGE::ptInvalidPos);
    const std::string bytes = testsupport::PersistedBytes([&](KSL::IPersistStream* s) {
        KSL::IPersistent* object = map.get();
        EXPECT_EQ(s->PersistPtr(&object), nullptr);
    });
    map.reset(); // deletes a and b
    (void)a;
    KSL::IPersistent* object = nullptr;
    ASSERT_EQ(testsupport::PersistReader(bytes)->PersistPtr(&object), nullptr);
    map.reset(dynamic_cast<CMap*>(object));
    ASSERT_TRUE(map);
    EXPECT_EQ(map->GetSize(), Point(3200, 1601));
    EXPECT_EQ(map->SlotOf(Point(100, 100))->entries.size(), 1u);
    EXPECT_EQ(map->SlotOf(Point(100, 100))->flagUnion, 0x201u);
    EXPECT_EQ(map->Detached().Size(), 1u);
    KGE::ObjectVector found;
    map->CollectBox(Box(Point(0, 0), Point(3200, 1601)), found, 0x200, 0);
    EXPECT_EQ(found.size(), 1u) << "the slots read back are queried by their unions";

    // A slot size of 0 would divide by zero.
    std::string damaged = bytes;
    const int32_t zero = 0;
    std::memcpy(damaged.data() + 4 + 12, &zero, 4);
    object = nullptr;
    EXPECT_EQ(testsupport::PersistReader(damaged)->PersistPtr(&object), KSL::Error::PersistError);
    delete object;
}

// An object of a class the map does not hold, counted while it lives.
struct Stranger : KSL::IPersistent {
    Stranger() { ++s_alive; }
    ~Stranger() override { --s_alive; }
    const char* Persist(KSL::IPersistStream*) override { return nullptr; }
    uint32_t GetClassTag() override { return KSL::MakeClassTag("strg"); }
    static inline int s_alive = 0;
};
KSL::PersistClass<Stranger> s_stranger;

uint32_t LiveObjects()
{
    return KGE::GameObjectAllocator()->GetBlockCount() - KGE::GameObjectAllocator()->GetFreeCount();
}

std::string Word(uint32_t value)
{
    return std::string(reinterpret_cast<const char*>(&value), 4);
}

// A damaged map names, where the map or an object keeps a game object, one of another class or one
// the map holds already: the read fails, and every object it made is deleted, once.
TEST_F(MapTest, DamagedEntriesLeaveNoObjectBehind)
{
    GameObject* a = Place(Point(100, 100));
    GameObject* child = Place(Point(100, 100));
    a->GetEx()->attaches.push_back(child);
    child->GetEx()->parent = a;
    Move(Place(Point(2000, 100)), KGE::ptInvalidPos);
    const std::string bytes = testsupport::PersistedBytes([&](KSL::IPersistStream* s) {
        KSL::IPersistent* object = map.get();
        EXPECT_EQ(s->PersistPtr(&object), nullptr);
    });
    map.reset();
    ASSERT_EQ(LiveObjects(), 0u);
    // Each object's record starts with its tag: the slot's first entry, its attached object (met
    // first in the attach list), then the detached one, whose record ends 4 bytes before the end.
    std::vector<size_t> records;
    const std::string objectTag = Word(GameObject::kClassTag);
    for (size_t at = bytes.find(objectTag); at != std::string::npos; at = bytes.find(objectTag, at + 1))
        records.push_back(at);
    ASSERT_EQ(records.size(), 3u);
    auto stranger = [&](size_t record) {
        return std::string(bytes).replace(records[record], 4, Word(KSL::MakeClassTag("strg")));
    };
    struct Case {
        const char* what;
        std::string damaged;
    } const cases[] = {
        {"a slot entry of another class", stranger(0)},
        {"an attached object of another class", stranger(1)},
        {"a detached entry of another class", stranger(2)},
        {"a detached entry the map holds in a slot",
         bytes.substr(0, records[2]) + Word(KSL::kPersistBackRefTag) + Word(1) + bytes.substr(bytes.size() - 4)},
    };
    for (const Case& c : cases) {
        KSL::IPersistent* object = nullptr;
        EXPECT_EQ(testsupport::PersistReader(c.damaged)->PersistPtr(&object), KSL::Error::PersistError) << c.what;
        EXPECT_EQ(object, nullptr) << c.what;
        EXPECT_EQ(LiveObjects(), 0u) << c.what;
        EXPECT_EQ(Stranger::s_alive, 0) << c.what;
    }
    // Undamaged, every object is the map's again.
    KSL::IPersistent* object = nullptr;
    ASSERT_EQ(testsupport::PersistReader(bytes)->PersistPtr(&object), nullptr);
    map.reset(dynamic_cast<CMap*>(object));
    ASSERT_TRUE(map);
    EXPECT_EQ(LiveObjects(), 3u);
    EXPECT_EQ(map->Detached().Size(), 1u);
}

// Attach lists and parent links that make no tree are refused once the map is read, as is a slot
// count larger than the rest of the save: the walks over attached objects recurse down the lists,
// and a list that names an object twice or names another's child, or a chain that comes back, made
// them run without end; a damaged count reserved its slots whole before the read could fail.
TEST_F(MapTest, SavedAttachListsMustMakeTreesAndSlotCountsFitTheSave)
{
    GameObject* a = Place(Point(100, 100));
    GameObject* b = Place(Point(100, 100));
    GameObject* c = Place(Point(2000, 100));
    const auto link = [](GameObject* parent, GameObject* child) {
        parent->GetEx()->attaches.push_back(child);
        child->GetEx()->parent = parent;
    };
    const auto unlink = [&] {
        for (GameObject* o : {a, b, c}) {
            o->GetEx()->attaches.clear();
            o->GetEx()->parent = nullptr;
        }
    };
    const auto save = [&] {
        return testsupport::PersistedBytes([&](KSL::IPersistStream* s) {
            KSL::IPersistent* object = map.get();
            EXPECT_EQ(s->PersistPtr(&object), nullptr);
        });
    };
    const std::function<void()> damages[] = {
        [&] { link(a, b), c->GetEx()->attaches.push_back(b); }, // listed by another too
        [&] { link(a, b), a->GetEx()->attaches.push_back(b); }, // listed twice
        [&] { a->GetEx()->attaches.push_back(b); },             // listed without its parent link
        [&] { b->GetEx()->parent = a; },                        // a parent link without the listing
        [&] { link(a, b), link(b, c), link(c, a); },            // a chain that comes back
    };
    for (size_t i = 0; i < std::size(damages); ++i) {
        damages[i]();
        const std::string bytes = save();
        unlink();
        KSL::IPersistent* object = nullptr;
        EXPECT_EQ(testsupport::PersistReader(bytes)->PersistPtr(&object), KSL::Error::PersistError) << i;
        EXPECT_EQ(object, nullptr) << i;
    }

    link(a, b);
    link(b, c);
    std::string bytes = save();
    unlink();
    KSL::IPersistent* object = nullptr;
    ASSERT_EQ(testsupport::PersistReader(bytes)->PersistPtr(&object), nullptr) << "a tree reads back";
    std::unique_ptr<CMap> read(dynamic_cast<CMap*>(object));
    ASSERT_TRUE(read);

    // 2048 x 2048 slots of 1600 units, which a map of this many units across and down has.
    const int32_t across = 2048 * 1600, slots = 2048;
    std::memcpy(bytes.data() + 4, &across, 4);
    std::memcpy(bytes.data() + 8, &across, 4);
    std::memcpy(bytes.data() + 4 + 24, &slots, 4);
    std::memcpy(bytes.data() + 4 + 28, &slots, 4);
    object = nullptr;
    EXPECT_EQ(testsupport::PersistReader(bytes)->PersistPtr(&object), KSL::Error::PersistError);
    EXPECT_EQ(object, nullptr);
}

// Saves before layout 6 kept 24 bytes after each slot record: read by their version, they give the
// same map; read as the current layout, those bytes are no slot and are refused.
TEST_F(MapTest, MapsOfOlderSavesSkipWhatTheirSlotsKeptMore)
{
    std::string bytes = testsupport::PersistedBytes([&](KSL::IPersistStream* s) {
        KSL::IPersistent* object = map.get();
        EXPECT_EQ(s->PersistPtr(&object), nullptr);
    });
    // The map record starts after the reference's 4 bytes, and its 4 grid slots and the outside
    // slot, all empty, each take 8 bytes after 36 bytes of sizes.
    for (int slot = 4; slot >= 0; --slot)
        bytes.insert(size_t(4 + 36 + 8 * (slot + 1)), 24, '\xEE');
    auto read = [&](int32_t version) {
        const int32_t current = KGE::g_SaveVersion.exchange(version);
        KSL::IPersistent* object = nullptr;
        const char* error = testsupport::PersistReader(bytes)->PersistPtr(&object);
        KGE::g_SaveVersion = current;
        return std::make_pair(error, std::unique_ptr<CMap>(dynamic_cast<CMap*>(object)));
    };
    auto [error, older] = read(5);
    ASSERT_EQ(error, nullptr);
    ASSERT_TRUE(older);
    EXPECT_EQ(older->GetSize(), Point(3200, 1601));
    EXPECT_TRUE(older->Detached().Empty());
    EXPECT_NE(read(KGE::kCurrentSaveVersion).first, nullptr);
}

} // namespace

namespace {

// Exact containment by the areas' definitions, in 128-bit integers: a box holds min <= p < max; a
// circle the points no farther than its radius; a line the points no farther than its half width
// from its segment. A negative radius or half width holds no point.
using Wide = unsigned __int128;

Wide Square(int64_t v)
{
    return Wide(v < 0 ? -v : v) * Wide(v < 0 ? -v : v);
}

bool InCircle(const Point& c, int64_t r, const Point& p)
{
    return r >= 0 && Square(int64_t(p.x) - c.x) + Square(int64_t(p.y) - c.y) <= Square(r);
}

bool OnLine(const Point& a, const Point& b, int64_t w, const Point& p)
{
    if (w < 0)
        return false;
    const int64_t dx = int64_t(b.x) - a.x, dy = int64_t(b.y) - a.y, vx = int64_t(p.x) - a.x, vy = int64_t(p.y) - a.y;
    const __int128 along = __int128(vx) * dx + __int128(vy) * dy, length2 = __int128(dx) * dx + __int128(dy) * dy;
    if (length2 == 0 || along <= 0)
        return InCircle(a, w, p);
    if (along >= length2)
        return InCircle(b, w, p);
    // dist^2 = cross^2 / length^2; w^2 x length^2 stays below 2^127, so a cross of 2^64 or more is farther.
    const __int128 cross = __int128(vx) * dy - __int128(vy) * dx;
    const Wide magnitude = Wide(cross < 0 ? -cross : cross);
    return magnitude >> 64 == 0 && magnitude * magnitude <= Square(w) * Wide(length2);
}

bool InBox(const Box& box, const Point& p)
{
    return box.min.x <= p.x && p.x < box.max.x && box.min.y <= p.y && p.y < box.max.y;
}

Point AnyPoint(testsupport::ExtremeInts& ints)
{
    if (ints.Below(2) == 0)
        return Point(int32_t(ints.Below(7000)) - 300, int32_t(ints.Below(7000)) - 300);
    return Point(ints.Any(), ints.Any());
}

} // namespace

// Circle, line and box queries over the whole coordinate range against exact containment: centres
// and ends at both ends of the range, radii and half widths to 2^31 - 1 and negative ones, boxes
// reaching past the range's ends and empty ones.
TEST_F(MapTest, QueriesFindWhatExactContainmentHoldsOverTheWholeRange)
{
    map.reset(CMap::Create(Point(6400, 6400), 4));
    testsupport::ExtremeInts ints(6102);
    std::vector<GameObject*> objects;
    for (int i = 0; i < 300; ++i)
        objects.push_back(Place(Point(int32_t(ints.Below(6400)), int32_t(ints.Below(6400)))));
    for (const int32_t x : {0, 1599, 1600, 6399})
        for (const int32_t y : {0, 1600, 6399})
            objects.push_back(Place(Point(x, y)));
    const auto found = [](const std::vector<GameObject*>& seen) {
        std::vector<GameObject*> list = seen;
        std::sort(list.begin(), list.end());
        return list;
    };
    const auto holding = [&](const auto& contains) {
        std::vector<GameObject*> inside;
        for (GameObject* object : objects)
            if (contains(object->pos))
                inside.push_back(object);
        std::sort(inside.begin(), inside.end());
        return inside;
    };
    const auto radius = [&] {
        const int32_t r = ints.Below(3) == 0 ? int32_t(ints.Below(5000)) : ints.NonNegative();
        return ints.Below(6) == 0 ? -r : r;
    };
    for (int query = 0; query < testsupport::Cases(4000); ++query) {
        const Point a = AnyPoint(ints), b = ints.Below(5) == 0 ? a : AnyPoint(ints), c = AnyPoint(ints);
        const int32_t r = radius(), w = radius();
        const Box box(c, ints.Below(8) == 0 ? c : AnyPoint(ints));
        Collector inCircle, onLine, inBox;
        map->EnumCircle(a, r, inCircle);
        map->EnumLine(a, b, w, onLine);
        map->EnumBox(box, inBox);
        const auto where = ::testing::Message() << "from (" << a.x << ", " << a.y << ") to (" << b.x << ", " << b.y
                                                << ") radius " << r << " half width " << w << ", box (" << box.min.x
                                                << ", " << box.min.y << ")-(" << box.max.x << ", " << box.max.y << ")";
        EXPECT_EQ(found(inCircle.seen), holding([&](const Point& p) { return InCircle(a, r, p); }))
            << "EnumCircle " << where;
        EXPECT_EQ(found(onLine.seen), holding([&](const Point& p) { return OnLine(a, b, w, p); }))
            << "EnumLine " << where;
        EXPECT_EQ(found(inBox.seen), holding([&](const Point& p) { return InBox(box, p); })) << "EnumBox " << where;
    }
}
