#pragma once
#include <cstdint>
#include <map>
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

// Answers from a copy of the inheritance taken once; never touches the script state afterwards.
class CLuaStaticClassManager : public IClassManager, private IClassEnum {
public:
    CLuaStaticClassManager();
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

    void OnClass(KSL::StrID className) override;

    std::map<KSL::StrID, Inheritance, ById> m_classes;
    CLuaClassManager* m_source = nullptr; // only while being built
};

// The live manager of the whole run.
extern CLuaClassManager g_LuaClassManager;
// The manager the other subsystems use: a static copy, made by the first reload.
extern IClassManager* g_pClassManager;

IClassManager* CreateStaticClassManager();

} // namespace KGE
