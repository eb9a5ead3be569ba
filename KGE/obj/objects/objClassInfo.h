#pragma once
// The engine's compact record of every script class of game objects, kept by class name, and the
// class lists (texts of class names separated by commas and blanks) that queries filter by.
#include "KGE/lua/luaClassManager.h"
#include "KSL/core/crStrID.h"

#include <cstdint>
#include <string>

namespace KGE {

class Entity;

// Class flags (cf*).
enum : uint32_t {
    cfLuaObject = 0x1,
    cfBakeInGrass = 0x2,
    cfHasBillboard = 0x4,
    cfNoHeightSurfs = 0x8,
    cfNoCulling = 0x10,
    cfImportantNM = 0x20,
    cfShapeshifter = 0x40,
    cfTrail = 0x80,
    cfCodeRenderable = 0x100,
    cfPointLight = 0x200,
    cfFadeWithParent = 0x400,
    cfOutsider = 0x1000,
    cfCrossroad = 0x2000,
    cfEditorCallback = 0x4000,
    cfTerrainNormalOnPlace = 0x8000,
    cf3DBlockPass = 0x10000,
};

// The category bits of the enumeration flags that the any-flags of a class list use.
constexpr uint32_t kClassCategoryFlags = 0x20ab02;

struct ClassInfo {
    uint32_t enumFlags = 0;
    uint32_t gameFlags = 0;
    uint32_t classFlags = 0;
    int32_t scaleDeviation = 0;
    int32_t colorDeviation = 0;
    int32_t minimapSize = 0;
    uint32_t minimapColor = 0;
    int32_t minimapPriority = 0;
    int32_t radius = 0;
    int32_t fadeDistanceMin = 0;
    int32_t fadeDistanceMax = 0;
    int32_t fadeDistanceRange = 0;
    int32_t trailLength = 0;
    int32_t applySurfacesOrder = 0;
    int32_t pathfinderClass = 0;
    int32_t texturePriorityModifier = 0;
    int32_t terrainOcclusionModifier = 0;
    Entity* entity = nullptr;
    KSL::StrID shadowBias;
    std::string particleSystem;
    KSL::StrID name;
    // The light the class describes: colours 0xRRGGBB, radii in world units, the intensities of A
    // and B in percent as the high and low 16-bit halves, the animation mode in the high half of
    // `mode` (its low half non-zero for the x1000 intensity scale), times in ms (-1 none). Packed
    // from the class table's "light_*" members.
    struct Light {
        uint32_t colourA = 0, colourB = 0;
        uint32_t innerRadius = 0, outerRadius = 0;
        uint32_t intensities = 0;
        uint32_t mode = 0;
        int32_t timeA = -1, timeB = -1;
    } light;
};

ClassInfo* FindClassInfo(KSL::StrID className);
// The entity of the class of that name; null without the class or its entity.
Entity* GetClassEntity(KSL::StrID className);
// The record, or a new one not yet in the map (the reload fills and enters it).
ClassInfo* GetClassInfo(KSL::StrID className);
// Frees every record, then deletes the class manager (at shutdown).
void ClearClassInfos();
// Makes the registry through which the class reload fills the records the one the script layer
// uses (at start).
void InstallClassInfoRegistry();

// Splits the text at runs of "," and " ", keeps the names the class manager knows and joins the
// others into the error text with ", ".
void ParseClassList(const char* text, ClassList& out, std::string& error);
ClassList ClassListFromString(const char* text);
// Each class followed by its descendants that have an entity (duplicates stay).
ClassList ExpandClassList(const ClassList& list);
// The filters of a map query over the classes of a list; 0 for an empty list.
uint32_t ClassListAnyFlags(const ClassList& list);
uint32_t ClassListRequiredFlags(const ClassList& list);

} // namespace KGE
