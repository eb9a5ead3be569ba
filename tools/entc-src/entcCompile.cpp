#include "entcCompile.h"

#include "KGE/obj/entities/objEntityXml.h"
#include "KSL/data/crPersistStream.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsMemBlock.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

namespace entc {

namespace {

// The entity name of a description: its file name up to the first ".".
std::string EntityName(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    return file.substr(0, file.find('.'));
}

// What the inheritance check needs of one description.
struct Described {
    std::string path;
    std::vector<std::pair<int32_t, std::string>> parents; // line, entity
};

using DescribedEntities = std::map<std::string, Described>;

// The game enters an entity's parent only when it is loaded and not already on the way up from it:
// a parent no description defines, or a chain that comes back to an entity, would leave states out
// without a word at the build. Each cycle is named once, at the inherit that closes it.
void CheckInheritance(const DescribedEntities& entities, std::vector<std::string>& errors)
{
    enum class Mark { kNone, kOnPath, kDone };
    std::map<std::string, Mark> marks;
    std::vector<std::string> chain;
    std::function<void(const std::string&)> visit = [&](const std::string& key) {
        marks[key] = Mark::kOnPath;
        chain.push_back(key);
        const Described& entity = entities.at(key);
        for (const auto& [line, parent] : entity.parents) {
            const std::string where = entity.path + ": line " + std::to_string(line) + ": ";
            const auto found = entities.find(parent);
            if (found == entities.end()) {
                errors.push_back(where + "inherits the entity \"" + parent + "\", which no description defines");
                continue;
            }
            if (marks[found->first] == Mark::kOnPath) {
                std::string cycle;
                for (auto it = std::find(chain.begin(), chain.end(), found->first); it != chain.end(); ++it)
                    cycle += EntityName(entities.at(*it).path) + " -> ";
                errors.push_back(where + "inherits \"" + parent + "\" in a cycle (" + cycle +
                                 EntityName(found->second.path) + "): an entity cannot inherit itself");
            } else if (marks[found->first] == Mark::kNone) {
                visit(found->first);
            }
        }
        chain.pop_back();
        marks[key] = Mark::kDone;
    };
    for (const auto& [key, entity] : entities)
        if (marks[key] == Mark::kNone)
            visit(key);
}

} // namespace

Result Compile(const std::vector<std::string>& descriptions, const std::string& materials)
{
    Result result;
    std::vector<std::pair<KSL::StrID, std::string>> files;
    DescribedEntities described;
    for (const std::string& path : descriptions) {
        // A missing or malformed file would be compiled as the fallback description under its name.
        KGE::EntityPersist reader;
        if (!reader.ReadFile(path.c_str())) {
            result.errors.push_back(path + ": " + reader.error);
            continue;
        }
        // The game reads past a field it does not know; its author wants to hear of it now.
        for (const std::string& field : reader.unknownFields)
            result.errors.push_back(path + ": " + field);
        // Drawn with a material the set does not hold, the entity and all attached to it are invisible.
        for (const auto& [line, material] : reader.materialRefs)
            if (!materials.empty() && !std::filesystem::is_regular_file(std::filesystem::path(materials) / material))
                result.errors.push_back(path + ": line " + std::to_string(line) + ": material \"" + material +
                                        "\" names no material of " + materials);
        if (reader.inherits.size() > size_t(KGE::kMaxInherits))
            result.errors.push_back(path + ": line " + std::to_string(reader.inheritLines[KGE::kMaxInherits]) +
                                    ": an entity inherits from at most " + std::to_string(KGE::kMaxInherits) +
                                    " entities");
        // Entity names compare as the game's names do, letter case included.
        const auto [entry, added] = described.emplace(EntityName(path), Described{path, {}});
        if (!added) {
            result.errors.push_back(path + ": the entity \"" + EntityName(path) + "\" is described already by " +
                                    entry->second.path);
            continue;
        }
        for (size_t i = 0; i < reader.inherits.size(); ++i)
            entry->second.parents.emplace_back(reader.inheritLines[i], reader.inherits[i].first);
        files.emplace_back(KSL::StrID(EntityName(path).c_str()), path);
    }
    CheckInheritance(described, result.errors);
    if (!result.errors.empty())
        return result;
    KGE::FreeAllEntities();
    KGE::EntityManagerProgressiveLoad loader(std::move(files));
    KSL::RunProgressiveLoad(loader);
    KSL::RCPtr<KSL::IBlock> block;
    KSL::CreateMemBlock(block, 65536);
    KSL::RCPtr<KSL::IPersistStream> stream;
    KSL::CreatePersistStream(&stream, block, KSL::kPersistWrite);
    const char* error = stream ? KGE::PersistEntities(stream.Get()) : "no memory";
    if (!error)
        error = stream->Close();
    KGE::FreeAllEntities();
    if (error) {
        result.errors.push_back(std::string("writing the pack: ") + error);
        return result;
    }
    const auto* bytes = static_cast<const char*>(block->GetMemory());
    result.pack.assign(bytes ? bytes : "", block->GetSize());
    return result;
}

} // namespace entc
