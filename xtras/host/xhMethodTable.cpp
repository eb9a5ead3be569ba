/*
 * Turns the text of a plug-in's method table into records the host can search and call by.
 * ParseMethodTable reads the text line by line, takes each "* " line apart with Trim and converts
 * only the displayed copy of the line through Cp1252ToUtf8. Find then searches the finished table,
 * and its selector and argument types guide a call.
 */
#include "xtras/host/xhMethodTable.h"

#include <strings.h>

#include <sstream>

namespace xtrahost {

namespace {

// A carriage return is cut at the end only, where std::getline leaves it when lines end in CR LF.
std::string Trim(const std::string& text)
{
    size_t begin = text.find_first_not_of(" \t");
    size_t end = text.find_last_not_of(" \t\r");
    return begin == std::string::npos ? std::string() : text.substr(begin, end - begin + 1);
}

// The code points of 0x80..0x9F in code page 1252; 0 where the code page leaves a byte undefined.
const char16_t kHighControls[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Three bytes are enough because code page 1252 maps to nothing above U+FFFF: 0x20AC becomes E2 82
// AC.
void AppendUtf8(std::string& out, char32_t code)
{
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

} // namespace

std::string Cp1252ToUtf8(const std::string& text)
{
    std::string out;
    for (unsigned char byte : text) {
        char32_t code = byte;
        if (byte >= 0x80 && byte < 0xA0) {
            // Bytes from 0xA0 up equal their code points, so only this range needs the table;
            // undefined bytes become U+FFFD.
            code = kHighControls[byte - 0x80] != 0 ? kHighControls[byte - 0x80] : 0xFFFD;
        }
        AppendUtf8(out, code);
    }
    return out;
}

// The first of several equal names wins. The pointer leads into `methods` and holds only while
// that vector is unchanged.
const Method* MethodTable::Find(const std::string& name) const
{
    for (const Method& method : methods) {
        if (strcasecmp(method.name.c_str(), name.c_str()) == 0) {
            return &method;
        }
    }
    return nullptr;
}

MethodTable ParseMethodTable(const std::string& cp1252Text)
{
    MethodTable table;
    std::istringstream lines(cp1252Text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("xtra ", 0) == 0) {
            table.xtraName = Trim(line.substr(5));
            continue;
        }
        if (line.rfind("* ", 0) != 0) {
            continue;
        }
        Method method;
        // Counting only the "* " lines keeps selectors in step with the plug-in's numbering,
        // whatever other lines stand between.
        method.selector = int(table.methods.size()) + 1;
        method.line = Cp1252ToUtf8(line.substr(2));
        // The declaration ends before " --": "* go integer n -- jump" finds it at 14 and keeps 12
        // characters, "go integer n".
        std::string signature =
            line.substr(2, line.find(" --") == std::string::npos ? std::string::npos : line.find(" --") - 2);
        signature = Trim(signature);
        size_t space = signature.find(' ');
        method.name = signature.substr(0, space);
        std::istringstream args(space == std::string::npos ? std::string() : signature.substr(space + 1));
        std::string arg;
        while (std::getline(args, arg, ',')) {
            arg = Trim(arg);
            if (arg == "*") {
                // The star adds no entry to `args`, so args.size() stays the number of declared
                // arguments.
                method.variadic = true;
            } else if (arg.rfind("integer", 0) == 0) {
                method.args.push_back(ArgType::Integer);
            } else if (arg.rfind("string", 0) == 0) {
                method.args.push_back(ArgType::String);
            } else if (!arg.empty()) {
                method.args.push_back(ArgType::Any);
            }
        }
        table.methods.push_back(std::move(method));
    }
    return table;
}

} // namespace xtrahost
