#pragma once
// Finding permanent objects that exactly repeat another one (same class, place, scale and
// orientation) and destroying all but one of each set.
#include "KGE/obj/realm/objMap.h"

#include <vector>

namespace KGE {

class CleanupDataCollectEnum : public IMapEnum {
public:
    // Collects a record of every permanent object met.
    int OnObject(GameObject* object) override;
    // Destroys every collected object equal to another one collected before it in sorted order.
    // Returns how many were destroyed.
    int RemoveDuplicates();

private:
    struct Record {
        int32_t x, y, z;
        uintptr_t className; // the class name's identity
        int32_t scale;
        int32_t axisX, axisY, axisZ;
        int32_t angle; // whole degrees
        GameObject* object;
    };
    std::vector<Record> m_records;
};

} // namespace KGE
