// The documents and files the interface panels read: the input is read as a web item
// document, as the patch-notes feed, as "chat_tabs.ini" and as "shortcuts.ini".
// Nothing may crash, hang or read out of bounds; a tab or shortcut file that loads saves
// to a text that loads back the same, and no saved line of hidden channels holds more
// than a reader of 255 characters of a value takes.
#include "ui/chat_window.h"
#include "ui/item_detail.h"
#include "ui/shortcut_window.h"
#include "ui/whats_new_panel.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    try {
        (void)ui_style::parse_web_item(text);
    } catch (const std::exception&) {
    }

    WhatsNewPanel news;
    news.parse_body_(text);
    if (news.state != 2 && news.state != 3)
        std::abort();

    ChatWindow chat;
    if (chat.parse_tabs(text)) {
        if (chat.tabs.empty() || chat.tabs.size() > CHAT_MAX_TABS)
            std::abort();
        const std::string saved = chat.format_tabs();
        ChatWindow again;
        again.parse_tabs(saved);
        if (again.format_tabs() != saved)
            std::abort();
        for (size_t at = 0; at < saved.size();) {
            const size_t end = saved.find('\n', at);
            const std::string_view line(saved.data() + at, end - at);
            const std::string_view key = line.substr(0, line.find('='));
            if (key.ends_with("_hidden") && line.size() - key.size() - 1 > CHAT_HIDDEN_LINE)
                std::abort();
            at = end + 1;
        }
    }

    ShortcutWindow shortcuts("unused.ini");
    shortcuts.parse(text);
    const std::string slots = shortcuts.format();
    ShortcutWindow shortcuts_again("unused.ini");
    shortcuts_again.parse(slots);
    if (shortcuts_again.format() != slots)
        std::abort();
    return 0;
}
