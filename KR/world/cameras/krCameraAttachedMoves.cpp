/*
 * Hands object moves from the queueing thread to the applying one through a list guarded by
 * s_lock. Handles are queued instead of pointers, since an object may be gone by the time its move
 * is applied.
 */
#include "KR/world/cameras/krCameraAttachedMoves.h"

#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/handles/objHandleManager.h"
#include "KSL/core/crSync.h"

#include <vector>

namespace KR {

namespace {

struct Move {
    int32_t handle;
    int32_t x, y;
};

KSL::CriticalSection s_lock;
std::vector<Move> s_moves;

} // namespace

void QueueCameraAttachedMove(int32_t handle, int32_t x, int32_t y)
{
    KSL::ScopedLock lock(s_lock);
    s_moves.push_back({handle, x, y});
}

void ApplyCameraAttachedMoves()
{
    std::vector<Move> moves;
    {
        KSL::ScopedLock lock(s_lock);
        // Taking the whole list at once keeps the lock free while objects are moved.
        moves.swap(s_moves);
    }
    for (Move& move : moves) {
        KGE::Handle handle = move.handle;
        KGE::GameObject* object = KGE::g_pHandleManager ? KGE::g_pHandleManager->Resolve(handle) : nullptr;
        if (object && !(object->flags & KGE::gofWaitingGC))
            object->SetPosImmediate(KSL::Point(move.x, move.y, KSL::Point::NoHeight));
    }
}

} // namespace KR
