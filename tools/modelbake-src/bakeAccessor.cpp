/*
 * Copies accessor values out of glTF buffers into flat vectors, element by element and component
 * by component. Both readers hand a callback to Walk, which follows the indices from accessor to
 * view to buffer and checks the ranges before the first callback runs. The callback decodes each
 * value through Raw, and only ReadFloats goes on to Normalised. Input that fails a check throws
 * BakeError, so a caller never receives a partly filled vector.
 */
#include "tools/modelbake-src/bakeAccessor.h"

#include <algorithm>
#include <cstring>

namespace bake {
namespace {

// Calls `take(element, component, rawValue, componentType)` for every value of the accessor.
template <typename Take>
void Walk(const tinygltf::Model& model, int index, int components, Take take)
{
    if (index < 0 || size_t(index) >= model.accessors.size())
        throw BakeError("an accessor is missing");
    const tinygltf::Accessor& accessor = model.accessors[size_t(index)];
    if (accessor.sparse.isSparse)
        throw BakeError("sparse accessors are not supported");
    if (tinygltf::GetNumComponentsInType(uint32_t(accessor.type)) != components)
        throw BakeError("accessor " + std::to_string(index) + " has an unexpected element type");
    if (accessor.bufferView < 0 || size_t(accessor.bufferView) >= model.bufferViews.size())
        throw BakeError("accessor " + std::to_string(index) + " has no buffer view");
    const tinygltf::BufferView& view = model.bufferViews[size_t(accessor.bufferView)];
    if (view.buffer < 0 || size_t(view.buffer) >= model.buffers.size())
        throw BakeError("a buffer view has no buffer");
    const std::vector<unsigned char>& buffer = model.buffers[size_t(view.buffer)].data;
    int size = tinygltf::GetComponentSizeInBytes(uint32_t(accessor.componentType));
    // For a view that sets no stride this is the packed element size; a result that is not
    // positive marks an unusable layout.
    int stride = accessor.ByteStride(view);
    if (size <= 0 || stride <= 0)
        throw BakeError("accessor " + std::to_string(index) + " has a bad component type or stride");
    // Every element takes at least one byte, so a count above the buffer's size cannot fit; refusing
    // it first keeps the span below from wrapping.
    if (accessor.count > buffer.size())
        throw BakeError("accessor " + std::to_string(index) + " reaches past its buffer");
    uint64_t first = uint64_t(view.byteOffset) + accessor.byteOffset;
    // The last element needs only its own bytes, not a full stride: 4 elements of 3 floats at
    // stride 32 span 32 * 3 + 4 * 3 = 108 bytes.
    uint64_t span = accessor.count ? uint64_t(stride) * (accessor.count - 1) + uint64_t(size) * components : 0;
    // The order matters, since the values are unsigned: each offset is compared before it is
    // subtracted, and by the last test `first` is known to lie within the buffer.
    if (accessor.byteOffset > view.byteLength || span > view.byteLength - accessor.byteOffset ||
        view.byteOffset > buffer.size() || accessor.byteOffset > buffer.size() - view.byteOffset ||
        span > buffer.size() - first)
        throw BakeError("accessor " + std::to_string(index) + " reaches past its buffer");
    for (size_t e = 0; e < accessor.count; ++e)
        for (int c = 0; c < components; ++c) {
            const unsigned char* at = buffer.data() + first + uint64_t(stride) * e + uint64_t(size) * c;
            take(e, c, at, accessor.componentType, accessor.normalized);
        }
}

// Copies the bytes because a buffer position need not be aligned for T.
template <typename T>
T Load(const unsigned char* at)
{
    T v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

// Double holds every value of these types exactly; float would round 32-bit integers above 2^24.
double Raw(const unsigned char* at, int type)
{
    switch (type) {
    case TINYGLTF_COMPONENT_TYPE_BYTE: return Load<int8_t>(at);
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return Load<uint8_t>(at);
    case TINYGLTF_COMPONENT_TYPE_SHORT: return Load<int16_t>(at);
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return Load<uint16_t>(at);
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: return Load<uint32_t>(at);
    case TINYGLTF_COMPONENT_TYPE_FLOAT: return Load<float>(at);
    }
    throw BakeError("an accessor has an unsupported component type");
}

// Signed types have one more negative value than positive, so -128 / 127 would fall just below -1
// and is clamped. Floats and 32-bit integers pass through unchanged.
double Normalised(double v, int type)
{
    switch (type) {
    case TINYGLTF_COMPONENT_TYPE_BYTE: return std::max(v / 127.0, -1.0);
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return v / 255.0;
    case TINYGLTF_COMPONENT_TYPE_SHORT: return std::max(v / 32767.0, -1.0);
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return v / 65535.0;
    }
    return v;
}

} // namespace

std::vector<float> ReadFloats(const tinygltf::Model& model, int accessor, int components)
{
    std::vector<float> out;
    Walk(model, accessor, components, [&](size_t, int, const unsigned char* at, int type, bool normalized) {
        double v = Raw(at, type);
        out.push_back(float(normalized ? Normalised(v, type) : v));
    });
    return out;
}

std::vector<uint32_t> ReadIntegers(const tinygltf::Model& model, int accessor, int components)
{
    std::vector<uint32_t> out;
    Walk(model, accessor, components, [&](size_t, int, const unsigned char* at, int type, bool) {
        // Signed and float types are refused before the conversion below, where a negative value
        // would not fit.
        if (type == TINYGLTF_COMPONENT_TYPE_FLOAT || type == TINYGLTF_COMPONENT_TYPE_BYTE ||
            type == TINYGLTF_COMPONENT_TYPE_SHORT)
            throw BakeError("an index or joint accessor is not of an unsigned integer type");
        out.push_back(uint32_t(Raw(at, type)));
    });
    return out;
}

} // namespace bake
