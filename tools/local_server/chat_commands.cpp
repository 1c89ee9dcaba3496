// Commands a person types in the chat line: "@" and a name, then its words. They reach the
// server events the flows call directly (a death, a warp, a route, an aim request, the
// weather, ...), so the whole game can be explored by hand. Each answer goes to the one player
// as the server's message to it (0x02C1 under its own game id, no channel named), never as its
// own speech; "@commands" answers in the form the client reads to learn the commands it may
// complete ("Commands available:", the names, "<n> commands found.", as own chat lines 0x008E).
//
// A new command: a row in chat_commands_() and its handler, declared in local_server.h's group
// for this file, calling the same public or per-connection code the flows use.

#include "connection.h"

#include "fixtures/map_packets.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

using local_server::printable;
using local_server::whole_number;

namespace {

constexpr const char* BLANKS = " \t\n\v\f\r";
constexpr size_t MAX_WORDS = 8, MAX_WORD_BYTES = 32; // what a command of words is given at most

// The words of a command line after its name: at most MAX_WORDS of at most MAX_WORD_BYTES each (the
// commands that take words want a few short ones: numbers, a map's name).
std::vector<std::string> words_of(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string word;
    while (out.size() < MAX_WORDS && in >> word)
        out.push_back(word.substr(0, MAX_WORD_BYTES));
    return out;
}

// The text without the blanks at its ends.
std::string trimmed(const std::string& text)
{
    const size_t begin = text.find_first_not_of(BLANKS);
    return begin == std::string::npos ? "" : text.substr(begin, text.find_last_not_of(BLANKS) - begin + 1);
}

} // namespace

// clang-format off
const std::vector<LocalServer::ChatCommand>& LocalServer::chat_commands_()
{
    constexpr bool ON_MAP = true, ANYWHERE = false;
    constexpr bool TEXT = true, WORDS = false; // given the rest of the line whole, or its words
    static const std::vector<ChatCommand> COMMANDS = {
        {"help",      "",                                       ANYWHERE, WORDS, "lists these commands", &LocalServer::cmd_help_},
        {"commands",  "",                                       ANYWHERE, WORDS, "lists the command names (the client asks for them)", &LocalServer::cmd_commands_},
        {"die",       "",                                       ON_MAP,   WORDS, "a monster's blow fells you", &LocalServer::cmd_die_},
        {"heal",      "",                                       ANYWHERE, WORDS, "HP and SP to full", &LocalServer::cmd_heal_},
        {"warp",      "<map> [x y]",                            ANYWHERE, WORDS, "moves you to a map (sample, the cave sample_cave, or sample2 once you have walked through the portal), at a cell", &LocalServer::cmd_warp_},
        {"route",     "<x> <y> [map]",                          ANYWHERE, WORDS, "asks your client to guide you to a cell of the meadow (sample) or the yard (sample2)", &LocalServer::cmd_route_},
        {"aim",       "[skill] [level]",                        ANYWHERE, WORDS, "teaches a skill (a ground skill unless named; 19, Spark Bolt, and 46, Reed Arrow, are aimed at a monster; 5, Rally, is used on yourself) and asks you to aim it", &LocalServer::cmd_aim_},
        {"weather",   "<0-5> [intensity 0-100]",                ON_MAP,   WORDS, "the weather of your map, for everyone on it: 0 clear, 1 rain, 2 snow, 3 sandstorm, 4 volcano, 5 ash", &LocalServer::cmd_weather_},
        {"invite",    "[name]",                                 ANYWHERE, TEXT,  "invites a player to your party; alone: Pilgrim invites you", &LocalServer::cmd_invite_},
        {"party",     "<name>",                                 ANYWHERE, TEXT,  "founds a party of that name, led by you", &LocalServer::cmd_party_},
        {"levelup",   "[base|job]",                             ON_MAP,   WORDS, "raises your base (or job) level by one", &LocalServer::cmd_levelup_},
        {"quest",     "",                                       ON_MAP,   WORDS, "starts the quest to hunt three Sandcrawlers", &LocalServer::cmd_quest_},
        {"shop",      "",                                       ON_MAP,   WORDS, "opens the shop: the merchant's buy and sell lists", &LocalServer::cmd_shop_},
        {"storage",   "",                                       ON_MAP,   WORDS, "opens storage", &LocalServer::cmd_storage_},
        {"cart",      "",                                       ON_MAP,   WORDS, "fits a cart to you", &LocalServer::cmd_cart_},
        {"identify",  "",                                       ON_MAP,   WORDS, "gives you an unidentified armour to identify (the chooser lists it as \"Armor\")", &LocalServer::cmd_identify_},
        {"guild",     "",                                       ON_MAP,   WORDS, "you join Pilgrim's guild", &LocalServer::cmd_guild_},
        {"progress",  "<seconds>",                              ANYWHERE, WORDS, "a progress bar that runs that long", &LocalServer::cmd_progress_},
        {"digits",    "<value>",                                ANYWHERE, WORDS, "shows a number in large digits", &LocalServer::cmd_digits_},
        {"camera",    "<distance> <rotation> <latitude> | off", ANYWHERE, WORDS, "places the camera and holds it there (degrees); off lets go of it, and the mouse turns and zooms it again", &LocalServer::cmd_camera_},
        {"buff",      "[seconds]",                              ON_MAP,   WORDS, "a blessing on you for a minute, or that long (a status icon until it ends)", &LocalServer::cmd_buff_},
        {"debuff",    "[seconds]",                              ON_MAP,   WORDS, "a poison on you for half a minute, or that long (a status icon until it ends)", &LocalServer::cmd_debuff_},
        {"broadcast", "[#RRGGBB] <text>",                       ANYWHERE, TEXT,  "announces the text to everyone in the game (in that colour)", &LocalServer::cmd_broadcast_},
        {"stylist",   "",                                       ON_MAP,   WORDS, "opens the stylist: your hair style and colours", &LocalServer::cmd_stylist_},
    };
    return COMMANDS;
}
// clang-format on

