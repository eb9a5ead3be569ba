// Object lists walked past dead objects, object groups through the scripts, the removal of repeated
// permanent objects and the text dump of a realm's permanent objects.
#include "ObjectScriptFixture.h"

#include "KGE/obj/realm/objCleanupDuplicates.h"
#include "KGE/obj/handles/objObjList.h"
#include "KGE/obj/realm/objObjectGroups.h"

#include <map>

namespace {

using KGE::GameObject;
using KSL::Point;

// A group map as the editor keeps one: rings of next links and a group id per object.
class RingGroups final : public KGE::IObjectGroups {
public:
    GameObject* GetNextInGroup(GameObject* object) const override
    {
        auto it = next.find(object);
        return it == next.end() ? nullptr : it->second;
    }
    void SetNextInGroup(GameObject* object, GameObject* following) override { next[object] = following; }
    // Closes the ring over the gap by pointing whoever linked to the object at its successor: with
    // a, b, c in a ring, removing b leaves a linked to c and c to a. With only a and b, removing b
    // leaves a linked to itself. An object without a link returns early and so keeps its group id.
    void RemoveObjectFromGroup(GameObject* object) override
    {
        auto it = next.find(object);
        if (it == next.end())
            return;
        // The successor is read before the erase, which invalidates the iterator.
        GameObject* following = it->second;
        next.erase(it);
        for (auto& [member, link] : next) {
            // An object linked to itself has no other successor to hand on, so a member that still
            // points at it is closed on itself instead of keeping the removed address.
            if (link == object)
                link = following == object ? member : following;
        }
        ids.erase(object);
    }
    void SetObjectGroup(GameObject* object, int32_t group) override
    {
        // -1 is what GetObjectGroup answers for no group, so it is never stored, and setting it
        // leaves an earlier id as it was.
        if (group != -1)
            ids[object] = group;
    }
    int32_t GetObjectGroup(GameObject* object) const override
    {
        auto it = ids.find(object);
        return it == ids.end() ? -1 : it->second;
    }
    void GenerateGroupIDs() override {}
    void ClearGroupHeads() override {}

    // Holds an entry for ring members only; a missing key means the object is not grouped.
    std::map<GameObject*, GameObject*> next;
    // Kept apart from the rings: an object can have an id without a link, as the dump tests set
    // it.
    std::map<GameObject*, int32_t> ids;
};

class ObjectGroupsTest : public objtest::ObjectScriptTest {
protected:
    void SetUp() override
    {
        ObjectScriptTest::SetUp();
        KGE::SetObjectGroups(&groups);
        Run(R"(
          objlist = {userdatatype__ = "objlist"}
          objlist.__index = objlist
          function objlist.new(class) return setmetatable({}, class) end
          function List(...) return setmetatable({...}, objlist) end
        )");
    }
    void TearDown() override
    {
        // The map is a member of this fixture, so the global pointer to it has to be cleared
        // before the fixture goes away.
        KGE::SetObjectGroups(nullptr);
        ObjectScriptTest::TearDown();
    }

    // Places the object under a script global of the given name and marks it permanent, the flag
    // that decides whether the dump writes it.
    GameObject* Permanent(const char* name, const char* className, const Point& position)
    {
        GameObject* object = Named(name, className, position);
        object->SetFlags(KGE::gofPermanent);
        return object;
    }

