#include "KGE/pf/navmesh/pfNavGround.h"

namespace KGE {

namespace {

INavGround* s_currentGround = nullptr;

} // namespace

INavGround* GetCurrentNavGround() { return s_currentGround; }

void SetCurrentNavGround(INavGround* ground) { s_currentGround = ground; }

float CurrentGroundHeight(float x, float y)
{
    if (s_currentGround == nullptr) return 0.0f;
    return static_cast<float>(s_currentGround->GetHeight(static_cast<int32_t>(x), static_cast<int32_t>(y)));
}

} // namespace KGE
