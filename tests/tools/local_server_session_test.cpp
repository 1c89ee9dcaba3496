// Sessions on the local server, over real sockets: a character keeps what it gained (levels,
// experience, skill and status points, skills, stats, the quest, zeny, items, gear and cart;
// its account the storage) across a logout, a character switch and a second client; an
// account plays on one connection at a time, so another entry of an account in play ends the
// older session with 0x0081 code 2, as a real server does.
#include "local_server.h"
#include "raw_client.h"

#include "fixtures/client_requests.h"
#include "net/char_name.h"
#include "sample_world.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace test_support;

constexpr uint32_t FIRST_MONSTER = 110000001;
constexpr uint16_t PASSIVE = sample_world::PASSIVE_SKILL_ID;
constexpr uint16_t PEBBLE = sample_world::PEBBLE_ID;
constexpr uint16_t TONIC = sample_world::TONIC_ID;
constexpr uint16_t FIRST_ITEM_INDEX = 3; // the inventory's first place beside the knife

// What a map load told the player of its character: the last answer of each kind.
struct Seen {
    int32_t base_level = -1, job_level = -1, base_exp = -1, job_exp = -1, skill_points = -1, zeny = -1;
    int status_points = -1, str = -1;
    int passive_level = -1;       // in the skill list
    int quests = -1, hunted = -1; // the quest list's count, the first quest's objective count
    int pebbles = 0, tonics = 0;  // in the inventory
    int cart_pebbles = 0;
    uint32_t knife_worn = 0xFFFFFFFF;

    bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& s)
{
    return out << "level " << s.base_level << "/" << s.job_level << " exp " << s.base_exp << "/" << s.job_exp
               << " skill points " << s.skill_points << " zeny " << s.zeny << " status points " << s.status_points
               << " STR " << s.str << " passive " << s.passive_level << " quests " << s.quests << " hunted " << s.hunted
               << " pebbles " << s.pebbles << " tonics " << s.tonics << " cart pebbles " << s.cart_pebbles << " knife "
               << s.knife_worn;
}

// The amount of an item in a normal list (24-byte records from +4: index, item, type, amount).
int amount_in(const Bytes& list, uint16_t item)
{
    int n = 0;
    for (size_t at = 4; at + 24 <= list.size(); at += 24)
        if (u16_at(list, at + 2) == item)
            n += u16_at(list, at + 5);
    return n;
}

Seen seen(const RawClient& client)
{
    Seen s;
    for (const Bytes& a : client.answers()) {
        const uint16_t id = u16_at(a, 0);
        if (id == 0x00B0) {
            const int32_t value = static_cast<int32_t>(u32_at(a, 4));
            switch (u16_at(a, 2)) {
            case 11:
                s.base_level = value;
                break;
            case 55:
                s.job_level = value;
                break;
            case 1:
                s.base_exp = value;
                break;
            case 2:
                s.job_exp = value;
                break;
            case 12:
                s.skill_points = value;
                break;
            default:
                break;
            }
        } else if (id == 0x00B1 && u16_at(a, 2) == 20) {
            s.zeny = static_cast<int32_t>(u32_at(a, 4));
        } else if (id == 0x00BD) {
            s.status_points = u16_at(a, 2);
            s.str = a.at(4);
        } else if (id == 0x010F) {
            for (size_t at = 4; at + 37 <= a.size(); at += 37)
                if (u16_at(a, at) == PASSIVE)
                    s.passive_level = u16_at(a, at + 6);
        } else if (id == 0x09F8) {
            s.quests = static_cast<int>(u32_at(a, 4));
            s.hunted = s.quests > 0 ? u16_at(a, 8 + 15 + 16) : -1;
        } else if (id == 0x0991) {
            s.pebbles = amount_in(a, PEBBLE);
            s.tonics = amount_in(a, TONIC);
        } else if (id == 0x0993) {
            s.cart_pebbles = amount_in(a, PEBBLE);
        } else if (id == 0x0A0D) {
            for (size_t at = 4; at + 57 <= a.size(); at += 57)
                if (u16_at(a, at + 2) == sample_world::KNIFE_ID)
                    s.knife_worn = u32_at(a, at + 9);
        }
    }
    return s;
}

