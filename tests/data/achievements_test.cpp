// Achievements: the definitions file, the triggers, and the per-character progress file
// with its round trips (hostile names, long lines, other characters' sections kept byte
// for byte). The tests that touch "achievements.ini" run in a fresh working folder.
#include "data/achievements.h"

#include "log_capture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Turns a definition into one line of text, so that a failed comparison prints every field and no
// equality operator is needed. A field left out here would go unchecked in the parser tests.
std::string describe(const AchievementDef& d)
{
    return "{id " + std::to_string(d.id) + ", name '" + d.name + "', desc '" + d.desc + "', title '" + d.title +
           "', type " + std::to_string(d.trigger_type) + ", value " + std::to_string(d.trigger_value) + ", extra '" +
           d.trigger_extra + "'}";
}

std::string describe(const std::vector<AchievementDef>& defs)
{
    std::string out;
    for (const AchievementDef& d : defs)
        out += describe(d) + "\n";
    return out;
}

std::set<int32_t> sorted(const std::unordered_set<int32_t>& ids) { return {ids.begin(), ids.end()}; }
std::set<std::string> sorted(const std::unordered_set<std::string>& names) { return {names.begin(), names.end()}; }

// Counts matches that may overlap, since the search resumes one character after the start of the
// last hit: "aa" occurs twice in "aaa". The tests use it on log lines and on the text
// "]\nunlocked=", which stands once at the head of each saved section.
size_t count_of(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Runs each test in a fresh working folder, where "achievements.ini" lives.
class ProgressTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // The working folder belongs to the whole process, so these tests must not share a process
        // with others running at the same time. The old folder is kept to go back to.
        old_cwd_ = fs::current_path();
        fs::current_path(dir_.path());
    }
    // Runs before dir_ is destroyed, so the temporary folder is no longer the working folder by
    // then.
    void TearDown() override { fs::current_path(old_cwd_); }

    std::string file() const
    {
        // A missing file and an empty one both give an empty string; tests that care about the
        // difference ask fs::exists.
        return fs::exists("achievements.ini") ? test_support::read_file("achievements.ini") : "";
    }
    void write(const std::string& text) const { test_support::write_file("achievements.ini", text); }

    // Loads definitions from text through a file, as the game loop does.
    void load_defs(Achievements& a, const std::string& text) const
    {
        test_support::write_file("defs.txt", text);
        const char* paths[] = {"defs.txt"};
        a.load_defs(paths, 1);
    }

    test_support::TempDir dir_;
    fs::path old_cwd_;
};

} // namespace

// ---------------------------------------------------------------------------------
// Definitions
// ---------------------------------------------------------------------------------

