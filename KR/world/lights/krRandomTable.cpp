/*
 * Fills the flicker table with multiples of 1/1024 below 1, then takes the differences, which need
 * every value already drawn.
 */
#include "KR/world/lights/krRandomTable.h"

#include "KSL/math/crRandom.h"

namespace KR {

RandomTable g_RandomTable;

void InitRandomTable()
{
    for (float& value : g_RandomTable.values)
        value = float(KSL::CRandom() % 1024) / 1024.0f;
    for (int i = 0; i < kRandomTableSize; ++i)
        g_RandomTable.deltas[i] = g_RandomTable.values[(i + 1) % kRandomTableSize] - g_RandomTable.values[i];
}

} // namespace KR
