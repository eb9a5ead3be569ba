#pragma once
// Turns a glTF 2.0 file (.gltf or .glb) into one model file: the first skin's joints become the
// skeleton, every triangle primitive of the default scene a mesh with its own material record,
// and every animation the tracks of the skeleton's joints.
#include "platform/model/mdlTypes.h"

#include <string>
#include <vector>

namespace bake {

struct BakeOptions {
    std::string modelName;    // default: the skin's name, else the scene's, else the file's stem
    std::string fromFileName; // default: the input's file name
};

// False with `error` set when the file cannot be read, is not glTF 2.0, needs an extension the
// baker does not support, or holds something the format cannot carry. What a bake leaves out
// (morph targets, channels that move no joint) is added to `warnings` when given.
bool BakeGltf(const std::string& path, const BakeOptions& options, plat::MdlFileInfo& out, std::string& error,
              std::vector<std::string>* warnings = nullptr);

} // namespace bake