std::vector<std::string> LocalServer::chat_command_help()
{
    std::vector<std::string> out;
    for (const ChatCommand& command : chat_commands_()) {
        const std::string usage = *command.usage ? std::string(" ") + command.usage : "";
        out.push_back("@" + std::string(command.name) + usage + ": " + command.help);
    }
    return out;
}

// The text a player said, when it is a command: run it (an unknown one is answered as such). A
// command of text is given the whole rest of the line after its name, as typed but for the blanks
// at its ends; any other, its words.
bool LocalServer::chat_command_(Connection& c, const std::string& text)
{
    if (text.size() < 2 || text[0] != '@')
        return false;
    const size_t begin = text.find_first_not_of(BLANKS, 1);
    if (begin == std::string::npos)
        return false;
    const size_t end = std::min(text.find_first_of(BLANKS, begin), text.size());
    const std::string name = text.substr(begin, std::min(end - begin, MAX_WORD_BYTES));
    const std::string rest = trimmed(text.substr(end));
    const auto& commands = chat_commands_();
    const auto it =
        std::find_if(commands.begin(), commands.end(), [&](const ChatCommand& x) { return name == x.name; });
    report_("chat command " + printable(name) + (it == commands.end() ? " unknown" : ""));
    if (it == commands.end()) {
        tell_(c, "Unknown command '@" + name + "': @help lists the commands.");
        return true;
    }
    if (it->on_map && !c.on_map()) {
        tell_(c, "You are not standing on a map.");
        return true;
    }
    const std::vector<std::string> args = !it->text      ? words_of(rest)
                                          : rest.empty() ? std::vector<std::string>()
                                                         : std::vector<std::string>{rest};
    (this->*(it->run))(c, args);
    return true;
}

void LocalServer::tell_(Connection& c, const std::string& text)
{
    send_(c, fixtures::color_message_02c1(c.account_id, SERVER_MESSAGE_COLOR, text).bytes());
}

// =============================================================================================
// The commands
// =============================================================================================

// "@help" shows each command with its usage and what it does.
void LocalServer::cmd_help_(Connection& c, const std::vector<std::string>&)
{
    for (const std::string& help : chat_command_help())
        tell_(c, help);
}

// "@commands" answers as the client's completion list expects: a header, the names without
// their "@", a few to a line, and the count, each as an own chat line (what the client collects).
void LocalServer::cmd_commands_(Connection& c, const std::vector<std::string>&)
{
    const auto& commands = chat_commands_();
    const auto list_line = [&](const std::string& text) { send_(c, fixtures::own_chat_008e(text).bytes()); };
    list_line("Commands available:");
    std::string line;
    for (const ChatCommand& command : commands) {
        line += (line.empty() ? "" : " ") + std::string(command.name);
        if (line.size() > 60) {
            list_line(line);
            line.clear();
        }
    }
    if (!line.empty())
        list_line(line);
    list_line(std::to_string(commands.size()) + " commands found.");
}

void LocalServer::cmd_die_(Connection& c, const std::vector<std::string>&)
{
    if (c.hp <= 0) {
        tell_(c, "You are felled already: return to your save point first.");
        return;
    }
    // The blow of a monster on the player's own map; with none there, it comes from nowhere.
    const auto blow =
        std::find_if(monsters_.begin(), monsters_.end(), [&](const Monster& m) { return m.map == c.map; });
    hurt_player_(c, blow == monsters_.end() ? c.account_id : blow->id, c.hp);
}

void LocalServer::cmd_heal_(Connection& c, const std::vector<std::string>&)
{
    if (c.hp <= 0) {
        tell_(c, "The dead are not healed: return to your save point first.");
        return;
    }
    c.hp = c.max_hp;
    c.sp = c.max_sp;
    send_hp_(c);
    send_(c, fixtures::par_change_00b0(fixtures::par::SP, c.sp).bytes());
    report_("healed " + std::to_string(c.account_id));
    tell_(c, "HP and SP restored.");
}