TEST(AchievementDefs, FileRules)
{
    struct Case {
        const char* what;
        std::string text;
        std::vector<AchievementDef> expected;
    };
    // Worth tracing: [ 12x] gives id 12, as reading stops at the first non-digit. In section 5 the
    // later, unknown trigger_type resets the type to 0. In the long-line case "desc=" takes 5 of
    // the first 511 bytes, which leaves 506 for the value; the other 94 letters form a line
    // without an equals sign and are dropped. After 511 letters x, "name=Remainder" starts a new
    // piece and so counts as a key of section 18.
    const std::vector<Case> cases = {
        {"all keys",
         "# comment\n; comment\n\n[1]\nname=First Steps\ndesc=Reach level 10\ntitle=Novice\ntrigger_type=base_level\n"
         "trigger_value=10\ntrigger_extra=\n",
         {{1, "First Steps", "Reach level 10", "Novice", 1, 10, ""}}},
        {"keys before the first header, ids 0 and no number are dropped",
         "name=Lost\n[0]\nname=Zero\n[abc]\nname=Letters\n[ 12x]\nname=Twelve\n",
         {{12, "Twelve", "", "", 0, 0, ""}}},
        {"keys compared exactly; the value keeps a leading blank",
         "[2]\nname =Nope\nName=Nope\n name=Nope\nname= Spaced\nother=1\nno equals sign\n",
         {{2, " Spaced", "", "", 0, 0, ""}}},
        {"trigger keywords are case-sensitive; unknown or missing gives 0",
         "[3]\ntrigger_type=Map\n[4]\ntrigger_type=map\n[5]\ntrigger_type=item\ntrigger_type=unknown\n[6]\n"
         "trigger_type=zeny\n[7]\ntrigger_type=job_level\n[8]\ntrigger_type=none\n",
         {{3, "", "", "", 0, 0, ""},
          {4, "", "", "", 4, 0, ""},
          {5, "", "", "", 0, 0, ""},
          {6, "", "", "", 3, 0, ""},
          {7, "", "", "", 2, 0, ""},
          {8, "", "", "", 0, 0, ""}}},
        {"a header without ] starts no section",
         "[9]\nname=Nine\n[10\nname=Ten\n[11]\nname=Eleven\n",
         {{9, "Nine", "", "", 0, 0, ""}, {11, "Eleven", "", "", 0, 0, ""}}},
        {"trailing line ends and blanks go, tabs and leading blanks inside stay; later keys replace",
         "[13]  \r\nname=Old\r\nname=\tNew \t \r\ndesc=  two  words\ttab\t\r\n",
         {{13, "\tNew", "  two  words\ttab", "", 0, 0, ""}}},
        {"shared ids all stay, negative ids are ids; values as by atoi",
         "[14]\ntrigger_value=7 "
         "apples\n[14]\ntrigger_value=-3\n[-2]\ntrigger_value=x\n[15]\ntrigger_value=99999999999\n",
         {{14, "", "", "", 0, 7, ""},
          {14, "", "", "", 0, -3, ""},
          {-2, "", "", "", 0, 0, ""},
          {15, "", "", "", 0, INT32_MAX, ""}}},
        {"no line end at the end of the file", "[16]\ntrigger_extra=town01", {{16, "", "", "", 0, 0, "town01"}}},
        // A line is read in 511-byte pieces; the remainder is a line of its own.
        {"long lines",
         "[17]\ndesc=" + std::string(600, 'd') + "\n[18]\n" + std::string(511, 'x') + "name=Remainder\n",
         {{17, "", std::string(506, 'd'), "", 0, 0, ""}, {18, "Remainder", "", "", 0, 0, ""}}},
    };
    for (const Case& c : cases) {
        const std::vector<AchievementDef> got = parse_achievement_defs(c.text);
        EXPECT_EQ(describe(got), describe(c.expected)) << c.what;
    }
}

TEST_F(ProgressTest, DefinitionsComeFromTheFirstFileThatOpens)
{
    fs::create_directories("assets/db/achievements.txt"); // a folder: does not open as a file
    fs::create_directory("data");
    test_support::write_file("data/achievements.txt", "[1]\nname=A\n[2]\nname=B\n");
    LogCapture log;
    Achievements a;
    a.load_defs(Achievements::DEF_PATHS, Achievements::DEF_PATH_COUNT);
    ASSERT_EQ(a.defs().size(), 2u) << describe(a.defs());
    EXPECT_EQ(a.defs()[1].name, "B");
    EXPECT_NE(log.text().find("[Achv] loading defs from data/achievements.txt\n[Achv] loaded 2 definitions\n"),
              std::string::npos)
        << log.text();

    // None opens: the list is emptied and one line is logged.
    const char* missing[] = {"nope.txt", nullptr};
    // The null entry counts towards the 2 and has to be passed over. The two definitions loaded
    // before must not survive a load that finds nothing.
    a.load_defs(missing, 2);
    EXPECT_TRUE(a.defs().empty());
    EXPECT_NE(log.text().find("[Achv] no definitions file found\n"), std::string::npos) << log.text();
}

// ---------------------------------------------------------------------------------
// Triggers
// ---------------------------------------------------------------------------------

