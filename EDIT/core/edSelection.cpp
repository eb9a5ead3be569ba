// The editor's selection list: handles, so that an object that dies while selected simply drops out.
#include "EDIT/core/edEditorCore.h"
#include "EDIT/objects/edSelectObjectsBrush.h"
#include "KGE/obj/objects/objGameObject.h"

#include <algorithm>

namespace EDIT {

// Turns handles into pointers in list order. It skips handles without an object and objects that
// wait for garbage collection; the list itself is not shortened.
std::vector<KGE::GameObject*> LiveObjects(KGE::ObjList& list)
{
    std::vector<KGE::GameObject*> objects;
    KGE::ObjList::Iterator it;
    for (it.Init(list, 0); !it.AtEnd(); it.Advance())
        if (KGE::GameObject* object = it.Get(); object && !(object->flags & KGE::gofWaitingGC))
            objects.push_back(object);
    return objects;
}

std::vector<KGE::GameObject*> Editor::GetSelection()
{
    return LiveObjects(m_Selection);
}

// Keeps the flag on the object and the list in step. Adding an object twice sets the flag again
// but does not list its handle twice.
void Editor::AddToSelection(KGE::GameObject* object)
{
    if (!object)
        return;
    object->SetFlags(KGE::gofEditorSelection);
    if (std::find(m_Selection.handles.begin(), m_Selection.handles.end(), object->handle) == m_Selection.handles.end())
        m_Selection.handles.push_back(object->handle);
}

bool Editor::IsInSelection(const KGE::GameObject* object) const
{
    return object && std::find(m_Selection.handles.begin(), m_Selection.handles.end(), object->handle) !=
                         m_Selection.handles.end();
}

void Editor::RemoveFromSelection(KGE::GameObject* object)
{
    if (!object)
        return;
    object->ClearFlags(KGE::gofEditorSelection);
    std::erase(m_Selection.handles, object->handle);
}

// Changes the list alone: no flag, no test for duplicates and none for null. The caller has to
// take care of all three.
void Editor::AppendToSelectionList(KGE::GameObject* object)
{
    m_Selection.handles.push_back(object->handle);
}

// The counterpart for removal: it leaves the flag on the object and erases each copy of the
// handle.
void Editor::RemoveFromSelectionList(KGE::GameObject* object)
{
    std::erase(m_Selection.handles, object->handle);
}

SelectObjectsBrush* Editor::GetSelectObjectsBrush() const
{
    // Gives null when the slot is empty or holds a brush of another type, so callers have to test
    // it.
    return dynamic_cast<SelectObjectsBrush*>(m_Brushes[kSlotSelectObjects].Get());
}

// Clears through the brush and not through m_Selection, so that the brush can drop its own state
// too.
void Editor::DropSelectionDrag()
{
    if (SelectObjectsBrush* brush = GetSelectObjectsBrush())
        brush->ClearSelection();
}

} // namespace EDIT
