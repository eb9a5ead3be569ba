#include "xtFixtures.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace xtratest {

namespace {

void Put16(std::string& out, uint32_t v)
{
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}
void Put32(std::string& out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

std::string Deflate(const std::string& data)
{
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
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

std::string StoredCabinet(const std::vector<CabinetEntry>& entries)
{
    constexpr uint32_t kHeader = 36, kFolder = 8, kBlock = 32768;
    std::string files, data;
    for (const CabinetEntry& entry : entries) {
        Put32(files, uint32_t(entry.data.size()));
        Put32(files, uint32_t(data.size()));
        Put16(files, 0);
        Put16(files, uint32_t((entry.year - 1980) << 9 | entry.month << 5 | entry.day));
        Put16(files, uint32_t(entry.hour << 11 | entry.minute << 5 | entry.second / 2));
        Put16(files, entry.attributes);
        files += entry.name;
        files += '\0';
        data += entry.data;
    }
    std::string blocks;
    uint32_t blockCount = 0;
    for (size_t at = 0; at < data.size(); at += kBlock, ++blockCount) {
        std::string piece = data.substr(at, kBlock);
        Put32(blocks, 0);
        Put16(blocks, uint32_t(piece.size()));
        Put16(blocks, uint32_t(piece.size()));
        blocks += piece;
    }
    uint32_t dataStart = kHeader + kFolder + uint32_t(files.size());
    std::string cab = "MSCF";
    Put32(cab, 0);
    Put32(cab, dataStart + uint32_t(blocks.size()));
    Put32(cab, 0);
    Put32(cab, kHeader + kFolder);
    Put32(cab, 0);
    cab += char(3);
    cab += char(1);
    Put16(cab, 1);
    Put16(cab, uint32_t(entries.size()));
    Put16(cab, 0);
    Put16(cab, 0x1234);
    Put16(cab, 0);
    Put32(cab, dataStart);
    Put16(cab, blockCount);
    Put16(cab, 0);
    return cab + files + blocks;
}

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
        uint32_t offset = uint32_t(body.size());
        auto common = [&](std::string& out, bool local) {
            bool deferred = local && entry.descriptor;
            Put16(out, 20);
            Put16(out, entry.descriptor ? 8 : 0);
            Put16(out, entry.deflate ? 8 : 0);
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
    return std::system(("unzip -tqq '" + archive.string() + "' >/dev/null 2>&1").c_str()) == 0;
}

std::unique_ptr<xtrahost::Plugin> LoadPlugin(const char* path)
{
    auto plugin = std::make_unique<xtrahost::Plugin>();
    plugin->StageServices().AddMember("Internal", "Progress", {"onFile"});
    std::string error;
    EXPECT_TRUE(plugin->Load(path, error)) << error;
    return plugin;
}

std::string CallText(xtrahost::Plugin& plugin, const std::string& name, const std::vector<std::string>& args)
{
    XtraErr callErr = XTRA_OK;
    std::string result, error;
    EXPECT_TRUE(plugin.Call(name, args, callErr, result, error)) << error;
    EXPECT_EQ(callErr, XTRA_OK) << name;
    return result;
}

} // namespace xtratest
