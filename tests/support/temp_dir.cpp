/*
 * Gives a test a folder of its own for as long as a TempDir lives, plus whole-file reads and
 * writes in binary mode.
 */
#include "support/temp_dir.h"

#include "platform/paths.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace test_support {

TempDir::TempDir()
{
    std::string why;
    path_ = platform::make_unique_folder(std::filesystem::temp_directory_path(), "quenmar-test-", &why);
    if (path_.empty())
        throw std::runtime_error("cannot create a test folder: " + why);
}

TempDir::~TempDir()
{
    // With an error code, a failed removal is ignored instead of throwing out of the destructor;
    // the folder then stays behind.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file(const std::filesystem::path& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

} // namespace test_support