void LocalServer::cmd_warp_(Connection& c, const std::vector<std::string>& args)
{
    struct Destination {
        const char* map;
        int width, height;
        uint16_t x, y; // where one arrives without a cell named
    };
    static const Destination MAPS[] = {
        {sample_world::MAP_NAME, sample_world::MAP_WIDTH, sample_world::MAP_HEIGHT, sample_world::SPAWN_X,
         sample_world::SPAWN_Y},
        {sample_world::MAP2_NAME, sample_world::MAP2_WIDTH, sample_world::MAP2_HEIGHT, sample_world::MAP2_SPAWN_X,
         sample_world::MAP2_SPAWN_Y},
        {sample_world::CAVE_NAME, sample_world::CAVE_WIDTH, sample_world::CAVE_HEIGHT, sample_world::CAVE_SPAWN_X,
         sample_world::CAVE_SPAWN_Y},
    };
    const Destination* to = nullptr;
    for (const Destination& d : MAPS)
        if (!args.empty() && args[0] == d.map)
            to = &d;
    long x = to ? to->x : 0, y = to ? to->y : 0;
    const bool cell = to && (args.size() < 3 || (whole_number(args[1], 0, to->width - 1, x) &&
                                                 whole_number(args[2], 0, to->height - 1, y)));
    if (!cell || !sample_world::walkable_on(args[0], static_cast<int>(x), static_cast<int>(y))) {
        tell_(c, std::string("Usage: @warp <map> [x y], the map ") + sample_world::MAP_NAME + ", " +
                     sample_world::MAP2_NAME + " or " + sample_world::CAVE_NAME + ", the cell a walkable one.");
        return;
    }
    if (c.hp <= 0) {
        tell_(c, "The dead do not travel: return to your save point first.");
        return;
    }
    if (args[0] == sample_world::MAP2_NAME && !c.self->through_portal) { // the yard is found through its portal first
        refused_(c, "warp to=" + args[0] + " refused: not through the portal yet");
        tell_(c, "The way to the yard is through the portal west of the spawn point: walk into its ring first.");
        return;
    }
    warp_(c, args[0], static_cast<uint16_t>(x), static_cast<uint16_t>(y));
}

void LocalServer::cmd_route_(Connection& c, const std::vector<std::string>& args)
{
    long x = 0, y = 0;
    const std::string map = args.size() > 2 ? args[2] : c.map;
    const bool known = map == sample_world::MAP_NAME || map == sample_world::MAP2_NAME;
    if (args.size() < 2 || !known || !whole_number(args[0], 0, 1023, x) || !whole_number(args[1], 0, 1023, y)) {
        tell_(c, "Usage: @route <x> <y> [map]");
        return;
    }
    navigate_(c, map, static_cast<uint16_t>(x), static_cast<uint16_t>(y));
}

void LocalServer::cmd_aim_(Connection& c, const std::vector<std::string>& args)
{
    long skill = 83, level = 5;
    if ((!args.empty() && !whole_number(args[0], 1, 65535, skill)) ||
        (args.size() > 1 && !whole_number(args[1], 1, 10, level))) {
        tell_(c, "Usage: @aim [skill] [level 1-10]");
        return;
    }
    aim_ground_skill_(c, static_cast<uint16_t>(skill), static_cast<uint16_t>(level));
}

void LocalServer::cmd_weather_(Connection& c, const std::vector<std::string>& args)
{
    long type = 0, intensity = 60;
    if (args.empty() || !whole_number(args[0], 0, 5, type) ||
        (args.size() > 1 && !whole_number(args[1], 0, 100, intensity))) {
        tell_(c, "Usage: @weather <0-5> [intensity 0-100]: 0 clear, 1 rain, 2 snow, 3 sandstorm, 4 volcano, 5 ash");
        return;
    }
    send_weather(static_cast<uint8_t>(type), static_cast<uint8_t>(type == 0 ? 0 : intensity), c.map);
    report_("weather set " + std::to_string(type) + " " + std::to_string(intensity) + " map=" + c.map);
}

// "@broadcast [#RRGGBB] <text>": an announcement to everyone in the game, as the server's
// broadcast (0x009A), or in that colour (0x01C3). The text is the rest of the line (after the
// colour, when it starts with one), as typed: a chat line's length, which both packets carry.
void LocalServer::cmd_broadcast_(Connection& c, const std::vector<std::string>& args)
{
    const std::string line = args.empty() ? "" : args[0];
    const std::string hex = line.substr(0, 7);
    const bool coloured = hex.size() == 7 && hex[0] == '#' &&
                          hex.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos &&
                          (line.size() == 7 || std::strchr(BLANKS, line[7]));
    const std::string text = coloured ? trimmed(line.substr(7)) : line;
    if (text.empty()) {
        tell_(c, "Usage: @broadcast [#RRGGBB] <text>");
        return;
    }
    const uint32_t colour = coloured ? static_cast<uint32_t>(std::strtoul(hex.c_str() + 1, nullptr, 16)) : 0;
    const fixtures::ByteWriter w =
        coloured ? fixtures::color_broadcast_01c3(colour, text) : fixtures::broadcast_009a(text);
    for (auto& other : connections_)
        if (other->in_map())
            send_(*other, w.bytes());
    report_("broadcast sent " + std::string(coloured ? hex + " " : "") + printable(text));
}
