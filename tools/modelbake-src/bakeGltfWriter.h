/*
 * Collects typed arrays in one binary buffer and describes each as JSON, then writes both out as a
 * glTF pair. Floats, Bytes and Shorts all go through Add, which returns the accessor index that
 * the JSON body given to Save refers to. So arrays are added first, and Save comes last.
 */
#pragma once
// Writes small glTF files: the sample's models and the bake tests' fixtures.
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace bake {

// Writes a small glTF file (JSON plus one .bin buffer) accessor by accessor.
class GltfWriter {
public:
    // The count is in elements, not floats: 24 floats as VEC3 make 8.
    int Floats(const std::vector<float>& values, const char* type)
    {
        return Add(values.data(), values.size() * 4, 5126, values.size() / Width(type), type);
    }
    int Bytes(const std::vector<uint8_t>& values, const char* type)
    {
        return Add(values.data(), values.size(), 5121, values.size() / Width(type), type);
    }
    int Shorts(const std::vector<uint16_t>& values)
    {
        return Add(values.data(), values.size() * 2, 5123, values.size(), "SCALAR");
    }

    // Writes name.gltf and name.bin into the working folder; answers the .gltf path.
    std::string Save(const std::string& name, const std::string& body, const std::string& version = "2.0")
    {
        std::ofstream(name + ".bin", std::ios::binary).write(m_buffer.data(), std::streamsize(m_buffer.size()));
        std::ofstream json(name + ".gltf");
        json << "{\"asset\":{\"version\":\"" << version << "\"},\"buffers\":[{\"uri\":\"" << name
             << ".bin\",\"byteLength\":" << m_buffer.size() << "}],\"bufferViews\":[" << m_views.str()
             << "],\"accessors\":[" << m_accessors.str() << "]," << body << "}";
        return name + ".gltf";
    }

private:
    // Components per element; a type not listed here counts as 16, the size of a MAT4.
    static size_t Width(const std::string& type)
    {
        return type == "SCALAR" ? 1 : type == "VEC2" ? 2 : type == "VEC3" ? 3 : type == "VEC4" ? 4 : 16;
    }
    int Add(const void* data, size_t size, int componentType, size_t count, const char* type)
    {
        // Starts each view on a multiple of 4, as float accessors require: after 3 shorts (6
        // bytes) the next view begins at 8.
        while (m_buffer.size() % 4)
            m_buffer.push_back(0);
        if (m_count)
            m_views << ",", m_accessors << ",";
        // The buffer's size is the view's offset only until the data is appended below.
        m_views << "{\"buffer\":0,\"byteOffset\":" << m_buffer.size() << ",\"byteLength\":" << size << "}";
        m_accessors << "{\"bufferView\":" << m_count << ",\"componentType\":" << componentType << ",\"count\":" << count
                    << ",\"type\":\"" << type << "\"}";
        m_buffer.insert(m_buffer.end(), static_cast<const char*>(data), static_cast<const char*>(data) + size);
        return m_count++;
    }

    std::vector<char> m_buffer;
    std::ostringstream m_views, m_accessors;
    // Numbers views and accessors alike, since Add writes one of each.
    int m_count = 0;
};

} // namespace bake
