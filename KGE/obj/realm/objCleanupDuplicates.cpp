/*
 * Finds duplicates in two phases: OnObject copies the compared values of each permanent object
 * during a map query, and RemoveDuplicates sorts the copies so that equal ones become neighbours,
 * then destroys the surplus. The phases stay apart because a query must not delete objects, so
 * RemoveDuplicates belongs after the query has ended.
 */
#include "KGE/obj/realm/objCleanupDuplicates.h"

#include "KGE/obj/objects/objClassInfo.h"
#include "KGE/obj/objects/objGameObject.h"

#include <algorithm>
#include <tuple>

namespace KGE {

int CleanupDataCollectEnum::OnObject(GameObject* object)
{
    if (object->flags & gofPermanent) {
        const KSL::Point axis = object->GetVisualAxis();
        // The class is compared by the address of its name, so two records match only when they
        // share the same string storage.
        m_records.push_back({object->pos.x, object->pos.y, object->pos.z,
                             reinterpret_cast<uintptr_t>(object->classInfo->name.c_str()), object->scale, axis.x,
                             axis.y, axis.z, object->GetVisualAngleDeg(), object});
    }
    return kContinue;
}

int CleanupDataCollectEnum::RemoveDuplicates()
{
    const auto keys = [](const Record& r) {
        return std::tie(r.x, r.y, r.z, r.className, r.scale, r.axisX, r.axisY, r.axisZ, r.angle);
    };
    std::sort(m_records.begin(), m_records.end(), [&](const Record& a, const Record& b) { return keys(a) < keys(b); });
    std::vector<GameObject*> duplicates;
    // Starting at 1 leaves the first of each run standing and copes with an empty list: three
    // equal records at 0, 1 and 2 put the objects of 1 and 2 on the list. The object is no part of
    // the key, so which one survives is unspecified.
    for (size_t i = 1; i < m_records.size(); ++i) {
        if (keys(m_records[i]) == keys(m_records[i - 1]))
            duplicates.push_back(m_records[i].object);
    }
    // Destroying takes the objects off the map and lets their script tables go; the records are
    // done with before the first object goes.
    m_records.clear();
    for (GameObject* object : duplicates)
        GameObject::Destroy(object);
    return static_cast<int>(duplicates.size());
}

} // namespace KGE
