#pragma once
// Turns a material description into the record a compiled set stores: the texture slots, the
// variant's define bits and the option bits.
#include "KR/dev/materials/krMaterialPersist.h"
#include "mtlsetWriter.h"

namespace mtlset {

// Slots 0 to 6 take the diffuse, normal, CMask (the gloss slot), colourization, environment
// mask, ambient occlusion and self-illumination maps; "mc" 1 selects a map's second define where
// the effects have one. The environment map itself comes from the scene, so naming one only
// switches ENVMAP on.
StoredMaterial Compile(const KR::MaterialDescription& description, const std::string& name);

// Reads a description from XML text; null or the error.
const char* ReadDescription(const std::string& text, KR::MaterialPersist& reader);

} // namespace mtlset