// Sends a request and waits for the report line that answers it.
bool act(Stage& stage, RawClient& client, const Bytes& request, const std::string& line)
{
    const size_t mark = stage.report.size();
    return client.send(request) && client.wait_line(line, mark);
}
bool say(Stage& stage, RawClient& client, const std::string& text, const std::string& line)
{
    return act(stage, client, fixtures::chat_00f3("Wanderer : " + text).take(), line);
}

// The client leaves (its socket closed) and the server has seen the player go.
void leave(Stage& stage, std::unique_ptr<RawClient>& client, const std::string& name)
{
    const size_t mark = stage.report.size();
    client.reset();
    EXPECT_TRUE(stepped_to(stage.server, stage.report, "player left " + name, mark)) << all(stage.report, mark);
}

TEST(LocalServerSession, ACharacterKeepsItsProgressAcrossLogoutCharacterSwitchAndASecondClient)
{
    Stage stage;
    stage.server.hold_monsters = true;
    std::unique_ptr<RawClient> first = stage.enter();
    ASSERT_TRUE(first->wait_count(0x09F8, 1)) << first->answer_ids(); // the quest list ends the map load
    const Seen fresh = seen(*first);
    EXPECT_EQ(fresh.base_level, 1);
    EXPECT_EQ(fresh.zeny, LocalServer::START_ZENY);

    // A little of everything: two levels, a skill, a stat, the quest and a monster for it, two
    // pebbles bought, the knife worn, one pebble into a cart, the storage's tonic taken out.
    ASSERT_TRUE(say(stage, *first, "@levelup", "base level up 2000001 lv=2")) << all(stage.report, 0);
    ASSERT_TRUE(say(stage, *first, "@levelup job", "job level up 2000001 lv=2")) << all(stage.report, 0);
    ASSERT_TRUE(act(stage, *first, fixtures::skill_up_0112(PASSIVE).take(), "0x0112 skill up skill=1 lv=1 points=3"))
        << all(stage.report, 0);
    ASSERT_TRUE(act(stage, *first, fixtures::stat_up_00bb(13, 1).take(), "0x00BB stat up STR=6 points=11"))
        << all(stage.report, 0);
    ASSERT_TRUE(say(stage, *first, "@quest", "quest started 1001")) << all(stage.report, 0);
    ASSERT_TRUE(act(stage, *first, fixtures::action_0369(FIRST_MONSTER, 0).take(), "quest progress 1001 1/3"))
        << all(stage.report, 0);
    ASSERT_TRUE(say(stage, *first, "@shop", "deal opened")) << all(stage.report, 0);
    ASSERT_TRUE(act(stage, *first, fixtures::trade_lines(0x00C8, {{2, PEBBLE}}).take(), "0x00C8 buy item="))
        << all(stage.report, 0);
    ASSERT_TRUE(act(
        stage, *first,
        fixtures::equip_0998(static_cast<uint16_t>(sample_world::KNIFE_INDEX), sample_world::KNIFE_POSITIONS).take(),
        "0x0998 equip index="))
        << all(stage.report, 0);
    ASSERT_TRUE(say(stage, *first, "@cart", "cart fitted items=0")) << all(stage.report, 0);
    ASSERT_TRUE(act(stage, *first, fixtures::item_move(0x0126, FIRST_ITEM_INDEX, 1).take(), "0x0126 cart put index=3"))
        << all(stage.report, 0);
    ASSERT_TRUE(say(stage, *first, "@storage", "storage opened items=2")) << all(stage.report, 0);
    ASSERT_TRUE(act(stage, *first, fixtures::item_move(0x0364, 1, 1).take(), "0x0364 storage take index=1"))
        << all(stage.report, 0);

    Seen gained;
    gained.base_level = 2;
    gained.job_level = 2;
    gained.base_exp = LocalServer::KILL_BASE_EXP;
    gained.job_exp = LocalServer::KILL_JOB_EXP;
    gained.skill_points = LocalServer::START_SKILL_POINTS; // one from the job level, one spent
    gained.zeny = LocalServer::START_ZENY - 2 * static_cast<int32_t>(sample_world::ware(PEBBLE)->price);
    gained.status_points = LocalServer::START_STATUS_POINTS + LocalServer::STATUS_POINTS_PER_LEVEL - 2;
    gained.str = LocalServer::START_STAT + 1;
    gained.passive_level = 1;
    gained.quests = 1;
    gained.hunted = 1;
    gained.pebbles = 1;
    gained.tonics = 1;
    gained.cart_pebbles = 1;
    gained.knife_worn = sample_world::KNIFE_POSITIONS;

    // Logged out and in again: all of it comes with the map load.
    leave(stage, first, "Wanderer");
    stage.log_in(0);
    std::unique_ptr<RawClient> again = stage.on_map(0);
    EXPECT_EQ(seen(*again), gained);
    // The storage is as it was left: the pebbles alone.
    ASSERT_TRUE(say(stage, *again, "@storage", "storage opened items=1")) << all(stage.report, 0);

    // Back to character select, a second character made and played: its own progress, fresh.
    ASSERT_TRUE(act(stage, *again, fixtures::restart_00b2(1).take(), "0x00B2 restart to character select"))
        << all(stage.report, 0);
    leave(stage, again, "Wanderer");
    const Pass made = select(stage.server, stage.report, stage.passes[0], 1,
                             fixtures::create_char_0a39("Second", 1, 0, 0, 0, 1).take());
    EXPECT_EQ(made.char_id, hero(1));
    std::unique_ptr<RawClient> second = enter_map(stage.server, stage.report, made);
    Seen other = seen(*second);
    EXPECT_EQ(other.base_level, 1);
    EXPECT_EQ(other.zeny, LocalServer::START_ZENY);
    EXPECT_EQ(other.quests, 0);
    EXPECT_EQ(other.pebbles, 0);
    leave(stage, second, "Second");

    // The first character again: as it was left.
    std::unique_ptr<RawClient> back = stage.on_map(0);
    EXPECT_EQ(seen(*back), gained);

    // A second client logs in with the account: the first is ended, and the second plays the
    // character as it stands.
    const size_t mark = stage.report.size();
    stage.log_in(0);
    EXPECT_TRUE(back->wait_answer(0x0081, 2, std::string(1, '\x02'))) << back->answer_ids();
    EXPECT_TRUE(back->wait_line("session ended account=2000001: logged in again", mark)) << all(stage.report, mark);
    std::unique_ptr<RawClient> client2 = stage.on_map(0);
    EXPECT_EQ(seen(*client2), gained);
    ASSERT_TRUE(say(stage, *client2, "@levelup", "base level up 2000001 lv=3")) << all(stage.report, 0);
    leave(stage, client2, "Wanderer");
    std::unique_ptr<RawClient> last = stage.on_map(0);
    EXPECT_EQ(seen(*last).base_level, 3);
}

