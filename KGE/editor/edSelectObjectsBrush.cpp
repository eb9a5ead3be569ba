#include "KGE/editor/edSelectObjectsBrush.h"

#include "KGE/editor/edEditorCore.h"
#include "KGE/editor/edObjectEditOps.h"
#include "KGE/editor/edTransformEditOps.h"
#include "KGE/map/geGrassInfo.h"
#include "KGE/map/geTerrain.h"
#include "KGE/obj/objClassInfo.h"
#include "KGE/obj/objGameObject.h"

#include <algorithm>
#include <new>

namespace EDIT {

namespace {

const KSL::StrID kBaseClass("CObject");

class SelectObjectsBrushImpl final : public SelectObjectsBrush, public KSL::CRefCounted {
public:
    void Begin(KGE::Terrain* terrain) override { m_terrain = terrain; }
    void Reset() override { m_terrain = nullptr; }
    // Clicks, the rubber band and dragging are not part of this brush yet: a stroke changes nothing.
    void OnMouseDown(const KSL::Point&) override {}
    void OnMouseMove(const KSL::Point&) override {}
    void OnMouseUp(const KSL::Point&, EditOpPtr& op) override { op = {}; }

    void SetFilter(const char* text) override
    {
        const bool acceptedBaked = AcceptsBakedClasses();
        m_filter = KGE::ClassListFromString(text);
        if (acceptedBaked && !AcceptsBakedClasses() && m_terrain) {
            const KSL::Box wholeMap(KSL::Point(0, 0, 0x7fffffff),
                                    KSL::Point(m_terrain->Width(), m_terrain->Height(), 0x7fffffff));
            KGE::GrassInfo::PackObjectsInRect(*m_terrain, wholeMap);
        }
    }
    const KGE::ClassList& GetFilter() const override { return m_filter; }

    bool AcceptsBakedClasses() const override
    {
        for (KSL::StrID name : m_filter)
            if (const KGE::ClassInfo* info = KGE::FindClassInfo(name); info && (info->classFlags & KGE::cfBakeInGrass))
                return !m_inverted;
        return m_inverted;
    }
    bool IsFilterInverted() const override { return m_inverted; }
    void SetFilterInverted(bool inverted) override { m_inverted = inverted; }
    bool FilterNames(KSL::StrID className) const override
    {
        return KGE::g_pClassManager && KGE::g_pClassManager->IsKindOfAny(className, m_filter);
    }
    bool ToggleLock() override { return m_locked = !m_locked; }

    void ClearSelection() override
    {
        Editor* editor = CurrentEditor();
        if (m_locked || !editor)
            return;
        for (KGE::GameObject* object : editor->GetSelection())
            editor->RemoveFromSelection(object);
        editor->ClearSelectionHandles();
    }

    void ChangeSelectionWithUndo(const std::vector<KGE::GameObject*>& objects) override
    {
        Editor* editor = CurrentEditor();
        if (!editor)
            return;
        std::vector<KGE::GameObject*> chosen;
        for (KGE::GameObject* object : objects) {
            if (!object)
                continue;
            if (!editor->GetNextInGroup(object)) {
                chosen.push_back(object);
                continue;
            }
            KSL::RCPtr<KGE::GameObject::IGroupEnum> ring = KGE::GameObject::GetGroupEnum(object);
            while (ring && ring->Next())
                chosen.push_back(ring->Get());
        }
        editor->UndoQueue().Push(CreateChangeSelectionEditOp(chosen, editor->GetSelection()));
        ClearSelection();
        for (KGE::GameObject* object : chosen)
            editor->AddToSelection(object);
    }

    void ClearSelectionWithUndo() override
    {
        Editor* editor = CurrentEditor();
        if (m_locked || !editor)
            return;
        EditOpPtr op = CreateChangeSelectionEditOp({}, editor->GetSelection());
        ClearSelection();
        editor->UndoQueue().Push(op);
    }

    void DeleteSelectionWithUndo() override
    {
        Editor* editor = CurrentEditor();
        if (!editor)
            return;
        const KGE::ClassList ignore = BrushesIgnoreClasses();
        std::vector<KGE::GameObject*> selection = editor->GetSelection();
        if (selection.empty())
            return;
        // Both are recorded before anything is destroyed, so the undo can bring every object back;
        // it re-creates them first and then selects them again.
        EditOpPtr reselect = CreateChangeSelectionEditOp(selection, selection);
        EditOpPtr recreate = CreateDeleteObjectsEditOp(selection);
        for (auto it = selection.rbegin(); it != selection.rend(); ++it) {
            KGE::GameObject* object = *it;
            editor->RemoveFromSelection(object);
            if (!IsOfClasses(object, ignore))
                KGE::GameObject::Destroy(object, true);
        }
        editor->ClearSelectionHandles();
        editor->UndoQueue().Push(CreateTupleEditOp(reselect, recreate));
    }

private:
    KGE::Terrain* m_terrain = nullptr;
    KGE::ClassList m_filter{kBaseClass};
    bool m_inverted = false;
    bool m_locked = false;
};

} // namespace

KSL::RCPtr<SelectObjectsBrush> CreateSelectObjectsBrush()
{
    return KSL::RCPtr<SelectObjectsBrush>(new (std::nothrow) SelectObjectsBrushImpl);
}

bool SelectionAcceptsBakedClasses()
{
    Editor* editor = CurrentEditor();
    SelectObjectsBrush* brush = editor ? editor->GetSelectObjectsBrush() : nullptr;
    return brush && brush->AcceptsBakedClasses();
}

} // namespace EDIT
