#pragma once
// Model images: writing one, and checking one and resolving its offsets (FORMAT.md).
#include "platform/model/mdlTypes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat {

constexpr uint32_t kMdlMagic = 0x4C444D4Bu; // "KMDL"
constexpr uint32_t kMdlVersion = 1;
constexpr uint32_t kMdlHeaderSize = 16;
constexpr uint32_t kMdlMaxImageSize = 512u << 20;

// A file read or rebased by this layer; freeing it keeps the statistics right.
struct MdlFileFree {
    void operator()(MdlFileInfo* info) const;
};
using MdlFilePtr = std::unique_ptr<MdlFileInfo, MdlFileFree>;

// The image bytes of `info`; the same info always gives the same bytes.
std::vector<uint8_t> MdlWriteImage(const MdlFileInfo& info);

// Checks the image of `size` bytes (the header's size must match) and resolves it into a file
// record; the image is not needed afterwards. Null with `error` set on any fault.
MdlFilePtr MdlRebaseImage(const void* image, size_t size, std::string* error);

// Supplies file bytes: reads up to `count` bytes at `position` into `destination` and answers how
// many it read; fewer than asked is an error.
class MdlFileReader {
public:
    virtual ~MdlFileReader() = default;
    virtual size_t Read(uint64_t position, size_t count, void* destination) = 0;
};

// Reads the header, then exactly the image it names, and rebases it.
MdlFilePtr MdlReadEntireFile(MdlFileReader& reader, std::string* error);

} // namespace plat