TEST(AchievementTriggers, Decisions)
{
    AchievementInputs in;
    in.base_level = 10;
    in.job_level = 50;
    in.zeny = -5;
    // Item 501 is split over two stacks with another item between them, so its count of 7 comes
    // out only if both stacks are added. The entry with id 0 is there for the extra text that
    // holds no number.
    in.items = {{501, 3}, {502, 1}, {501, 4}, {0, 9}};
    const std::unordered_set<std::string> visited = {"town01", "field 2"};
    struct Case {
        int32_t type;
        int32_t value;
        std::string extra;
        bool met;
    };
    // Level values are cut to their low 16 bits: 65546 becomes 10 and is met at level 10, 65547
    // becomes 11 and is not, and -1 becomes 65535. Money is compared as signed, so -5 meets -5 but
    // not -4. Item ids are not cut: 66037 stays apart from 501. "abc" reads as item 0, of which 9
    // are held, so a value of 9 is met. The types tried outside 1 to 5 are not met even with a
    // value of 0.
    const Case cases[] = {
        {1, 10, "", true},          {1, 11, "", false},       {1, 65536 + 10, "", true}, // low 16 bits: 10
        {1, 65536 + 11, "", false}, {1, -1, "", false},                                  // 65535
        {2, 50, "", true},          {2, 51, "", false},       {3, -5, "", true},         // signed money
        {3, -4, "", false},         {3, INT32_MIN, "", true}, {4, 0, "town01", true},
        {4, 0, "Town01", false},                                                            // exact case
        {4, 0, "field 2", true},    {4, 0, "", false},        {5, 7, "501", true},          // two stacks, 3 + 4
        {5, 8, "501", false},       {5, 1, "502", true},      {5, 1, " 502 potions", true}, // item id read as by atoi
        {5, 1, "503", false},       {5, 0, "503", true},                                    // none held meets 0
        {5, 9, "abc", true},                                                                // no number: item 0
        {5, 1, "66037", false},                                                             // 501 + 65536 is no item id
        {0, 0, "", false},          {6, 0, "", false},        {-1, 0, "", false},
    };
    for (const Case& c : cases) {
        AchievementDef def;
        def.id = 1;
        def.trigger_type = c.type;
        def.trigger_value = c.value;
        def.trigger_extra = c.extra;
        EXPECT_EQ(achievement_trigger_met(def, in, visited), c.met)
            << "type " << c.type << " value " << c.value << " extra '" << c.extra << "'";
    }
}

TEST_F(ProgressTest, PollUnlocksOnceAndSaves)
{
    Achievements a;
    // Definition 4 has no trigger_type, so its type is 0 and no input can meet it.
    load_defs(a, "[1]\nname=Ten\ntrigger_type=base_level\ntrigger_value=10\n"
                 "[2]\nname=Rich\ntrigger_type=zeny\ntrigger_value=1000\n"
                 "[3]\nname=Traveller\ntrigger_type=map\ntrigger_extra=town01\n"
                 "[4]\nname=Never\n");
    AchievementInputs in;
    in.base_level = 12;
    in.zeny = 5000;

    LogCapture log;
    a.poll(in); // unbound: nothing
    EXPECT_FALSE(a.is_unlocked(1));
    EXPECT_FALSE(fs::exists("achievements.ini"));

    a.bind_character("Alice");
    a.poll(in);
    EXPECT_TRUE(a.is_unlocked(1));
    EXPECT_TRUE(a.is_unlocked(2));
    EXPECT_FALSE(a.is_unlocked(3));
    EXPECT_FALSE(a.is_unlocked(4));
    EXPECT_EQ(count_of(log.text(), "[Achv] unlocked 'Ten' (id=1)\n"), 1u) << log.text();
    EXPECT_EQ(count_of(log.text(), "[Achv] unlocked 'Rich' (id=2)\n"), 1u) << log.text();
    EXPECT_NE(file().find("[Alice]\nunlocked="), std::string::npos) << file();

    // Nothing new: no log line, no write.
    fs::remove("achievements.ini");
    // With the file deleted, any save would bring it back, which makes a needless write visible.
    a.poll(in);
    EXPECT_FALSE(fs::exists("achievements.ini"));
    EXPECT_EQ(count_of(log.text(), "[Achv] unlocked"), 2u) << log.text();

    // A map trigger after the visit; unlocks are kept when the level drops.
    a.on_map_visit("Town01");
    // Map names are compared exactly: Town01 is recorded but does not meet town01.
    a.poll(in);
    EXPECT_FALSE(a.is_unlocked(3));
    a.on_map_visit("town01");
    // Level 1 no longer meets definition 1, yet poll must not take the unlock back.
    in.base_level = 1;
    a.poll(in);
    EXPECT_TRUE(a.is_unlocked(3));
    EXPECT_TRUE(a.is_unlocked(1));

    Achievements again;
    again.bind_character("Alice");
    EXPECT_TRUE(again.is_unlocked(1) && again.is_unlocked(2) && again.is_unlocked(3)) << file();
    EXPECT_TRUE(again.is_map_visited("Town01") && again.is_map_visited("town01")) << file();
}

