/*
 * Pairs live map objects with recorded ones, then updates the selection or destroys what was
 * found. Enumerate comes first and feeds OnObject, which edits the editor's selection list at once
 * but only collects handles for the rest. ApplySelectionChanges and DestroyFound then work on
 * those handles after the walk over the map has ended.
 */
#include "EDIT/undo/edEnumObjs.h"

#include "EDIT/core/edEditorCore.h"
#include "EDIT/core/edEditorHooks.h"
#include "KGE/obj/objects/objClassInfo.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/realm/objRealm.h"

#include <algorithm>

namespace EDIT {

// The records are held by reference and matched by address, so the vector must outlive this object
// and stay unchanged.
CEnumObjs::CEnumObjs(const std::vector<ObjectRecord>& records, bool removeMode)
    : m_records(records), m_removeMode(removeMode)
{}

int CEnumObjs::OnObject(KGE::GameObject* object)
{
    if (!object->classInfo)
        return kContinue;
    const KSL::Point& pos = object->pos;
    // Jumps to the first record at the object's x, which needs the ascending order. For records at
    // 5, 9, 9 and 12, an object at 9 tests the two in the middle.
    auto it = std::lower_bound(m_records.begin(), m_records.end(), pos.x,
                               [](const ObjectRecord& record, int32_t x) { return record.pos.x < x; });
    for (; it != m_records.end() && it->pos.x == pos.x; ++it) {
        if (it->className != object->classInfo->name || it->pos.y != pos.y || m_matched.count(&*it))
            continue;
        m_matched.insert(&*it);
        Editor* editor = CurrentEditor();
        // Acts only where membership has to change: objects in the selection when removing,
        // objects outside it when adding.
        if (editor && it->selected && editor->IsInSelection(object) == m_removeMode) {
            m_changed.handles.push_back(object->handle);
            if (m_removeMode)
                editor->RemoveFromSelectionList(object);
            else
                editor->AppendToSelectionList(object);
        }
        m_found.handles.push_back(object->handle);
        break;
    }
    return kContinue;
}

void CEnumObjs::Enumerate(const KSL::Box& box)
{
    KGE::IMap* map = KGE::GameObject::GetMap();
    if (!map || m_records.empty())
        return;
    map->EnumBox(box, *this);
    map->EnumOutsideBox(box, *this);
}

void CEnumObjs::ApplySelectionChanges()
{
    for (KGE::GameObject* object : LiveObjects(m_changed)) {
        if (m_removeMode)
            object->ClearFlags(KGE::gofEditorSelection);
        else
            object->SetFlags(KGE::gofEditorSelection);
    }
    m_changed.handles.clear();
}

void CEnumObjs::DestroyFound()
{
    const std::vector<KGE::GameObject*> found = LiveObjects(m_found);
    std::vector<KGE::GameObject*> reported;
    // classInfo cannot be null here, as OnObject passes over objects without one.
    for (KGE::GameObject* object : found)
        if (object->classInfo->classFlags & KGE::cfEditorCallback)
            reported.push_back(object);
    if (!reported.empty())
        CallObjectsDeleteCallback(reported);
    // The callback may have destroyed some of them already. The ground under them is written once,
    // as the batch ends.
    KGE::RealmBatch batch;
    for (KGE::GameObject* object : LiveObjects(m_found))
        KGE::GameObject::Destroy(object);
    m_found.handles.clear();
}

} // namespace EDIT
