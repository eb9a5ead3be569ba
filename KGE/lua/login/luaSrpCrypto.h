#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace KGE::Srp {

// The login protocol's primitives: SHA-1, the random source, proof comparison.

constexpr size_t kSha1Size = 20;
// SHA-1 of the bytes, 20 raw bytes.
std::string Sha1(std::string_view bytes);

// Fills the bytes from the random source: the system's unless a test installed its own.
using RandomSource = void (*)(uint8_t* bytes, size_t size);
void SetRandomSource(RandomSource source);
void RandomBytes(uint8_t* bytes, size_t size);
std::string RandomString(size_t size);

// Equal contents, in a time that depends only on the lengths.
bool EqualInConstantTime(std::string_view a, std::string_view b);

// Overwrites a secret before its memory is given back.
void Wipe(std::string& secret);

} // namespace KGE::Srp
