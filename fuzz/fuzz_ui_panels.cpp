// The documents and files the interface panels read: the input is read as a web item
// document, as the patch-notes feed, as "chat_tabs.ini" and as "shortcuts.ini".
// Nothing may crash, hang or read out of bounds; a tab file that loads saves to a text
// that loads back to the same tabs.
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
    }

    ShortcutWindow shortcuts("unused.ini");
    shortcuts.parse(text);
    (void)shortcuts.format();
    return 0;
}
