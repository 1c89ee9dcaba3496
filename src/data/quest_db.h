#pragma once

// Quest titles by quest id, read once at start-up from the server's quest database file
// "quest_db.yml". Not a YAML reader: it knows two kinds of lines by their exact
// indentation and ignores everything else (see quest_db.cpp).
//
// Main thread only. Filled by load; unchanged afterwards, so title texts stay valid for
// the rest of the run.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

class QuestDb {
  public:
    // Reads the file at path and adds its titles to the table (the table is not emptied
    // first). A file that does not open is logged and changes nothing.
    void load(const char* path);
    // The same for text already in memory.
    void load_text(std::string_view text);

    // The title of quest id, or null when the table has none.
    const char* title(uint32_t id) const;

    size_t size() const { return titles_.size(); }

  private:
    std::unordered_map<uint32_t, std::string> titles_; // quest id to title; never empty texts
};

extern QuestDb g_quest_db;