    RingGroups groups;
};

TEST_F(ObjectGroupsTest, ListIterationPassesDeadObjectsAndClearsTheirHandles)
{
    GameObject* a = Place("Soldier", Point(1000, 1000));
    GameObject* b = Place("Soldier", Point(1100, 1000));
    GameObject* c = Place("Soldier", Point(1200, 1000));
    KGE::ObjList list;
    // The handles are copied while b is still alive, with b listed twice so that both of its
    // entries have to be cleared. The 7 stands for no object.
    list.handles = {a->handle, 7, b->handle, c->handle, b->handle};
    GameObject::Destroy(b);
    Frames(4); // the deferred deletion frees the slot
    std::vector<GameObject*> met;
    KGE::ObjList::Iterator it;
    for (it.Init(list, 0); !it.AtEnd(); it.Advance())
        met.push_back(it.Get());
    EXPECT_EQ(met, (std::vector<GameObject*>{a, c}));
    // The reserved small value stays; the dead object's handles read 0.
    EXPECT_EQ(list.handles, (std::deque<KGE::Handle>{a->handle, 7, 0, c->handle, 0}));
    // The last entry was b's and now reads 0, so an iterator started there finds nothing and is at
    // its end at once.
    it.Init(list, 4);
    EXPECT_TRUE(it.AtEnd());
    EXPECT_EQ(it.Get(), nullptr);
}

TEST_F(ObjectGroupsTest, GroupsAreRingsInListOrder)
{
    GameObject* a = Named("a", "Soldier", Point(1000, 1000));
    GameObject* b = Named("b", "Soldier", Point(1100, 1000));
    GameObject* c = Named("c", "Tower", Point(1200, 1000));
    Named("d", "Soldier", Point(1300, 1000));
    ExpectCalls({
        {"d:IsGrouped()", "false"},
        {"d:GetGroupID()", "-1"},
        {"#d:GetObjectsInGroup()", "0"},
        // Listed twice in a row and the first object again at the end: each is linked once.
        {"Group(List(a, b, b, c, a))", ""},
        {"a:IsGrouped(), b:IsGrouped(), c:IsGrouped(), d:IsGrouped()", "true, true, true, false"},
    });
    // The last member links back to the first. Had the repeated b been linked again, b would point
    // at itself and c would drop out of the ring.
    EXPECT_EQ(groups.next, (std::map<GameObject*, GameObject*>{{a, b}, {b, c}, {c, a}}));
    // The walk starts at the object asked, so b lists b, c, a. Grouping c with d takes c out of
    // the first ring and leaves a and b there. Ungrouping a and d then leaves b and c each in a
    // ring of one, which still counts as grouped.
    ExpectCalls({
        {"#b:GetObjectsInGroup()", "3"},
        {"b:GetObjectsInGroup()[1] == b and b:GetObjectsInGroup()[2] == c and b:GetObjectsInGroup()[3] == a", "true"},
        {"b:SetGroupID(7)", ""},
        {"b:SetGroupID(-1)", ""},
        {"b:GetGroupID()", "7"},
        {"g_CObjectFuncs.GetGroupID(false)", "false"},
        // Grouping again makes one ring of the new list only.
        {"Group(List(c, d))", ""},
        {"a:IsGrouped(), b:IsGrouped(), c:IsGrouped(), d:IsGrouped()", "true, true, true, true"},
        {"#a:GetObjectsInGroup(), #d:GetObjectsInGroup()", "2, 2"},
        {"Ungroup(List(a, d))", ""},
        {"a:IsGrouped(), b:IsGrouped(), c:IsGrouped(), d:IsGrouped()", "false, true, true, false"},
    });
}

// A released realm deletes its objects without destroying them: each deletion takes its object out
// of its ring by its handle, so no ring keeps the address of a deleted object.
TEST_F(ObjectGroupsTest, ObjectsOfAReleasedRealmLeaveTheirRings)
{
    Named("a", "Soldier", Point(1000, 1000));
    Named("b", "Soldier", Point(1100, 1000));
    Named("c", "Soldier", Point(1200, 1000));
    Named("d", "Soldier", Point(1300, 1000));
    Run("Group(List(a, b)) Group(List(c, d))");
    // Four links must exist first, or the empty map after the release would prove nothing.
    ASSERT_EQ(groups.next.size(), 4u);
    KGE::g_pGameSession->ReleaseRealm();
    EXPECT_TRUE(groups.next.empty());
}

TEST_F(ObjectGroupsTest, GroupEnumeratorWalksOnceAndResets)
{
    GameObject* a = Place("Soldier", Point(1000, 1000));
    GameObject* b = Place("Soldier", Point(1100, 1000));
    KGE::ObjList list;
    list.handles = {a->handle, b->handle};
    GameObject::GroupObjects(list);
    KSL::RCPtr<GameObject::IGroupEnum> ring = GameObject::GetGroupEnum(b);
    // The enumerator stands before the first member until Next is called, so Get has nothing to
    // give yet.
    EXPECT_EQ(ring->Get(), nullptr);
    // The second pass shows that Reset goes back to before b, even after Next has been called
    // again past the end.
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_TRUE(ring->Next());
        EXPECT_EQ(ring->Get(), b);
        ASSERT_TRUE(ring->Next());
        EXPECT_EQ(ring->Get(), a);
        EXPECT_FALSE(ring->Next());
        EXPECT_EQ(ring->Get(), nullptr);
        EXPECT_FALSE(ring->Next());
        ring->Reset();
    }
    // Without the editor's group map nothing is grouped.
    KGE::SetObjectGroups(nullptr);
    // With no map set, the enumerator is still a usable object that simply has no members.
    EXPECT_FALSE(GameObject::IsGrouped(a));
    EXPECT_FALSE(GameObject::GetGroupEnum(a)->Next());
}

