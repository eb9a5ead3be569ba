#pragma once
// Trails behind moving objects. Stands in until trails are built: nothing creates a trail.
namespace KR {

void InitTrails();
void ReleaseTrails();

} // namespace KR
