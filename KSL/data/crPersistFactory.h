#pragma once
#include "KSL/data/crPersist.h"

#include <map>

namespace KSL {

// Creates persistent objects by class tag while a stream is read.
class IPersistFactory {
public:
    using CreatorRC = RCPtr<IPersistentRC>* (*)(RCPtr<IPersistentRC>* out);
    using Creator = IPersistent* (*)();

    virtual void RegisterRC(uint32_t tag, CreatorRC creator) = 0;
    virtual void Register(uint32_t tag, Creator creator) = 0;
    // Null when no plain creator is registered for the tag.
    virtual IPersistent* Create(uint32_t tag) = 0;
    // Fills `out` (null when no counted creator is registered) and returns it.
    virtual RCPtr<IPersistentRC>* CreateRC(RCPtr<IPersistentRC>* out, uint32_t tag) = 0;
    virtual ~IPersistFactory() = default;
};

// Registering a tag again replaces its creator.
class CPersistFactory : public IPersistFactory {
public:
    void RegisterRC(uint32_t tag, CreatorRC creator) override { m_countedCreators[tag] = creator; }
    void Register(uint32_t tag, Creator creator) override { m_creators[tag] = creator; }
    IPersistent* Create(uint32_t tag) override;
    RCPtr<IPersistentRC>* CreateRC(RCPtr<IPersistentRC>* out, uint32_t tag) override;

private:
    std::map<uint32_t, Creator> m_creators;
    std::map<uint32_t, CreatorRC> m_countedCreators;
};

// The global factory, created on first use (the first registration during static initialisation);
// null when memory is exhausted.
CPersistFactory* GetPersistFactory();
// Deletes the global factory at shutdown and clears its pointer.
void DestroyPersistFactory();

// Registers a class from a static initialiser: `static PersistClass<CMyClass> s_registration;`.
// A temporary instance tells the tag.
template <class T>
struct PersistClass {
    PersistClass()
    {
        T probe;
        if (CPersistFactory* factory = GetPersistFactory())
            factory->Register(probe.GetClassTag(), []() -> IPersistent* { return new T(); });
    }
};

} // namespace KSL