TEST_F(ObjectGroupsTest, RepeatedPermanentObjectsLeaveOne)
{
    // These three are alike in class, place, angle and scale. Each of the towers and the soldier
    // below differs from them in one respect only: angle, scale, class or the permanent flag.
    for (const char* name : {"t1", "t2", "t3"})
        Permanent(name, "Tower", Point(1600, 1600));
    Permanent("turned", "Tower", Point(1600, 1600))->SetAngleDeg(90, 0, 0);
    Permanent("bigger", "Tower", Point(1600, 1600))->SetScale(120);
    Permanent("soldier", "Soldier", Point(1600, 1600));
    Named("loose", "Tower", Point(1600, 1600)); // not permanent
    ExpectCalls({{"CleanDuplicates()", ""}});
    ExpectCalls({
        {"IsValid(t1) and 1 or 0 + (IsValid(t2) and 1 or 0) + (IsValid(t3) and 1 or 0)", "1"},
        {"IsValid(turned), IsValid(bigger), IsValid(soldier), IsValid(loose)", "true, true, true, true"},
    });
}

TEST_F(ObjectGroupsTest, DumpWritesPermanentObjectsUpToTheirLastNonDefaultField)
{
    Permanent("plain", "Tower", Point(1200, 3000));
    Permanent("turned", "Tower", Point(1200, 3001))->SetAngleDeg(90, 0, 0);
    Permanent("bigger", "Tower", Point(1200, 3002))->SetScale(120);
    GameObject* grouped = Permanent("grouped", "Tower", Point(1200, 3003));
    // The id is set straight in the map, without a ring, so the dump has to take the group from
    // the id.
    groups.ids[grouped] = 7;
    GameObject* ruin = Permanent("ruin", "Tower", Point(1200, 3004));
    ruin->SetState(StateOf("ruin"));
    Permanent("soldier", "Soldier", Point(100, 200));
    Named("loose", "Soldier", Point(300, 200));
    Permanent("scripted", "Scripted", Point(300, 300));
    GameObject::Destroy(Permanent("gone", "Soldier", Point(500, 200)));
    // The class is written once before its objects. A line stops at its last field that is not the
    // default, so turned ends at its angle 90, while grouped has to spell out all the defaults
    // before its 7 because the group comes last. The colour 6579300 is 0x646464. The objects named
    // loose, scripted and gone leave no line.
    EXPECT_EQ(Call("__DumpObjPropsForSave()"), "c=\"Soldier\"\n"
                                               "l(c,100,200,nil)\n"
                                               "c=\"Tower\"\n"
                                               "l(c,1200,3000,nil)\n"
                                               "l(c,1200,3001,nil,90)\n"
                                               "l(c,1200,3002,nil,0,120)\n"
                                               "l(c,1200,3003,nil,0,100,6579300,0,0,4096,\"idle\",7)\n"
                                               "l(c,1200,3004,nil,0,100,6579300,0,0,4096,\"ruin\")\n");
}

