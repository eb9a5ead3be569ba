#pragma once
// The map enumerator with which the undo and redo of placed and deleted objects find the live
// objects their records stand for: an object matches the first record of its class at its x and y
// that no other object has matched (its height and its state may have changed since it was
// recorded). The objects matched leave or rejoin the editor's selection, or are destroyed.
#include "EDIT/undo/edObjectEditOps.h"
#include "KGE/obj/realm/objMap.h"
#include "KGE/obj/handles/objObjList.h"

#include <set>
#include <vector>

namespace EDIT {

class CEnumObjs final : public KGE::IMapEnum {
public:
    // `records` sorted by ascending x, as RecordObjects makes them. With `removeMode` the objects
    // found of selected records leave the selection, without it they rejoin it.
    CEnumObjs(const std::vector<ObjectRecord>& records, bool removeMode);

    int OnObject(KGE::GameObject* object) override;
    uint32_t GetRequiredFlags() override { return 1; }
    uint32_t GetAnyFlags() override { return 0xFFFFFFFFu; }

    // Enumerates the current realm's map over the box, in the grid and beyond it.
    void Enumerate(const KSL::Box& box);
    // Sets or clears gofEditorSelection on the objects whose selection membership changed.
    void ApplySelectionChanges();
    // Reports the found objects of editor-callback classes as deleted, then destroys every one found.
    void DestroyFound();

private:
    const std::vector<ObjectRecord>& m_records;
    std::set<const ObjectRecord*> m_matched;
    bool m_removeMode;
    KGE::ObjList m_found;
    KGE::ObjList m_changed;
};

} // namespace EDIT
