#include "KR/scene/krBillboardRenderer.h"

namespace KR {

void GenerateBillboards()
{
    g_bGenerateBillboards = false;
}

} // namespace KR
