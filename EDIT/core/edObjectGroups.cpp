// Object groups: each group is a ring of objects in m_GroupNext, named by an id in m_GroupOf and
// entered through m_GroupHead.
#include "EDIT/core/edEditorCore.h"
#include "KGE/obj/realm/objObjectGroups.h"

#include <set>

namespace EDIT {

namespace {

using Object = KGE::GameObject*;

// Walks the ring from `start` until a member without an entry, a null next or `start` again; at
// most as many steps as there are entries, so a broken ring cannot loop.
template <class Visit>
void WalkRing(const Editor::GroupRings& rings, Object start, Visit visit)
{
    // The visitor runs before the entry is looked up, so the start is visited even when it has no
    // entry. It must leave the rings themselves alone, because the step count and the next lookup
    // depend on them.
    Object member = start;
    for (size_t steps = 0; steps <= rings.size(); ++steps) {
        visit(member);
        auto it = rings.find(member);
        if (it == rings.end() || !it->second || it->second == start)
            return;
        member = it->second;
    }
}

} // namespace

// Moves the object into the group, creating the group when it has no head yet.
void Editor::SetObjectGroup(KGE::GameObject* object, int32_t group)
{
    // -1 is what GetObjectGroup returns for no group, so it is not a valid id. The object then
    // stays in the group it is in.
    if (group == -1)
        return;
    // The object must leave its old ring first, even if the group is the same; otherwise the old
    // neighbour would still point to it and two rings would run into each other.
    RemoveObjectFromGroup(object);
    m_GroupOf[object] = group;
    auto head = m_GroupHead.find(group);
    if (head == m_GroupHead.end()) {
        m_GroupHead[group] = object;
        // A group of one is a ring that points to itself, so it never ends in null.
        m_GroupNext[object] = object;
        return;
    }
    // Inserts the object right after the head. With A to B to A and head A, adding C gives A to C
    // to B to A. The new object takes over the head's link before that link is overwritten, or the
    // rest of the ring would be lost.
    m_GroupNext[object] = m_GroupNext[head->second];
    m_GroupNext[head->second] = object;
}

void Editor::RemoveObjectFromGroup(KGE::GameObject* object)
{
    auto entry = m_GroupNext.find(object);
    if (entry == m_GroupNext.end())
        return;
    // Null means that the object was alone, pointing to itself; there is then no ring to close and
    // no new head.
    Object succ = entry->second == object ? nullptr : entry->second;
    m_GroupNext.erase(entry);
    if (succ) {
        // The ring has links in one direction only, so the object before the removed one is found
        // by walking on from its successor. For A to B to C to A without B, the walk starts at C,
        // finds that A points to B, and lets A point to C. In a ring of two, the one left ends up
        // pointing to itself.
        Object member = succ;
        for (size_t steps = 0; steps <= m_GroupNext.size(); ++steps) {
            auto it = m_GroupNext.find(member);
            if (it == m_GroupNext.end() || !it->second)
                break;
            if (it->second == object) {
                it->second = succ;
                break;
            }
            member = it->second;
        }
    }
    auto group = m_GroupOf.find(object);
    if (group == m_GroupOf.end())
        return;
    const int32_t id = group->second;
    m_GroupOf.erase(group);
    auto head = m_GroupHead.find(id);
    // A head must not name an object that has left. The successor takes over, and with the last
    // member the head entry goes too, so that the next SetObjectGroup with this id starts a new
    // ring.
    if (head != m_GroupHead.end() && head->second == object) {
        if (succ)
            head->second = succ;
        else
            m_GroupHead.erase(head);
    }
}

int32_t Editor::GetObjectGroup(KGE::GameObject* object) const
{
    auto it = m_GroupOf.find(object);
    return it == m_GroupOf.end() ? -1 : it->second;
}

KGE::GameObject* Editor::GetNextInGroup(KGE::GameObject* object) const
{
    auto it = m_GroupNext.find(object);
    return it == m_GroupNext.end() ? nullptr : it->second;
}

// Gives each member of a ring the same id. The first pass spreads ids that exist; the second makes
// new ones for rings without any. If A has 5 and its partner B has none, B gets 5, and a ring of C
// and D without ids then gets 6. Groups of one are passed over.
void Editor::GenerateGroupIDs()
{
    // Members are crossed off in this copy as their ring is handled. Both loops run over
    // m_GroupNext and change only the other tables, so their iterators stay valid.
    ObjectGroups work = m_GroupOf;
    std::set<int32_t> used;
    int32_t highest = 0;
    for (const auto& [object, next] : m_GroupNext) {
        auto it = work.find(object);
        if (it == work.end() || used.count(it->second) || !next || next == object)
            continue;
        // Copied out because the walk erases the entry that `it` points to.
        const int32_t id = it->second;
        WalkRing(m_GroupNext, object, [&](Object member) {
            m_GroupOf[member] = id;
            work.erase(member);
        });
        highest = std::max(highest, id);
        used.insert(id);
    }
    for (const auto& [object, next] : m_GroupNext) {
        // Members of a ring just numbered are found in m_GroupOf and skipped, so one ring uses up
        // one new id.
        if (!next || next == object || m_GroupOf.count(object))
            continue;
        ++highest;
        WalkRing(m_GroupNext, object, [&](Object member) { m_GroupOf[member] = highest; });
    }
}

namespace {

// The objects' way to the groups of the current editor; without an active editor nothing is grouped.
class CurrentEditorGroups final : public KGE::IObjectGroups {
public:
    // Like the methods below, it looks up the editor on each call and keeps no pointer, so it
    // follows when the current editor is replaced.
    Object GetNextInGroup(Object object) const override
    {
        const Editor* editor = CurrentEditor();
        return editor ? editor->GetNextInGroup(object) : nullptr;
    }
    void SetNextInGroup(Object object, Object next) override
    {
        if (Editor* editor = CurrentEditor())
            editor->SetNextInGroup(object, next);
    }
    void RemoveObjectFromGroup(Object object) override
    {
        if (Editor* editor = CurrentEditor())
            editor->RemoveObjectFromGroup(object);
    }
    void SetObjectGroup(Object object, int32_t group) override
    {
        if (Editor* editor = CurrentEditor())
            editor->SetObjectGroup(object, group);
    }
    int32_t GetObjectGroup(Object object) const override
    {
        const Editor* editor = CurrentEditor();
        return editor ? editor->GetObjectGroup(object) : -1;
    }
    void GenerateGroupIDs() override
    {
        if (Editor* editor = CurrentEditor())
            editor->GenerateGroupIDs();
    }
    void ClearGroupHeads() override
    {
        if (Editor* editor = CurrentEditor())
            editor->ClearGroupHeads();
    }
    Tables GetTables() const override
    {
        const Editor* editor = CurrentEditor();
        if (!editor)
            return {};
        // The three tables describe the same groups and only make sense together, so they are
        // handed out and set as one.
        return {editor->GetObjectGroups(), editor->GetGroupRings(), editor->GetGroupHeads()};
    }
    void SetTables(Tables tables) override
    {
        if (Editor* editor = CurrentEditor()) {
            editor->SetObjectGroups(std::move(tables.groupOf));
            editor->SetGroupRings(std::move(tables.next));
            editor->SetGroupHeads(std::move(tables.heads));
        }
    }
};

// Registers the groups while the program's static objects are set up. The member is constructed
// before the constructor's body runs, so its address is ready to be handed over, and it lives
// until the program ends.
struct Registration {
    Registration() { KGE::SetObjectGroups(&groups); }
    CurrentEditorGroups groups;
} s_registration;

} // namespace

} // namespace EDIT
