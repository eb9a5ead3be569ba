/*
 * Wraps dlopen and dlsym so that a run of calls can share one error string. A message is written
 * only while the string is empty, so the first failure is the one reported.
 */
#include "platform/sys/sysLibrary.h"

#include <dlfcn.h>

namespace plat {

void* LoadSystemLibrary(const char* name, std::string& error)
{
    // Bound lazily: most of a large library's functions are never called.
    void* library = dlopen(name, RTLD_LAZY | RTLD_LOCAL);
    if (!library && error.empty()) {
        // dlerror clears its message once read, so the pointer is kept for both uses.
        const char* why = dlerror();
        error = std::string("cannot load ") + name + ": " + (why ? why : "not found");
    }
    return library;
}

void* FindLibraryFunction(void* library, const char* name, std::string& error)
{
    if (!library)
        return nullptr;
    void* function = dlsym(library, name);
    if (!function && error.empty())
        error = std::string("no function ") + name + " in a loaded library";
    return function;
}

} // namespace plat
