/*
 * Checks the SRP login functions offered to scripts against a second computation of the protocol,
 * made here with GMP and Nettle's SHA-1. The helpers at the top turn big numbers into byte strings
 * and back, hash them and derive the expected keys. The SrpLogin fixture writes a group file,
 * opens the library on a Lua state and runs whole logins whose results stay in Lua globals, where
 * the tests read them with Eval or Raw. A queue of prepared bytes can replace the random source,
 * which makes the order of draws part of the expected result. The SrpParameterFile tests use the
 * C++ classes directly, without a Lua state.
 */
#include <gmpxx.h>
#include <nettle/sha1.h>

#include <deque>
#include <fstream>
#include <string>

#include "KGE/lua/login/luaSrp.h"
#include "KGE/lua/login/luaSrpCrypto.h"
#include "KGE/lua/login/luaSrpGroups.h"
#include "ScriptStateFixture.h"
#include "support/LogCapture.h"

namespace {

// The protocol's equations, written out here apart from the engine's code.
std::string Bytes(const mpz_class& n)
{
    // Zero becomes the empty string; without this case it would be written as "0" and give one
    // zero byte.
    if (n == 0)
        return {};
    std::string hex = n.get_str(16);
    // GMP drops leading zeros, so an odd count of digits is padded to form whole bytes: 0x123
    // becomes "0123" and then the bytes 01 23.
    if (hex.size() % 2)
        hex.insert(0, "0");
    std::string bytes;
    for (size_t i = 0; i < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Reads the bytes as a big-endian number, the reverse of Bytes: 01 23 gives 1 * 256 + 35 = 291.
// The empty string gives 0, and leading zero bytes change nothing, so Bytes(Number(s)) may be
// shorter than s. The loop variable is unsigned because a plain char may be negative from 0x80 up.
mpz_class Number(const std::string& bytes)
{
    mpz_class n;
    for (unsigned char byte : bytes)
        n = n * 256 + byte;
    return n;
}

// Returns the SHA-1 digest as 20 raw bytes, not as hex digits, so that it can be joined with other
// byte strings and hashed again.
std::string H(const std::string& bytes)
{
    sha1_ctx context;
    sha1_init(&context);
    sha1_update(&context, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
    std::string digest(SHA1_DIGEST_SIZE, '\0');
    sha1_digest(&context, SHA1_DIGEST_SIZE, reinterpret_cast<uint8_t*>(digest.data()));
    return digest;
}

mpz_class PowMod(const mpz_class& base, const mpz_class& exponent, const mpz_class& modulus)
{
    mpz_class result;
    mpz_powm(result.get_mpz_t(), base.get_mpz_t(), exponent.get_mpz_t(), modulus.get_mpz_t());
    return result;
}

// Derives the 40-byte session key from the shared secret: the bytes at even and at odd positions
// are hashed apart, and the two digests are then woven together byte by byte.
std::string Interleave(const mpz_class& s)
{
    std::string t = Bytes(s);
    // Both halves must have the same length, so an odd count loses its first byte: 01 02 03 04 05
    // becomes 02 03 04 05, with e = 02 04 and f = 03 05. This also keeps t[i + 1] within the
    // string.
    if (t.size() % 2)
        t.erase(0, 1);
    std::string e, f;
    for (size_t i = 0; i < t.size(); i += 2) {
        e += t[i];
        f += t[i + 1];
    }
    std::string g = H(e), h = H(f), key;
    for (size_t i = 0; i < 20; ++i)
        key += std::string{g[i], h[i]};
    return key;
}

// Numbers in the parameter file's base-64 digits.
std::string Base64Number(mpz_class n)
{
    static const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz./";
    std::string text;
    // The lowest digit comes out first, so each one is put in front of those before it: 64 gives
    // "0", then "10". The number is taken by value because the loop divides it down to nothing.
    while (n > 0) {
        mpz_class digit = n % 64;
        text.insert(text.begin(), kDigits[digit.get_ui()]);
        n /= 64;
    }
    return text.empty() ? "0" : text;
}

// The random bytes the next draws take, or the system's when none are queued.
std::deque<uint8_t> g_queuedRandom;
// Stands in for the random source and hands out the queued bytes in order. Drawing more than was
// queued is a test failure; the fatal assertion also returns at once, leaving the rest of the
// buffer as it was.
void QueuedRandom(uint8_t* bytes, size_t size)
{
    for (size_t i = 0; i < size; ++i) {
        ASSERT_FALSE(g_queuedRandom.empty());
        bytes[i] = g_queuedRandom.front();
        g_queuedRandom.pop_front();
    }
}

// Appends to the queue, so several calls are drawn in the order they were made.
void QueueRandom(const std::string& bytes)
{
    g_queuedRandom.insert(g_queuedRandom.end(), bytes.begin(), bytes.end());
}

// The group the tests expect to be chosen, which is the first in the engine's list; the list must
// not be empty.
const KGE::Srp::Group& Group2048()
{
    return KGE::Srp::KnownGroups().front();
}

// Gives each test a Lua state with the srp table opened on a known group file, and helpers to run
// a login and read its binary results.
class SrpLogin : public ScriptStateTest {
protected:
    void SetUp() override
    {
        ScriptStateTest::SetUp();
        // The group file is read once per run: every test writes the same one before its first use.
        std::ofstream file("srp-tpasswd.conf");
        // Entry 0 and the incomplete entry 2 come before the usable entry 1, and the tiny group 3
        // after it. Logins are expected to use entry 1, so the reader has to pass over the first
        // two and stop before the last.
        file << "# groups\n0:" << Base64Number(17) << ":" << Base64Number(3) << "\n2::\n"
             << "1:" << Base64Number(Number(Group2048().N)) << ":" << Base64Number(Number(Group2048().g)) << "\n"
             << "3:" << Base64Number(23) << ":" << Base64Number(5) << "\n";
        // Closing flushes the text to disk before the library can read it.
        file.close();
        KGE::LuaOpenSrp(L);
        // Counts returned values, which tells a call that returns nothing from one that returns
        // nil.
        Run("function Count(...) return select('#', ...) end");
    }
    void TearDown() override
    {
        // The source and the queue outlive the fixture; left in place, they would make a later
        // test draw from an empty queue.
        KGE::Srp::SetRandomSource(nullptr);
        g_queuedRandom.clear();
        ScriptStateTest::TearDown();
    }

    // Evaluates an expression and returns its exact bytes, zero bytes included. A result that is
    // neither a string nor a number gives an empty string, and an error does too but also fails
    // the test.
    std::string Raw(const std::string& expression)
    {
        int top = lua_gettop(L);
        std::string bytes;
        // Whether loading or running fails, the message is on top of the stack, so one branch
        // reports both.
        if (luaL_loadstring(L, ("return " + expression).c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
            ADD_FAILURE() << lua_tostring(L, -1);
        } else if (lua_isstring(L, -1)) {
            size_t length = 0;
            const char* data = lua_tolstring(L, -1, &length);
            bytes.assign(data, length);
        }
        // Removes the result or the message, so the stack is as high as before the call.
        lua_settop(L, top);
        return bytes;
    }

    // Runs a whole login: the server holds the account of "alice" with `password`, the client
    // logs in with `attempt`.
    void Login(const char* password, const char* attempt)
    {
        // The passwords are pasted into single-quoted Lua strings, so they must hold no quote or
        // backslash. The order of calls matters: the salt is drawn first, then the client's
        // private key, then the server's, and the server has to check M1 before it is asked for
        // M2.
        std::string script = std::string("password, attempt = '") + password + "', '" + attempt + "'" + R"(
            verifier, salt = srp.generate_account_data(nil, "alice", password)
            server = srp.init_server()
            accountSet = srp.set_account_data(server, "alice", verifier, salt)
            N, g = srp.get_params(server)
            client = srp.init_client()
            srp.set_username(client, "alice")
            srp.set_params(client, N, g, salt)
            srp.set_password(client, attempt)
            A = srp.generate_keys(client)
            B = srp.generate_keys(server)
            clientKey = srp.get_session_key(client, B)
            serverKey = srp.get_session_key(server, A)
            M1 = srp.get_key_verifier(client)
            serverAccepts = srp.verify_key(server, M1)
            M2 = srp.get_key_verifier(server)
            clientAccepts = srp.verify_key(client, M2)
            srp.done_client(client)
            srp.done_server(server)
        )";
        Run(script.c_str());
    }
};

TEST_F(SrpLogin, BothSidesAgreeAndAcceptEachOthersProof)
{
    Login("secret", "secret");
    EXPECT_EQ(Eval("accountSet"), "true");
    EXPECT_EQ(Eval("#salt"), "10");
    EXPECT_EQ(Raw("N"), Group2048().N);
    EXPECT_EQ(Raw("g"), Group2048().g);
    // The key is two woven SHA-1 digests, hence 40 bytes, while a proof is a single digest of 20.
    EXPECT_EQ(Eval("#clientKey == 40 and clientKey == serverKey"), "true");
    EXPECT_EQ(Eval("#M1 == 20 and #M2 == 20"), "true");
    EXPECT_EQ(Eval("serverAccepts and clientAccepts"), "true");
}

TEST_F(SrpLogin, AWrongPasswordIsRefusedOnBothSides)
{
    // The attempt differs just in the case of its last letter, so this also shows that passwords
    // are not folded to one case.
    Login("secret", "secreT");
    EXPECT_EQ(Eval("clientKey ~= serverKey"), "true");
    EXPECT_EQ(Eval("serverAccepts"), "false");
    // The server proves nothing to a client it did not accept.
    EXPECT_EQ(Eval("M2"), "");
    EXPECT_EQ(Eval("clientAccepts"), "false");
}

TEST_F(SrpLogin, MatchesTheProtocolEquations)
{
    std::string salt = "0123456789";
    std::string aBytes(32, '\x11'), bBytes(32, '\x22');
    // The login takes 10 bytes of salt, 32 for a and 32 for b, 74 in all. A change in the sizes or
    // order of draws in the library shows up here as a mismatch or an empty queue.
    QueueRandom(salt + aBytes + bBytes);
    KGE::Srp::SetRandomSource(QueuedRandom);
    Login("pass word", "pass word");

    mpz_class N = Number(Group2048().N), g = Number(Group2048().g), a = Number(aBytes), b = Number(bBytes);
    mpz_class x = Number(H(salt + H("alice:pass word")));
    mpz_class v = PowMod(g, x, N);
    mpz_class A = PowMod(g, a, N);
    // The verifier is multiplied by 3, the constant of the SRP-6 form of the protocol.
    mpz_class B = (3 * v + PowMod(g, b, N)) % N;
    mpz_class u = Number(H(Bytes(A) + Bytes(B)));
    // This is the server's way to the secret, (A * v^u)^b. The client gets there from B and the
    // password, so comparing both keys with K checks both computations.
    mpz_class S = PowMod(A * PowMod(v, u, N), b, N);
    std::string K = Interleave(S);
    std::string hN = H(Bytes(N)), hg = H(Bytes(g)), hNg;
    // The two digests are combined byte by byte with exclusive or, which ties M1 to the group in
    // use.
    for (size_t i = 0; i < 20; ++i)
        hNg += static_cast<char>(hN[i] ^ hg[i]);
    std::string M1 = H(hNg + H("alice") + salt + Bytes(A) + Bytes(B) + K);
    std::string M2 = H(Bytes(A) + M1 + K);

    EXPECT_EQ(Raw("salt"), salt);
    EXPECT_EQ(Raw("verifier"), Bytes(v));
    EXPECT_EQ(Raw("A"), Bytes(A));
    EXPECT_EQ(Raw("B"), Bytes(B));
    EXPECT_EQ(Raw("serverKey"), K);
    EXPECT_EQ(Raw("clientKey"), K);
    EXPECT_EQ(Raw("M1"), M1);
    EXPECT_EQ(Raw("M2"), M2);
}

TEST_F(SrpLogin, RefusesPublicValuesThatAreZeroModN)
{
    Run(R"(
        verifier, salt = srp.generate_account_data(nil, "bob", "pw")
        server = srp.init_server()
        srp.set_account_data(server, "bob", verifier, salt)
        N, g = srp.get_params(server)
        srp.generate_keys(server)
        client = srp.init_client()
        srp.set_username(client, "bob")
        srp.set_params(client, N, g, salt)
        srp.set_password(client, "pw")
        srp.generate_keys(client)
    )");
    // Four spellings of zero modulo N: no bytes, zero bytes, N itself, and N behind a leading zero
    // byte. With A = 0 the server's secret would be 0 whatever the password, so get_session_key
    // has to return nothing usable.
    for (const char* peer : {"''", "'\\0\\0'", "N", "'\\0' .. N"}) {
        std::string call = std::string("srp.get_session_key(client, ") + peer + ")";
        EXPECT_EQ(Raw(call), "") << call;
        EXPECT_EQ(Raw(std::string("srp.get_session_key(server, ") + peer + ")"), "") << peer;
    }
    // No key was agreed, so even a proof of the right length is refused and the client has none to
    // give.
    EXPECT_EQ(Eval("srp.verify_key(server, string.rep('\\0', 20))"), "false");
    EXPECT_EQ(Raw("srp.get_key_verifier(client)"), "");
}

TEST_F(SrpLogin, RefusesMissingDataAndStrangeSessions)
{
    struct Case {
        const char* expression;
        const char* result;
    };
    // Passes tables, numbers and nil where a session belongs, leaves out or empties account data,
    // and uses a session after it is done. A count of 0 means that the call returned no value at
    // all, not even nil.
    const Case cases[] = {
        {"srp.set_account_data(srp.init_server(), 'u', 'verifier')", "false"},
        {"srp.set_account_data({}, 'u', 'verifier', 'salt')", "false"},
        {"srp.set_account_data(srp.init_server(), 'u', '', 'salt')", "false"},
        {"Count(srp.get_params(io))", "0"},
        {"Count(srp.generate_keys(5))", "0"},
        {"Count(srp.verify_key(nil, 'x'))", "0"},
        {"srp.generate_keys(srp.init_client())", ""},
        // A group that is not a published one is not taken from a peer.
        {"(function() local s = srp.init_client() srp.set_params(s, '\\23', '\\5', 'salt') return srp.generate_keys(s) "
         "end)()",
         ""},
        {"(function() local s = srp.init_server() srp.set_account_data(s, 'u', 'v', nil) return #srp.get_params(s) "
         "end)()",
         "0"},
        {"(function() local s = srp.init_client() srp.done_client(s) srp.done_server(s) return "
         "Count(srp.generate_keys(s)) end)()",
         "0"},
        {"getmetatable(srp.init_client())", "false"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Eval(c.expression), c.result) << c.expression;
    // Collects the sessions the cases left behind, including the one that was already ended twice.
    Run("collectgarbage()");
}

TEST_F(SrpLogin, HashesAndRandomKeys)
{
    struct Case {
        const char* expression;
        const char* result;
    };
    // A table hashes like the empty string, a number like its text, and a zero byte does not end
    // the input. Key lengths follow from bits rounded to whole bytes, two hex digits each: 128
    // give 32 digits, 4 round up to one byte, 3 down to none. The length is capped at 2048 digits,
    // which -5 also reaches although -1 gives an empty key.
    const Case cases[] = {
        {"srp.hash('abc')", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"srp.hash('')", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"srp.hash({})", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"srp.hash('a\\0b')", "4a3dec2d1f8245280855c42db0ee4239f917fdb8"},
        {"srp.hash(12) == srp.hash('12')", "true"},
        {"srp.hash_bin('abc'):gsub('.', function(c) return string.format('%02x', c:byte()) end)",
         "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"#srp.random_key(128)", "32"},
        {"#srp.random_key(4)", "2"},
        {"#srp.random_key(3)", "0"},
        {"#srp.random_key(-1)", "0"},
        {"#srp.random_key(100000)", "2048"},
        {"#srp.random_key(-5)", "2048"},
        {"srp.random_key(256):find('^[0-9a-f]+$') ~= nil", "true"},
        {"srp.random_key(128) ~= srp.random_key(128)", "true"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Eval(c.expression), c.result) << c.expression;
}

TEST(SrpParameterFile, TakesTheFirstCompleteEntryOfAnAcceptedGroup)
{
    const KGE::Srp::Group& group = Group2048();
    std::string good = "1:" + Base64Number(Number(group.N)) + ":" + Base64Number(Number(group.g));
    const auto folder = testsupport::FreshFolder("srpParameterFile");
    struct Case {
        const char* name;
        std::string text;
        bool valid;
    };
    // Junk, the entries numbered 0 and -1 and a carriage return do not disturb the good entry. In
    // the second file the first complete entry is an unaccepted group, and the good one after it
    // is not tried.
    const Case cases[] = {
        {"good.conf", "junk\n0:12:3\n-1:12:3\n" + good + "\r\n", true},
        {"small.conf", "1:" + Base64Number(23) + ":" + Base64Number(5) + "\n" + good + "\n", false},
        {"badDigit.conf", "1:" + Base64Number(Number(group.N)) + "!:2\n", false},
        {"empty.conf", "", false},
    };
    for (const Case& c : cases) {
        // The temporary stream is destroyed at the end of the statement, so the file is complete
        // before it is read.
        std::ofstream(folder / c.name) << c.text;
        KGE::Srp::ParameterFile file((folder / c.name).string());
        const KGE::Srp::Group* loaded = file.GetGroup();
        ASSERT_EQ(loaded != nullptr, c.valid) << c.name;
        if (loaded) {
            EXPECT_EQ(loaded->N, group.N);
            EXPECT_EQ(loaded->g, group.g);
        }
    }
    KGE::Srp::ParameterFile missing((folder / "missing.conf").string());
    EXPECT_EQ(missing.GetGroup(), nullptr);
    // Not read again once it failed.
    std::ofstream(folder / "missing.conf") << good << "\n";
    EXPECT_EQ(missing.GetGroup(), nullptr);
}

// Both N and (N - 1) / 2 must be prime, and N must have at least 2048 bits. GMP's test returns 0
// for a composite number and 1 or 2 for a probable or certain prime, hence the comparison with 0.
TEST(SrpParameterFile, KnownGroupsAreSafePrimes)
{
    for (const KGE::Srp::Group& group : KGE::Srp::KnownGroups()) {
        mpz_class N = Number(group.N);
        mpz_class q = (N - 1) / 2;
        EXPECT_GE(mpz_sizeinbase(N.get_mpz_t(), 2), 2048u);
        EXPECT_NE(mpz_probab_prime_p(N.get_mpz_t(), 20), 0);
        EXPECT_NE(mpz_probab_prime_p(q.get_mpz_t(), 20), 0);
    }
}

} // namespace
