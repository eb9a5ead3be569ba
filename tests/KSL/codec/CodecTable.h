/*
 * Wraps each codec in a plain record of function pointers and limits, so that a test can take the
 * codec as a parameter. Encode sizes a buffer by the codec's own bound, runs the encoder and trims
 * the result. The lambdas fill in the tuning arguments that the shared signature has no room for.
 */
#pragma once
// The three page codecs behind one signature, so that shared properties are tested once for all.
#include "KSL/codec/fsLZIS.h"
#include "KSL/codec/fsLZSS.h"
#include "KSL/codec/fsZlibPage.h"

#include <cstdint>
#include <ostream>
#include <vector>

struct PageCodec {
    const char* name;
    uint32_t pageSize;
    uint32_t (*maxEncodedSize)(uint32_t);
    // The last argument goes in as the capacity of the output and comes back as the length
    // written; decode works the same way.
    bool (*encode)(const void*, uint32_t, void*, uint32_t&);
    bool (*decode)(const void*, uint32_t, void*, uint32_t&);

    // An empty result stands for failure, so callers encoding real data check for it.
    std::vector<uint8_t> Encode(const std::vector<uint8_t>& plain) const
    {
        std::vector<uint8_t> out(maxEncodedSize(uint32_t(plain.size())));
        uint32_t length = uint32_t(out.size());
        if (!encode(plain.data(), uint32_t(plain.size()), out.data(), length))
            return {};
        out.resize(length);
        return out;
    }
};

inline std::ostream& operator<<(std::ostream& out, const PageCodec& codec)
{
    return out << codec.name;
}

// Captures nothing, as a lambda must to convert to a function pointer.
inline const PageCodec kLZSSCodec = {"LZSS", 32768, KSL::LZSSMaxEncodedSize,
                                     [](const void* s, uint32_t n, void* d, uint32_t& l) {
                                         return KSL::LZSSEncode(s, n, d, l, KSL::kLZSSDefaultParameter);
                                     },
                                     [](const void* s, uint32_t n, void* d, uint32_t& l) {
                                         return KSL::LZSSDecode(s, n, d, l, KSL::kLZSSDefaultParameter);
                                     }};

// The effort settings matter to the encoder alone; decoding needs none, so LZISDecode fits the
// signature directly.
inline const PageCodec kLZISCodec = {"LZIS", 32768, KSL::LZISMaxEncodedSize,
                                     [](const void* s, uint32_t n, void* d, uint32_t& l) {
                                         const KSL::LZISEffort e = KSL::LZISEffortOf(KSL::kLZISDefaultMethod);
                                         return KSL::LZISEncode(s, n, d, l, e.chainBits, e.niceLength, e.lazyLimit);
                                     },
                                     KSL::LZISDecode};

inline const PageCodec kZlibCodec = {
    "ZLIB", 65536, KSL::ZlibMaxEncodedSize,
    [](const void* s, uint32_t n, void* d, uint32_t& l) { return KSL::ZlibEncode(s, n, d, l, KSL::kZlibDefaultLevel); },
    KSL::ZlibDecode};
