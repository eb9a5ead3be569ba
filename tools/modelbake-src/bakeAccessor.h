#pragma once
// Reads glTF accessors as floats or integers, checking every range against its buffer.
#include <tiny_gltf.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace bake {

struct BakeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// `components` values per element; integer types give their value, or 0..1 / -1..1 when the
// accessor is normalised. Throws BakeError for a missing, sparse or out-of-range accessor, or one
// whose element has another number of components.
std::vector<float> ReadFloats(const tinygltf::Model& model, int accessor, int components);
// Integer elements (indices, joints) as they are stored.
std::vector<uint32_t> ReadIntegers(const tinygltf::Model& model, int accessor, int components);

} // namespace bake
