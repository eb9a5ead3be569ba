#pragma once
// Lets the render resources see the meshes the classes' entities draw, which they cannot reach
// themselves: installed while the Granny factory runs.
namespace KR {

void InstallClassMeshSource();
void RemoveClassMeshSource();

} // namespace KR
