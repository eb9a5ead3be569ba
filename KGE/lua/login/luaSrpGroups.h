#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace KGE::Srp {

// A group of the login protocol: prime modulus N and generator g, minimal big-endian bytes.
struct Group {
    std::string N;
    std::string g;
};

// The groups a session accepts: the published groups of 2048 bits and more. Any other modulus, from
// a peer or a deployment file, is refused rather than trusted to be a safe prime.
const std::vector<Group>& KnownGroups();
bool IsKnownGroup(std::string_view N, std::string_view g);

// The number that a text of the parameter files' base-64 digits (0-9, A-Z, a-z, '.', '/', most
// significant first) stands for, as minimal big-endian bytes; false for any other character.
bool DecodeBase64Number(std::string_view text, std::string& bytes);

// The group parameters file: lines "index:modulus:generator"; the first complete entry (index above
// 0, modulus and generator present) is the group. Read once, on first use; a missing or unusable
// file is not read again.
class ParameterFile {
public:
    explicit ParameterFile(std::string path) : m_path(std::move(path)) {}
    // Null when the file gave no group that a session accepts.
    const Group* GetGroup();

private:
    std::string m_path;
    bool m_loaded = false;
    bool m_valid = false;
    Group m_group;
};

} // namespace KGE::Srp
