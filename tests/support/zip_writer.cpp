#include "support/zip_writer.h"

#include "support/byte_writer.h"

#include "platform/process.h"

#include <array>
#include <cstdio>

namespace test_support {

namespace {

// Runs a program to its end and reports a start failure or a non-zero exit.
bool run_tool(const std::string& program, const std::vector<std::string>& args, const std::filesystem::path& folder,
              std::string* error)
{
    const platform::SpawnResult started = platform::spawn_process(program, args, folder.string());
    if (!started.ok) {
        *error = started.error;
        return false;
    }
    const platform::WaitResult waited = platform::wait_process(started.pid, 120000);
    if (waited.status != platform::WaitStatus::Exited || waited.exit_code != 0) {
        *error = program + " failed (exit code " + std::to_string(waited.exit_code) + ")";
        return false;
    }
    return true;
}

// Writes the entries given as (name, octal mode, data) triples after the output path.
const char* PYTHON_ZIP = R"(import os, sys, zipfile
out = sys.argv[1]
rest = sys.argv[2:]
with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:
    for i in range(0, len(rest), 3):
        name, mode, data = rest[i], int(rest[i + 1], 8), rest[i + 2]
        info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
        info.compress_type = zipfile.ZIP_DEFLATED
        if mode:
            info.create_system = 3
            info.external_attr = mode << 16
        else:
            info.create_system = 0
            info.external_attr = 0
        z.writestr(info, os.fsencode(data))
)";

} // namespace

uint32_t zip_crc32(const std::string& data)
{
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    uint32_t crc = 0xFFFFFFFFu;
    for (char ch : data)
        crc = table[(crc ^ static_cast<uint8_t>(ch)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// Layout (all little-endian): per entry a local header
//   u32 0x04034b50, u16 version needed, u16 flags, u16 method (0 stored), u16 time,
//   u16 date, u32 crc, u32 compressed size, u32 size, u16 name length, u16 extra
//   length, name, data;
// then the central directory, one record per entry
//   u32 0x02014b50, u16 made by (system << 8 | version), u16 version needed, u16 flags,
//   u16 method, u16 time, u16 date, u32 crc, u32 compressed size, u32 size,
//   u16 name length, u16 extra length, u16 comment length, u16 disk, u16 internal
//   attributes, u32 external attributes (Unix mode << 16 | MS-DOS byte), u32 local
//   header offset, name;
// then the end record
//   u32 0x06054b50, u16 disk, u16 disk of directory, u16 entries here, u16 entries,
//   u32 directory size, u32 directory offset, u16 comment length.
std::vector<uint8_t> build_zip(const std::vector<ZipEntry>& entries)
{
    ByteWriter w;
    std::vector<uint32_t> offsets;
    for (const ZipEntry& e : entries) {
        offsets.push_back(static_cast<uint32_t>(w.size()));
        const uint32_t crc = zip_crc32(e.data) ^ (e.bad_crc ? 0x5A5A5A5Au : 0u);
        w.u32(0x04034b50).u16(20).u16(0).u16(0).u16(0).u16(0x5821);
        w.u32(crc).u32(static_cast<uint32_t>(e.data.size())).u32(static_cast<uint32_t>(e.data.size()));
        w.u16(static_cast<uint16_t>(e.name.size())).u16(0).raw(e.name).raw(e.data);
    }
    const uint32_t directory_offset = static_cast<uint32_t>(w.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const ZipEntry& e = entries[i];
        const uint32_t crc = zip_crc32(e.data) ^ (e.bad_crc ? 0x5A5A5A5Au : 0u);
        const uint16_t made_by = e.unix_mode ? (3 << 8) | 20 : 20;
        w.u32(0x02014b50).u16(made_by).u16(20).u16(0).u16(0).u16(0).u16(0x5821);
        w.u32(crc).u32(static_cast<uint32_t>(e.data.size())).u32(static_cast<uint32_t>(e.data.size()));
        w.u16(static_cast<uint16_t>(e.name.size())).u16(0).u16(0).u16(0).u16(0);
        w.u32((static_cast<uint32_t>(e.unix_mode) << 16) | e.dos_attributes).u32(offsets[i]).raw(e.name);
    }
    const uint32_t directory_size = static_cast<uint32_t>(w.size()) - directory_offset;
    w.u32(0x06054b50).u16(0).u16(0).u16(static_cast<uint16_t>(entries.size()));
    w.u16(static_cast<uint16_t>(entries.size())).u32(directory_size).u32(directory_offset).u16(0);
    return w.take();
}

bool zip_with_tool(const std::filesystem::path& zip, const std::filesystem::path& folder,
                   const std::vector<std::string>& names, bool keep_links, std::string* error)
{
    // Without -r only the names given become entries, folders ("a/") included, in order.
    std::vector<std::string> args = {"zip", "-q", "-X"};
    if (keep_links)
        args.push_back("-y");
    args.push_back(zip.string());
    for (const std::string& name : names)
        args.push_back(name);
    return run_tool("/usr/bin/zip", args, folder, error);
}

bool zip_with_python(const std::filesystem::path& zip, const std::vector<PythonZipEntry>& entries, std::string* error)
{
    std::vector<std::string> args = {"python3", "-c", PYTHON_ZIP, zip.string()};
    for (const PythonZipEntry& e : entries) {
        char mode[16];
        std::snprintf(mode, sizeof mode, "%o", e.unix_mode);
        args.push_back(e.name);
        args.push_back(mode);
        args.push_back(e.data);
    }
    return run_tool("/usr/bin/python3", args, std::filesystem::current_path(), error);
}

} // namespace test_support