// ---------------------------------------------------------------------------------
// Progress file
// ---------------------------------------------------------------------------------

TEST(AchievementProgressFile, ReaderRules)
{
    struct Case {
        const char* what;
        std::string text;
        std::set<int32_t> unlocked;
        std::set<std::string> maps;
        std::string title;
    };
    // A piece that is no number ends the list: "5, 7,x,9" gives 5 and 7, and 9 is lost. A number
    // that is zero, negative or above 2147483647 is skipped and reading goes on, so " -3,4,0,+6"
    // gives 4 and 6. Text after the closing bracket does not spoil a header, so "[Al] trailing"
    // continues section Al and adds 4 to the 2 read before. The title keeps the blank after the
    // first equals sign and any further equals signs.
    const std::vector<Case> cases = {
        {"numbers stop at the first non-number", "[Al]\nunlocked=5, 7,x,9\n", {5, 7}, {}, ""},
        {"numbers not above 0 are passed over", "[Al]\nunlocked= -3,4,0,+6\n", {4, 6}, {}, ""},
        {"numbers out of range are passed over", "[Al]\nunlocked=99999999999,2147483647,8\n", {2147483647, 8}, {}, ""},
        {"empty map pieces go, blanks after a comma go",
         "[Al]\nmaps=town01,, town02,\tfield 3\n",
         {},
         {"town01", "town02", "field 3"},
         ""},
        {"title keeps inner text, loses the line end", "[Al]\r\ntitle= The = Great\r\n", {}, {}, " The = Great"},
        {"other sections and keys are ignored; sections of the name add up",
         "maps=before\n[Bob]\nunlocked=1\n[Al]\nunlocked=2\nUnlocked=3\nmaps =x\n[Al] trailing\nunlocked=4\n",
         {2, 4},
         {},
         ""},
        {"a [ line without ] changes nothing", "[Al]\n[Bob\nunlocked=5\n", {5}, {}, ""},
        {"a longer name is another section", "[Al ]\nunlocked=1\n[Alice]\nunlocked=2\n[al]\nunlocked=3\n", {}, {}, ""},
    };
    for (const Case& c : cases) {
        AchievementProgress got;
        read_achievement_progress(c.text, "Al", got);
        EXPECT_EQ(sorted(got.unlocked), c.unlocked) << c.what;
        EXPECT_EQ(sorted(got.visited_maps), c.maps) << c.what;
        EXPECT_EQ(got.title, c.title) << c.what;
    }
}

TEST(AchievementProgressFile, SectionKeysEscapeWhatWouldBreakTheHeader)
{
    EXPECT_EQ(achievement_section_key("Alice"), "Alice");
    // A closing bracket inside a name would end the header early; the opening bracket, blanks,
    // equals signs and high bytes can stay as they are.
    EXPECT_EQ(achievement_section_key("\xB0\xA1 [x] = 1"), "\xB0\xA1 [x%5D = 1");
    // The percent sign is escaped too, or the names "]" and "%5D" would end up with the same key
    // and share a section.
    EXPECT_EQ(achievement_section_key("50%]\n\r\t\x7F"), "50%25%5D%0A%0D%09%7F");
    EXPECT_EQ(achievement_section_key(""), "");
}

