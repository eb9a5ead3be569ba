#include "KSL/data/crPersistFactory.h"

#include <new>

namespace KSL {

namespace {
// Constant-initialised, so registrations from any static initialiser find it in a defined state.
CPersistFactory* s_pFactory = nullptr;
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
    if (!s_pFactory)
        s_pFactory = new (std::nothrow) CPersistFactory();
    return s_pFactory;
}

void DestroyPersistFactory()
{
    delete s_pFactory;
    s_pFactory = nullptr;
}

} // namespace KSL
