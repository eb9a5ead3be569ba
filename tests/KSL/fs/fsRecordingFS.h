/*
 * Lets a test see which path a composite handed down and decide what comes back. Most calls go
 * through Answer, which copies the path into last and returns result, null standing for success.
 * Exists looks the path up in the set, and Flush has its own counter and result. The fields are
 * public: a test sets the results before a call and reads the records after it.
 */
#pragma once
// A file system for tests of the composite file systems: it holds a set of paths, records the path
// of the last call it received and answers each call with a chosen result.
#include "KSL/core/crErrorKinds.h"
#include "KSL/fs/fsInterfaces.h"

#include <set>
#include <string>

namespace fstest {

class RecordingFS : public KSL::IFileSystem, public KSL::CFSRefCounted {
public:
    explicit RecordingFS(std::set<std::string> paths = {}) : paths(std::move(paths)) {}

    // The block stays untouched even when result is null, so code under test must not expect data
    // after a successful Open.
    const char* Open(KSL::RCPtr<KSL::IBlock>&, const char* path, uint32_t) override { return Answer(path); }
    const char* Enumerate(KSL::RCPtr<KSL::FS::IEnum>&, const char* path) override { return Answer(path); }
    bool Exists(const char* path) override
    {
        last = path;
        return paths.count(path) != 0;
    }
    // The size is 7 for any path, whether or not the set holds it.
    uint32_t GetSize(const char* path) override
    {
        last = path;
        return 7;
    }
    const char* Delete(const char* path) override { return Answer(path); }
    const char* Rename(const char* from, const char* to) override
    {
        // Joins both names into one record, "a" and "b" giving "a>b". The temporary string lives
        // until Answer has copied it.
        return Answer((std::string(from) + ">" + to).c_str());
    }
    const char* Replace(const char* from, const char* to) override
    {
        // The doubled mark tells a Replace from a Rename in last.
        return Answer((std::string(from) + ">>" + to).c_str());
    }
    const char* GetAttributes(uint32_t& attributes, const char* path) override
    {
        // Set before the answer, so the caller reads a defined value even when result is an error.
        attributes = 0;
        return Answer(path);
    }
    const char* SetAttributes(const char* path, uint32_t, uint32_t) override { return Answer(path); }
    const char* CreatePath(const char* path) override { return Answer(path); }
    const char* Reserved9(const char* path, uint32_t, uint32_t) override { return Answer(path); }
    const char* GetProperty(const char* path, KSL::StrID, KSL::RCPtr<KSL::IBlock>&) override { return Answer(path); }
    const char* Reserved11(const char* path, uint32_t, uint32_t) override { return Answer(path); }
    const char* SetListener(const char* path, uint32_t, KSL::RCPtr<KSL::IRefCounted>) override { return Answer(path); }
    // Leaves last alone, so the path of the preceding call can still be checked after a flush.
    const char* Flush() override
    {
        ++flushes;
        return flushResult;
    }
    KSL::RCPtr<KSL::IFileSystem> GetBaseFS() override { return {}; }

    std::set<std::string> paths;
    std::string last;
    const char* result = nullptr;
    const char* flushResult = nullptr;
    int flushes = 0;

private:
    // Stores a copy, since the caller's text may be a temporary; path must not be null.
    const char* Answer(const char* path)
    {
        last = path;
        return result;
    }
};

} // namespace fstest
