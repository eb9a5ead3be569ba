#pragma once
// Undoable changes of game objects. Deleted objects cannot be kept alive, so the delete and place
// operations describe each object by a record and re-create or find it again by that record.
#include "EDIT/undo/edEditOp.h"
#include "KGE/obj/objects/objClassInfo.h"
#include "KSL/core/crStrID.h"
#include "KSL/math/crBox.h"

#include <cstdint>
#include <vector>

namespace KGE {
class GameObject;
}

namespace EDIT {

// One game object as the editor can re-create it. A record with an entry owns the scripts' undo
// entry of the object and frees it when it goes.
class ObjectRecord {
public:
    static ObjectRecord FromObject(KGE::GameObject* object, bool withEntry);
    ObjectRecord() = default;
    ObjectRecord(ObjectRecord&& other) noexcept;
    ObjectRecord& operator=(ObjectRecord&& other) noexcept;
    ObjectRecord(const ObjectRecord&) = delete;
    ObjectRecord& operator=(const ObjectRecord&) = delete;
    ~ObjectRecord();
    // The same record with an entry of its own, which the scripts copy from this one's.
    ObjectRecord Copy() const;

    KSL::StrID className;
    KSL::Point pos;
    int32_t state = -1;
    uint32_t enumFlags = 0;
    bool selected = false;
    // The record of the next member of the object's group ring in the same list, or -1.
    int32_t next = -1;
    int32_t entry = 0;
    bool hasEntry = false;
};

// The classes editor.sBrushesIgnoreClasses names: objects of them, or of classes derived from them,
// are never recorded.
KGE::ClassList BrushesIgnoreClasses();
// Whether the object's class is one of the classes or derives from one.
bool IsOfClasses(const KGE::GameObject* object, const KGE::ClassList& classes);

// The topmost of the object's attach parents, or the object itself.
KGE::GameObject* GetAttachRoot(KGE::GameObject* object);

// The live objects of the list (not of the classes editor.sBrushesIgnoreClasses names) sorted by
// ascending x, and the box around them (left as it was for none).
void RecordObjects(const std::vector<KGE::GameObject*>& objects, std::vector<ObjectRecord>& records, KSL::Box& box,
                   bool withEntry);
// Creates an object for each record; a record of a class no longer known is skipped. Records linked
// by `next` become one group again.
void RecreateObjects(const std::vector<ObjectRecord>& records);
// Destroys, for each record, the first object of the current realm's map within the box of its class
// at its x and y (CEnumObjs).
void FindAndDeleteObjects(const std::vector<ObjectRecord>& records, const KSL::Box& box);

// The objects found for the records leave the editor's selection (`remove`) or rejoin it.
void SetSelectionTo(const std::vector<ObjectRecord>& records, const KSL::Box& box, bool remove);

EditOpPtr CreateDeleteObjectsEditOp(const std::vector<KGE::GameObject*>& objects);
EditOpPtr CreatePlaceObjectsEditOp(const std::vector<KGE::GameObject*>& objects);

} // namespace EDIT
