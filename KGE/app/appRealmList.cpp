/*
 * Parses a realms file into one static list and answers lookups on it. LoadGlobal runs a
 * RealmReader over the file; the reader appends each accepted realm as it meets it and remembers
 * the name of the default. That name becomes an index only after the parse, when the whole list is
 * known. FindRealm and GetDefault return pointers into the list, so a later LoadGlobal or Clear
 * can leave them dangling.
 */
#include "KGE/app/appRealmList.h"

#include "KSL/core/crDebug.h"
#include "KSL/data/crXmlParser.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsPath.h"

namespace KGE::RealmsBrowser {

namespace {

std::vector<RealmRecord> s_realms;
// An index, unlike a pointer, still names the same record after push_back has moved the vector's
// storage.
uint32_t s_defaultIndex = 0;

class RealmReader final : public KSL::IXmlReader {
public:
    explicit RealmReader(std::string baseFolder) : m_baseFolder(std::move(baseFolder)) {}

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
            // With base "data/realms", both dir "north" and dir "north/" give
            // "data/realms/north/". An empty dir would give the base folder itself, which is why
            // dir is tested separately below.
            std::string folder = m_baseFolder + "/" + dir;
            if (folder.back() != '/')
                folder += '/';
            if (!name.empty() && !dir.empty() && KSL::FS::Exists(folder.c_str()) && !desc.empty())
                s_realms.push_back({KSL::StrID(name.c_str()), folder, desc});
            else
                KSL_ERROR(KSL::g_catDebug, "Realm %s skipped: name, directory or description missing\n", name.c_str());
        }
        return nullptr;
    }
    const char* OnElementEnd(KSL::IXmlElement*) override { return nullptr; }

    KSL::StrID defaultName;

private:
    std::string m_baseFolder;
};

} // namespace

bool LoadGlobal(const char* path)
{
    if (!KSL::FS::Exists(path)) {
        KSL_ERROR(KSL::g_catDebug, "Realms xml file does not exist: %s\n", path);
        return false;
    }
    std::string folder, file;
    KSL::SplitFileName(path, folder, file);
    KSL::RCPtr<KSL::IBlock> block;
    if (const char* error = KSL::FS::Open(block, path, KSL::FS::kRead | KSL::FS::kShareRead | KSL::FS::kShareWrite)) {
        KSL_ERROR(KSL::g_catDebug, "Error opening realms xml file: %s\n%s", path, error);
        return false;
    }
    KSL::RCPtr<KSL::IXmlParser> parser;
    KSL::CreateXmlParser(&parser);
    RealmReader reader(folder);
    // A non-null result from Parse means failure. The parser is tested first because the creation
    // above may have left it empty.
    if (!parser || parser->Parse(block, &reader)) {
        KSL_ERROR(KSL::g_catDebug, "Error parsing %s: %s\n", path, parser ? parser->GetErrorString() : "no parser");
        return false;
    }
    // The first record with the default's name wins, as in FindRealm. When no record matches, the
    // index stays 0 and the first realm is the default.
    s_defaultIndex = 0;
    for (uint32_t i = 0; i < s_realms.size(); ++i)
        if (s_realms[i].name == reader.defaultName) {
            s_defaultIndex = i;
            break;
        }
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
    // For an empty list the test is 0 < 0, so the result is null.
    return s_defaultIndex < s_realms.size() ? &s_realms[s_defaultIndex] : nullptr;
}

const std::vector<RealmRecord>& Get()
{
    return s_realms;
}

void Clear()
{
    s_realms.clear();
    s_defaultIndex = 0;
}

} // namespace KGE::RealmsBrowser
