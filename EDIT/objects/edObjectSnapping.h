#pragma once
// Docking editor objects onto each other by their snap spots: spots whose names contain "Snap"
// pair with the spots of the same name on snappable objects nearby, and the object moves so that
// the best-fitting pair coincides ("Snaporient" spots also turn it to face the other spot;
// "Noorient" spots ignore how the two are turned).
#include <vector>

namespace KGE {
class GameObject;
}

namespace EDIT {

class IEditorCanvas;

// Moves a snappable object (efEditorSnappable) onto its best-fitting neighbouring spot, if any
// pair fits well enough. Takes the game lock.
void SnapObject(KGE::GameObject* object);
// While a single object is dragged: a line from the spot it would dock onto to its own spot, and a
// cube at every spot it could dock onto. Takes the game lock.
void PreviewSnap(KGE::GameObject* object, IEditorCanvas& canvas);
// A cube at every snap spot of the objects, snappable or not. Takes the game lock.
void DrawSnapSpots(const std::vector<KGE::GameObject*>& objects, IEditorCanvas& canvas);

// Recomputes the search radius and the distance tolerances from their tuning variables.
void UpdateSnapTolerances();
// Fills the snap marker with the twelve triangles of the cube of that edge (render units) round
// the origin.
void BuildBoxTriangles(float edge);

} // namespace EDIT
