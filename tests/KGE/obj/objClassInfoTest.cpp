// Class records as the class reload fills them, class lists and their query filters, and the
// ageing of the object-surface cache.
#include "WorldFixture.h"

#include "KGE/obj/objects/objSurfaceCache.h"

namespace {

using KSL::StrID;
using objtest::WorldTest;

TEST_F(WorldTest, ClassRecordsCarryTheirFlagsAndEntity)
{
    const KGE::ClassInfo* tower = KGE::FindClassInfo(StrID("Tower"));
    ASSERT_NE(tower, nullptr);
    EXPECT_EQ(tower->enumFlags, 0x111u);
    EXPECT_EQ(tower->entity, KGE::FindEntity(StrID("Tower")));
    EXPECT_EQ(KGE::FindClassInfo(StrID("CObject"))->enumFlags, 0xFFFFFFFFu); // a missing member reads -1
    // A reload updates records in place: objects keep valid pointers.
    Run("g_Classes.Tower.radius = 250");
    KGE::ReloadStaticClasses();
    EXPECT_EQ(KGE::FindClassInfo(StrID("Tower")), tower);
    EXPECT_EQ(tower->radius, 250);
}

TEST_F(WorldTest, ClassListsSplitAtCommasAndBlanksAndGiveQueryFilters)
{
    const KGE::ClassList expected = {StrID("Tower"), StrID("Soldier")};
    for (const char* text : {"Tower, Soldier", "Tower,Soldier", "  ,Tower ,, Soldier ,"})
        EXPECT_EQ(KGE::ClassListFromString(text), expected) << text;
    KGE::ClassList list;
    std::string error;
    KGE::ParseClassList("Tower Ghost Shade", list, error);
    EXPECT_EQ(list, KGE::ClassList{StrID("Tower")});
    EXPECT_EQ(error, "Ghost, Shade");

    // Tower 0x111 (building), Soldier 0x201 (unit).
    EXPECT_EQ(KGE::ClassListAnyFlags(expected), 0x300u);
    EXPECT_EQ(KGE::ClassListRequiredFlags(expected), 0x1u);
    EXPECT_EQ(KGE::ClassListAnyFlags({}), 0u);
    EXPECT_EQ(KGE::ClassListRequiredFlags({}), 0u);
}

TEST(ObjSurfaceCache, AgeingPrunesOldEntriesOrEmptiesTheCache)
{
    using KGE::ObjSurfaceCache;
    ObjSurfaceCache::Clear();
    // Nothing is stored before the first step.
    const std::vector<KGE::Entity::Surface> surfaces(1);
    ObjSurfaceCache::Store(reinterpret_cast<KGE::GameObject*>(8), 0, surfaces);
    EXPECT_EQ(ObjSurfaceCache::Size(), 0u);
    ObjSurfaceCache::Age();
    const uint32_t start = ObjSurfaceCache::Step();
    auto fill = [&](uintptr_t from, uintptr_t count) {
        for (uintptr_t i = 0; i < count; ++i)
            ObjSurfaceCache::Store(reinterpret_cast<KGE::GameObject*>((from + i) * 8), 0, surfaces);
    };
    // 100 entries about 3000 steps old and 900 new ones: the youngest bin alone holds more than 800,
    // so the threshold is age 0, no entry is younger, and the whole cache goes.
    fill(1, 100);
    for (int i = 0; i < 2995; ++i)
        ObjSurfaceCache::Age();
    fill(1000, 899);
    ObjSurfaceCache::Age(); // below 1000 entries only the step counts
    EXPECT_EQ(ObjSurfaceCache::Size(), 999u);
    EXPECT_EQ(ObjSurfaceCache::Step() - start, 2996u);
    fill(5000, 1);
    const uint32_t before = ObjSurfaceCache::Step();
    ObjSurfaceCache::Age();
    EXPECT_EQ(ObjSurfaceCache::Size(), 0u);
    EXPECT_EQ(ObjSurfaceCache::Step(), before + 1);
}

} // namespace
