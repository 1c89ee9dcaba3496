// KeshNet: local lines of the chat log (system and battle messages) and its 500-line bound.

#include "net/kesh_net.h"

#include <utility>

namespace {

// Appends a line and drops the oldest ones beyond the bound, so the newest lines always stay.
void append_bounded(std::vector<ChatEntry>& log, ChatEntry&& entry)
{
    log.push_back(std::move(entry));
    if (log.size() > KeshNet::CHAT_LOG_MAX)
        log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(log.size() - KeshNet::CHAT_LOG_MAX));
}

} // namespace

void KeshNet::push_system_message(std::string text) { push_battle_message(ChatEntry::BROADCAST, std::move(text)); }

void KeshNet::push_battle_message(ChatEntry::Type type, std::string text)
{
    ChatEntry e;
    e.type = type;
    e.text = std::move(text);
    append_bounded(chat_.log, std::move(e));
}
