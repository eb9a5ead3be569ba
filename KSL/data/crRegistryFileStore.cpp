/*
 * Keeps a registry in an INI file, with the whole content held in memory as a CHashIni. Reads are
 * answered from memory, while a new key or a changed value is followed by Save, which rewrites the
 * file. Key paths, value names and data are encoded on the way into the INI and decoded on the way
 * out, so lookups must use the encoded form too. When a save fails, the memory is loaded again
 * from the file, so both sides agree.
 */
#include "KSL/data/crRegistryStore.h"

#include "KSL/data/crHashIni.h"
#include "KSL/fs/fsNativeFS.h"
#include "platform/sys/sysFolders.h"

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace KSL {

namespace {

// Key paths become section names, value names keys; texts are stored percent-encoded where the INI
// text would otherwise change them (comments, separators, line breaks, blanks at the ends).
std::string Encode(const std::string& text)
{
    static const char kSpecial[] = "%;=[]\r\n\t ";
    std::string out;
    for (unsigned char c : text) {
        // strchr also finds the terminator of kSpecial, so a zero byte is tested first and passes
        // through unchanged. "50% a" becomes "50%25%20a".
        if (c && strchr(kSpecial, c)) {
            char escaped[4];
            snprintf(escaped, sizeof(escaped), "%%%02X", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::string Decode(const char* text)
{
    std::string out;
    for (const char* at = text; *at; ++at) {
        const int high = *at == '%' ? HexDigit(at[1]) : -1;
        // The second digit is looked at only after the first proved valid, so the read never goes
        // past the terminator.
        const int low = high >= 0 ? HexDigit(at[2]) : -1;
        if (low >= 0) {
            // "%3B" gives 3 * 16 + 11 = 59, the semicolon. A percent sign without two hex digits
            // after it is kept as it stands.
            out += static_cast<char>(high * 16 + low);
            at += 2;
        } else {
            out += *at;
        }
    }
    return out;
}

// The default value has the empty name, which an INI line cannot have as its key.
constexpr char kDefaultValueName[] = "%00";

std::string EncodeName(const std::string& name)
{
    // The marker cannot clash with a real name: a value called "%00" is encoded as "%2500".
    return name.empty() ? kDefaultValueName : Encode(name);
}

std::string DecodeName(const char* text)
{
    // The marker is tested before decoding, which would turn it into a name of one zero byte
    // instead of the empty one.
    return strcmp(text, kDefaultValueName) == 0 ? "" : Decode(text);
}

class FileRegistry : public plat::RegistryStore {
public:
    explicit FileRegistry(std::string filePath) : m_path(std::move(filePath)) { Load(); }

    bool KeyExists(const std::string& path) override { return m_ini->HasSection(Encode(path).c_str()); }

    bool CreateKey(const std::string& path) override
    {
        if (KeyExists(path))
            return true;
        // Every parent gets its own section, so KeyExists holds for it as well: "A\B\C" adds "A",
        // then "A\B", and the full path follows after the loop.
        for (size_t at = path.find('\\'); at != std::string::npos; at = path.find('\\', at + 1))
            m_ini->AddSection(Encode(path.substr(0, at)).c_str());
        m_ini->AddSection(Encode(path).c_str());
        return Save();
    }

    bool SetValue(const std::string& path, const std::string& name, const std::string& data) override
    {
        if (!KeyExists(path))
            return false;
        // A value keeps the spelling its name was first given.
        std::string stored = name;
        // Names are matched without regard to case, so writing "language" after "Language" changes
        // the existing value instead of adding a second. RegKey::GetString compares exactly and
        // finds it under the first spelling.
        for (const plat::RegistryValue& value : GetValues(path))
            if (strcasecmp(value.first.c_str(), name.c_str()) == 0)
                stored = value.first;
        m_ini->SetValue(Encode(path).c_str(), EncodeName(stored).c_str(), Encode(data).c_str());
        return Save();
    }

    std::vector<plat::RegistryValue> GetValues(const std::string& path) override
    {
        std::vector<plat::RegistryValue> values;
        const std::string section = Encode(path);
        KSL::RCPtr<KSL::IIni::IEnum> keys;
        // When the enumeration cannot be had, `keys` stays null and the list is empty.
        for (m_ini->EnumKeys(&keys, section.c_str()); keys && keys->Next();)
            values.emplace_back(DecodeName(keys->GetName()), Decode(m_ini->GetValue(section.c_str(), keys->GetName())));
        return values;
    }

private:
    void Load()
    {
        // A fresh object drops whatever was in memory. A file that cannot be opened yields no
        // bytes, and so an empty store.
        m_ini = new KSL::CHashIni();
        std::ifstream file(m_path, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        const std::string bytes = text.str();
        m_ini->BeginLoad();
        m_ini->LoadChunk(bytes.data(), bytes.size());
        m_ini->EndLoad();
    }

    // The file is replaced as a whole in one step (the native file system's replacement); when that
    // fails the store goes back to what the file holds.
    bool Save()
    {
        std::error_code error;
        // The error is not looked at here; a folder that is still missing makes the Open below
        // fail.
        std::filesystem::create_directories(std::filesystem::path(m_path).parent_path(), error);
        const std::string temporary = m_path + ".tmp";
        const std::string text = m_ini->SaveToText();
        KSL::RCPtr<KSL::IFileSystem> disk;
        KSL::RCPtr<KSL::IBlock> file;
        // These calls return null on success, hence the negations, and the chain stops at the
        // first error.
        bool saved = !KSL::CreateNativeFS(disk) &&
                     !disk->Open(file, temporary.c_str(), KSL::FS::kWrite | KSL::FS::kCreate | KSL::FS::kTruncate) &&
                     !file->SetSize(uint32_t(text.size())) && !file->Write(0, text.data(), uint32_t(text.size()));
        // Lets go of the block before the temporary file is moved over the real one.
        file.Reset();
        saved = saved && !disk->Replace(temporary.c_str(), m_path.c_str());
        if (!saved) {
            std::remove(temporary.c_str());
            // Undoes the change in memory, so after a false result GetValues does not show data
            // that was never stored.
            Load();
        }
        return saved;
    }

    std::string m_path;
    KSL::RCPtr<KSL::CHashIni> m_ini;
};

} // namespace

std::unique_ptr<plat::RegistryStore> CreateFileRegistry(const std::string& filePath)
{
    return std::make_unique<FileRegistry>(filePath);
}

std::string UserRegistryFile()
{
    return plat::GetSpecialFolder(plat::SpecialFolder::Config) + "/corvanth-games/registry.ini";
}

} // namespace KSL
