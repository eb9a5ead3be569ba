/*
 * Follows the chain of continuation cabinets: the name each header gives for the next is looked up
 * in the first cabinet's folder, and the cabinet found is opened and appended to the tail, until
 * one names no successor. Each path is compared with those already used, so a chain that loops
 * back ends in false.
 */
#include "xtras/Ostrel/osCabinetSet.h"

#include <dirent.h>
#include <strings.h>

#include <memory>

namespace ostrel {

namespace {

// The folder of a path with its trailing '/', or "" for a bare name.
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The entry of `folder` named `name` in any letter case; "" when there is none.
std::string FindInFolder(const std::string& folder, const std::string& name)
{
    std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(folder.empty() ? "." : folder.c_str()), closedir);
    // A name with a '/' is refused, so a header cannot lead the search into another folder.
    if (!listing || name.find('/') != std::string::npos) {
        return {};
    }
    while (const dirent* entry = readdir(listing.get())) {
        if (strcasecmp(entry->d_name, name.c_str()) == 0) {
            return folder + entry->d_name;
        }
    }
    return {};
}

} // namespace

bool JoinFollowingCabinets(mscab_decompressor& context, mscabd_cabinet& first, const std::string& firstPath,
                           std::deque<std::string>& paths)
{
    const std::string folder = FolderOf(firstPath);
    mscabd_cabinet* last = &first;
    while ((last->flags & MSCAB_HDR_NEXTCAB) != 0) {
        const std::string path = last->nextname ? FindInFolder(folder, last->nextname) : std::string();
        if (path.empty() || strcasecmp(path.c_str(), firstPath.c_str()) == 0) {
            return false;
        }
        for (const std::string& earlier : paths) {
            if (strcasecmp(earlier.c_str(), path.c_str()) == 0) {
                return false;
            }
        }
        // Stored before opening, because the decompressor keeps the pointer. A deque leaves its
        // earlier strings in place when it grows.
        paths.push_back(path);
        mscabd_cabinet* next = context.open(&context, paths.back().c_str());
        if (next == nullptr) {
            return false;
        }
        if (context.append(&context, last, next) != MSPACK_ERR_OK) {
            // A cabinet that was not appended is not closed along with the set, so it is closed
            // here.
            context.close(&context, next);
            return false;
        }
        last = next;
    }
    return true;
}

} // namespace ostrel