TEST_F(ObjectGroupsTest, DumpTicksAfterEveryThousandAndOneLines)
{
    // A thousand soldiers make 1001 lines, one for the class and one for each object, which is
    // still one object short of the tick.
    for (int i = 0; i < 1000; ++i)
        Place("Soldier", Point(100 + i, 100))->SetFlags(KGE::gofPermanent);
    Run("text = __DumpObjPropsForSave()");
    ExpectCalls({
        {"select(2, text:gsub('tick%(%)\\n', ''))", "0"},
        {"select(2, text:gsub('\\n', ''))", "1001"},
    });
    // The 1001st object brings the tick, written after its line and so at the very end of the
    // text.
    Place("Soldier", Point(3000, 100))->SetFlags(KGE::gofPermanent);
    Run("text = __DumpObjPropsForSave()");
    ExpectCalls({{"text:sub(-7)", "tick()\n"}});
}

// Class names are the scripts' own: one holding quotes, a backslash and a line feed comes back from
// the dump unchanged and runs nothing of its own.
TEST_F(ObjectGroupsTest, DumpedClassNamesStayInsideTheirLiterals)
{
    // Written without escapes, the quote after x would end the literal and the rest would run as
    // hacked = 1. ClassDescendants is wrapped so that the new class also counts among the
    // descendants of CObject.
    Run(R"(local odd = 'x" hacked = 1 c = "\\\n'
          g_Classes[odd] = {__parents = {"CObject"}, __ancestors = {CObject = true}, __enumflags = 0x110,
                            entity = "Tower", __gameflags = 0, __classflags = 0}
          local descendants = ClassDescendants
          function ClassDescendants(name)
            local found = descendants(name)
            if name == "CObject" then found[odd] = true end
            return found
          end)");
    // Has to come after the class is in g_Classes and before the first object of it is placed.
    KGE::ReloadStaticClasses();
    Permanent("odd", "x\" hacked = 1 c = \"\\\n", Point(1200, 3000));
    // Here l only collects class names, so running the text shows both what the literal reads back
    // as and whether anything else was executed.
    Run("text = __DumpObjPropsForSave() names = {} function l(class) names[#names + 1] = class end "
        "loadstring(text)()");
    ExpectCalls({{"hacked", "nil"}, {"#names", "1"}, {"names[1] == 'x\" hacked = 1 c = \"\\\\\\n'", "true"}});
}

// A dumped realm read back through its own lines keeps its object groups.
TEST_F(ObjectGroupsTest, PlacementsFromADumpJoinTheirGroups)
{
    groups.ids[Permanent("grouped", "Tower", Point(1200, 3003))] = 7;
    Permanent("alone", "Tower", Point(1400, 3003));
    Run("text = __DumpObjPropsForSave()");
    // Walks a copy, since taking an object out of its group erases from ids.
    for (auto& [object, id] : std::map<GameObject*, int32_t>(groups.ids))
        GameObject::Destroy(object);
    // The object had an id but no ring link, so RemoveObjectFromGroup would leave its id in place.
    // Cleared here, the ids found later can only come from the new placements.
    groups.ids.clear();
    // The dumped lines pass their fields to l in the order PlaceAndInit3 takes them, so forwarding
    // the arguments is enough to rebuild the objects.
    Run("local c; function l(...) PlaceAndInit3(...) end; loadstring(text)()");
    Run("PlaceAndInit(\"Soldier\", point(100, 100), 0, 100, nil, \"idle\", 3)");
    Run("PlaceAndInit2(\"Soldier\", 200, 100, nil, 0, 100, 0, 0, 4096, \"idle\", 4)");
    std::map<int32_t, Point> placed;
    for (const auto& [object, id] : groups.ids)
        placed[id] = Point(object->pos.x, object->pos.y);
    // The 7 comes from the dump, the 3 and 4 from the direct calls. The tower named alone has no
    // id and so does not appear.
    EXPECT_EQ(placed, (std::map<int32_t, Point>{{3, Point(100, 100)}, {4, Point(200, 100)}, {7, Point(1200, 3003)}}));
}

} // namespace
