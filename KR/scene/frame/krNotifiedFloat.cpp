/*
 * Writes a followed float: equal values are skipped, and value and mark are stored before the
 * listener runs.
 */
#include "KR/scene/frame/krNotifiedFloat.h"

namespace KR {

void SetNotifiedFloat(NotifiedFloat& property, float value, void* extra)
{
    if (value == property.value)
        return;
    const float previous = property.value;
    property.value = value;
    property.changed = true;
    if (property.onChange)
        property.onChange(value, previous, extra);
}

} // namespace KR
