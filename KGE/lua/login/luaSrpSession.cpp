/*
 * Computes both sides of an SRP-6 login with GMP numbers. Group and salt come first, plus the
 * password at a client or the verifier at a server; then GenerateKeys makes the public value, and
 * ComputeKey turns the peer's into the session key and both proofs. A step whose input is missing
 * yields an empty string or false. New keys discard the previous key and proof acceptance, so no
 * result carries over from an earlier exchange.
 */
#include "KGE/lua/login/luaSrpSession.h"

#include <gmp.h>

#include "KGE/lua/login/luaSrpCrypto.h"
#include "KGE/lua/login/luaSrpNumbers.h"

namespace KGE::Srp {

namespace {

// Client and server must use the same value, or the client's subtraction will not cancel what the
// server added to its public value.
constexpr int kMultiplier = 3;
constexpr size_t kPrivateValueBytes = 32;

mpz_class HashNumber(std::string_view bytes)
{
    return FromBytes(Sha1(bytes));
}

// The inner hash enters the outer one as 20 raw bytes, not as hex text. Any change to this layout
// would make stored verifiers useless.
mpz_class PasswordExponent(std::string_view user, std::string_view password, std::string_view salt)
{
    std::string identity;
    identity.append(user).append(":").append(password);
    std::string inner = Sha1(identity);
    Wipe(identity);
    std::string outer;
    outer.append(salt).append(inner);
    return HashNumber(outer);
}

mpz_class PowerMod(const mpz_class& base, const mpz_class& exponent, const mpz_class& modulus)
{
    mpz_class result = 1;
    // mpz_powm_sec requires an exponent above zero and an odd modulus, so the zero case is
    // answered here.
    if (exponent == 0)
        return result;
    mpz_powm_sec(result.get_mpz_t(), base.get_mpz_t(), exponent.get_mpz_t(), modulus.get_mpz_t());
    return result;
}

// The session key: the hashes of S's even and odd bytes (leading zero bytes and an odd first byte
// dropped), interleaved.
std::string InterleavedHash(const mpz_class& secret)
{
    std::string bytes = ToBytes(secret);
    // With five bytes the first is skipped: bytes 1 and 3 go to one hash, 2 and 4 to the other.
    // The even count left over keeps bytes[i + 1] in range.
    size_t start = bytes.size() % 2;
    std::string even, odd;
    for (size_t i = start; i < bytes.size(); i += 2) {
        even.push_back(bytes[i]);
        odd.push_back(bytes[i + 1]);
    }
    std::string g = Sha1(even);
    std::string h = Sha1(odd);
    std::string key;
    for (size_t i = 0; i < kSha1Size; ++i) {
        key.push_back(g[i]);
        key.push_back(h[i]);
    }
    Wipe(bytes);
    Wipe(even);
    Wipe(odd);
    return key;
}

mpz_class NewPrivateValue()
{
    mpz_class value;
    // The number starts at zero, so the loop runs at least once. Values 0 and 1 are drawn again,
    // since they would give the public powers 1 and g.
    while (value < 2) {
        std::string bytes = RandomString(kPrivateValueBytes);
        value = FromBytes(bytes);
        Wipe(bytes);
    }
    return value;
}

} // namespace

Session::~Session()
{
    Wipe(m_password);
    Wipe(m_key);
    m_private = 0;
}

void Session::SetPassword(std::string_view password)
{
    if (m_role != Role::Client)
        return;
    Wipe(m_password);
    m_password = password;
}

bool Session::SetParams(std::string_view N, std::string_view g, std::string_view salt)
{
    // Decoding and encoding again drops leading zero bytes, so a padded modulus still matches the
    // table.
    Group group{ToBytes(FromBytes(N)), ToBytes(FromBytes(g))};
    if (!IsKnownGroup(group.N, group.g)) {
        m_group = {};
        return false;
    }
    m_group = std::move(group);
    m_N = FromBytes(m_group.N);
    m_g = FromBytes(m_group.g);
    m_salt = salt;
    return true;
}

bool Session::SetVerifier(std::string_view verifier)
{
    if (m_role != Role::Server || !HasGroup())
        return false;
    mpz_class v = FromBytes(verifier);
    if (v % m_N == 0)
        return false;
    m_verifier = v;
    return true;
}

std::string Session::GenerateKeys()
{
    m_public.clear();
    m_key.clear();
    m_proofAccepted = false;
    if (!HasGroup() || (m_role == Role::Server && m_verifier == 0))
        return {};
    m_private = NewPrivateValue();
    mpz_class value = PowerMod(m_g, m_private, m_N);
    // The server hides its power of g behind three times the verifier, which only a client that
    // can derive the verifier removes.
    if (m_role == Role::Server)
        value = (kMultiplier * m_verifier + value) % m_N;
    m_public = ToBytes(value);
    return m_public;
}

std::string Session::ComputeKey(std::string_view peerPublic)
{
    m_key.clear();
    m_proofAccepted = false;
    if (m_public.empty())
        return {};
    mpz_class peer = FromBytes(peerPublic);
    if (peer % m_N == 0)
        return {};
    // Both sides must hash identical bytes, so the peer's value is re-encoded without leading
    // zeros, and the client's value goes first in either role.
    std::string clientPublic = m_role == Role::Client ? m_public : ToBytes(peer);
    std::string serverPublic = m_role == Role::Client ? ToBytes(peer) : m_public;
    mpz_class u = HashNumber(clientPublic + serverPublic);
    if (u % m_N == 0)
        return {};

    mpz_class secret;
    if (m_role == Role::Client) {
        mpz_class x = PasswordExponent(m_user, m_password, m_salt);
        mpz_class base = (peer - kMultiplier * PowerMod(m_g, x, m_N)) % m_N;
        // The remainder takes the sign of the dividend. With modulus 23, 5 - 3 * 4 = -7 stays -7
        // and becomes 16 here.
        if (base < 0)
            base += m_N;
        secret = PowerMod(base, m_private + u * x, m_N);
        x = 0;
    } else {
        // Equals the client's secret: both are g raised to b * (a + u * x), where a and b are the
        // private values of client and server.
        secret = PowerMod((peer * PowerMod(m_verifier, u, m_N)) % m_N, m_private, m_N);
    }
    m_key = InterleavedHash(secret);
    secret = 0;

    std::string hashN = Sha1(m_group.N);
    std::string hashG = Sha1(m_group.g);
    for (size_t i = 0; i < kSha1Size; ++i)
        hashN[i] = static_cast<char>(hashN[i] ^ hashG[i]);
    // Each side computes both proofs, one to send and one to compare with the peer's. The client's
    // proof must exist first, because the server's hashes it.
    m_clientProof = Sha1(hashN + Sha1(m_user) + m_salt + clientPublic + serverPublic + m_key);
    m_serverProof = Sha1(clientPublic + m_clientProof + m_key);
    return m_key;
}

std::string Session::GetProof() const
{
    if (m_key.empty())
        return {};
    if (m_role == Role::Client)
        return m_clientProof;
    return m_proofAccepted ? m_serverProof : std::string();
}

bool Session::VerifyProof(std::string_view proof)
{
    if (m_key.empty())
        return false;
    bool valid = EqualInConstantTime(proof, m_role == Role::Client ? m_serverProof : m_clientProof);
    // Opens or closes GetProof at the server, so a later wrong proof withdraws an earlier
    // acceptance.
    if (m_role == Role::Server)
        m_proofAccepted = valid;
    return valid;
}

// Uses the same exponent as the client's ComputeKey, so name, password and salt must match byte
// for byte at login.
std::string MakeVerifier(const Group& group, std::string_view user, std::string_view password, std::string_view salt)
{
    mpz_class x = PasswordExponent(user, password, salt);
    std::string verifier = ToBytes(PowerMod(FromBytes(group.g), x, FromBytes(group.N)));
    x = 0;
    return verifier;
}

} // namespace KGE::Srp
