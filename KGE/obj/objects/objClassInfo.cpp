/*
 * Keeps one record per class name, filled from the script layer's class fields, and answers
 * questions about classes from it. The script layer reaches SetScriptFields through the registry
 * that InstallClassInfoRegistry hands over; a new record enters the map only once it is filled,
 * and FindClassInfo serves the lookups from there. The list functions turn text into known
 * classes, expand them to descendants and combine their flags. Records are shared by pointer, so a
 * reload writes them in place, and no pointer may be used after ClearClassInfos.
 */
#include "KGE/obj/objects/objClassInfo.h"

#include "KGE/lua/luaClassRecords.h"
#include "KGE/obj/entities/objEntity.h"
#include "KGE/obj/realm/objMap.h"
#include "KSL/core/crDebug.h"

#include <algorithm>
#include <map>
#include <memory>

namespace KGE {

namespace {

// Orders by the address of the interned text, not by its letters: comparing is cheap, but a walk
// over the map is not alphabetical.
struct ById {
    bool operator()(const KSL::StrID& a, const KSL::StrID& b) const { return a.c_str() < b.c_str(); }
};

// Owns the records. Each sits in its own allocation, so adding classes does not move those that
// objects already point at.
std::map<KSL::StrID, std::unique_ptr<ClassInfo>, ById> s_classInfos;

// The class light in the words the light records read: the two intensities as the signed 16-bit
// halves of one word, the animation mode above the x1000 flag.
ClassInfo::Light PackLight(const ClassScriptFields::Light& in)
{
    // The trip through 16 bits stops a negative number from spilling its sign into the other half:
    // intensities 100 and -50 pack to 0x0064FFCE. Values out of range are clamped, so 40000
    // becomes 32767.
    auto half = [](int32_t percent) { return uint32_t(uint16_t(int16_t(std::clamp(percent, -32768, 32767)))); };
    ClassInfo::Light out;
    out.colourA = uint32_t(in.colorA) & 0xFFFFFF;
    out.colourB = uint32_t(in.colorB) & 0xFFFFFF;
    // A negative radius becomes 0 before the cast, which would otherwise turn it into a huge
    // unsigned number.
    out.innerRadius = uint32_t(std::max(in.innerRadius, 0));
    out.outerRadius = uint32_t(std::max(in.outerRadius, 0));
    out.intensities = half(in.intensityA) << 16 | half(in.intensityB);
    // Mode 2 with the flag set packs to 0x00020001.
    out.mode = uint32_t(std::clamp(in.mode, 0, 0xFFFF)) << 16 | uint32_t(in.timesThousand ? 1 : 0);
    out.timeA = in.timeA;
    out.timeB = in.timeB;
    return out;
}

// The records as the script layer's class reload fills them.
class ClassInfoRegistry final : public IClassInfoRegistry {
public:
    void SetScriptFields(KSL::StrID className, const ClassScriptFields& fields) override
    {
        // An empty name means the class has no entity and is not reported. A name that is not
        // found is reported, yet the record is still filled, with a null entity.
        Entity* entity = *fields.entity ? FindEntity(KSL::StrID(fields.entity)) : nullptr;
        if (*fields.entity && !entity)
            KSL_ERROR(g_catEntity, "Class '%s' names the entity '%s', which the entity pack does not hold: its objects are not drawn\n",
                      className.c_str(), fields.entity);
        // A reload rewrites records the frame builder reads, under the map lock, for the objects it draws.
        KSL::ScopedLock lock(g_MapLock);
        // For a new class this record is not in the map yet and nothing owns it until the end of
        // this function, so an early return added in between would leak it.
        ClassInfo* record = GetClassInfo(className);
        record->enumFlags = fields.enumFlags;
        record->gameFlags = static_cast<uint32_t>(fields.gameFlags);
        record->classFlags = static_cast<uint32_t>(fields.classFlags);
        record->scaleDeviation = fields.scaleDev;
        record->colorDeviation = fields.colorDev;
        record->minimapSize = fields.minimapSize;
        record->minimapColor = static_cast<uint32_t>(fields.minimapColor);
        record->minimapPriority = fields.minimapPriority;
        record->radius = fields.radius;
        record->fadeDistanceMin = fields.fadeDistanceMin;
        record->fadeDistanceMax = fields.fadeDistanceMax;
        record->fadeDistanceRange = fields.fadeDistanceRange;
        record->trailLength = fields.trailLength;
        record->applySurfacesOrder = fields.applySurfacesOrder;
        record->pathfinderClass = fields.pathfinderClass;
        record->texturePriorityModifier = fields.dtmPriorityModifier;
        record->terrainOcclusionModifier = fields.terrainAoModifier;
        record->entity = entity;
        record->shadowBias = fields.shadowBias;
        record->particleSystem = fields.particleSystem;
        record->light = PackLight(fields.light);
        // Reloading updates a record in place: objects keep pointing at it.
        if (!FindClassInfo(className))
            s_classInfos[className].reset(record);
    }

