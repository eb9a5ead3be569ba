#include "EDIT/undo/edObjectEditOps.h"

#include "EDIT/core/edEditorCore.h"
#include "EDIT/core/edEditorHooks.h"
#include "EDIT/undo/edEnumObjs.h"
#include "KGE/lua/luaCalls.h"
#include "KGE/lua/luaClassManager.h"
#include "KGE/obj/objects/objClassInfo.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/realm/objMap.h"
#include "KGE/obj/handles/objObjList.h"
#include "KGE/obj/realm/objObjectGroups.h"
#include "KGE/obj/realm/objRealm.h"

#include <algorithm>
#include <new>
#include <optional>
#include <unordered_map>
#include <utility>

namespace EDIT {

ObjectRecord ObjectRecord::FromObject(KGE::GameObject* object, bool withEntry)
{
    ObjectRecord record;
    record.className = object->classInfo ? object->classInfo->name : KSL::StrID();
    record.pos = object->pos;
    record.state = object->state;
    record.enumFlags = object->enumFlags;
    record.selected = (object->flags & KGE::gofEditorSelection) != 0;
    record.hasEntry = withEntry;
    // A failed call leaves the entry 0, which the scripts then get back.
    if (withEntry)
        CallCreateUndoEntry(object, record.entry);
    return record;
}

ObjectRecord::ObjectRecord(ObjectRecord&& other) noexcept
{
    *this = std::move(other);
}

ObjectRecord& ObjectRecord::operator=(ObjectRecord&& other) noexcept
{
    if (this != &other) {
        if (hasEntry)
            CallFreeUndoEntry(entry);
        className = other.className;
        pos = other.pos;
        state = other.state;
        enumFlags = other.enumFlags;
        selected = other.selected;
        next = other.next;
        entry = other.entry;
        hasEntry = std::exchange(other.hasEntry, false);
    }
    return *this;
}

ObjectRecord ObjectRecord::Copy() const
{
    ObjectRecord copy;
    copy.className = className;
    copy.pos = pos;
    copy.state = state;
    copy.enumFlags = enumFlags;
    copy.selected = selected;
    copy.next = next;
    copy.hasEntry = hasEntry;
    // A failed call leaves the entry 0, which the scripts then get back.
    if (hasEntry)
        CallCopyUndoEntry(entry, copy.entry);
    return copy;
}

ObjectRecord::~ObjectRecord()
{
    if (hasEntry)
        CallFreeUndoEntry(entry);
}

KGE::ClassList BrushesIgnoreClasses()
{
    return KGE::ClassListFromString(KGE::LuaEvalString("", "return editor.sBrushesIgnoreClasses").c_str());
}

KGE::GameObject* GetAttachRoot(KGE::GameObject* object)
{
    while (KGE::GameObject* parent = object->GetParent())
        object = parent;
    return object;
}

bool IsOfClasses(const KGE::GameObject* object, const KGE::ClassList& classes)
{
    return object->classInfo && !classes.empty() && KGE::g_pClassManager &&
           KGE::g_pClassManager->IsKindOfAny(object->classInfo->name, classes);
}

void RecordObjects(const std::vector<KGE::GameObject*>& objects, std::vector<ObjectRecord>& records, KSL::Box& box,
                   bool withEntry)
{
    const KGE::ClassList ignored = BrushesIgnoreClasses();
    std::vector<KGE::GameObject*> kept;
    for (KGE::GameObject* object : objects)
        if (object && object->classInfo && !IsOfClasses(object, ignored))
            kept.push_back(object);
    std::stable_sort(kept.begin(), kept.end(),
                     [](const KGE::GameObject* a, const KGE::GameObject* b) { return a->pos.x < b->pos.x; });
    records.clear();
    records.reserve(kept.size());
    // The list keeps a copy of each record made, as the scripts see it: their entry is created,
    // copied for the list and the first one freed.
    for (KGE::GameObject* object : kept)
        records.push_back(ObjectRecord::FromObject(object, withEntry).Copy());
    // A group link survives only when the next member is recorded too. Found by hash: a stroke
    // records tens of thousands of objects.
    if (const KGE::IObjectGroups* groups = KGE::GetObjectGroups()) {
        std::unordered_map<const KGE::GameObject*, int32_t> index;
        for (size_t i = 0; i < kept.size(); ++i)
            index.emplace(kept[i], int32_t(i));
        for (size_t i = 0; i < kept.size(); ++i) {
            const auto at = index.find(groups->GetNextInGroup(kept[i]));
            if (at != index.end())
                records[i].next = at->second;
        }
    }
    if (records.empty())
        return;
    box = KSL::Box({records[0].pos.x - 1, records[0].pos.y - 1, KSL::Point::NoHeight},
                   {records[0].pos.x + 1, records[0].pos.y + 1, KSL::Point::NoHeight});
    for (const ObjectRecord& record : records)
        box.AddBox(KSL::Box({record.pos.x - 1, record.pos.y - 1, KSL::Point::NoHeight},
                            {record.pos.x + 1, record.pos.y + 1, KSL::Point::NoHeight}));
}

void RecreateObjects(const std::vector<ObjectRecord>& records)
{
    std::vector<KGE::GameObject*> reported;
    std::vector<KGE::Handle> created(records.size(), 0);
    // The surfaces of the objects made are written once, as the batch ends.
    std::optional<KGE::RealmBatch> batch(std::in_place);
    for (size_t i = 0; i < records.size(); ++i) {
        const ObjectRecord& record = records[i];
        KGE::GameObject* object = KGE::GameObject::Create(record.className, record.pos);
        if (!object)
            continue;
        created[i] = object->handle;
        // A new object belongs to no group: a ring that still names its memory named an object
        // destroyed without leaving its group.
        if (KGE::IObjectGroups* groups = KGE::GetObjectGroups())
            groups->RemoveObjectFromGroup(object);
        object->SetState(record.state, 0, 100);
        object->ClearHierarchyEnumFlags(object->enumFlags);
        object->SetHierarchyEnumFlags(record.enumFlags);
        object->SetFlags(KGE::gofPermanent);
        if (record.hasEntry)
            CallApplyUndoEntry(object, record.entry);
        if (record.selected) {
            object->SetFlags(KGE::gofEditorSelection);
            if (Editor* editor = CurrentEditor())
                editor->AddToSelection(object);
        }
        if (object->classInfo->classFlags & KGE::cfEditorCallback)
            reported.push_back(object);
    }
    batch.reset();
    // Each chain of next links becomes one ring again; a record alone stays ungrouped.
    std::vector<bool> visited(records.size(), false);
    for (size_t i = 0; i < records.size(); ++i) {
        if (visited[i])
            continue;
        visited[i] = true;
        KGE::ObjList group;
        for (int32_t at = records[i].next; at >= 0 && size_t(at) < records.size() && !visited[size_t(at)];
             at = records[size_t(at)].next) {
            visited[size_t(at)] = true;
            group.handles.push_back(created[size_t(at)]);
        }
        group.handles.push_back(created[i]);
        if (group.handles.size() > 1 && created[i])
            KGE::GameObject::GroupObjects(group);
    }
    if (!reported.empty())
        CallObjectsCallback("place", reported);
}

void SetSelectionTo(const std::vector<ObjectRecord>& records, const KSL::Box& box, bool remove)
{
    CEnumObjs found(records, remove);
    found.Enumerate(box);
    found.ApplySelectionChanges();
}

void FindAndDeleteObjects(const std::vector<ObjectRecord>& records, const KSL::Box& box)
{
    CEnumObjs found(records, true);
    found.Enumerate(box);
    found.ApplySelectionChanges();
    found.DestroyFound();
}

namespace {

// The recorded objects, which one direction of the operation deletes and the other re-creates:
// deleting objects is undone by re-creating them, placing them by deleting them again.
template <bool Placed>
class RecordedObjectsEditOp final : public IEditOp, public KSL::CRefCounted {
public:
    explicit RecordedObjectsEditOp(const std::vector<KGE::GameObject*>& objects)
    {
        RecordObjects(objects, m_records, m_box, true);
    }
    void Apply(KGE::IRealm*) override
    {
        Placed ? RecreateObjects(m_records) : FindAndDeleteObjects(m_records, m_box);
    }
    void Revert(KGE::IRealm*) override
    {
        Placed ? FindAndDeleteObjects(m_records, m_box) : RecreateObjects(m_records);
    }

private:
    std::vector<ObjectRecord> m_records;
    KSL::Box m_box{{0, 0, KSL::Point::NoHeight}, {0, 0, KSL::Point::NoHeight}};
};

using DeleteObjectsEditOp = RecordedObjectsEditOp<false>;
using PlaceObjectsEditOp = RecordedObjectsEditOp<true>;

} // namespace

EditOpPtr CreateDeleteObjectsEditOp(const std::vector<KGE::GameObject*>& objects)
{
    return EditOpPtr(new (std::nothrow) DeleteObjectsEditOp(objects));
}

EditOpPtr CreatePlaceObjectsEditOp(const std::vector<KGE::GameObject*>& objects)
{
    return EditOpPtr(new (std::nothrow) PlaceObjectsEditOp(objects));
}

} // namespace EDIT
