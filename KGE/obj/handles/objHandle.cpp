/*
 * Saves or loads one stored handle, using the global manager's table to drop outdated handles on
 * writing and to restore generation bytes on reading.
 */
#include "KGE/obj/handles/objHandle.h"

#include "KGE/obj/handles/objHandleManager.h"
#include "KSL/data/crPersist.h"

namespace KGE {

const char* PersistHandle(Handle& handle, KSL::IPersistStream* stream)
{
    HandleManager* manager = g_pHandleManager;
    const int index = HandleIndex(handle);
    if (stream->IsWriting()) {
        // Without a manager there is nothing to compare with, and the handle is written unchanged.
        if (manager && (!manager->IsInRange(index) || manager->GetGeneration(index) != HandleGeneration(handle)))
            handle = 0;
        return stream->PersistInt(&handle);
    }
    if (const char* error = stream->PersistInt(&handle))
        return error;
    const int readIndex = HandleIndex(handle);
    if (manager && manager->IsInRange(readIndex))
        manager->SetGeneration(readIndex, HandleGeneration(handle));
    return nullptr;
}

} // namespace KGE
