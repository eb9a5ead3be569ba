#pragma once
#include <cstddef>
#include <cstdint>

// One symbol of a linker map file.
struct TAddress {
    TAddress* next;
    uint32_t section;  // 1 for the code section
    uint32_t offset;   // inside its section
    uintptr_t address; // where it is at run time
    char name[128];
    char object[64]; // the object file or library member that defines it
};

namespace KSL {
namespace MapFile {

// Reads the symbols of a GNU ld map file (written with -Map) into a table sorted by address.
// `loadBias` moves the map's link-time addresses to where the program runs. Runs inside the crash
// handler: it reads with plain system calls and takes memory straight from the system.
// False when the file cannot be opened, holds no memory map, or was not read to its end.
bool Load(const char* path, uintptr_t loadBias = 0);
// The symbol with the greatest address not above `address`; null below the first symbol.
const TAddress* Find(uintptr_t address);
// "<address> <scope::name>+0x<distance> (<object>)"; false (nothing written) for a null symbol, one
// outside the code section, or one that starts exactly at `address`.
bool FormatSymbol(const TAddress* symbol, uintptr_t address, char* out, size_t size);
// The function's own name without scopes.
void GetPlainName(const TAddress* symbol, char* out, size_t size);
size_t GetSymbolCount();
void Free();

} // namespace MapFile
} // namespace KSL
