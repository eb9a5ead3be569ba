#pragma once
#include <gmpxx.h>

#include <string>
#include <string_view>

#include "KGE/lua/login/luaSrpGroups.h"

namespace KGE::Srp {

// One side of a login by the Secure Remote Password protocol, version 6: multiplier k = 3, SHA-1,
// the verifier v = g^x mod N with x = H(salt, H(user ":" password)), u = H(A, B), the session key
// K = the interleaved hash of S, the proofs M1 = H(H(N) xor H(g), H(user), salt, A, B, K) and
// M2 = H(A, M1, K). Numbers are minimal big-endian bytes. Every failure gives an empty string.
class Session {
public:
    enum class Role { Client, Server };
    explicit Session(Role role) : m_role(role) {}
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void SetUsername(std::string_view user) { m_user = user; }
    // The client's password.
    void SetPassword(std::string_view password);
    // Group and salt; false (and the session keeps no group) when the group is not an accepted one.
    bool SetParams(std::string_view N, std::string_view g, std::string_view salt);
    const std::string& GetN() const { return m_group.N; }
    const std::string& GetG() const { return m_group.g; }
    // The server's stored verifier; false without a group or for a verifier that is 0 mod N.
    bool SetVerifier(std::string_view verifier);

    // A for a client, B for a server, from a new private value.
    std::string GenerateKeys();
    // The shared key K from the peer's public value. The peer's value and u must not be 0 mod N.
    std::string ComputeKey(std::string_view peerPublic);
    // The client's M1 once the key exists; the server's M2 only after it accepted the client's M1.
    std::string GetProof() const;
    // Checks the peer's proof (M2 at a client, M1 at a server).
    bool VerifyProof(std::string_view proof);

private:
    bool HasGroup() const { return !m_group.N.empty(); }

    Role m_role;
    std::string m_user;
    std::string m_password;
    std::string m_salt;
    Group m_group;
    mpz_class m_N;
    mpz_class m_g;
    mpz_class m_verifier;
    mpz_class m_private;
    std::string m_public;
    std::string m_key;
    std::string m_clientProof;
    std::string m_serverProof;
    bool m_proofAccepted = false;
};

// The password verifier v of a user for a group and salt.
std::string MakeVerifier(const Group& group, std::string_view user, std::string_view password, std::string_view salt);

} // namespace KGE::Srp
