/*
 * Picks the terrain the navigation mesh reads: a ground set directly wins, otherwise the installed
 * source is asked afresh on each call.
 */
#include "KGE/pf/navmesh/pfNavGround.h"

namespace KGE {

namespace {

// Not owned: whoever sets it keeps it alive, and passes null to return to the source.
INavGround* s_currentGround = nullptr;
NavGroundSource s_groundSource = nullptr;

} // namespace

INavGround* GetCurrentNavGround()
{
    if (s_currentGround)
        return s_currentGround;
    return s_groundSource ? s_groundSource() : nullptr;
}

void SetCurrentNavGround(INavGround* ground)
{
    s_currentGround = ground;
}

void SetNavGroundSource(NavGroundSource source)
{
    s_groundSource = source;
}

float CurrentGroundHeight(float x, float y)
{
    INavGround* ground = GetCurrentNavGround();
    if (ground == nullptr)
        return 0.0f;
    return static_cast<float>(ground->GetHeight(static_cast<int32_t>(x), static_cast<int32_t>(y)));
}

} // namespace KGE
