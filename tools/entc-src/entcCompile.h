#pragma once
// Compiles entity description files into the bytes of an entity pack, through the engine's own
// reader, compiler and pack writer over the root file system.
#include <string>
#include <vector>

namespace entc {

struct Result {
    std::string pack;                // the pack's bytes; empty on failure
    std::vector<std::string> errors; // descriptions that could not be read
};

// Compiles the descriptions (paths of the root file system) in order; the root must be installed.
// With a materials folder (the material set's sources, named by their paths below it), a material
// a description names that is not there is an error.
Result Compile(const std::vector<std::string>& descriptions, const std::string& materials = {});

} // namespace entc
