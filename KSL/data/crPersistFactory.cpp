/*
 * Maps class tags to creator functions, so that a stream reader can make objects of classes it
 * does not know. Static initialisers put their records in a linked list that exists independently
 * of the factory; GetPersistFactory copies the list into a factory when it makes one, and later
 * registrations go to both. Nothing here locks the shared list or factory pointer.
 */
#include "KSL/data/crPersistFactory.h"

#include <cstddef>
#include <new>

namespace KSL {

namespace {
// Constant-initialised, so registrations from any static initialiser find them in a defined state.
CPersistFactory* s_pFactory = nullptr;
PersistRegistration* s_registrations = nullptr;
} // namespace

IPersistent* CPersistFactory::Create(uint32_t tag)
{
    const auto found = m_creators.find(tag);
    return found != m_creators.end() ? found->second() : nullptr;
}

RCPtr<IPersistentRC>* CPersistFactory::CreateRC(RCPtr<IPersistentRC>* out, uint32_t tag)
{
    const auto found = m_countedCreators.find(tag);
    if (found != m_countedCreators.end())
        return found->second(out);
    out->Reset();
    return out;
}

CPersistFactory* GetPersistFactory()
{
    if (!s_pFactory) {
        s_pFactory = new (std::nothrow) CPersistFactory();
        for (PersistRegistration* r = s_registrations; s_pFactory && r; r = r->next)
            s_pFactory->Register(r->tag, r->creator);
    }
    return s_pFactory;
}

void AddPersistRegistration(PersistRegistration& registration)
{
    // The list keeps the record's address, so the record must stay in place for as long as a
    // factory may be created.
    registration.next = s_registrations;
    s_registrations = &registration;
    if (s_pFactory)
        s_pFactory->Register(registration.tag, registration.creator);
}

PersistCreators::PersistCreators(std::initializer_list<std::pair<uint32_t, IPersistFactory::Creator>> classes)
    : m_records(classes.size())
{
    std::size_t i = 0;
    for (const auto& [tag, creator] : classes) {
        m_records[i].tag = tag;
        m_records[i].creator = creator;
        AddPersistRegistration(m_records[i++]);
    }
}

void DestroyPersistFactory()
{
    delete s_pFactory;
    s_pFactory = nullptr;
}

} // namespace KSL
