#pragma once

// The item database: for every item id the names, icon resource names, description
// lines, card-slot count and sprite class number that the client shows and uses.
//
// It is filled from the source text of the game data's item-info table (a Lua table,
// "data\luafiles514\lua files\datainfo\itemInfo.lub"). The text is never run: a
// line-oriented reader picks out seven keys and ignores everything else. Start-up
// hands the archives' copy to load_from_buffer and overlays the pack's copy with
// merge_from_buffer; afterwards the table is only read, on the main thread.
//
// The database never throws: a missing or unreadable text is logged and leaves the
// table empty.

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// One item. Strings hold the bytes between the quotes as they stand in the text (code
// page 949 for the resource names): no escapes, no conversion.
struct ItemInfo {
    std::string identifiedDisplayName;                  // name shown once identified
    std::string unidentifiedDisplayName;                // name shown while unidentified
    std::string identifiedResourceName;                 // base name of the identified icon bitmap
    std::string unidentifiedResourceName;               // base name of the unidentified icon bitmap
    std::vector<std::string> identifiedDescriptionName; // description lines, in file order
    int32_t slotCount = 0;                              // number of card slots
    int32_t ClassNum = 0;                               // weapon or shield view class; 0 = none
};

class ItemDb {
  public:
    // Line pieces handed to parse_line are at most this many bytes.
    static constexpr size_t MAX_LINE = 2047;

    // The record of id, or null. Pointers stay valid until the next load_from_buffer
    // or load; a merge may replace a record's contents in place.
    const ItemInfo* find(uint16_t id) const;

    // Empties the table and parses the text. Logs "ItemDb: loaded %zu items from %s\n";
    // returns the item count.
    size_t load_from_buffer(const uint8_t* data, size_t size, const char* name);

    // Keeps the table and parses the text over it: an id already present takes the new
    // block (keeping the stored resource names and class number where the new block
    // leaves them empty or 0). Logs "ItemDb: merged from %s (%zu new entries, %zu
    // total)\n"; returns the total.
    size_t merge_from_buffer(const uint8_t* data, size_t size, const char* name);

    // Empties the table, then reads the first of the paths that opens as a regular file.
    // Logs the count, or "ItemDb: no itemInfo.lua found (tried %zu paths)\n" and returns 0.
    size_t load(const char* const* paths, size_t count);

    // The line parser shared by the loaders: one NUL-terminated line (or piece of one).
    // The parse state carries over from one call to the next.
    void parse_line(const char* line);

    size_t size() const { return table_.size(); }
    // The whole table, for callers that walk every item (the icon cache's prewarm).
    const std::unordered_map<uint16_t, ItemInfo>& items() const { return table_; }

  private:
    void reset_parse_();
    void parse_line_(const char* p);
    bool open_block_(const char* p);
    void scan_braces_(const char* p, bool take_list);
    void commit_();
    void parse_buffer_(const uint8_t* data, size_t size);

    int32_t state_ = 0;      // 0 outside any block, 1 in an item block, 2 in its description list
    int32_t depth_ = 0;      // braces open inside the current block (the block's own is 1); 0 outside
    int32_t list_depth_ = 0; // depth_ at which the open description list sits; 0 when none is open
    bool list_next_ = false; // the previous line was the description key with its '{' still to come
    int32_t current_id_ = 0; // id of the open block as parsed (wraps); the table uses its low 16 bits
    ItemInfo pending_;       // the record the open block is filling; valid in states 1 and 2
    std::unordered_map<uint16_t, ItemInfo> table_; // every committed item by id
};

extern ItemDb g_item_db;
