#pragma once
// A persistent list of game-object handles, in list order; new handles go at the back. It travels
// through save games and every other persistence stream as its word, its count and its handles.
#include "KGE/obj/handles/objHandle.h"
#include "KSL/data/crPersist.h"

#include <deque>

namespace KGE {

class GameObject;

class ObjList : public KSL::IPersistent {
public:
    static constexpr uint32_t kClassTag = KSL::MakeClassTag("obls");

    // The persistence factory's maker of empty lists.
    static KSL::IPersistent* Create();

    // Walks the live objects of a list. Entries that name no object (0, the small reserved values,
    // handles of dead objects) are passed over; a dead object's handle is cleared to 0 on the way.
    class Iterator {
    public:
        void Init(ObjList& list, size_t position);
        void Advance();
        // The current entry's object; null at the end, or when it died since (its entry cleared).
        GameObject* Get() const;
        bool AtEnd() const { return !m_list || m_position >= m_list->handles.size(); }

    private:
        void SkipDead();
        ObjList* m_list = nullptr;
        size_t m_position = 0;
    };

    // The word, then PersistHandles. The same routine writes and reads; it stops at the first
    // stream error, keeping on reading the handles read so far.
    const char* Persist(KSL::IPersistStream* stream) override;
    uint32_t GetClassTag() override { return kClassTag; }

    // The count and the handles. Reading replaces the list's handles; a stale handle is written as 0
    // and cleared in the list too.
    static const char* PersistHandles(ObjList& list, KSL::IPersistStream* stream);

    std::deque<Handle> handles;
    // Kept beside the handles and through save and load; its meaning is the holder's.
    uint32_t word = 0;
};

} // namespace KGE
