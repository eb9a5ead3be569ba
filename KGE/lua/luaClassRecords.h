#pragma once
#include <cstdint>

#include "KGE/lua/luaClassManager.h"

namespace KGE {

// The fields of a class's engine record that come from its class table. The integers read as
// the member's number, a boolean as 0 or 1, anything else -1 (the radius 0 unless it is a number).
struct ClassScriptFields {
    uint32_t enumFlags = 0;          // "__enumflags", always with bit 0 set
    int32_t gameFlags = 0;           // "__gameflags"
    int32_t classFlags = 0;          // "__classflags"
    int32_t scaleDev = 0;            // "scale_dev"
    int32_t colorDev = 0;            // "color_dev"
    int32_t minimapSize = 0;         // "minimap_size"
    int32_t minimapColor = 0;        // "minimap_color"
    int32_t minimapPriority = 0;     // "minimap_priority"
    int32_t radius = 0;              // "radius"
    int32_t fadeDistanceMin = 0;     // "fade_distance_min"
    int32_t fadeDistanceMax = 0;     // "fade_distance_max"
    int32_t fadeDistanceRange = 0;   // "fade_distance_range"
    int32_t trailLength = 0;         // "trail_length"
    int32_t applySurfacesOrder = 0;  // "apply_surfaces_order"
    int32_t pathfinderClass = 0;     // "pfclass"
    int32_t dtmPriorityModifier = 0; // "dtm_priority_modifier"
    int32_t terrainAoModifier = 0;   // "terrain_ao_modifier", clamped to 0..100
    const char* entity = "";         // "entity": the entity's name ("" when missing)
    KSL::StrID shadowBias;           // "ShadowBias"
    const char* particleSystem = ""; // "ParSystem"
    // The light of a class with cfPointLight, in readable members: a member that is not a number
    // reads as 0, a time as -1 (none).
    struct Light {
        int32_t colorA = 0, colorB = 0;         // "light_color_a", "light_color_b": 0xRRGGBB
        int32_t innerRadius = 0;                // "light_inner_radius", world units
        int32_t outerRadius = 0;                // "light_outer_radius", world units
        int32_t intensityA = 0, intensityB = 0; // "light_intensity_a", "light_intensity_b": percent
        int32_t mode = 0;                       // "light_mode": 0 none, 1 ramp, 2 wave, 3, 4 the realm's tints
        int32_t timesThousand = 0;              // "light_intensity_x1000": non-zero scales the strength by 1000
        int32_t timeA = -1, timeB = -1;         // "light_time_a", "light_time_b": ms
    } light;
};

// The game-object subsystem's per-class records, as far as the scripts' classes reach them. The
// subsystem installs its registry when it starts; until then no class has a record.
class IClassInfoRegistry {
public:
    virtual ~IClassInfoRegistry() = default;
    // Fills the class's record (created empty when missing).
    virtual void SetScriptFields(KSL::StrID className, const ClassScriptFields& fields) = 0;
    // Whether the class's record has an entity; false for a class without a record.
    virtual bool HasEntity(KSL::StrID className) = 0;
};
void LuaSetClassInfoRegistry(IClassInfoRegistry* registry);
IClassInfoRegistry* LuaClassInfoRegistry();

// Refreshes each reported class's record from its class table through the live manager.
class TReloadStaticClassesEnum : public IClassEnum {
public:
    explicit TReloadStaticClassesEnum(IClassInfoRegistry& registry) : m_registry(registry) {}
    void OnClass(KSL::StrID className) override;

private:
    IClassInfoRegistry& m_registry;
};

// The class and its descendants (from the script function "ClassDescendantsList"), those only
// whose record has an entity.
void GetClassDescendants(KSL::StrID className, ClassList& list);

// Makes the static class manager on first use (later reloads keep its copy of the inheritance)
// and refreshes the class records of every class.
void ReloadStaticClasses();

} // namespace KGE
