/*
 * Builds the input files the plug-in tests need, mostly as byte strings put together in memory,
 * and drives a plug-in through its host. The cabinet and ZIP writers append little-endian fields
 * to strings, so an offset is known as soon as the parts before it have their final length.
 * Cabinet entries pass through a part that gathers file records and data blocks, and one routine
 * then lays that part out as a file. ZIP entries go into two strings at once, the bodies and the
 * central directory, which are joined at the end. External programs are tried only after a check
 * that they are installed.
 */
#include "xtFixtures.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace xtratest {

namespace {

// Appends the low 16 bits, least significant byte first: 0x1234 becomes 34 12. Higher bits are
// dropped, so callers must keep sizes and counts within 65535.
void Put16(std::string& out, uint32_t v)
{
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}
// The low half goes first, so 0x04034b50 comes out as the bytes "PK", 3, 4 that open a ZIP local
// header.
void Put32(std::string& out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

std::string Deflate(const std::string& data)
{
    z_stream stream{};
    // Negative window bits make zlib write a raw deflate stream with no zlib header or trailing
    // checksum, which is the form ZIP method 8 expects.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the largest possible output, so the single Z_FINISH call below can
    // complete without a loop. The unused tail is cut off afterwards by total_out.
    std::string out(deflateBound(&stream, uLong(data.size())) + 16, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

bool HaveProgram(const char* name)
{
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

} // namespace

// Must be called while a test is running, since the folder is named after the current suite and
// test. Wiping it first keeps files of an earlier run from deciding the outcome.
fs::path WorkFolder()
{
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    fs::path folder =
        fs::current_path() / "scratch" / "xtras" / (std::string(test->test_suite_name()) + "." + test->name());
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

void WriteFile(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

namespace {

// One data block of a stored folder: its bytes in this cabinet and its whole uncompressed size, 0 for
// the front part of a block that the next cabinet of a set completes.
struct StoredBlock {
    std::string bytes;
    uint32_t uncompressed;
};

// One cabinet file of one uncompressed folder: the file records, the folder's blocks in this file,
// its place in its set and the names of the cabinets before and after it.
struct CabinetPart {
    std::string files;
    uint32_t fileCount = 0;
    std::vector<StoredBlock> blocks;
    uint16_t index = 0;
    std::string previous, next; // cabinet file names; empty when there is none
};

// Appends one cabinet file record: 16 fixed bytes, then the name with its closing zero. The offset
// counts uncompressed bytes from the start of the folder, not from the start of the cabinet.
void PutFileRecord(CabinetPart& part, const CabinetEntry& entry, uint32_t size, uint32_t offset, uint16_t folder)
{
    Put32(part.files, size);
    Put32(part.files, offset);
    Put16(part.files, folder);
    // Dates and times are packed the DOS way, years from 1980 and seconds halved. The default
    // entry gives 21 << 9 | 2 << 5 | 3 = 0x2A43 and 4 << 11 | 5 << 5 | 3 = 0x20A3; an odd second
    // rounds down.
    Put16(part.files, uint32_t((entry.year - 1980) << 9 | entry.month << 5 | entry.day));
    Put16(part.files, uint32_t(entry.hour << 11 | entry.minute << 5 | entry.second / 2));
    Put16(part.files, entry.attributes);
    part.files += entry.name;
    part.files += '\0';
    ++part.fileCount;
}

std::string CabinetBytes(const CabinetPart& part)
{
    constexpr uint32_t kHeader = 36, kFolder = 8;
    constexpr uint32_t kPreviousFlag = 1, kNextFlag = 2;
    std::string names;
    uint32_t flags = 0;
    // Each neighbour adds a cabinet name and a disk label, and its flag tells the reader that the
    // two strings are there. The previous pair must come before the next pair.
    if (!part.previous.empty()) {
        flags |= kPreviousFlag;
        names += part.previous + '\0' + "disc" + '\0';
    }
    if (!part.next.empty()) {
        flags |= kNextFlag;
        names += part.next + '\0' + "disc" + '\0';
    }
    std::string blocks;
    for (const StoredBlock& block : part.blocks) {
        // A zero checksum means that none was supplied, so readers skip the check for this block.
        Put32(blocks, 0);
        Put16(blocks, uint32_t(block.bytes.size()));
        Put16(blocks, block.uncompressed);
        blocks += block.bytes;
    }
    // The neighbour names lie between the fixed header and the folder record and push everything
    // behind them back. Without names the folder is at 36 and the file records at 44; a single
    // file "a.txt" takes 16 + 6 bytes, so its data starts at 66.
    const uint32_t folderStart = kHeader + uint32_t(names.size());
    const uint32_t dataStart = folderStart + kFolder + uint32_t(part.files.size());
    std::string cab = "MSCF";
    Put32(cab, 0);
    Put32(cab, dataStart + uint32_t(blocks.size()));
    Put32(cab, 0);
    Put32(cab, folderStart + kFolder);
    Put32(cab, 0);
    cab += char(3);
    cab += char(1);
    Put16(cab, 1);
    Put16(cab, part.fileCount);
    Put16(cab, flags);
    // Both cabinets of a pair carry this same set number, and the index after it tells them apart.
    Put16(cab, 0x1234);
    Put16(cab, part.index);
    cab += names;
    Put32(cab, dataStart);
    Put16(cab, uint32_t(part.blocks.size()));
    Put16(cab, 0);
    return cab + part.files + blocks;
}

} // namespace

std::string StoredCabinet(const std::vector<CabinetEntry>& entries)
{
    // A cabinet block holds at most 32768 uncompressed bytes. Data of 70000 bytes becomes blocks
    // of 32768, 32768 and 4464; empty data gives no block at all.
    constexpr size_t kBlock = 32768;
    CabinetPart part;
    std::string data;
    for (const CabinetEntry& entry : entries) {
        // The offset is the amount gathered so far, so the record has to be written before the
        // entry's data is appended.
        PutFileRecord(part, entry, uint32_t(entry.data.size()), uint32_t(data.size()), 0);
        data += entry.data;
    }
    for (size_t at = 0; at < data.size(); at += kBlock) {
        std::string piece = data.substr(at, kBlock);
        part.blocks.push_back({piece, uint32_t(piece.size())});
    }
    return CabinetBytes(part);
}

// Both cabinets list the spanning file with its full size and the same folder offset; just the
// special folder number differs. With 10 bytes in the first file, 20 in the spanning one and 5 of
// those in front, the blocks hold 15 bytes each and the second states 30 uncompressed. A split
// point beyond the spanning data makes substr throw.
std::pair<std::string, std::string> StoredCabinetPair(const CabinetEntry& first, const CabinetEntry& spanning,
                                                      size_t spanningBytesInFirst, const std::string& firstName,
                                                      const std::string& secondName)
{
    constexpr uint16_t kContinuedFromPrevious = 0xFFFD, kContinuedToNext = 0xFFFE;
    const uint32_t spanningStart = uint32_t(first.data.size());
    const uint32_t spanningSize = uint32_t(spanning.data.size());
    CabinetPart one;
    one.next = secondName;
    PutFileRecord(one, first, uint32_t(first.data.size()), 0, 0);
    PutFileRecord(one, spanning, spanningSize, spanningStart, kContinuedToNext);
    // The folder is one block, split where the first cabinet ends.
    const std::string front = first.data + spanning.data.substr(0, spanningBytesInFirst);
    const std::string back = spanning.data.substr(spanningBytesInFirst);
    one.blocks.push_back({front, 0});
    CabinetPart two;
    two.index = 1;
    two.previous = firstName;
    PutFileRecord(two, spanning, spanningSize, spanningStart, kContinuedFromPrevious);
    two.blocks.push_back({back, uint32_t(front.size() + back.size())});
    return {CabinetBytes(one), CabinetBytes(two)};
}

// Changing into the folder first lets gcab take the names relative to it. A relative cabinet path
// would therefore also be resolved there. An empty path comes back when gcab fails, too.
fs::path GcabCabinet(const fs::path& folder, const std::vector<std::string>& files, const fs::path& cabinet)
{
    if (!HaveProgram("gcab")) {
        return {};
    }
    std::string command = "cd '" + folder.string() + "' && gcab -c -z '" + cabinet.string() + "'";
    for (const std::string& file : files) {
        command += " '" + file + "'";
    }
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0 ? cabinet : fs::path();
}

std::string ZipArchive(const std::vector<ZipEntry>& entries)
{
    std::string body, central;
    for (const ZipEntry& entry : entries) {
        std::string stored = entry.deflate ? Deflate(entry.data) : entry.data;
        uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(entry.data.data()), uInt(entry.data.size())));
        // Taken before the local header is appended, because the central directory must point at
        // that header and not at the data.
        uint32_t offset = uint32_t(body.size());
        // The run of fields that local and central headers share, from the needed version to the
        // extra-field length. With a descriptor the local copy has zero CRC and sizes, while the
        // central copy holds the real values.
        auto common = [&](std::string& out, bool local) {
            bool deferred = local && entry.descriptor;
            Put16(out, 20);
            Put16(out, entry.descriptor ? 8 : 0);
            Put16(out, entry.deflate ? 8 : 0);
            // A fixed time and date keep the archive bytes from depending on when the test runs.
            Put16(out, 0x6000);
            Put16(out, 0x5A21);
            Put32(out, deferred ? 0 : crc);
            Put32(out, deferred ? 0 : uint32_t(stored.size()));
            Put32(out, deferred ? 0 : uint32_t(entry.data.size()));
            Put16(out, uint32_t(entry.name.size()));
            Put16(out, 0);
        };
        Put32(body, 0x04034b50);
        common(body, true);
        body += entry.name + stored;
        if (entry.descriptor) {
            Put32(body, 0x08074b50);
            Put32(body, crc);
            Put32(body, uint32_t(stored.size()));
            Put32(body, uint32_t(entry.data.size()));
        }
        Put32(central, 0x02014b50);
        Put16(central, 20);
        common(central, false);
        Put16(central, 0);
        Put16(central, 0);
        Put16(central, 0);
        Put32(central, 0);
        Put32(central, offset);
        central += entry.name;
    }
    std::string end;
    Put32(end, 0x06054b50);
    Put16(end, 0);
    Put16(end, 0);
    Put16(end, uint32_t(entries.size()));
    Put16(end, uint32_t(entries.size()));
    // The directory's size and its start; it follows the bodies directly, so the length of the
    // bodies is its offset.
    Put32(end, uint32_t(central.size()));
    Put32(end, uint32_t(body.size()));
    Put16(end, 0);
    return body + central + end;
}

bool ZipTestsClean(const fs::path& archive)
{
    if (!HaveProgram("unzip")) {
        return true;
    }
    // unzip -t unpacks each entry and compares its CRC, so a patched entry with a stale checksum
    // gives a non-zero status.
    return std::system(("unzip -tqq '" + archive.string() + "' >/dev/null 2>&1").c_str()) == 0;
}

std::unique_ptr<xtrahost::Plugin> LoadPlugin(const char* path)
{
    auto plugin = std::make_unique<xtrahost::Plugin>();
    // The stage is furnished before the load, so the member is in place whenever the plug-in looks
    // for it. A failed load is recorded as a test failure, yet the plug-in object is still
    // returned.
    plugin->StageServices().AddMember("Internal", "Progress", {"onFile"});
    std::string error;
    EXPECT_TRUE(plugin->Load(path, error)) << error;
    return plugin;
}

// Checks two levels: that the host could make the call, and that the handler reported success.
// Error codes which a handler answers as its result pass both and reach the test as text.
std::string CallText(xtrahost::Plugin& plugin, const std::string& name, const std::vector<std::string>& args)
{
    XtraErr callErr = XTRA_OK;
    std::string result, error;
    EXPECT_TRUE(plugin.Call(name, args, callErr, result, error)) << error;
    EXPECT_EQ(callErr, XTRA_OK) << name;
    return result;
}

} // namespace xtratest
