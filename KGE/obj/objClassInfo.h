#pragma once
// The engine's record of a script class of game objects, as far as the renderer reads it. It
// stands in until the class records are built: nothing fills it but the code that makes objects.
#include "KSL/core/crStrID.h"

#include <cstdint>

namespace KGE {

class Entity;

// Class flags (cf*) the renderer tests.
enum : uint32_t {
    cfNoCulling = 0x10,
    cfImportantNM = 0x20,
    cfCodeRenderable = 0x100,
    cfOutsider = 0x1000,
};

struct ClassInfo {
    uint32_t classFlags = 0;
    int32_t radius = 0;
    Entity* entity = nullptr;
    KSL::StrID name;
    KSL::StrID shadowBias;
    // Copied by the renderer as the texture request value; -1 for none.
    int32_t texturePriorityModifier = -1;
    // The light the class describes: colours 0xRRGGBB, radii in world units, the intensities of A
    // and B in percent as the high and low 16-bit halves, the animation mode in the high half of
    // `mode` (its low half non-zero for the x1000 intensity scale), times in ms (-1 none).
    struct Light {
        uint32_t colourA = 0, colourB = 0;
        uint32_t innerRadius = 0, outerRadius = 0;
        uint32_t intensities = 0;
        uint32_t mode = 0;
        int32_t timeA = -1, timeB = -1;
    } light;
};

// The record of a class name, null for none; records are entered by whoever makes them and stay
// theirs.
ClassInfo* FindClassInfo(KSL::StrID className);
void AddClassInfo(ClassInfo* info);
void RemoveClassInfo(ClassInfo* info);

} // namespace KGE
