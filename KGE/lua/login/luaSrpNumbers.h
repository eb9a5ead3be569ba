#pragma once
// The login protocol's numbers travel as minimal big-endian bytes (zero as no bytes).
#include <gmpxx.h>

#include <string>
#include <string_view>

namespace KGE::Srp {

inline std::string ToBytes(const mpz_class& number)
{
    size_t count = 0;
    std::string bytes((mpz_sizeinbase(number.get_mpz_t(), 2) + 7) / 8, '\0');
    mpz_export(bytes.data(), &count, 1, 1, 1, 0, number.get_mpz_t());
    bytes.resize(count);
    return bytes;
}

inline mpz_class FromBytes(std::string_view bytes)
{
    mpz_class number;
    mpz_import(number.get_mpz_t(), bytes.size(), 1, 1, 1, 0, bytes.data());
    return number;
}

} // namespace KGE::Srp
