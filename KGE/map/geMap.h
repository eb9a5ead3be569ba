#pragma once
// The map of a realm's object slots, as far as the application frame calls it. The interface stands
// in until the map is built: no realm makes a map yet.
#include "KSL/math/crPoint.h"

#include <cstdint>

namespace KGE {

struct GameObject;

// Visits the objects of a map enumeration that carry all of its required enumeration flags and one
// of its any-flags.
class IMapEnum {
public:
    enum Result : int { kContinue = 1, kStop = 2 };
    virtual ~IMapEnum() = default;
    virtual uint32_t GetRequiredFlags() { return 0; }
    virtual uint32_t GetAnyFlags() { return 0; }
    virtual int OnObject(GameObject* object) = 0;
};

class IMap {
public:
    virtual ~IMap() = default;
    // The map's size in world units.
    virtual KSL::Point GetSize() = 0;
    // Works off the queued object changes (script thread, once per frame).
    virtual void ProcessQueue() = 0;
    // Grows the box of billboards to redraw by a point.
    virtual void AddBillboardDirty(const KSL::Point& point) = 0;
    // Grows the box of the minimap to redraw by a point.
    virtual void AddMinimapDirty(const KSL::Point& point) = 0;
    // The objects of the grid, the detached ones and those outside the grid.
    virtual void EnumAll(IMapEnum& enumerator) = 0;
    virtual void EnumDetached(IMapEnum& enumerator) = 0;
    virtual void EnumOutside(IMapEnum& enumerator) = 0;
};

} // namespace KGE
