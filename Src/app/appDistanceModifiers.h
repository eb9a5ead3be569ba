#pragma once

namespace KGE::Game {

// Each built frame ("Build frames" thread, under the frame lock): after a change of
// kr.BillboardDistanceModifier or kr.DistanceModifier, every object of the shown realm recomputes
// its fade distances and the whole map's billboards are redrawn.
void UpdateDistanceModifiers();

} // namespace KGE::Game
