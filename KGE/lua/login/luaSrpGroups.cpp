/*
 * Decides which modulus and generator a login may use. The built-in table is converted once to
 * minimal big-endian bytes, and a group from the parameter file or from a caller is accepted only
 * when both of its numbers equal an entry. ParameterFile splits a line into fields, decodes the
 * two numbers and checks them against that table, then keeps the outcome for later calls.
 */
#include "KGE/lua/login/luaSrpGroups.h"

#include <cstdlib>
#include <fstream>

#include "KGE/lua/login/luaSrpNumbers.h"
#include "KSL/core/crDebug.h"

namespace KGE::Srp {

namespace {

struct PublishedGroup {
    // Hexadecimal text, most significant digit first, split over several literals that the
    // language joins into one string.
    const char* modulusHex;
    int generator;
};

// The published SRP groups (safe primes) of 2048, 3072 and 4096 bits.
const PublishedGroup kPublishedGroups[] = {
    // 2048 bits, g = 2
    {"AC6BDB41324A9A9BF166DE5E1389582FAF72B6651987EE07FC3192943DB56050A37329CBB4A099ED8193E0757767A13D"
     "D52312AB4B03310DCD7F48A9DA04FD50E8083969EDB767B0CF6095179A163AB3661A05FBD5FAAAE82918A9962F0B93B8"
     "55F97993EC975EEAA80D740ADBF4FF747359D041D5C33EA71D281E446B14773BCA97B43A23FB801676BD207A436C6481"
     "F1D2B9078717461A5B9D32E688F87748544523B524B0D57D5EA77A2775D2ECFA032CFBDBF52FB3786160279004E57AE6"
     "AF874E7303CE53299CCC041C7BC308D82A5698F3A8D0C38271AE35F8E9DBFBB694B5C803D89F7AE435DE236D525F5475"
     "9B65E372FCD68EF20FA7111F9E4AFF73",
     2},
    // 3072 bits, g = 5
    {"FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A08798E3404DD"
     "EF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7ED"
     "EE386BFB5A899FA5AE9F24117C4B1FE649286651ECE45B3DC2007CB8A163BF0598DA48361C55D39A69163FA8FD24CF5F"
     "83655D23DCA3AD961C62F356208552BB9ED529077096966D670C354E4ABC9804F1746C08CA18217C32905E462E36CE3B"
     "E39E772C180E86039B2783A2EC07A28FB5C55DF06F4C52C9DE2BCBF6955817183995497CEA956AE515D2261898FA0510"
     "15728E5A8AAAC42DAD33170D04507A33A85521ABDF1CBA64ECFB850458DBEF0A8AEA71575D060C7DB3970F85A6E1E4C7"
     "ABF5AE8CDB0933D71E8C94E04A25619DCEE3D2261AD2EE6BF12FFA06D98A0864D87602733EC86A64521F2B18177B200C"
     "BBE117577A615D6C770988C0BAD946E208E24FA074E5AB3143DB5BFCE0FD108E4B82D120A93AD2CAFFFFFFFFFFFFFFFF",
     5},
    // 4096 bits, g = 5
    {"FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A08798E3404DD"
     "EF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7ED"
     "EE386BFB5A899FA5AE9F24117C4B1FE649286651ECE45B3DC2007CB8A163BF0598DA48361C55D39A69163FA8FD24CF5F"
     "83655D23DCA3AD961C62F356208552BB9ED529077096966D670C354E4ABC9804F1746C08CA18217C32905E462E36CE3B"
     "E39E772C180E86039B2783A2EC07A28FB5C55DF06F4C52C9DE2BCBF6955817183995497CEA956AE515D2261898FA0510"
     "15728E5A8AAAC42DAD33170D04507A33A85521ABDF1CBA64ECFB850458DBEF0A8AEA71575D060C7DB3970F85A6E1E4C7"
     "ABF5AE8CDB0933D71E8C94E04A25619DCEE3D2261AD2EE6BF12FFA06D98A0864D87602733EC86A64521F2B18177B200C"
     "BBE117577A615D6C770988C0BAD946E208E24FA074E5AB3143DB5BFCE0FD108E4B82D120A92108011A723C12A787E6D7"
     "88719A10BDBA5B2699C327186AF4E23C1A946834B6150BDA2583E9CA2AD44CE8DBBBC2DB04DE8EF92E8EFC141FBECAA6"
     "287C59474E6BC05D99B2964FA090C3A2233BA186515BE7ED1F612970CEE2D7AFB81BDD762170481CD0069127D5B05AA9"
     "93B4EA988D8FDDC186FFB7DC90A6C08F4DF435C934063199FFFFFFFFFFFFFFFF",
     5},
};

// Digits come first, then capitals, then small letters: '9' is 9, 'A' is 10, 'Z' is 35, 'a' is 36
// and 'z' is 61. This is not the order of the common MIME base 64, so a standard decoder would
// read other numbers.
int Base64Digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 36;
    if (c == '.')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Cuts "index:modulus:generator" into its fields; false when a field is missing or the index is
// not a number above 0.
bool SplitEntry(std::string_view line, std::string_view& modulus, std::string_view& generator)
{
    size_t first = line.find(':');
    if (first == std::string_view::npos)
        return false;
    size_t second = line.find(':', first + 1);
    if (second == std::string_view::npos)
        return false;
    // strtol needs a terminated string, which a view into the line is not, hence the copy.
    std::string index(line.substr(0, first));
    char* end = nullptr;
    long value = std::strtol(index.c_str(), &end, 10);
    // The end pointer must reach the terminator, so "1x" is refused, and so is a comment line
    // whose first field is not a number.
    if (index.empty() || *end != '\0' || value <= 0)
        return false;
    modulus = line.substr(first + 1, second - first - 1);
    generator = line.substr(second + 1);
    // Files with Windows line ends leave a '\r' after getline, and it would fail as a base-64
    // digit. The line "1:abc:2\r" gives modulus "abc" and generator "2".
    while (!generator.empty() && (generator.back() == '\r' || generator.back() == ' ' || generator.back() == '\t'))
        generator.remove_suffix(1);
    return !modulus.empty() && !generator.empty();
}

} // namespace

// Built on the first call and shared afterwards. The entries have the same minimal byte form that
// DecodeBase64Number and Session::SetParams produce, which lets IsKnownGroup compare plain
// strings.
const std::vector<Group>& KnownGroups()
{
    static const std::vector<Group> groups = [] {
        std::vector<Group> list;
        for (const PublishedGroup& published : kPublishedGroups)
            list.push_back({ToBytes(mpz_class(published.modulusHex, 16)), ToBytes(mpz_class(published.generator))});
        return list;
    }();
    return groups;
}

// Both numbers must match within the same entry; a known modulus with another entry's generator is
// refused.
bool IsKnownGroup(std::string_view N, std::string_view g)
{
    for (const Group& group : KnownGroups())
        if (N == group.N && g == group.g)
            return true;
    return false;
}

bool DecodeBase64Number(std::string_view text, std::string& bytes)
{
    mpz_class number;
    for (char c : text) {
        int digit = Base64Digit(c);
        if (digit < 0)
            return false;
        // Each digit shifts the number by six bits: "10" gives 1 * 64 + 0 = 64, a single byte
        // 0x40. Leading '0' digits add nothing, and an empty text yields zero, which is no bytes.
        number = number * 64 + digit;
    }
    bytes = ToBytes(number);
    return true;
}

// The pointer refers to a member, so it stays valid as long as this object lives and must not be
// freed by the caller.
const Group* ParameterFile::GetGroup()
{
    if (!m_loaded) {
        // Set before the file is opened, so a failure is remembered too and the error below is
        // logged only once.
        m_loaded = true;
        std::ifstream file(m_path);
        std::string line;
        std::string_view modulus, generator;
        while (std::getline(file, line)) {
            if (!SplitEntry(line, modulus, generator))
                continue;
            // The fields are views into the line buffer, so they must be decoded before the next
            // getline overwrites it.
            m_valid = DecodeBase64Number(modulus, m_group.N) && DecodeBase64Number(generator, m_group.g) &&
                      IsKnownGroup(m_group.N, m_group.g);
            // The first complete entry decides, even when it is refused; a valid group further
            // down is not tried.
            break;
        }
        if (!m_valid)
            KSL::Debug::ErrorPrintf(
                &KSL::g_catCore, "srp: \"%s\" holds no accepted group; logins are off for this run\n", m_path.c_str());
    }
    return m_valid ? &m_group : nullptr;
}

} // namespace KGE::Srp
