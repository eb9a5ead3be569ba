#pragma once
// The classes whose objects may be baked into the terrain's grass records. Stands in until the
// class registry is built: there are no classes to collect, so the list stays empty.
namespace KGE {

// Empties the grass class list, collects the classes that bake into grass and sorts their names.
void CollectGrassClasses();

} // namespace KGE
