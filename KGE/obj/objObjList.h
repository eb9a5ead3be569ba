#pragma once
// A persistent list of game-object handles, in list order; new handles go at the back. It travels
// through save games and every other persistence stream as its word, its count and its handles.
#include "KGE/obj/objHandle.h"
#include "KSL/data/crPersist.h"

#include <deque>

namespace KGE {

class ObjList : public KSL::IPersistent {
public:
    // The word, then PersistHandles. The same routine writes and reads; it stops at the first
    // stream error, keeping on reading the handles read so far.
    const char* Persist(KSL::IPersistStream* stream) override;
    uint32_t GetClassTag() override { return KSL::MakeClassTag("obls"); }

    // The count and the handles. Reading replaces the list's handles; a stale handle is written as 0
    // and cleared in the list too.
    static const char* PersistHandles(ObjList& list, KSL::IPersistStream* stream);

    std::deque<Handle> handles;
    // Kept beside the handles and through save and load; its meaning is the holder's.
    uint32_t word = 0;
};

} // namespace KGE