    bool HasEntity(KSL::StrID className) override
    {
        const ClassInfo* record = FindClassInfo(className);
        return record && record->entity;
    }
};

ClassInfoRegistry s_registry;

} // namespace

ClassInfo* FindClassInfo(KSL::StrID className)
{
    auto found = s_classInfos.find(className);
    return found == s_classInfos.end() ? nullptr : found->second.get();
}

// A record made here is not entered in the map: the caller has to store it, as SetScriptFields
// does, or FindClassInfo will not see it.
ClassInfo* GetClassInfo(KSL::StrID className)
{
    if (ClassInfo* record = FindClassInfo(className))
        return record;
    auto* record = new ClassInfo();
    record->name = className;
    return record;
}

// Objects hold plain pointers to these records, so this may run only when none will use them
// again. Nulling the manager matters too, since ParseClassList tests it before each use.
void ClearClassInfos()
{
    s_classInfos.clear();
    delete g_pClassManager;
    g_pClassManager = nullptr;
}

void InstallClassInfoRegistry()
{
    LuaSetClassInfoRegistry(&s_registry);
}

// Splits at commas and spaces, keeping order and repeats. If only Unit is a known class, "Unit,
// Foo Bar" gives the list Unit and the error text "Foo, Bar". Without a class manager each name
// counts as unknown.
void ParseClassList(const char* text, ClassList& out, std::string& error)
{
    out.clear();
    error.clear();
    std::string name;
    auto finish = [&]() {
        // Neighbouring separators, as in ", ", end a name twice; the second time there is nothing
        // to add.
        if (name.empty())
            return;
        const KSL::StrID id(name.c_str());
        if (g_pClassManager && g_pClassManager->ClassExists(id)) {
            out.push_back(id);
        } else {
            if (!error.empty())
                error += ", ";
            error += name;
        }
        name.clear();
    };
    for (const char* c = text ? text : ""; *c; ++c) {
        if (*c == ',' || *c == ' ')
            finish();
        else
            name += *c;
    }
    // The last name has no separator after it, so it is finished here.
    finish();
}

// Drops the error text, so unknown names vanish silently; call ParseClassList to learn of them.
ClassList ClassListFromString(const char* text)
{
    ClassList list;
    std::string error;
    ParseClassList(text, list, error);
    return list;
}

// Repeats are not removed: a class that descends from two listed classes can appear twice.
ClassList ExpandClassList(const ClassList& list)
{
    ClassList expanded;
    for (KSL::StrID className : list) {
        ClassList descendants;
        GetClassDescendants(className, descendants);
        expanded.insert(expanded.end(), descendants.begin(), descendants.end());
    }
    return expanded;
}

Entity* GetClassEntity(KSL::StrID className)
{
    const ClassInfo* info = FindClassInfo(className);
    return info ? info->entity : nullptr;
}

uint32_t ClassListAnyFlags(const ClassList& list)
{
    uint32_t flags = 0;
    for (KSL::StrID className : list) {
        // Lists come from the class walk that made the records; a class without one adds nothing.
        const ClassInfo* record = FindClassInfo(className);
        if (!record)
            continue;
        const uint32_t category = record->enumFlags & kClassCategoryFlags;
        // A class without a category still adds bit 0, so the result is 0 only when no listed
        // class has a record.
        flags |= category ? category : 1;
    }
    return flags;
}

uint32_t ClassListRequiredFlags(const ClassList& list)
{
    if (list.empty())
        return 0;
    // Starts with all bits set, and each record clears those it lacks: flags 6 and 3 leave 2, and
    // the final OR makes that 3. The result is what the listed classes have in common, plus bit 0.
    uint32_t flags = 0xFFFFFFFF;
    for (KSL::StrID className : list)
        if (const ClassInfo* record = FindClassInfo(className))
            flags &= record->enumFlags;
    return flags | 1;
}

} // namespace KGE