TEST(AchievementProgressFile, MapNamesThatCannotBeStored)
{
    for (const char* ok : {"town01", "field 2", "\xB0\xA1", "a=b", "[x]"})
        EXPECT_TRUE(achievement_map_name_storable(ok)) << ok;
    // The stored list is split at commas and ends at the line break, and blanks after a comma are
    // dropped. A name with a comma, a line break or a leading blank would come back changed or as
    // two names, so it is refused up front.
    for (const char* bad : {"", "a,b", "a\nb", "a\rb", " town", "town ", "\ttown", "town\t", ","})
        EXPECT_FALSE(achievement_map_name_storable(bad)) << bad;
}

TEST(AchievementProgressFile, MergeKeepsOtherSectionsByteForByte)
{
    const std::string alice = "[Alice]\nunlocked=1\ntitle=Hero\nmaps=town01\n\n";
    const std::string bob = "[Bob]\nunlocked=2\ntitle=\nmaps=\n\n";
    const std::string new_bob = "[Bob]\nunlocked=2,3\ntitle=\nmaps=\n\n";
    const std::string carol = "[Carol]\nunlocked=\ntitle=\nmaps=\n\n";
    struct Case {
        const char* what;
        std::string text;
        std::string key;
        std::string section;
        std::string expected;
    };
    // A section runs from its [ line to the next such line, blank lines included. With two [Bob]
    // sections the first is replaced and the second stays as it was. A header without ] is taken
    // here as the head of Bob's section and replaced, whereas the reader passes over such a line.
    // "[Bob ]" is another name, so the new section goes to the end.
    const std::vector<Case> cases = {
        {"replace in place", alice + bob + alice, "Bob", new_bob, alice + new_bob + alice},
        {"append a new one", alice + bob, "Carol", carol, alice + bob + carol},
        {"empty file", "", "Carol", carol, carol},
        {"text before the first section is dropped", "stray\n\n" + bob, "Carol", carol, bob + carol},
        {"only the first of two sections is replaced", bob + alice + bob, "Bob", new_bob, new_bob + alice + bob},
        {"odd lines inside a section stay", "[Alice]\n  # note\n\n\nx=y\n" + bob, "Bob", new_bob,
         "[Alice]\n  # note\n\n\nx=y\n" + new_bob},
        {"a [ line without ] heads a section of its own", "[Bob\nunlocked=1\n" + alice, "Bob", new_bob,
         new_bob + alice},
        {"the header name keeps trailing blanks inside the brackets", "[Bob ]\nunlocked=1\n\n", "Bob", new_bob,
         "[Bob ]\nunlocked=1\n\n" + new_bob},
        {"CR LF line ends are matched", "[Bob]\r\nunlocked=1\r\n" + alice, "Bob", new_bob, new_bob + alice},
        {"a last line without its line feed is ended before the next section", "[Alice]\nmaps=town01", "Bob", new_bob,
         "[Alice]\nmaps=town01\n" + new_bob},
    };
    for (const Case& c : cases)
        EXPECT_EQ(merge_achievement_section(c.text, c.key, c.section), c.expected) << c.what;
}

