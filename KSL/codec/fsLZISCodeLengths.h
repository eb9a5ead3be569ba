#pragma once
// Code lengths of the LZIS encoder, built by a fixed procedure so that a page always encodes to the
// same bytes: equal frequencies keep the order that this exact sort gives them.
#include <cstdint>

namespace KSL::LZIS {

// Fills `lengths` (one per symbol, 0 for unused symbols) from the symbol frequencies. Lengths are not
// limited: the caller refuses tables whose longest code does not fit the stored length field.
void BuildCodeLengths(const uint32_t* frequencies, uint32_t count, uint8_t* lengths);

} // namespace KSL::LZIS
