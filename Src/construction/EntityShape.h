#pragma once
// Construction shapes of entities, in entity coordinates, built from the surfaces of the idle
// state once per entity name and kept for the rest of the run.
#include "Src/construction/ConstructionShape.h"

#include <string>

ConstructionShape BuildEntityShape(const std::string& entityName);
const ConstructionShape& CachedEntityShape(const std::string& entityName);
