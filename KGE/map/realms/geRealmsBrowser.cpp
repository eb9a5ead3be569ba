/*
 * Turns a realms XML file into records and holds the program's one list of them with its default
 * index. Load fills a list that the caller owns, through a CBReader which the XML parser calls as
 * it meets elements. Replace then moves such a list into the globals, where FindRealm, GetDefault
 * and Get look. What those three hand out points into the global vector, so it must not be kept
 * across Replace, Clear or EraseRange.
 */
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
// An index at or past the size of s_realms stands for having no default; GetDefault relies on
// this.
uint32_t s_defaultIndex = 0;
// Tells a list that was installed but is empty from one that was not installed at all.
bool s_loaded = false;

// Collects records straight into the caller's list while the parse runs, so those found before a
// syntax error remain there. It borrows the list, the parser and the skipped report, which all
// have to outlive it.
class CBReader final : public KSL::IXmlReader {
public:
    CBReader(std::vector<RealmRecord>& target, std::string path, std::string baseFolder, KSL::CXmlParser& parser,
             SkippedRealms* skipped)
        : m_target(target), m_path(std::move(path)), m_baseFolder(std::move(baseFolder)), m_parser(parser),
          m_skipped(skipped)
    {}

    const char* OnElementStart(KSL::IXmlElement* element) override
    {
        static const KSL::StrID kRealm("realm"), kDefault("default"), kName("name"), kDir("dir"), kDesc("desc"),
            kRealms("realms");
        // Any element may hold the list and other elements are passed over, but a misspelt or foreign
        // one is what a game maker needs to see when the realm they meant is not there.
        if (!element->GetParent() && element->GetNameID() != kRealms)
            KSL_ERROR(g_catRealmsBrowser, "%s: line %d: the list's element is <%s>, where a realm list has <realms>\n",
                      m_path.c_str(), m_parser.GetCurrentLine(), element->GetName());
        else if (element->GetParent() && element->GetNameID() != kRealm && element->GetNameID() != kDefault)
            KSL_ERROR(g_catRealmsBrowser,
                      "%s: line %d: <%s> means nothing in a realm list (only <realm> and <default> do)\n",
                      m_path.c_str(), m_parser.GetCurrentLine(), element->GetName());
        // Only the name is kept here and Load looks it up after the parse, so the default element
        // may stand before the realm it names. A later default element replaces an earlier one.
        if (element->GetNameID() == kDefault) {
            std::string name;
            defaultName = KSL::StrID(element->GetAttributeString(name, kRealm).c_str());
        } else if (element->GetNameID() == kRealm) {
            std::string name, dir, desc;
            element->GetAttributeString(name, kName);
            element->GetAttributeString(dir, kDir);
            element->GetAttributeString(desc, kDesc);
            // With the base folder "data" and dir "north" this gives "data/north/", and a dir
            // written as "north/" gives the same. The joining slash keeps the string from being
            // empty, so back() is valid even when dir is empty.
            std::string folder = m_baseFolder + "/" + dir;
            if (folder.back() != '/')
                folder += '/';
            const int32_t line = m_parser.GetCurrentLine();
            // The first test that fails gives the reason. An empty dir has to be caught before the
            // folder test, since the path would then be the base folder, which can well exist. A
            // realm without a name is logged but not passed to Skip, whose entries are found by
            // name.
            if (name.empty()) {
                KSL_ERROR(g_catRealmsBrowser, "%s: line %d: Realm name not set\n", m_path.c_str(), line);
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
                const KSL::StrID id(name.c_str());
                // The first of two realms of one name is the one played.
                if (std::any_of(std::next(m_target.begin(), std::ptrdiff_t(m_firstRecord)), m_target.end(),
                                [&](const RealmRecord& record) { return record.name == id; }))
                    KSL_ERROR(g_catRealmsBrowser, "%s: line %d: a second realm named %s; the first is the one played\n",
                              m_path.c_str(), line, name.c_str());
                // A second realm of the same name is added as well; lookups by name stop at the
                // first match, so the order of the records decides which one is found.
                m_target.push_back({id, folder, desc});
            }
        }
        // A rejected element is not reported as a parse error: it costs only its own record and
        // the rest of the file is still read.
        return nullptr;
    }
    const char* OnElementEnd(KSL::IXmlElement*) override { return nullptr; }

    // Stays the empty id when the file has no default element, which Load takes as a request for
    // the first realm.
    KSL::StrID defaultName;

private:
    // The report is optional: without one the reason is dropped and only the log tells of the
    // realm.
    void Skip(const std::string& name, std::string reason)
    {
        if (m_skipped)
            m_skipped->realms.emplace_back(KSL::StrID(name.c_str()), std::move(reason));
    }

    // Must be declared before m_firstRecord, whose initialiser reads its size; members are
    // initialised in the order of their declaration.
    std::vector<RealmRecord>& m_target;
    // The records of this file start here: the list may hold another file's before them.
    const size_t m_firstRecord = m_target.size();
    std::string m_path;
    std::string m_baseFolder;
    KSL::CXmlParser& m_parser;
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
    CBReader reader(target, path, folder, *parser, skipped);
    if (parser->Parse(block, &reader)) {
        // A null pointer must not reach a %s, so a parser without an error text is logged with an
        // empty one.
        const char* text = parser->GetErrorString() ? parser->GetErrorString() : "";
        KSL_ERROR(g_catRealmsBrowser, "%s\n", text);
        KSL_ERROR(g_catRealmsBrowser, "Error parsing %s: (%d : %d) : %s\n", path, parser->GetErrorLine(),
                  parser->GetErrorColumn(), text);
        return false;
    }
    // Without a default element the first realm is the default; a default the list does not hold
    // (its folder gone, say) is none, never another realm played in its place.
    defaultIndex = 0;
    // The search covers the whole target, including records it held before this call. With three
    // records and no match, found is end() and the index becomes 3, which GetDefault and
    // LoadDefault both take as no default.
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

// Leaves `out` untouched on failure. The index test also covers a well-formed file without usable
// realms, where index 0 is not below a size of 0.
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

// Also clears the loaded mark, so that IsLoaded answers as it did before the first Replace.
void Clear()
{
    EraseRange(0, s_realms.size());
    s_defaultIndex = 0;
    s_loaded = false;
}

// Erases the half-open range from first up to but not including last. With four records, (2, 10)
// is cut to (2, 4) and removes the last two, while (5, 10) becomes (5, 4) and removes nothing.
void EraseRange(size_t first, size_t last)
{
    last = std::min(last, s_realms.size());
    if (first < last)
        s_realms.erase(s_realms.begin() + static_cast<std::ptrdiff_t>(first),
                       s_realms.begin() + static_cast<std::ptrdiff_t>(last));
}

} // namespace RealmsBrowser
} // namespace KGE
