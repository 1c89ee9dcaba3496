#include "ui/ui_files.h"

#include "data/log_capture.h"
#include "support/temp_dir.h"
#include "ui/hud_layout.h"
#include "ui/settings.h"
#include "ui/shortcut_window.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using test_support::TempDir;
using test_support::write_file;
using ui_files::LineReader;
using ui_files::MAX_LINE;

namespace {

std::vector<std::string> all_lines(LineReader& reader)
{
    std::vector<std::string> out;
    std::string_view line;
    while (reader.next(line))
        out.emplace_back(line);
    return out;
}

} // namespace

// Lines come whole, without their line ends; a line longer than the reader takes is
// skipped whole, wherever the buffer cuts it, and so is a line the size bound cuts.
TEST(LineReader, WholeLinesOrNone)
{
    const std::string longest(MAX_LINE, 'k');
    const std::string too_long(MAX_LINE + 1, 'k');
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\n\nb\n", {"a", "", "b"}},
        {"a\r\n\r\nb\r\r\n", {"a", "", "b"}},
        {longest + "\n", {longest}},
        {too_long + "=x\nk=v\n", {"k=v"}},
        {"k=v\n" + too_long, {"k=v"}},
        {std::string(300000, 'z') + "\nk=v", {"k=v"}}, // across many file buffers
    };
    for (const Case& c : cases) {
        LineReader text(c.text);
        EXPECT_EQ(all_lines(text), c.lines) << c.text.substr(0, 20);
        TempDir dir;
        write_file(dir / "f.ini", c.text);
        LineReader file(dir / "f.ini", "[t] ");
        ASSERT_TRUE(file.open());
        EXPECT_EQ(all_lines(file), c.lines) << c.text.substr(0, 20);
    }

    TempDir dir;
    LogCapture log;
    std::string big;
    for (size_t i = 0; i + 1 < ui_files::MAX_FILE_SIZE / 4; ++i)
        big += "a=1\n";
    big += "b=22\nc=3\n"; // b=22 stands across the bound
    write_file(dir / "big.ini", big);
    LineReader file(dir / "big.ini", "[t] ");
    const std::vector<std::string> lines = all_lines(file);
    EXPECT_EQ(lines.back(), "a=1");
    EXPECT_EQ(lines.size(), ui_files::MAX_FILE_SIZE / 4 - 1);
    EXPECT_TRUE(log.contains("[t] " + (dir / "big.ini").string() + ": only its first 1048576 bytes are read\n"));

    write_file(dir / "long.ini", too_long + "\n" + too_long + "\n");
    LineReader skipping(dir / "long.ini", "[t] ");
    EXPECT_TRUE(all_lines(skipping).empty());
    const std::string text = log.text();
    EXPECT_NE(text.find("[t] " + (dir / "long.ini").string() + ": line 1 is longer than 4096 bytes"),
              std::string::npos);
    EXPECT_EQ(text.find("line 2"), std::string::npos) << "logged once";

    LineReader missing(dir / "none.ini", "[t] ");
    EXPECT_FALSE(missing.open());
    EXPECT_TRUE(all_lines(missing).empty());
}

// Every interface file's reader: a long value never puts a key of its tail into the file.
TEST(LineReader, NoFileTakesATailForALine)
{
    struct Case {
        const char* file;
        std::string text;
        std::function<bool(const std::string&)> clean; // true when the tail was not taken
    };
    // clang-format off
    const Case cases[] = {
        {"hotbar", "skill_slot_0_0=5" + std::string(239, ' ') + "skill_slot_0_1=7\n",
         [](const std::string& t) { AppSettings s; hotbar_parse(s, t); return s.skill_slot[0][1] == 0; }},
        {"hud", "hud_0=1,1" + std::string(118, ' ') + "hud_1=5,5\n",
         [](const std::string& t) { HudLayout l("unused.ini"); l.parse(t); return l.slot(1).x < 0; }},
        {"shortcuts", "slot_0=" + std::string(248, 'x') + "slot_1=/sit\n",
         [](const std::string& t) { ShortcutWindow w("unused.ini"); w.parse(t); return w.slots[1][0] == '\0'; }},
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_TRUE(c.clean(c.text)) << c.file;
}

// A list too long for one line is spread over several that each hold whole items; an
// item that could not come back as itself is left out.
TEST(ListLines, WholeItemsWithinTheWidth)
{
    std::string out;
    ui_files::append_list_lines(out, "k", {"aaa", "bbb", "ccc", "", "d,e", "f\ng", std::string(9, 'x'), "ddddddd"}, 8);
    EXPECT_EQ(out, "k=aaa,bbb\nk=ccc\nk=ddddddd\n");
    out.clear();
    ui_files::append_list_lines(out, "k", {}, 8);
    EXPECT_EQ(out, "");
}
