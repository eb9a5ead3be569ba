/*
 * Holds an atomic flag that starts false and that GenerateBillboards clears.
 */
#include "KR/scene/krBillboardAtlas.h"

namespace KR {

std::atomic<bool> g_bGenerateBillboards{false};

void GenerateBillboards()
{
    g_bGenerateBillboards = false;
}

} // namespace KR
