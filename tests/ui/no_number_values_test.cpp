// Values that are no number (NaN, the infinities, a number beyond a float's range) in the text
// files and web documents this folder reads: each reader keeps what it had (the default, or the
// line before) for the value, and the rest of the file still counts.

#include "ui/chat_window.h"
#include "ui/hud_layout.h"
#include "ui/item_detail.h"
#include "ui/settings.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace {

const char* const NO_NUMBERS[] = {"nan",      "NAN",       "-nan", "inf",   "-inf",
                                  "infinity", "-INFINITY", "1e39", "-1e39", "1e999"};

TEST(NoNumberValues, TextFilesKeepTheValueTheyHadAndReadTheRest)
{
    struct Case {
        const char* what;
        // Reads the file with `v` in the value under test; true when that value kept what it had
        // and the other values of the file were read.
        std::function<bool(const std::string& v)> kept;
    };
    const Case cases[] = {
        {"settings.ini gamma",
         [](const std::string& v) {
             const AppSettings s = settings_parse("gamma=" + v + "\nbloom_intensity=0.25\n");
             return s.gamma == AppSettings{}.gamma && s.bloom_intensity == 0.25f;
         }},
        {"hud_layout.ini x",
         [](const std::string& v) {
             HudLayout layout("unused.ini");
             layout.parse("hud_3=12,40\nhud_3=" + v + ",50\nhud_4=7,9\n");
             return layout.slot(3).x == 12.0f && layout.slot(3).y == 40.0f && layout.slot(4).x == 7.0f;
         }},
        {"hud_layout.ini y",
         [](const std::string& v) {
             HudLayout layout("unused.ini");
             layout.parse("hud_3=" + std::string("30,") + v + "\nhud_4=7,9\n");
             return !(layout.slot(3).x >= 0.0f) && layout.slot(4).y == 9.0f;
         }},
        {"chat_tabs.ini detached x, y, width and height",
         [](const std::string& v) {
             ChatWindow plain;
             const std::string head = "tab_count=1\ntab_0_name=Trade\ntab_0_detached=1\n";
             if (!plain.parse_tabs(head))
                 return false;
             ChatWindow w;
             if (!w.parse_tabs(head + "tab_0_dx=" + v + "\ntab_0_dy=" + v + "\ntab_0_dw=" + v + "\ntab_0_dh=" + v +
                               "\ntab_0_mask=7\n"))
                 return false;
             const ChatTab& a = plain.tabs[0];
             const ChatTab& b = w.tabs[0];
             return b.dx == a.dx && b.dy == a.dy && b.dw == a.dw && b.dh == a.dh && b.channel_mask == 7;
         }},
    };
    for (const Case& c : cases)
        for (const char* v : NO_NUMBERS)
            EXPECT_TRUE(c.kept(v)) << c.what << " = " << v;
}

// The web item document: a number member beyond a double's range is no JSON the client takes
// (the document is refused, as a malformed one is); a text that reads as no number gives 0.
TEST(NoNumberValues, WebItemDocuments)
{
    for (const char* number : {"1e999", "-1e999", "NaN", "Infinity"}) {
        const std::string doc = std::string("{\"item\":{\"name\":\"Blade\",\"attack\":") + number + "}}";
        EXPECT_THROW(ui_style::parse_web_item(doc), std::runtime_error) << number;
    }
    for (const char* v : {"nan", "NAN", "-nan", "inf", "-inf", "infinity", "-INFINITY"}) {
        const std::string doc = std::string("{\"item\":{\"name\":\"Blade\",\"weight\":\"") + v + "\",\"slots\":2}}";
        const ui_style::WebItem item = ui_style::parse_web_item(doc);
        EXPECT_EQ(item.weight, 0) << v;
        EXPECT_EQ(item.slots, 2) << v;
        EXPECT_EQ(item.name, "Blade") << v;
    }
}

} // namespace
