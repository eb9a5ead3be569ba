#include "KGE/map/realms/geRealmsBrowser.h"

#include "KSL/core/crDebug.h"
#include "KSL/data/crXmlParser.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsPath.h"

#include <algorithm>

namespace KGE {

KSL::DebugCategory g_catRealmsBrowser(KSL::DebugCategory::kToDebugger | 1, "realms_browser");

namespace {

std::vector<RealmRecord> s_realms;
uint32_t s_defaultIndex = 0;
bool s_loaded = false;

class CBReader final : public KSL::IXmlReader {
public:
    CBReader(std::vector<RealmRecord>& target, std::string baseFolder, SkippedRealms* skipped)
        : m_target(target), m_baseFolder(std::move(baseFolder)), m_skipped(skipped)
    {}

    const char* OnElementStart(KSL::IXmlElement* element) override
    {
        static const KSL::StrID kRealm("realm"), kDefault("default"), kName("name"), kDir("dir"), kDesc("desc");
        if (element->GetNameID() == kDefault) {
            std::string name;
            defaultName = KSL::StrID(element->GetAttributeString(name, kRealm).c_str());
        } else if (element->GetNameID() == kRealm) {
            std::string name, dir, desc;
            element->GetAttributeString(name, kName);
            element->GetAttributeString(dir, kDir);
            element->GetAttributeString(desc, kDesc);
            std::string folder = m_baseFolder + "/" + dir;
            if (folder.back() != '/')
                folder += '/';
            if (name.empty()) {
                KSL_ERROR(g_catRealmsBrowser, "Realm name not set\n");
            } else if (dir.empty()) {
                KSL_ERROR(g_catRealmsBrowser, "Realm directory not set\n");
                Skip(name, "it names no folder (dir)");
            } else if (!KSL::FS::Exists(folder.c_str())) {
                KSL_ERROR(g_catRealmsBrowser, "Realm directory does not exist: %s\n", folder.c_str());
                Skip(name, "its folder " + folder + " does not exist");
            } else if (desc.empty()) {
                KSL_ERROR(g_catRealmsBrowser, "Realm description not set\n");
                Skip(name, "it has no description (desc)");
            } else {
                m_target.push_back({KSL::StrID(name.c_str()), folder, desc});
            }
        }
        return nullptr;
    }
    const char* OnElementEnd(KSL::IXmlElement*) override { return nullptr; }

    KSL::StrID defaultName;

private:
    void Skip(const std::string& name, std::string reason)
    {
        if (m_skipped)
            m_skipped->realms.emplace_back(KSL::StrID(name.c_str()), std::move(reason));
    }

    std::vector<RealmRecord>& m_target;
    std::string m_baseFolder;
    SkippedRealms* m_skipped;
};

} // namespace

namespace RealmsBrowser {

bool Load(const char* path, std::vector<RealmRecord>& target, uint32_t& defaultIndex, SkippedRealms* skipped)
{
    if (!KSL::FS::Exists(path)) {
        KSL_ERROR(g_catRealmsBrowser, "Realms xml file does not exist: %s\n", path);
        return false;
    }
    std::string folder, file;
    KSL::SplitFileName(path, folder, file);
    KSL::RCPtr<KSL::IBlock> block;
    if (const char* error = KSL::FS::Open(block, path, KSL::FS::kRead | KSL::FS::kShareRead | KSL::FS::kShareWrite)) {
        KSL_ERROR(g_catRealmsBrowser, "Error opening realms xml file: %s\n%s", path, error);
        return false;
    }
    KSL::RCPtr<KSL::CXmlParser> parser(new KSL::CXmlParser);
    CBReader reader(target, folder, skipped);
    if (parser->Parse(block, &reader)) {
        const char* text = parser->GetErrorString() ? parser->GetErrorString() : "";
        KSL_ERROR(g_catRealmsBrowser, "%s\n", text);
        KSL_ERROR(g_catRealmsBrowser, "Error parsing %s: (%d : %d) : %s\n", path, parser->GetErrorLine(),
                  parser->GetErrorColumn(), text);
        return false;
    }
    // Without a default element the first realm is the default; a default the list does not hold
    // (its folder gone, say) is none, never another realm played in its place.
    defaultIndex = 0;
    if (reader.defaultName != KSL::g_EmptyStrID) {
        const auto found = std::find_if(target.begin(), target.end(),
                                        [&](const RealmRecord& record) { return record.name == reader.defaultName; });
        defaultIndex = uint32_t(found - target.begin());
        if (found == target.end() && skipped)
            skipped->missingDefault = reader.defaultName;
    }
    return true;
}

void Replace(std::vector<RealmRecord> records, uint32_t defaultIndex)
{
    s_realms = std::move(records);
    s_defaultIndex = defaultIndex;
    s_loaded = true;
}

bool LoadDefault(const char* path, RealmRecord& out)
{
    std::vector<RealmRecord> records;
    uint32_t index = 0;
    if (!Load(path, records, index) || index >= records.size())
        return false;
    out = records[index];
    return true;
}

const RealmRecord* FindRealm(KSL::StrID name)
{
    for (const RealmRecord& record : s_realms)
        if (record.name == name)
            return &record;
    return nullptr;
}

const RealmRecord* GetDefault()
{
    return s_defaultIndex < s_realms.size() ? &s_realms[s_defaultIndex] : nullptr;
}

const std::vector<RealmRecord>& Get()
{
    return s_realms;
}

bool IsLoaded()
{
    return s_loaded;
}

void Clear()
{
    EraseRange(0, s_realms.size());
    s_defaultIndex = 0;
    s_loaded = false;
}

void EraseRange(size_t first, size_t last)
{
    last = std::min(last, s_realms.size());
    if (first < last)
        s_realms.erase(s_realms.begin() + static_cast<std::ptrdiff_t>(first),
                       s_realms.begin() + static_cast<std::ptrdiff_t>(last));
}

} // namespace RealmsBrowser
} // namespace KGE
