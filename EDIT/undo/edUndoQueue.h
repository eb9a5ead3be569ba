#pragma once
// The undo history of one realm: done operations, undone ones, and the dirty bits the scripts read
// to know whether the realm changed since they last saved it.
#include "EDIT/undo/edEditOp.h"

#include <cstdint>

namespace EDIT {

class IUndoQueue {
public:
    virtual ~IUndoQueue() = default;
    virtual void Undo() = 0;
    virtual void Redo() = 0;
    // Records a change already made; drops the redo history. A null operation does nothing.
    virtual void Push(const EditOpPtr& op) = 0;
    virtual uint32_t GetDirtyFlags() = 0;
    virtual void ClearDirtyFlags(uint32_t mask) = 0;
};

// A new empty queue; it keeps every operation pushed until the realm changes, so undo reaches back
// to the start of the realm's editing.
IUndoQueue* CreateUndoQueue();

} // namespace EDIT
