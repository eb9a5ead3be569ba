#pragma once
// The undo history of one realm: done operations, undone ones, and the dirty bits the scripts read
// to know whether the realm changed since they last saved it.
#include "KGE/editor/undo/edEditOp.h"

#include <cstddef>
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

// The history keeps at most this many operations; beyond it the oldest is dropped (and logged),
// since terrain operations hold copies of whole rectangles.
constexpr size_t kUndoQueueLimit = 256;

// A new empty queue holding at most `limit` undoable operations.
IUndoQueue* CreateUndoQueue(size_t limit = kUndoQueueLimit);

} // namespace EDIT