TEST_F(ProgressTest, RoundTripWithHostileNamesAndLongLines)
{
    // Names the server could send, each saved and then loaded by a fresh object.
    // clang-format off
    const std::vector<std::string> names = {
        "Alice",         "Al]ice",      "]",       "[Eve]",      "Bob\nEve",      "Tab\tName",
        "100%",          "%5D",         "x=y",     "Trailing  ", "  Leading",     "\xB0\xA1\xB0\xA2",
        "unlocked=1,2",  "Al",          "Alice]",  "[",          std::string(23, 'z'),
    };
    // clang-format on
    std::vector<std::string> maps;
    // The names are 22 to 24 bytes long; 120 of them with 119 commas make 2,889 bytes, well past
    // the 511-byte pieces in which definitions are read.
    for (int i = 0; i < 120; ++i)
        maps.push_back("map_" + std::to_string(i) + "_with_a_long_name"); // a "maps=" line of over 2,000 bytes
    {
        Achievements a;
        for (size_t n = 0; n < names.size(); ++n) {
            a.bind_character(names[n].c_str());
            a.on_map_visit(("own_" + std::to_string(n)).c_str());
            a.set_active_title("Title " + std::to_string(n));
        }
        // Binding Alice again loads her section from the file, so her own_0 map has to come back
        // or the next save would drop it.
        a.bind_character("Alice");
        for (const std::string& map : maps)
            a.on_map_visit(map.c_str());
    }
    ASSERT_GT(file().size(), 2000u);

    // Each name is read by a new object, so nothing held in memory can cover for a bad save. The
    // neighbour's index wraps: the last of the 17 names, number 16, is checked against own_0.
    for (size_t n = 0; n < names.size(); ++n) {
        Achievements b;
        b.bind_character(names[n].c_str());
        EXPECT_EQ(b.active_title(), "Title " + std::to_string(n)) << "name '" << names[n] << "'\n" << file();
        EXPECT_TRUE(b.is_map_visited(("own_" + std::to_string(n)).c_str())) << "name '" << names[n] << "'\n" << file();
        // Nobody else's map.
        EXPECT_FALSE(b.is_map_visited(("own_" + std::to_string((n + 1) % names.size())).c_str()))
            << "name '" << names[n] << "'\n"
            << file();
    }
    // Every map of the long line survives a load and the next save.
    Achievements c;
    c.bind_character("Alice");
    // Changing the title rewrites the whole section, including the maps c has just loaded; d then
    // shows whether any were lost on the way.
    c.set_active_title("Again");
    Achievements d;
    d.bind_character("Alice");
    for (const std::string& map : maps)
        EXPECT_TRUE(d.is_map_visited(map.c_str())) << map;
    EXPECT_EQ(d.active_title(), "Again");
    // One section per name, however often each was saved.
    EXPECT_EQ(count_of(file(), "]\nunlocked="), names.size()) << file();
}

TEST_F(ProgressTest, MapNamesThatWouldNotReadBackAreRefused)
{
    Achievements a;
    a.bind_character("Alice");
    // "town\n[Eve]" would start a section for another character if it were written as it is.
    for (const char* bad : {"a,b", "town\n[Eve]", "town\r", " town", "town ", ""})
        a.on_map_visit(bad);
    a.on_map_visit(nullptr);
    // A refused name is no change, so no save follows and the file does not come into being.
    EXPECT_FALSE(fs::exists("achievements.ini"));
    EXPECT_FALSE(a.is_map_visited("a,b"));
    EXPECT_FALSE(a.is_map_visited("a"));
    a.on_map_visit("town01");
    EXPECT_EQ(file(), "[Alice]\nunlocked=\ntitle=\nmaps=town01\n\n");
    EXPECT_FALSE(a.is_map_visited(""));
    EXPECT_FALSE(a.is_map_visited(nullptr));
}

TEST_F(ProgressTest, TitlesAreCutAtALineBreak)
{
    Achievements a;
    a.bind_character("Alice");
    // Written whole, this title would add a section Eve with an unlock. Everything from the first
    // line feed on is dropped, in memory as well as in the file.
    a.set_active_title("Hero\n[Eve]\nunlocked=1");
    EXPECT_EQ(a.active_title(), "Hero");
    EXPECT_EQ(file(), "[Alice]\nunlocked=\ntitle=Hero\nmaps=\n\n");
}

