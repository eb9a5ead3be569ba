/*
 * Finds where one function's code lies in a 64-bit ELF program, sets a kernel probe at that file
 * offset and reads back how often it was hit. The constructor runs the chain: the symbol lookup
 * gives the offset, one line defines the event and a second turns it on. m_placed stays true only
 * when both lines were accepted, and without it the destructor leaves the tracing files alone and
 * Hits gives -1.
 */
#include "bench/units/unitsSearchCounter.h"

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace units {

namespace {

const std::filesystem::path kTracing = "/sys/kernel/tracing";
const std::filesystem::path kEnable = kTracing / "events" / "units_bench" / "units_search" / "enable";
// Compared whole with the symbol table's names, so a change to the function's parameter types
// changes the mangled name and the lookup gives 0.
constexpr const char* kSymbol = "_ZN3KGE15AStarPathfinder8FindPathERKN3KSL5PointEPS3_S5_iiiiii";

// One line added to a tracing file, by a single write: the files take no seeking, which a
// stream's append mode does first.
bool Append(const std::filesystem::path& file, const std::string& text)
{
    // No O_TRUNC: opening uprobe_events with it would clear every probe already defined there.
    const int fd = open(file.c_str(), O_WRONLY | O_APPEND);
    if (fd < 0)
        return false;
    const std::string line = text + "\n";
    const bool written = write(fd, line.data(), line.size()) == ssize_t(line.size());
    close(fd);
    return written;
}

// Where a function of an ELF program lies in its file: its symbol's address, moved from the
// loaded segment holding it to that segment's place in the file; 0 when it is not there.
uint64_t FileOffsetOf(const std::filesystem::path& program, std::string_view symbol)
{
    std::ifstream in(program, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto read = [&](uint64_t offset, auto& out) {
        // Testing the offset first keeps the subtraction from wrapping. An empty or unreadable
        // file fails here, on the header.
        if (offset > bytes.size() || bytes.size() - offset < sizeof out)
            return false;
        std::memcpy(&out, bytes.data() + offset, sizeof out);
        return true;
    };
    Elf64_Ehdr header;
    if (!read(0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
        return 0;
    uint64_t address = 0;
    for (uint64_t i = 0; i < header.e_shnum && !address; ++i) {
        Elf64_Shdr table, names;
        // The sh_link of a symbol table is the index of the section holding its names. A stripped
        // program has no SHT_SYMTAB, so the result is 0.
        if (!read(header.e_shoff + i * header.e_shentsize, table) || table.sh_type != SHT_SYMTAB ||
            !read(header.e_shoff + uint64_t(table.sh_link) * header.e_shentsize, names))
            continue;
        for (uint64_t k = 0; k < table.sh_size / sizeof(Elf64_Sym); ++k) {
            Elf64_Sym entry;
            if (!read(table.sh_offset + k * sizeof entry, entry))
                break;
            const uint64_t name = names.sh_offset + entry.st_name;
            if (name < bytes.size() && ELF64_ST_TYPE(entry.st_info) == STT_FUNC &&
                std::string_view(bytes.data() + name, strnlen(bytes.data() + name, bytes.size() - name)) == symbol) {
                address = entry.st_value;
                break;
            }
        }
    }
    for (uint64_t i = 0; i < header.e_phnum && address; ++i) {
        Elf64_Phdr segment;
        // With p_vaddr 0x401000 and p_offset 0x1000, address 0x4015a0 lies at 0x15a0 in the file.
        // The bound is p_filesz because memory past it has no bytes in the file.
        if (read(header.e_phoff + i * header.e_phentsize, segment) && segment.p_type == PT_LOAD &&
            segment.p_vaddr <= address && address < segment.p_vaddr + segment.p_filesz)
            return address - segment.p_vaddr + segment.p_offset;
    }
    return 0;
}

} // namespace

SearchCounter::SearchCounter(const std::filesystem::path& program)
{
    const uint64_t offset = FileOffsetOf(program, kSymbol);
    std::ostringstream probe;
    probe << "p:units_bench/units_search " << program.string() << ":0x" << std::hex << offset;
    if (!offset || !Append(kTracing / "uprobe_events", probe.str()))
        return;
    m_placed = true;
    // The enable file exists only once the event is defined, so this comes second; if it fails,
    // the definition is taken back.
    if (!Append(kEnable, "1")) {
        Append(kTracing / "uprobe_events", "-:units_bench/units_search");
        m_placed = false;
    }
}

SearchCounter::~SearchCounter()
{
    if (!m_placed)
        return;
    // Turned off first, as the kernel refuses to remove an event that is still enabled.
    Append(kEnable, "0");
    Append(kTracing / "uprobe_events", "-:units_bench/units_search");
}

long SearchCounter::Hits() const
{
    if (!m_placed)
        return -1;
    // Lines of "file  event  hits".
    std::ifstream profile(kTracing / "uprobe_profile");
    std::string line;
    // A profile that cannot be opened gives no lines, and so -1 too.
    while (std::getline(profile, line)) {
        std::istringstream fields(line);
        std::string file, event;
        long hits = -1;
        if (fields >> file >> event >> hits && event == "units_search")
            return hits;
    }
    return -1;
}

} // namespace units
