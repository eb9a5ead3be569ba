#pragma once
// Turns a material description into the record a compiled set stores: the texture slots, the
// variant's define bits and the option bits.
#include "KR/dev/materials/krMaterialPersist.h"
#include "mtlsetWriter.h"

#include <filesystem>
#include <string>
#include <vector>

namespace mtlset {

// Slots 0 to 6 take the diffuse, normal, CMask (the gloss slot), colourization, environment
// mask, ambient occlusion and self-illumination maps; "mc" 1 selects a map's second define where
// the effects have one. The environment map itself comes from the scene, so naming one only
// switches ENVMAP on.
StoredMaterial Compile(const KR::MaterialDescription& description, const std::string& name);

// Reads a description from XML text; null or the error.
const char* ReadDescription(const std::string& text, KR::MaterialPersist& reader);

// What keeps a description read from going into a set, each "line N: ...": the fields the game
// would read past, and an effect that is not in `effects` (the folder the game finds its effects
// in; not checked when empty).
std::vector<std::string> Problems(const KR::MaterialPersist& reader, const std::filesystem::path& effects);

} // namespace mtlset
