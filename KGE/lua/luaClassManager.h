#pragma once
#include <cstdint>
#include <map>
#include <shared_mutex>
#include <vector>

#include "KSL/core/crStrID.h"

namespace KGE {

using ClassList = std::vector<KSL::StrID>;

class IClassEnum {
public:
    virtual ~IClassEnum() = default;
    virtual void OnClass(KSL::StrID className) = 0;
};

// Questions about the classes that scripts define in "g_Classes".
class IClassManager {
public:
    virtual ~IClassManager() = default;
    virtual bool IsKindOf(KSL::StrID className, KSL::StrID name);
    virtual bool IsKindOfAny(KSL::StrID className, const ClassList& names);
    virtual bool HasAncestor(KSL::StrID className, KSL::StrID name) = 0;
    virtual bool HasAnyAncestor(KSL::StrID className, const ClassList& names) = 0;
    virtual void GetParents(KSL::StrID className, ClassList& list) = 0;
    virtual void GetAncestors(KSL::StrID className, ClassList& list) = 0;
    virtual bool ClassExists(KSL::StrID className) = 0;
    virtual void EnumClasses(IClassEnum* callback) = 0;
};

// Answers every question live from the script tables of g_pLuaState (under the game lock).
class CLuaClassManager : public IClassManager {
public:
    bool HasAncestor(KSL::StrID className, KSL::StrID name) override;
    bool HasAnyAncestor(KSL::StrID className, const ClassList& names) override;
    void GetParents(KSL::StrID className, ClassList& list) override;
    void GetAncestors(KSL::StrID className, ClassList& list) override;
    bool ClassExists(KSL::StrID className) override;
    void EnumClasses(IClassEnum* callback) override;

    virtual bool IsNumberMember(KSL::StrID className, KSL::StrID member);
    virtual bool IsStringMember(KSL::StrID className, KSL::StrID member);
    virtual bool IsFunctionMember(KSL::StrID className, KSL::StrID member);
    // A number or a text that converts to one, a boolean as 0 or 1, anything else -1.
    virtual int32_t GetIntMember(KSL::StrID className, KSL::StrID member);
    // A string's characters (valid while the class holds the string), a number as text, anything
    // else "".
    virtual const char* GetStringMember(KSL::StrID className, KSL::StrID member);
};

// Answers from a copy of the inheritance; never touches the script state outside Refresh. Other
// threads ask it while the script thread refreshes it, so the copy is replaced under a lock.
class CLuaStaticClassManager : public IClassManager, private IClassEnum {
public:
    CLuaStaticClassManager();
    // Takes a new copy from the script tables (on the script thread), so that classes the scripts
    // defined or changed since count.
    void Refresh();

    bool HasAncestor(KSL::StrID className, KSL::StrID name) override;
    bool HasAnyAncestor(KSL::StrID className, const ClassList& names) override;
    void GetParents(KSL::StrID className, ClassList& list) override;
    void GetAncestors(KSL::StrID className, ClassList& list) override;
    bool ClassExists(KSL::StrID className) override;
    void EnumClasses(IClassEnum* callback) override;

private:
    struct Inheritance {
        ClassList parents;
        ClassList ancestors;
    };
    struct ById {
        bool operator()(const KSL::StrID& a, const KSL::StrID& b) const { return a.c_str() < b.c_str(); }
    };
    using ClassMap = std::map<KSL::StrID, Inheritance, ById>;

    void OnClass(KSL::StrID className) override;

    std::shared_mutex m_lock;
    ClassMap m_classes;
    CLuaClassManager* m_source = nullptr; // only while a copy is being taken
    ClassMap* m_copy = nullptr;           // the copy being taken
};

// The live manager of the whole run.
extern CLuaClassManager g_LuaClassManager;
// The manager the other subsystems use: a static copy, made by the first reload and refreshed by
// the later ones.
extern IClassManager* g_pClassManager;

IClassManager* CreateStaticClassManager();

} // namespace KGE
