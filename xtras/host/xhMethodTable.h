// A plug-in's method table as the host reads it: the handlers in the order of their "* " lines
// (selector 1 is the first), each with its declared argument types.
#pragma once

#include <string>
#include <vector>

namespace xtrahost {

enum class ArgType { Integer, String, Any };

struct Method {
    int selector = 0;
    std::string name;
    std::vector<ArgType> args; // declared arguments
    bool variadic = false;     // a trailing "*" takes any number of further arguments
    std::string line;          // the table line without its "* ", in UTF-8
};

struct MethodTable {
    std::string xtraName; // from the "xtra NAME" line
    std::vector<Method> methods;

    const Method* Find(const std::string& name) const; // without regard to case
};

MethodTable ParseMethodTable(const std::string& cp1252Text);
std::string Cp1252ToUtf8(const std::string& text);

} // namespace xtrahost
