#pragma once
// Docking editor objects onto each other by their snap spots: spots whose names contain "Snap"
// pair with the spots of the same name on snappable objects nearby, and the object moves so that
// the best-fitting pair coincides ("Snaporient" spots also turn it to face the other spot;
// "Noorient" spots ignore how the two are turned).
namespace KGE {
class GameObject;
}

namespace EDIT {

// Moves a snappable object (efEditorSnappable) onto its best-fitting neighbouring spot, if any
// pair fits well enough. Takes the game lock.
void SnapObject(KGE::GameObject* object);

// Recomputes the search radius and the distance tolerances from their tuning variables.
void UpdateSnapTolerances();

} // namespace EDIT
