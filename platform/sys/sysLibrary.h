#pragma once
// System libraries loaded when a feature first needs them rather than when the program starts: a
// library linked into the program is loaded, with every library it needs in turn, before the program
// runs, whether it is used or not.
#include <string>

namespace plat {

// Loads a shared library by its file name from the system's library path; it stays loaded for the
// program's life. Null when it cannot be loaded: `error` (when still empty) says why.
void* LoadSystemLibrary(const char* name, std::string& error);

// The address of the function `name` in `library`, or null: `error` (when still empty) names the
// missing function. Null for a null library, leaving `error` to the load that failed.
void* FindLibraryFunction(void* library, const char* name, std::string& error);

// The function `name` of `library` into a pointer of its own type.
template <class Function>
void FindLibraryFunction(void* library, const char* name, Function& function, std::string& error)
{
    function = reinterpret_cast<Function>(FindLibraryFunction(library, name, error));
}

} // namespace plat
