/*
 * Keeps two stacks of edit operations and moves the newest one between them as changes are undone
 * and redone. An operation's dirty flags are added to the queue's bits when it is pushed, undone
 * or redone, and they stay until a caller clears them. Tuples bundle up to three operations so
 * that they travel through the queue as one step.
 */
#include "EDIT/undo/edUndoQueue.h"

#include "EDIT/core/edCurrentRealm.h"
#include "KGE/obj/session/objGameSession.h"

#include <deque>
#include <new>

namespace EDIT {

namespace {

class UndoQueue final : public IUndoQueue {
public:
    void Undo() override { Move(m_undo, m_redo, false); }
    void Redo() override { Move(m_redo, m_undo, true); }

    void Push(const EditOpPtr& op) override
    {
        if (!op)
            return;
        // A new change invalidates the undone ones, since they were made on a state that no longer
        // follows from the history.
        while (!m_redo.empty())
            m_redo.pop_back();
        m_undo.push_back(op);
        m_dirty |= op->GetDirtyFlags();
    }

    uint32_t GetDirtyFlags() override { return m_dirty; }
    void ClearDirtyFlags(uint32_t mask) override { m_dirty &= ~mask; }

private:
    // The operation stays referenced while it changes stacks and runs.
    void Move(std::deque<EditOpPtr>& from, std::deque<EditOpPtr>& to, bool apply)
    {
        if (from.empty())
            return;
        EditOpPtr op = from.back();
        from.pop_back();
        to.push_back(op);
        if (apply)
            op->Apply(CurrentRealm());
        else
            op->Revert(CurrentRealm());
        // Undoing also marks the realm as changed: after a save that cleared the bits, a revert
        // makes it differ from the saved state again.
        m_dirty |= op->GetDirtyFlags();
    }

    std::deque<EditOpPtr> m_undo, m_redo;
    uint32_t m_dirty = 0;
};

class TupleEditOp final : public IEditOp, public KSL::CRefCounted {
public:
    TupleEditOp(const EditOpPtr& a, const EditOpPtr& b, const EditOpPtr& c) : m_ops{a, b, c} {}
    void Apply(KGE::IRealm* realm) override
    {
        for (EditOpPtr& op : m_ops)
            if (op)
                op->Apply(realm);
    }
    void Revert(KGE::IRealm* realm) override
    {
        // Reverts in the opposite order to Apply, so a later operation that builds on an earlier
        // one is taken back first. Null slots are skipped.
        for (int i = 2; i >= 0; --i)
            if (m_ops[i])
                m_ops[i]->Revert(realm);
    }

private:
    EditOpPtr m_ops[3];
};

} // namespace

IUndoQueue* CreateUndoQueue()
{
    // Gives null when memory runs out, so the caller has to test the result.
    return new (std::nothrow) UndoQueue;
}

EditOpPtr CreateTupleEditOp(const EditOpPtr& first, const EditOpPtr& second)
{
    return CreateTupleEditOp3(first, second, EditOpPtr());
}

EditOpPtr CreateTupleEditOp3(const EditOpPtr& first, const EditOpPtr& second, const EditOpPtr& third)
{
    return EditOpPtr(new (std::nothrow) TupleEditOp(first, second, third));
}

} // namespace EDIT
