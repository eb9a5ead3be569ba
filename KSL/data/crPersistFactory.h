#pragma once
#include "KSL/data/crPersist.h"

#include <initializer_list>
#include <map>
#include <utility>
#include <vector>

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

// The global factory, created on first use and filled with every class registered by a static
// initialiser; null when memory is exhausted.
CPersistFactory* GetPersistFactory();
// Deletes the global factory at shutdown and clears its pointer. Should a stream be read after
// that, the next GetPersistFactory makes a new one that knows the same classes.
void DestroyPersistFactory();

// A class that static initialisers register: kept in a list of static records, so that the
// registration outlives any one factory.
struct PersistRegistration {
    uint32_t tag = 0;
    IPersistFactory::Creator creator = nullptr;
    PersistRegistration* next = nullptr;
};
void AddPersistRegistration(PersistRegistration& registration);

// Registers a class from a static initialiser: `static PersistClass<CMyClass> s_registration;`.
// A temporary instance tells the tag.
template <class T>
struct PersistClass {
    PersistClass()
    {
        T probe;
        m_registration.tag = probe.GetClassTag();
        m_registration.creator = []() -> IPersistent* { return new T(); };
        AddPersistRegistration(m_registration);
    }
    PersistRegistration m_registration;
};

// Registers classes with their own creators from a static initialiser:
// `static PersistCreators s_classes{{kTagA, CreateA}, {kTagB, CreateB}};`.
class PersistCreators {
public:
    PersistCreators(std::initializer_list<std::pair<uint32_t, IPersistFactory::Creator>> classes);

private:
    std::vector<PersistRegistration> m_records; // never reallocated once registered
};

} // namespace KSL
