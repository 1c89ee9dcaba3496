// The skill database's readers: skill_db.yml (through a file, as start-up reads it),
// then the skill-id and description Lua tables and skilldesctable.txt over the skills
// it loaded. The input is cut in four at bytes of 0x00 0xFF (missing parts are empty).
// The file lies in the run's own folder.
#include "data/skill_db.h"

#include "run_folder.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::string> cut(const uint8_t* data, size_t size)
{
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < size; ++i) {
        if (parts.size() < 4 && data[i] == 0x00 && i + 1 < size && data[i + 1] == 0xFF) {
            parts.emplace_back();
            ++i;
            continue;
        }
        parts.back().push_back(static_cast<char>(data[i]));
    }
    parts.resize(4);
    return parts;
}

const std::string& yml_path()
{
    static const std::string path = (fuzz_run_folder() / "skill_db.yml").string();
    return path;
}

const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::string> parts = cut(data, size);
    std::FILE* f = std::fopen(yml_path().c_str(), "wb");
    if (!f)
        std::abort();
    std::fwrite(parts[0].data(), 1, parts[0].size(), f);
    std::fclose(f);

    SkillDb db;
    const char* paths[] = {yml_path().c_str()};
    db.load(paths, 1);
    db.load_descriptions(bytes(parts[1]), parts[1].size(), bytes(parts[2]), parts[2].size());
    db.load_desc_table(bytes(parts[3]), parts[3].size());
    for (uint32_t id = 0; id <= 0xFFFF; id += 257) {
        if (const SkillInfo* s = db.find(static_cast<uint16_t>(id))) {
            if (s->name.empty() || db.find_by_name(s->name.c_str()) == nullptr)
                std::abort();
        }
    }
    return 0;
}