TEST_F(ProgressTest, BindingLoadsOnlyForANewName)
{
    write("[Alice]\nunlocked=1\ntitle=Hero\nmaps=town01\n\n[Bob]\nunlocked=2\ntitle=\nmaps=\n\n");
    Achievements a;
    a.bind_character("Alice");
    EXPECT_TRUE(a.is_unlocked(1));
    EXPECT_EQ(a.active_title(), "Hero");
    EXPECT_TRUE(a.is_map_visited("town01"));

    // The same name again: no reload.
    write("");
    // The file is empty now, so a reload would wipe the unlock, title and map that the next checks
    // look for.
    a.bind_character("Alice");
    EXPECT_TRUE(a.is_unlocked(1));
    EXPECT_EQ(a.active_title(), "Hero");

    // Another name: the first one's progress stays in the file, the second's is loaded.
    a.on_map_visit("town02"); // saves Alice's state into the emptied file
    // The save put back just Alice's section, because the file had been emptied; Bob's is added by
    // hand so that there is something to load.
    write(file() + "[Bob]\nunlocked=2\ntitle=\nmaps=\n\n");
    a.bind_character("Bob");
    EXPECT_FALSE(a.is_unlocked(1));
    EXPECT_TRUE(a.is_unlocked(2));
    EXPECT_EQ(a.active_title(), "");
    EXPECT_FALSE(a.is_map_visited("town01"));
    a.set_active_title("Rogue");
    Achievements b;
    b.bind_character("Alice");
    EXPECT_TRUE(b.is_unlocked(1) && b.is_map_visited("town01") && b.is_map_visited("town02")) << file();

    // An empty or null name unbinds: nothing is saved.
    a.bind_character(nullptr);
    EXPECT_FALSE(a.bound());
    const std::string before = file();
    a.set_active_title("X");
    a.on_map_visit("town09");
    EXPECT_EQ(file(), before);
    EXPECT_FALSE(a.is_map_visited("town09"));
}

TEST_F(ProgressTest, SavesOnlyOnChangeButTitleAlways)
{
    Achievements a;
    a.bind_character("Alice");
    a.on_map_visit("town01");
    ASSERT_TRUE(fs::exists("achievements.ini"));
    fs::remove("achievements.ini");
    a.on_map_visit("town01"); // known: nothing written
    EXPECT_FALSE(fs::exists("achievements.ini"));
    a.set_active_title(""); // unchanged, written all the same
    // The file was gone, so the map can come only from memory: a save writes the full section and
    // not just the title.
    EXPECT_EQ(file(), "[Alice]\nunlocked=\ntitle=\nmaps=town01\n\n");
    // Saving goes through achievements.ini.tmp, which must not stay behind.
    EXPECT_FALSE(fs::exists("achievements.ini.tmp"));
}

TEST_F(ProgressTest, WriteFailuresKeepTheStateAndTheOldFile)
{
    const std::string old = "[Bob]\nunlocked=2\ntitle=\nmaps=\n\n";
    write(old);
    LogCapture log;
    Achievements a;
    a.bind_character("Alice");

    // The temporary file cannot be made: logged, the file and the state stay.
    fs::create_directory("achievements.ini.tmp");
    // A folder with the temporary file's name keeps that file from being opened. The visit must
    // still be recorded in memory.
    a.on_map_visit("town01");
    EXPECT_EQ(file(), old);
    EXPECT_TRUE(a.is_map_visited("town01"));
    EXPECT_NE(log.text().find("[Achv] save: could not open achievements.ini for write\n"), std::string::npos)
        << log.text();

    // The next change writes everything.
    fs::remove("achievements.ini.tmp");
    // This has to be a new map, since a known one would cause no save. The save also brings
    // town01, which the failed one left out.
    a.on_map_visit("town02");
    EXPECT_EQ(file().substr(0, old.size()), old);
    Achievements b;
    b.bind_character("Alice");
    EXPECT_TRUE(b.is_map_visited("town01") && b.is_map_visited("town02")) << file();

    // A progress file that exists but cannot be read is not written over.
    fs::remove("achievements.ini");
    fs::create_directory("achievements.ini");
    // A folder in place of the file exists but cannot be read. Treating that as an empty file
    // would cost the other characters their sections, so the save gives up.
    a.set_active_title("Hero");
    EXPECT_TRUE(fs::is_directory("achievements.ini"));
    EXPECT_NE(log.text().find("[Achv] save: could not read achievements.ini\n"), std::string::npos) << log.text();
}