TEST(LocalServerSession, AnotherEntryOfAnAccountInPlayEndsItsOlderSession)
{
    using Entry = Bytes (*)(const Pass& pass); // what the second connection sends, by the account's session
    const Entry login = [](const Pass&) { return fixtures::login_0064(55, "user0", "pw", 22).take(); };
    struct Case {
        const char* what;
        bool first_on_map; // the first connection is on the map, else at the character server (its hero selected)
        Entry entry;
        bool ended; // the first is ended (0x0081 code 2), or goes on
    } cases[] = {
        {"a login while on the map", true, login, true},
        {"a login while at the character server", false, login, true},
        {"a character server entry while on the map", true, [](const Pass& p) { return p.char_server_entry(); }, true},
        {"the map entry of the character selected at the character server", false,
         [](const Pass& p) {
             return cat({p.map_entry(), fixtures::map_loaded_007d().take()});
         },
         true},
        {"another account's login", true,
         [](const Pass&) { return fixtures::login_0064(55, "user1", "pw", 22).take(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stage stage;
        stage.server.hold_monsters = true;
        stage.log_in(0);
        Pass pass = stage.passes[0];
        std::unique_ptr<RawClient> first;
        if (c.first_on_map) {
            first = stage.on_map(0);
        } else {
            first = std::make_unique<RawClient>(stage.server, stage.report);
            ASSERT_TRUE(first->send(cat({pass.char_server_entry(), fixtures::select_char_0066(0).take()})));
            ASSERT_TRUE(first->wait_line("0x0066 select slot=0 char=150000")) << all(stage.report, 0);
            pass.char_id = hero(0);
        }
        const size_t mark = stage.report.size();
        RawClient second(stage.server, stage.report);
        ASSERT_TRUE(second.send(c.entry(pass)));
        if (c.ended) {
            EXPECT_TRUE(second.wait_line("session ended account=2000001: logged in again", mark))
                << all(stage.report, mark);
            if (c.first_on_map) {
                EXPECT_TRUE(first->wait_answer(0x0081, 2, std::string(1, '\x02'))) << first->answer_ids();
                EXPECT_TRUE(second.wait_line("player left Wanderer", mark)) << all(stage.report, mark);
            }
        } else {
            // Served on: a name request gets its answer.
            ASSERT_TRUE(second.wait_line("0x0064 login", mark)) << all(stage.report, mark);
            ASSERT_TRUE(first->send(fixtures::name_request_0887(LocalServer::NPC_ID).take()));
            EXPECT_TRUE(first->wait_answer(0x0A30, 6, "Ferryman")) << first->answer_ids();
            EXPECT_EQ(all(stage.report, mark).find("session ended"), std::string::npos) << all(stage.report, mark);
        }
    }
}

} // namespace

namespace {

// The refusals at the door: a wrong password and a blocked name at the login, a name the
// character server has no room for at its entry. Nothing refused makes an account, and a
// refused character server entry plays no character.
TEST(LocalServerSession, TheLoginAndTheCharacterServerRefuseWhatTheyShould)
{
    const struct Case {
        const char* user;
        const char* password;
        std::string line; // the refusal's report line
    } cases[] = {
        {"tester", "wrong", "0x0064 login version=55 user=tester password_bytes=5 client_type=22 refused"},
        {LocalServer::BANNED_USER, "pw",
         "0x0064 login version=55 user=banned password_bytes=2 client_type=22 refused: blocked"},
        {LocalServer::FULL_USER, "pw",
         "0x0065 char server entry account=2000001 refused: the character server is full"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        Stage stage;
        stage.server.refused_password = "wrong";
        RawClient client(stage.server, stage.report);
        Pass pass = client.log_in(c.user, c.password);
        pass.account = account(0); // a refused login's entry names the account it would have had
        ASSERT_TRUE(client.send(cat({pass.char_server_entry(), fixtures::select_char_0066(0).take()})));
        ASSERT_TRUE(client.wait_line(c.line)) << all(stage.report, 0);
        ASSERT_TRUE(client.wait_line("0x0066 ignored")) << all(stage.report, 0);
        const std::string report = all(stage.report, 0);
        EXPECT_EQ(report.find(c.line + "\n"), report.rfind(c.line + "\n")) << report;
        EXPECT_EQ(report.find("0x0065 char server entry account=2000001\n"), std::string::npos) << report;
    }
}

// What a character's creation brought: the character server's answers, and the report's lines.
struct Creation {
    Bytes answers;
    std::string report;
    // Its last 3 bytes: a refusal (0x006E and its code) when it was refused.
    Bytes refusal() const { return Bytes(answers.end() - std::min<size_t>(answers.size(), 3), answers.end()); }
};

// `user` logs in (a new account, its hero made) and asks for a character of this name in slot 1.
Creation create(Stage& stage, const std::string& user, const std::string& name)
{
    const size_t mark = stage.report.size();
    const Bytes stream =
        cat({stage.server.logged_in_for_test(user), fixtures::create_char_0a39(name, 1, 0, 0, 0, 1).take()});
    Creation out;
    stage.server.handle_stream_for_test(stream.data(), stream.size(), stream.size(), &out.answers);
    out.report = all(stage.report, mark);
    return out;
}

// A new character whose name the client's own name rule refuses (its creation dialog keeps
// Create disabled for it: only another client sends one) is refused with code 2, which the
// client shows as "Symbols are not allowed in character names", and reported with the rule's
// message; so is a name that fills its 24-byte field, whose last byte the others' clients cut
// (it would show as the name of its first 23). The names the rule lets through are made.
TEST(LocalServerSession, ANewCharactersNameIsHeldToTheClientsNameRule)
{
    const struct Case {
        const char* what;
        std::string name;
        bool made;
    } cases[] = {
        {"no name", "", false},
        {"a line break", "Wan\nderer", false},
        {"a control byte", "Wand\x01rer", false},
        {"a delete byte", "Wanderer\x7F", false},
        {"a leading '#'", "#Wanderer", false},
        {"a leading '@'", "@Wanderer", false},
        {"a leading space", " Wanderer", false},
        {"a trailing space", "Wanderer ", false},
        {"a name plate's colon", "GM : free items", false},
        {"a byte of 0x80 or above", "Wand\xC3\xA9rer", false},
        {"three bytes", "Ann", false},
        {"a name that fills its field", std::string(CHAR_NAME_BYTES, 'a'), false},
        {"letters, digits, space, '_' and '-'", "Marin_2 of-Quay", true},
        {"the shortest", "Abcd", true},
        {"the longest", std::string(CHAR_NAME_BYTES - 1, 'b'), true},
    };
    Stage stage;
    uint32_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const char* rule = name_rule_message(c.name.c_str());
        if (c.name.size() < CHAR_NAME_BYTES) {
            EXPECT_EQ(rule == nullptr, c.made) << "the client's rule";
        }
        const Creation made = create(stage, "maker" + std::to_string(n++), c.name);
        const std::string& report = made.report;
        if (c.made) {
            ASSERT_GE(made.answers.size(), 149u);
            const Bytes character(made.answers.end() - 149, made.answers.end());
            EXPECT_EQ(u16_at(character, 0), 0x006D);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(character.data() + 2 + 80)), c.name);
            EXPECT_EQ(report.find(" refused"), std::string::npos) << report;
        } else {
            EXPECT_EQ(made.refusal(), (Bytes{0x6E, 0x00, 2}));
            const std::string why =
                std::string(" slot=1 hair=0/0 job=0 sex=1 refused: ") + (rule ? rule : "Name fills its field.") + "\n";
            const size_t line = report.find("0x0A39 create name=");
            ASSERT_NE(line, std::string::npos) << report;
            EXPECT_EQ(report.find('\n', line) + 1, report.find(why, line) + why.size()) << report;
        }
    }
}

// A new character's name that differs from a name the server knows only in the case of its
// letters (an account's hero, a character made before, Pilgrim) is refused as that name itself
// is: 0x006E code 0, name taken. A name that holds a known one and more is free.
TEST(LocalServerSession, ANameTakenInAnyCaseOfItsLettersIsRefused)
{
    struct Case {
        const char* what;
        std::string name;
        bool made;
    } cases[] = {
        {"the first hero's, in small letters", "wanderer", false},
        {"the first hero's, in capitals", "WANDERER", false},
        {"the second hero's, its case mixed", "wANDERER2", false},
        {"Pilgrim's, as it is", sample_world::PILGRIM_NAME, false},
        {"Pilgrim's, in capitals", "PILGRIM", false},
        {"Pilgrim's, in small letters", "pilgrim", false},
        {"a new one", "Marin_2 of-Quay", true},
        {"that one, in capitals", "MARIN_2 OF-QUAY", false},
        {"that one, in small letters", "marin_2 of-quay", false},
        {"a hero's and more", "Wanderers", true},
    };
    Stage stage;
    uint32_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Creation made = create(stage, "taker" + std::to_string(n++), c.name);
        if (c.made) {
            ASSERT_GE(made.answers.size(), 149u);
            EXPECT_EQ(u16_at(Bytes(made.answers.end() - 149, made.answers.end()), 0), 0x006D) << made.report;
        } else {
            EXPECT_EQ(made.refusal(), (Bytes{0x6E, 0x00, 0})) << made.report;
            EXPECT_NE(made.report.find("0x0A39 create name=" + c.name + " slot=1 hair=0/0 job=0 sex=1 refused\n"),
                      std::string::npos)
                << made.report;
        }
    }
}

} // namespace
