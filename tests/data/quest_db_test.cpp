// Quest titles: the two line patterns and everything that is not one of them, the
// 511-byte line pieces, and the file itself (missing, loaded, log lines).
#include "data/quest_db.h"

#include "log_capture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Feeds quest text to a QuestDb, as a string or through a file, and compares the titles it then
// returns by id. The case table pairs a text with Expect entries, which check looks up one by one,
// while size() catches stored titles that no entry names. Loads add to the table, so a test that
// needs a clean start builds a new QuestDb.
struct Expect {
    uint32_t id;
    const char* title; // null: no title
};

// The failures are non-fatal, so one wrong id does not hide the others. In the first branch got is
// streamed only when the comparison failed, which means it is not null there.
void check(const QuestDb& db, const std::vector<Expect>& expected, const std::string& text)
{
    for (const Expect& e : expected) {
        const char* got = db.title(e.id);
        if (!e.title)
            EXPECT_EQ(got, nullptr) << "id " << e.id << " got '" << got << "'\n" << text;
        else if (!got)
            ADD_FAILURE() << "id " << e.id << " has no title, want '" << e.title << "'\n" << text;
        else
            EXPECT_STREQ(got, e.title) << "id " << e.id << "\n" << text;
    }
}

} // namespace

TEST(QuestDb, LinePatterns)
{
    struct Case {
        const char* what;
        std::string text;
        std::vector<Expect> expected;
        // Counts stored titles, not id lines seen: an id that never gets a title adds nothing.
        size_t size;
    };
    // An id line opens a wait that the next title line ends, even an empty one. In the indentation
    // case only id 15 is recognised, and the three title lines after it miss the four-space form,
    // so nothing is stored. "42abc" reads as 42, while "none" has no digits and gives 0, which is
    // a usable key; hence size 2.
    const std::vector<Case> cases = {
        {"plain entries with other keys between",
         "Header:\n  Type: QUEST_DB\nBody:\n  - Id: 1000\n    Title: The First\n    TimeLimit: 1h\n"
         "  - Id: 1001\n    Targets:\n      - Mob: PORING\n    Title: Second One\n",
         {{1000, "The First"}, {1001, "Second One"}},
         2},
        {"title before any id is ignored", "    Title: Orphan\n  - Id: 5\n", {{0, nullptr}, {5, nullptr}}, 0},
        {"only the first title after an id counts", "  - Id: 7\n    Title: A\n    Title: B\n", {{7, "A"}}, 1},
        {"an id line right after another: the title goes to the second",
         "  - Id: 8\n  - Id: 9\n    Title: Nine\n",
         {{8, nullptr}, {9, "Nine"}},
         1},
        {"an empty title stores nothing and ends the wait",
         "  - Id: 10\n    Title: \n    Title: Late\n",
         {{10, nullptr}},
         0},
        {"the same id twice: the later title wins",
         "  - Id: 11\n    Title: Old\n  - Id: 11\n    Title: New\n",
         {{11, "New"}},
         1},
        {"quotes and trailing blanks stay, CR LF is removed",
         "  - Id: 12\r\n    Title: \"Quoted\"  \r\n",
         {{12, "\"Quoted\"  "}},
         1},
        {"other indentation and tabs are not recognised",
         "\t- Id: 13\n    Title: T\n - Id: 14\n    Title: U\n  - Id: 15\n\tTitle: V\n   Title: W\n      Title: X\n",
         {{13, nullptr}, {14, nullptr}, {15, nullptr}},
         0},
        {"id read as by strtoul: blanks, digits up to the first other byte, 0 for none",
         "  - Id:   42abc\n    Title: Forty-two\n  - Id: none\n    Title: Zero\n",
         {{42, "Forty-two"}, {0, "Zero"}},
         2},
        {"the largest id", "  - Id: 4294967295\n    Title: Max\n", {{4294967295u, "Max"}}, 1},
        {"no line end at the end of the file", "  - Id: 16\n    Title: Last", {{16, "Last"}}, 1},
    };
    for (const Case& c : cases) {
        // A database kept across cases would carry earlier titles into size().
        QuestDb db;
        db.load_text(c.text);
        SCOPED_TRACE(c.what);
        check(db, c.expected, c.text);
        EXPECT_EQ(db.size(), c.size);
    }
}

TEST(QuestDb, LongLinesAreReadInPiecesOf511Bytes)
{
    const std::string long_title(600, 'x');
    // The title piece holds the 11 pattern bytes and 500 title bytes; the remainder is a
    // line of its own and is passed over.
    QuestDb db;
    // The line is 11 + 600 = 611 bytes, so the first piece ends after 500 title bytes and 100 are
    // left over.
    db.load_text("  - Id: 1\n    Title: " + long_title + "\n");
    // Stops the test on null, since building a std::string from a null pointer is undefined.
    ASSERT_NE(db.title(1), nullptr);
    EXPECT_EQ(std::string(db.title(1)), std::string(500, 'x'));

    // A remainder that looks like an id line counts as one.
    QuestDb tricky;
    // The 511 '#' bytes fill one piece exactly, so the next piece starts at the two spaces of the
    // id line.
    tricky.load_text(std::string(511, '#') + "  - Id: 77\n    Title: From the remainder\n");
    ASSERT_NE(tricky.title(77), nullptr);
    EXPECT_STREQ(tricky.title(77), "From the remainder");

    // A title line of exactly 511 bytes without its line feed keeps all its text.
    QuestDb exact;
    // Here 11 + 500 = 511, which leaves the line feed as byte 512. The id line after it must still
    // be recognised.
    exact.load_text("  - Id: 2\n    Title: " + std::string(500, 'y') + "\n  - Id: 3\n    Title: z\n");
    ASSERT_NE(exact.title(2), nullptr);
    EXPECT_EQ(std::string(exact.title(2)).size(), 500u);
    EXPECT_STREQ(exact.title(3), "z");
}

TEST(QuestDb, FileLoadAddsToTheTableAndLogs)
{
    test_support::TempDir dir;
    const std::string path = (dir / "quest_db.yml").string();
    test_support::write_file(path, "Body:\n  - Id: 1\n    Title: One\n  - Id: 2\n    Title: Two\n");
    LogCapture log;
    QuestDb db;
    db.load((dir / "missing.yml").string().c_str());
    EXPECT_EQ(db.size(), 0u);
    EXPECT_EQ(db.title(1), nullptr);
    db.load_text("  - Id: 3\n    Title: Three\n");
    db.load(path.c_str()); // adds to what is there
    EXPECT_STREQ(db.title(1), "One");
    EXPECT_STREQ(db.title(2), "Two");
    EXPECT_STREQ(db.title(3), "Three");
    const std::string text = log.text();
    EXPECT_NE(text.find("quest_db: could not open " + (dir / "missing.yml").string() + "\n"), std::string::npos)
        << text;
    // The count is the whole table, not what the file gave: two titles from the file and one from
    // load_text.
    EXPECT_NE(text.find("quest_db: loaded 3 quest titles\n"), std::string::npos) << text;
}
