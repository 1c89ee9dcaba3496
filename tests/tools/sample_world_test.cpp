// The sample world reads back through the client's own readers, and the local server takes
// a real network client from the login to walking on the sample map.
#include "app/play/combat_step.h"
#include "app/sounds.h"
#include "app/startup.h"
#include "app/world/act_choice.h"
#include "app/world/environment.h"
#include "app/world/map_load.h"
#include "app/world/overhead.h"
#include "app/world/skill_effects.h"
#include "appearance/entity_model.h"
#include "appearance/player_paths.h"
#include "appearance/sprite_names.h"
#include "appearance/weapon_paths.h"
#include "audio/audio_engine.h"
#include "audio/audio_spikes.h"
#include "audio/audio_test_util.h"
#include "audio/bgm.h"
#include "audio/sfx.h"
#include "data/achievements.h"
#include "data/entity_db.h"
#include "data/item_db.h"
#include "data/quest_db.h"
#include "data/skill_db.h"
#include "data/skill_tree_db.h"
#include "local_server.h"
#include "local_server/web_api.h"
#include "net/kesh_net.h"
#include "platform/time.h"
#include "render/str_renderer.h"
#include "render/weather_renderer.h"
#include "resources/action.h"
#include "resources/altitude.h"
#include "resources/gr2m.h"
#include "resources/ground.h"
#include "resources/model.h"
#include "resources/sprite.h"
#include "resources/str_effect.h"
#include "resources/tbx.h"
#include "resources/texture.h"
#include "resources/world.h"
#include "resources/zoth.h"
#include "sample_world.h"
#include "support/temp_dir.h"
#include "ui/windows/world_map_data.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <tuple>

#include <atomic>
#include <thread>

namespace {

using test_support::TempDir;

// Waits (polling the client) until done holds; the bound only ends a failing test.
template <class Done> bool pump(KeshNet& net, LocalServer& server, Done done, int bound_ms = 20000)
{
    const uint64_t start = platform::steady_ms();
    while (!done()) {
        if (platform::steady_ms() - start > static_cast<uint64_t>(bound_ms))
            return done();
        server.step(0);
        net.poll();
        platform::sleep_ms(1);
    }
    return true;
}

// A local server and the network client with the first character of a fresh account chosen.
struct InGame {
    std::vector<std::string> report;
    LocalServer server{[this](const std::string& line) { report.push_back(line); }};
    KeshNet net;

    bool enter()
    {
        std::string error;
        if (!server.start(0, &error) || !net.connect_login("127.0.0.1", server.port(), "anyone", "pw", 55) ||
            !pump(net, server, [&] { return net.state() == CHAR_LIST || net.state() == NET_ERROR; }) ||
            net.char_select_.chars.empty()) {
            ADD_FAILURE() << error << net.error_text();
            return false;
        }
        net.select_char(net.char_select_.chars.at(0).slot);
        return true;
    }
};

// The sample world written to a folder, its archive open.
struct SampleArchive {
    TempDir dir;
    ZOTH archive;
    SampleArchive()
    {
        sample_world::write(dir.path());
        archive.load(dir / "data.zoth");
    }
    // The file's bytes; a file that is missing or empty fails the test.
    std::vector<uint8_t> get(const std::string& name) const
    {
        std::optional<std::vector<uint8_t>> bytes = archive.get_file(name);
        EXPECT_TRUE(bytes && !bytes->empty()) << name;
        return bytes.value_or(std::vector<uint8_t>{});
    }
};

TEST(SampleWorld, EveryFileReadsBackThroughTheClientsReaders)
{
    const SampleArchive sample;
    const auto get = [&](const std::string& name) { return sample.get(name); };

    Altitude gat;
    gat.load(get("data\\sample.gat"));
    ASSERT_EQ(gat.width, sample_world::MAP_WIDTH);
    ASSERT_EQ(gat.height, sample_world::MAP_HEIGHT);
    auto walkable = [&](int x, int y) {
        return (gat.cells[static_cast<size_t>(x + y * gat.width)].flags & ALTITUDE_WALKABLE) != 0;
    };
    EXPECT_TRUE(walkable(sample_world::SPAWN_X, sample_world::SPAWN_Y));
    int open = 0;
    for (int y = 0; y < gat.height; ++y)
        for (int x = 0; x < gat.width; ++x) {
            EXPECT_EQ(walkable(x, y), sample_world::walkable(x, y)) << x << "," << y;
            open += walkable(x, y);
        }
    EXPECT_GT(open, 1000) << "mostly walkable";

    Ground gnd;
    gnd.load(get("data\\sample.gnd"));
    World rsw;
    rsw.load(get("data\\sample.rsw"));
    EXPECT_EQ(rsw.models.size(), 8u); // four crates in the middle, four far out
    EXPECT_EQ(rsw.lights.size(), 1u);
    World yard; // the second map floats above the clouds
    yard.load(get("data\\sample2.rsw"));
    ASSERT_EQ(yard.effects.size(), 1u);
    EXPECT_EQ(yard.effects[0].id, sample_world::CLOUD_EFFECT_ID);
    Model crate;
    crate.load(get("data\\model\\sample\\crate.rsm"));

    // Body (standing and lying) and head of both sexes (job 0, hair style 0), the monster,
    // cursor and emotions.
    const std::pair<const char*, size_t> sprites[] = {
        {"data\\sprite\\\xC0\xCE\xB0\xA3\xC1\xB7\\\xB8\xF6\xC5\xEB\\\xB3\xB2\\\xC3\xCA\xBA\xB8\xC0\xDA_\xB3\xB2", 2},
        {"data\\sprite\\\xC0\xCE\xB0\xA3\xC1\xB7\\\xB8\xF6\xC5\xEB\\\xBF\xA9\\\xC3\xCA\xBA\xB8\xC0\xDA_\xBF\xA9", 2},
        {"data\\sprite\\\xC0\xCE\xB0\xA3\xC1\xB7\\\xB8\xD3\xB8\xAE\xC5\xEB\\\xB3\xB2\\2_\xB3\xB2", 1},
        {"data\\sprite\\\xB8\xF3\xBD\xBA\xC5\xCD\\scorpion", 1},
        {"data\\sprite\\cursors", 1},
        {"data\\sprite\\\xC0\xCC\xC6\xD1\xC6\xAE\\emotion", 2}, // the emotions' bubble and the quest mark
    };
    for (const auto& [base, frames] : sprites) {
        Sprite spr;
        spr.load(get(std::string(base) + ".spr"), false);
        EXPECT_EQ(spr.frames.size(), frames) << base;
        Action act;
        act.load(get(std::string(base) + ".act"));
        EXPECT_FALSE(act.actions.empty()) << base;
    }

    // The pictures of the client's own effects decode with the client's image decoder.
    struct Picture {
        const char* name;
        int side;
    };
    for (const Picture& p :
         {Picture{"ring_blue.tga", 32}, Picture{"whitelight.tga", 32}, Picture{"pikapika2.bmp", 32},
          Picture{"magic_target.tga", 64}, Picture{"cloud4.tga", 64}, Picture{"cloud1.tga", 64},
          Picture{"cloud2.tga", 64}, Picture{"fog1.tga", 64}, Picture{"fog2.tga", 64}, Picture{"fog3.tga", 64}}) {
        ImageData image;
        EXPECT_NO_THROW(image = load_image(get(std::string("data\\texture\\effect\\") + p.name))) << p.name;
        EXPECT_EQ(image.width, p.side) << p.name;
        EXPECT_EQ(image.height, p.side) << p.name;
    }
}

// The marks the server puts over its NPCs are in the archive where the client draws them from:
// the ferryman's quest effect as an action of the emotion sprite (the client draws effect e as
// its action e + 80) whose frame the sprite holds, a frame apart from the emotions' bubble, and
// the merchant's signboard kind as its picture in the signboard folder.
TEST(SampleWorld, TheFerrymansQuestMarkAndTheMerchantsSignboardAreThere)
{
    InGame game;
    ASSERT_TRUE(game.enter());
    KeshNet& net = game.net;
    const auto& entities = net.world_.entities;
    ASSERT_TRUE(pump(net, game.server, [&] {
        return entities.count(LocalServer::NPC_ID) == 1 && entities.count(LocalServer::MERCHANT_ID) == 1 &&
               entities.at(LocalServer::NPC_ID).quest_effect != 0xFFFF &&
               entities.at(LocalServer::MERCHANT_ID).npc_icon != 0;
    }));
    const SampleArchive sample;

    const int action = static_cast<int16_t>(entities.at(LocalServer::NPC_ID).quest_effect) + 80;
    Sprite spr;
    spr.load(sample.get("data\\sprite\\\xC0\xCC\xC6\xD1\xC6\xAE\\emotion.spr"), false);
    Action act;
    act.load(sample.get("data\\sprite\\\xC0\xCC\xC6\xD1\xC6\xAE\\emotion.act"));
    ASSERT_LT(action, static_cast<int>(act.actions.size()));
    ASSERT_FALSE(act.actions[static_cast<size_t>(action)].frames.empty());
    const ActLayer& mark = act.actions[static_cast<size_t>(action)].frames[0].layers.at(0);
    EXPECT_GE(mark.sprite_index, 0);
    EXPECT_LT(mark.sprite_index, static_cast<int>(spr.frames.size()));
    EXPECT_NE(mark.sprite_index, act.actions[0].frames[0].layers.at(0).sprite_index) << "not an emotion's bubble";

    const char* picture = signboard_icon_name(entities.at(LocalServer::MERCHANT_ID).npc_icon);
    ASSERT_NE(picture, nullptr);
    const ImageData board = load_image(
        sample.get(std::string("data\\texture\\\xC0\xAF\xC0\xFA\xC0\xCE\xC5\xCD\xC6\xE4\xC0\xCC\xBD\xBA\\signboard\\") +
                   picture + ".bmp"));
    EXPECT_GT(board.width, 0);
    EXPECT_GT(board.height, 0);
}

// Every look the server takes (a hair style up to HAIR_STYLES, the stylist's and creation's
// range, in a colour the world has a palette for) has its head where the client looks for it,
// readable, and its palette; the heads differ from style to style.
TEST(SampleWorld, EveryHairTheServerTakesHasItsHead)
{
    const SampleArchive sample;
    for (uint8_t sex : {0, 1}) {
        std::set<std::string> heads; // each head's sprite bytes
        for (uint16_t style = 0; style <= sample_world::HAIR_STYLES + 1; ++style)
            for (uint16_t colour : {0, 1, 3, 5}) {
                if (!sample_world::hair_held(style, colour)) {
                    EXPECT_TRUE(style > sample_world::HAIR_STYLES ||
                                (colour != 0 && colour != sample_world::OTHER_PLAYER_HAIR_COLOR))
                        << style << "/" << colour;
                    continue;
                }
                SCOPED_TRACE(std::to_string(style) + "/" + std::to_string(colour) + " sex " + std::to_string(sex));
                const std::string head = player_head_path(style, sex);
                Sprite spr;
                const std::vector<uint8_t> bytes = sample.get(head + ".spr");
                ASSERT_FALSE(bytes.empty()) << head;
                spr.load(bytes, false);
                EXPECT_EQ(spr.frames.size(), 1u);
                Action act;
                act.load(sample.get(head + ".act"));
                EXPECT_EQ(act.actions.size(), 104u);
                if (colour != 0) {
                    EXPECT_EQ(sample.get(hair_palette_path(style, sex, colour)).size(), 1024u);
                }
                if (style >= 1)
                    heads.insert(std::string(bytes.begin(), bytes.end()));
            }
        EXPECT_EQ(heads.size(), sample_world::HAIR_STYLES) << "one head of its own for each style";
    }
}

// What a player wears is drawn and heard: the knife, and the buckler and the cape bought from
// the merchant, put on through the client, come back as the own look; for it, for the hero's job
// and either sex, the client's path rules find each piece's sprite and actions in the archive
// (the knife's slash too), the sprite in the colour the flows look for, an action for each of the
// body's; and the knife's swings and hit, as the client names them, are there and play.
TEST(SampleWorld, WhatAPlayerWearsIsWhereTheClientLooksForIt)
{
    InGame game;
    ASSERT_TRUE(game.enter());
    KeshNet& net = game.net;
    LocalServer& server = game.server;
    ASSERT_TRUE(pump(net, server, [&] { return net.world_.entities.count(LocalServer::MERCHANT_ID) == 1; }));
    net.send_npc_click(LocalServer::MERCHANT_ID);
    ASSERT_TRUE(pump(net, server, [&] { return net.shop_.open; }));
    net.send_buy_items({{1, sample_world::BUCKLER_ID}, {1, sample_world::CAPE_ID}});
    ASSERT_TRUE(pump(net, server, [&] { return net.shop_.buy_result_new; }));
    for (const uint16_t id : {sample_world::KNIFE_ID, sample_world::BUCKLER_ID, sample_world::CAPE_ID}) {
        const auto item = std::find_if(net.inventory_.items.begin(), net.inventory_.items.end(),
                                       [id](const InventoryItem& i) { return i.item_id == id; });
        ASSERT_NE(item, net.inventory_.items.end()) << id;
        net.send_equip_item(item->index, item->location);
    }
    const OwnCharacter& look = net.character_;
    ASSERT_TRUE(pump(net, server, [&] { return look.weapon != 0 && look.shield != 0 && look.robe != 0; }))
        << look.weapon << " " << look.shield << " " << look.robe;

    const SampleArchive sample;
    const auto held = [&](const std::string& name) { return sample.archive.get_file(name).has_value(); };
    for (const uint8_t sex : {0, 1}) {
        SCOPED_TRACE("sex " + std::to_string(sex));
        Action body;
        body.load(sample.get(player_body_path(look.job, sex) + ".act"));
        struct Piece {
            const char* what;
            std::vector<std::string> candidates;
            const uint8_t* colour;
        } pieces[] = {
            {"knife", weapon_sprite_paths(look.weapon, look.job, sex), sample_world::KNIFE_BLADE},
            {"slash", weapon_slash_paths(look.weapon, look.job, sex), sample_world::KNIFE_SLASH},
            {"buckler", shield_sprite_paths(look.shield, look.job, sex), sample_world::BUCKLER_COLOUR},
            {"cape", {robe_path(look.robe, look.job, sex)}, sample_world::CAPE_COLOUR},
        };
        for (const Piece& piece : pieces) {
            SCOPED_TRACE(piece.what);
            const auto found = std::find_if(piece.candidates.begin(), piece.candidates.end(),
                                            [&](const std::string& c) { return held(c + ".spr") && held(c + ".act"); });
            ASSERT_NE(found, piece.candidates.end());
            Sprite spr;
            spr.load(sample.get(*found + ".spr"), false);
            ASSERT_FALSE(spr.frames.empty());
            std::map<std::tuple<int, int, int>, int> colours; // of the opaque pixels
            const std::vector<uint8_t>& rgba = spr.frames[0].rgba;
            for (size_t i = 0; i + 3 < rgba.size(); i += 4)
                if (rgba[i + 3] != 0)
                    ++colours[{rgba[i], rgba[i + 1], rgba[i + 2]}];
            ASSERT_FALSE(colours.empty());
            const auto most = std::max_element(colours.begin(), colours.end(),
                                               [](const auto& a, const auto& b) { return a.second < b.second; });
            EXPECT_EQ(most->first, std::make_tuple(int{piece.colour[0]}, int{piece.colour[1]}, int{piece.colour[2]}));
            Action act;
            act.load(sample.get(*found + ".act"));
            EXPECT_EQ(act.actions.size(), body.actions.size());
        }
    }

    bool resolved = false;
    const uint32_t type = hit_weapon_type(look.weapon, resolved);
    ASSERT_TRUE(resolved);
    for (const char* sound :
         {swing_sound_name(type, true, 0), swing_sound_name(type, true, 1), hit_sound_name(type, true, 0)}) {
        ASSERT_NE(sound, nullptr);
        const std::vector<uint8_t> bytes = sample.get(sound);
        audio::Pcm pcm;
        std::string error;
        ASSERT_TRUE(audio::decode_memory(bytes.data(), bytes.size(), &pcm, &error)) << sound << ": " << error;
        EXPECT_GT(pcm.frames(), 100u) << sound;
    }
}

// What the client asks the archive for on the sample world, there and readable by the reader
// the client uses for it: every item of the item table (the knife's card among them) with its
// identified and unidentified icons, the level-up effects the server's effect ids name with
// every texture of their layers, the level-up chime and the button click, the damage digits
// and the critical burst, and each world's picture of the world map, on which the client's
// table places the sample maps where the picture shows them.
TEST(SampleWorld, WhatTheClientAsksTheArchiveForIsThere)
{
    const SampleArchive sample;
    const auto get = [&](const std::string& name) { return sample.get(name); };
    const std::string icons = "data\\texture\\\xC0\xAF\xC0\xFA\xC0\xCE\xC5\xCD\xC6\xE4\xC0\xCC\xBD\xBA\\";
    const std::string effect_sprites = "data\\sprite\\\xC0\xCC\xC6\xD1\xC6\xAE\\";

    // The item table and the icons: the archive's, the custom pack's read over it as the client
    // reads it. The pack names its item anew and leaves its icons to the archive's.
    ItemDb items;
    const std::string item_table = "data\\luafiles514\\lua files\\datainfo\\itemInfo.lub";
    const std::vector<uint8_t> table = get(item_table);
    ASSERT_EQ(items.load_from_buffer(table.data(), table.size(), "itemInfo.lub"), std::size(sample_world::ITEMS));
    const ItemInfo* overlaid = items.find(sample_world::PACK_ITEM_ID);
    ASSERT_NE(overlaid, nullptr);
    EXPECT_EQ(overlaid->identifiedDisplayName, sample_world::PACK_ITEM_ARCHIVE_NAME);
    const ItemInfo archive_entry = *overlaid;
    tbx::KeyMaterial material = tbx::default_key_material();
    TBX pack;
    ASSERT_NO_THROW(pack.load(sample.dir / "vyn.tbx", tbx::derive_key(material)));
    const std::optional<std::vector<uint8_t>> pack_table = pack.get_file(item_table);
    ASSERT_TRUE(pack_table && !pack_table->empty());
    EXPECT_EQ(items.merge_from_buffer(pack_table->data(), pack_table->size(), "vyn.tbx/itemInfo.lub"),
              std::size(sample_world::ITEMS))
        << "the pack names an item of the archive's";
    EXPECT_EQ(overlaid->identifiedDisplayName, sample_world::item(sample_world::PACK_ITEM_ID)->name);
    EXPECT_EQ(overlaid->unidentifiedDisplayName, sample_world::item(sample_world::PACK_ITEM_ID)->unidentified_name);
    EXPECT_EQ(overlaid->identifiedResourceName, archive_entry.identifiedResourceName);
    EXPECT_EQ(overlaid->unidentifiedResourceName, archive_entry.unidentifiedResourceName);
    EXPECT_EQ(overlaid->ClassNum, archive_entry.ClassNum);
    for (uint16_t handed_out : {sample_world::TONIC_ID, sample_world::PEBBLE_ID, sample_world::GARMENT_ID,
                                sample_world::KNIFE_ID, sample_world::KNIFE_CARD})
        EXPECT_NE(items.find(handed_out), nullptr) << handed_out;
    for (const sample_world::Item& item : sample_world::ITEMS) {
        const ItemInfo* info = items.find(item.id);
        ASSERT_NE(info, nullptr) << item.id;
        EXPECT_EQ(info->identifiedDisplayName, item.name);
        EXPECT_EQ(info->slotCount, item.slots) << item.name;
        for (const std::string& resource : {info->identifiedResourceName, info->unidentifiedResourceName}) {
            const ImageData icon = load_bmp(get(icons + "item\\" + resource + ".bmp"));
            EXPECT_EQ(icon.width, 32) << item.name << ": " << resource;
            EXPECT_EQ(icon.height, 32) << item.name << ": " << resource;
        }
    }

    // A level gained: the effect of each id the server sends, each texture of its layers.
    for (const uint32_t id : {LocalServer::BASE_LEVEL_EFFECT, LocalServer::JOB_LEVEL_EFFECT}) {
        const char* path = StrEffectRenderer::lookup_str_path(static_cast<int32_t>(id));
        ASSERT_NE(path, nullptr) << id;
        const std::optional<StrFile> str = load_str(get(path));
        ASSERT_TRUE(str.has_value()) << path;
        EXPECT_GT(str->max_key, 0u) << path << " ends";
        ASSERT_FALSE(str->layers.empty()) << path;
        for (const StrLayer& layer : str->layers)
            for (const std::string& texture : layer.textures)
                EXPECT_GT(load_image(get(str_texture_path(texture))).width, 0) << path << ": " << texture;
    }
    // The sounds: the level-up chime and the button click.
    for (const char* sound : {"data\\wav\\levelup.wav", "data\\wav\\\xB9\xF6\xC6\xB0\xBC\xD2\xB8\xAE.wav"}) {
        const std::vector<uint8_t> bytes = get(sound);
        audio::Pcm pcm;
        std::string error;
        ASSERT_TRUE(audio::decode_memory(bytes.data(), bytes.size(), &pcm, &error)) << sound << ": " << error;
        EXPECT_GT(pcm.frames(), 100u) << sound;
    }
    // The damage digits (frames 0 to 9) and the combat messages (frame 3: the critical burst).
    for (const auto& [name, frames] : {std::pair<std::string, size_t>{"\xBC\xFD\xC0\xDA.spr", 10}, {"msg.spr", 4}}) {
        Sprite spr;
        spr.load(get(effect_sprites + name), false);
        EXPECT_GE(spr.frames.size(), frames) << name;
    }

    // The world map: each world's picture under its table name; the sample maps in the first
    // world's table, as field maps, where the picture shows their ground (not the sea).
    for (int w = 0; w < WM_WORLD_COUNT; ++w) {
        const ImageData picture = load_image(get(WM_WORLDS[w].texture));
        EXPECT_EQ(picture.width, sample_world::WORLD_MAP_WIDTH) << WM_WORLDS[w].label;
        EXPECT_EQ(picture.height, sample_world::WORLD_MAP_HEIGHT) << WM_WORLDS[w].label;
        if (w != 0)
            continue;
        for (const sample_world::WorldMapPlace& place : sample_world::WORLD_MAP_PLACES) {
            const WmMap* row = nullptr;
            for (int i = 0; i < WM_WORLDS[0].map_count; ++i)
                if (std::string(WM_WORLDS[0].maps[i].key) == place.map)
                    row = &WM_WORLDS[0].maps[i];
            ASSERT_NE(row, nullptr) << place.map;
            EXPECT_GE(row->group, WM_FIELD_GROUP) << place.map << " is drawn as a rectangle";
            EXPECT_EQ(std::make_tuple(row->top, row->left, row->width, row->height),
                      std::make_tuple(place.top, place.left, place.width, place.height))
                << place.map;
            // A quarter in from the rectangle's left and top: the meadow's grass, the yard's sand.
            const uint8_t* p = &picture.pixels[(static_cast<size_t>(row->top + row->height / 4) * picture.width +
                                                static_cast<size_t>(row->left + row->width / 4)) *
                                               4];
            EXPECT_GT(p[1], p[2] + 30) << place.map << ": ground, not the sea's blue";
        }
    }
}

// The skills taught outside the tree show as the client's tables say for them: the arrow's
// projectile is the sprite the archive holds where the client looks (an arrow longer than it is
// high, pointing along the x axis as the client turns it to its flight), and the rally is a
// skill whose use the client marks with the skill flash.
TEST(SampleWorld, TheTaughtSkillsFlyTheirArrowAndFlash)
{
    const SampleArchive sample;
    const auto get = [&](const std::string& name) { return sample.get(name); };

    const SkillProjectileRow* arrow = find_skill_projectile(sample_world::ARROW_SKILL_ID);
    ASSERT_NE(arrow, nullptr);
    ASSERT_NE(arrow->sprite, nullptr);
    EXPECT_STREQ(arrow->sprite, sample_world::ARROW_SPRITE);
    Sprite sprite;
    sprite.load(get(std::string(arrow->sprite) + ".spr"), false);
    ASSERT_EQ(sprite.frames.size(), 1u);
    EXPECT_GT(sprite.frames[0].width, 3 * sprite.frames[0].height);
    Action action;
    action.load(get(std::string(arrow->sprite) + ".act"));
    ASSERT_FALSE(action.actions.empty());
    EXPECT_FALSE(action.actions[0].frames.empty());
    const SkillCastEffectRow* rally = find_cast_effect(sample_world::RALLY_SKILL_ID);
    ASSERT_NE(rally, nullptr);
    EXPECT_EQ(rally->cast_effect, 16) << "its use flashes";
}

// Every skill of the skill database has its help in the archive's description tables as the
// client's loaders read them: its name, its highest level in the help's colour, what it does;
// the ground skill's comes from the level table, read over the other, with its SP by level
// after two empty lines.
TEST(SampleWorld, EverySkillHasItsHelpWhereTheClientReadsIt)
{
    const SampleArchive sample;
    const auto get = [&](const std::string& name) { return sample.get(name); };
    TempDir dir;
    sample_world::write(dir.path());
    SkillDb skills;
    const std::vector<std::string> paths = SkillDb::candidate_paths(dir.path());
    std::vector<const char*> c_paths;
    for (const std::string& p : paths)
        c_paths.push_back(p.c_str());
    ASSERT_TRUE(skills.load(c_paths.data(), c_paths.size()));
    const std::vector<uint8_t> ids = get("data\\luafiles514\\lua files\\skillinfoz\\skillid.lub");
    const std::vector<uint8_t> lines = get("data\\luafiles514\\lua files\\skillinfoz\\skilldescript.lub");
    skills.load_descriptions(ids.data(), ids.size(), lines.data(), lines.size());
    const std::vector<uint8_t> levels = get("data\\skilldesctable.txt");
    skills.load_desc_table(levels.data(), levels.size());
    char colour[8];
    std::snprintf(colour, sizeof colour, "^%02X%02X%02X", sample_world::SKILL_LEVEL_COLOUR[0],
                  sample_world::SKILL_LEVEL_COLOUR[1], sample_world::SKILL_LEVEL_COLOUR[2]);
    const std::vector<sample_world::Skill> all = sample_world::skill_db_skills();
    ASSERT_EQ(all.size(), std::size(sample_world::SKILLS) + std::size(sample_world::TAUGHT_SKILLS));
    for (const sample_world::Skill& s : all) {
        const SkillInfo* info = skills.find(s.id);
        ASSERT_NE(info, nullptr) << s.name;
        const std::string& help = info->long_description;
        EXPECT_EQ(help.rfind(std::string(s.description) + "\n" + colour + "Max Level: " + std::to_string(s.max_level) +
                                 "^000000\n",
                             0),
                  0u)
            << s.name << ": " << help;
        const bool by_level = s.id == sample_world::GROUND_SKILL_ID;
        EXPECT_EQ(help.find("\n\n\n[Lv 1]: SP " + std::to_string(sample_world::skill_sp_cost(s, 1)) + "\n") !=
                      std::string::npos,
                  by_level)
            << s.name << ": " << help;
        EXPECT_EQ(help.find("[Lv " + std::to_string(s.max_level) + "]") != std::string::npos, by_level) << s.name;
    }
}

// A monster's blow, as the client draws it, sounds: in each direction the frame its attack
// shows first names a sound of the action file's table, due for an entity that sounded
// nothing before, and that sound lies in the archive's sound folder and decodes. Standing,
// walking, being hurt and dying sound nothing.
TEST(SampleWorld, AMonstersBlowNamesItsSoundAndTheArchiveHoldsIt)
{
    const SampleArchive sample;
    Action act;
    act.load(sample.get("data\\sprite\\\xB8\xF3\xBD\xBA\xC5\xCD\\scorpion.act"));
    const size_t divisor = sound_group_divisor(false, act.actions.size());
    ActTimers blow; // the blow has just begun
    blow.now = blow.attack_start = 10000;
    blow.attack_end = blow.now + 400;
    blow.attack_duration = 400;
    ActTimers standing, walking, hurt, dying;
    standing.now = walking.now = hurt.now = dying.now = 10000;
    walking.still_moving = true;
    hurt.hurt_start = hurt.now;
    hurt.hurt_end = hurt.now + 300;
    dying.dying = true;
    for (uint8_t dir = 0; dir < 8; ++dir) {
        SCOPED_TRACE("direction " + std::to_string(dir));
        const ActChoice struck = choose_object_act(act, blow, dir);
        ASSERT_TRUE(struck.valid);
        const int32_t event = act.actions[struck.action].frames[struck.frame].event;
        ASSERT_GE(event, 0);
        ASSERT_LT(static_cast<size_t>(event), act.sound_names.size());
        EXPECT_EQ(act.sound_names[static_cast<size_t>(event)], sample_world::MONSTER_ATTACK_SOUND);
        EntSoundState fresh;
        EXPECT_TRUE(frame_sound_due(fresh, struck.action, struck.frame, divisor));
        for (const ActTimers& quiet : {standing, walking, hurt, dying}) {
            const ActChoice chosen = choose_object_act(act, quiet, dir);
            ASSERT_TRUE(chosen.valid);
            for (const ActFrame& frame : act.actions[chosen.action].frames)
                EXPECT_LT(frame.event, 0) << "action " << chosen.action;
        }
    }
    const std::vector<uint8_t> bytes = sample.get(std::string("data\\wav\\") + sample_world::MONSTER_ATTACK_SOUND);
    audio::Pcm pcm;
    std::string error;
    ASSERT_TRUE(audio::decode_memory(bytes.data(), bytes.size(), &pcm, &error)) << error;
    EXPECT_GT(pcm.frames(), 1000u);
}

// The yard's drake is a class the client draws as a 3D model, and its model lies where the
// client looks first for it: it reads with the client's reader and prepares for upload as one
// drawn mesh with a texture of its own (no emblem surface), animated by its "wait" clip, which
// the client shows while the drake stands.
TEST(SampleWorld, TheDrakesModelIsWhereTheClientLooksAndReadsBack)
{
    ASSERT_TRUE(EntityModelCache::is_3d_entity(sample_world::DRAKE_CLASS));
    const EntityModelSources sources = entity_model_sources(EntityDb::ostric_name(sample_world::DRAKE_CLASS), "");
    ASSERT_FALSE(sources.gr2m_archive.empty());
    EXPECT_EQ(sources.gr2m_archive[0], sample_world::DRAKE_MODEL);

    const SampleArchive sample;
    const std::vector<uint8_t> bytes = sample.get(sample_world::DRAKE_MODEL);
    Gr2mModel model;
    ASSERT_TRUE(model.load(bytes.data(), bytes.size()));
    ASSERT_EQ(model.textures.size(), 1u);
    EXPECT_EQ(model.textures[0].width * model.textures[0].height * 4, model.textures[0].pixels.size());
    Gr2mPrepared prepared;
    ASSERT_TRUE(prepare_gr2m(model, prepared));
    EXPECT_EQ(prepared.texture_kind, std::vector<uint8_t>{TEXTURE_UPLOAD});
    ASSERT_EQ(prepared.meshes.size(), 1u);
    EXPECT_TRUE(prepared.meshes[0].drawn);
    EXPECT_FALSE(prepared.meshes[0].small);
    EXPECT_GT(prepared.meshes[0].base_count, 0u);
    EXPECT_TRUE(prepared.animated);
    ASSERT_EQ(model.anims.size(), 1u);
    EXPECT_EQ(model.anims[0].name, "wait");
    EXPECT_EQ(prepared.frame_count, model.anims[0].frame_count);
    EXPECT_GT(prepared.frame_count, 1u);
}

// The cave is a map of its own in the archive, and the one whose name the client takes for
// indoors: its sounds echo there (on the meadow and the yard they do not) and it is lit as
// indoors; the arrival cell is open ground and the Sandcrawler's crevice rock that no walk
// reaches, in the walk grid the client reads as in the server's.
TEST(SampleWorld, TheCaveIsIndoorsAndItsCreviceIsOutOfReach)
{
    EXPECT_TRUE(map_has_reverb(sample_world::CAVE_NAME));
    EXPECT_FALSE(map_has_reverb(sample_world::MAP_NAME));
    EXPECT_FALSE(map_has_reverb(sample_world::MAP2_NAME));
    EXPECT_EQ(WeatherRenderer::classify_biome(sample_world::CAVE_NAME), WeatherRenderer::Indoor);

    const SampleArchive sample;
    const std::string base = std::string("data\\") + sample_world::CAVE_NAME;
    Altitude gat;
    gat.load(sample.get(base + ".gat"));
    ASSERT_EQ(gat.width, sample_world::CAVE_WIDTH);
    ASSERT_EQ(gat.height, sample_world::CAVE_HEIGHT);
    for (int y = 0; y < gat.height; ++y)
        for (int x = 0; x < gat.width; ++x)
            EXPECT_EQ((gat.cells[static_cast<size_t>(x + y * gat.width)].flags & ALTITUDE_WALKABLE) != 0,
                      sample_world::walkable_on(sample_world::CAVE_NAME, x, y))
                << x << "," << y;
    EXPECT_TRUE(
        sample_world::walkable_on(sample_world::CAVE_NAME, sample_world::CAVE_SPAWN_X, sample_world::CAVE_SPAWN_Y));
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            EXPECT_FALSE(sample_world::walkable_on(sample_world::CAVE_NAME, sample_world::CAVE_CRAWLER_X + dx,
                                                   sample_world::CAVE_CRAWLER_Y + dy))
                << dx << "," << dy;
    Ground gnd;
    gnd.load(sample.get(base + ".gnd"));
    EXPECT_EQ(gnd.width * 2, sample_world::CAVE_WIDTH);
    World rsw;
    rsw.load(sample.get(base + ".rsw"));
    EXPECT_EQ(rsw.lights.size(), 1u);
    EXPECT_TRUE(rsw.effects.empty()) << "no clouds under the meadow";
}

// The crates stand where the cells are blocked: every cell under a crate's box, as the client
// places and builds the model, is one that nobody walks onto.
TEST(SampleWorld, NoWalkableCellLiesUnderACrate)
{
    const SampleArchive sample;
    const auto get = [&](const std::string& name) { return sample.get(name); };
    Model crate;
    crate.load(get("data\\model\\sample\\crate.rsm"));
    for (const char* map : {sample_world::MAP_NAME, sample_world::MAP2_NAME}) {
        Ground gnd;
        gnd.load(get(std::string("data\\") + map + ".gnd"));
        World rsw;
        rsw.load(get(std::string("data\\") + map + ".rsw"));
        ASSERT_FALSE(rsw.models.empty()) << map;
        for (const RswModel& object : rsw.models) {
            float matrix[16];
            model_instance_matrix(object, crate, static_cast<float>(gnd.width), static_cast<float>(gnd.height), matrix);
            float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f; // the box's cells: x, and y = -z
            for (const RsmMeshGroup& group : crate.compile(matrix))
                for (const RsmVertex& v : group.vertices) {
                    x0 = std::min(x0, v.position[0]);
                    x1 = std::max(x1, v.position[0]);
                    y0 = std::min(y0, -v.position[2]);
                    y1 = std::max(y1, -v.position[2]);
                }
            ASSERT_LT(x0, x1) << map << " " << object.name;
            for (int y = static_cast<int>(std::floor(y0)); y <= static_cast<int>(std::floor(y1)); ++y)
                for (int x = static_cast<int>(std::floor(x0)); x <= static_cast<int>(std::floor(x1)); ++x)
                    EXPECT_FALSE(sample_world::walkable_on(map, x, y))
                        << map << " " << object.name << " covers walkable cell " << x << "," << y;
        }
    }
}

// The sample world is a complete install: its custom pack opens with the client's default
// pack key (no outdated-data warning), and the marker beside the data says the data is the
// sample world for as long as it is (scripts/run.sh checks it with sha256sum -c).
TEST(SampleWorld, ThePackOpensWithTheClientsKeyAndTheMarkerHoldsUntilTheDataChanges)
{
    TempDir dir;
    sample_world::write(dir.path());
    tbx::KeyMaterial material = tbx::default_key_material();
    TBX pack;
    ASSERT_NO_THROW(pack.load(dir / "vyn.tbx", tbx::derive_key(material)));
    const std::optional<std::vector<uint8_t>> music = pack.get_file("data\\mp3nametable.txt");
    ASSERT_TRUE(music && !music->empty());
    EXPECT_NE(std::string(music->begin(), music->end()).find("sample2.rsw#"), std::string::npos);

    const std::string check =
        "cd '" + dir.path().string() + "' && sha256sum --status -c " + sample_world::MARKER_NAME + " 2>/dev/null";
    for (const char* file : {"data.zoth", "assets/db/skill_db.yml", "quest_db.yml"}) {
        sample_world::write(dir.path());
        EXPECT_EQ(std::system(check.c_str()), 0) << "the marker names every file as written";
        std::ofstream(dir / file, std::ios::binary | std::ios::app) << "other data";
        EXPECT_NE(std::system(check.c_str()), 0) << "other data in place of the sample world's " << file;
    }
}

// The databases written beside the data are found where the client looks first and read
// back through its own loaders: the starting job's skills with their targets, its tree with
// the ground skill behind a prerequisite, the quest titles, and achievements that none of
// the starting state meets and each of the player's deeds on the sample world unlocks.
TEST(SampleWorld, TheDatabasesBesideTheDataReadBackThroughTheClientsLoaders)
{
    TempDir dir;
    sample_world::write(dir.path());
    const auto c_paths = [](const std::vector<std::string>& paths) {
        std::vector<const char*> out;
        for (const std::string& p : paths)
            out.push_back(p.c_str());
        return out;
    };

    SkillDb skills;
    const std::vector<std::string> skill_paths = SkillDb::candidate_paths(dir.path());
    ASSERT_TRUE(skills.load(c_paths(skill_paths).data(), skill_paths.size()));
    const std::pair<uint16_t, uint8_t> targets[] = {{sample_world::PASSIVE_SKILL_ID, 0},
                                                    {sample_world::SELF_SKILL_ID, 3},
                                                    {sample_world::TARGET_SKILL_ID, 1},
                                                    {sample_world::GROUND_SKILL_ID, 2}};
    for (const auto& [id, target] : targets) {
        const SkillInfo* skill = skills.find(id);
        ASSERT_NE(skill, nullptr) << id;
        EXPECT_EQ(skill->target_type, target) << skill->name;
        EXPECT_FALSE(skill->description.empty()) << skill->name;
        EXPECT_EQ(skills.find_by_name(skill->name.c_str()), skill);
    }

    SkillTreeDb tree;
    const std::vector<std::string> tree_paths = SkillTreeDb::candidate_paths(dir.path());
    ASSERT_TRUE(tree.load(c_paths(tree_paths).data(), tree_paths.size()));
    const std::vector<SkillTreeEntry>& rows = tree.for_job(sample_world::START_JOB);
    ASSERT_EQ(rows.size(), std::size(sample_world::SKILLS));
    const auto ground = std::find_if(
        rows.begin(), rows.end(), [](const SkillTreeEntry& r) { return r.skill_id == sample_world::GROUND_SKILL_ID; });
    ASSERT_NE(ground, rows.end());
    EXPECT_EQ(ground->max_level, sample_world::GROUND_SKILL_MAX_LEVEL);
    EXPECT_EQ(ground->prereqs[0].prereq_skill, sample_world::TARGET_SKILL_ID);
    EXPECT_GT(ground->prereqs[0].prereq_level, 0);
    EXPECT_EQ(ground->comment_second, "Starfall");

    QuestDb quests;
    quests.load((dir / "quest_db.yml").string().c_str());
    for (const auto& [id, title] : {std::pair{sample_world::QUEST_HUNT_ID, sample_world::QUEST_HUNT_TITLE},
                                    {sample_world::QUEST_YARD_ID, sample_world::QUEST_YARD_TITLE},
                                    {sample_world::QUEST_TONIC_ID, sample_world::QUEST_TONIC_TITLE}})
        EXPECT_STREQ(quests.title(id), title) << id;

    Achievements achievements;
    const std::string achievement_path = (dir / Achievements::DEF_PATHS[0]).string();
    const char* achievement_paths[] = {achievement_path.c_str()};
    achievements.load_defs(achievement_paths, 1);
    ASSERT_EQ(achievements.defs().size(), 6u);
    // The character's state after a deed (the server starts it at level 1/1 with 500 zeny and
    // the knife) and what has unlocked then.
    struct Case {
        const char* deed;
        AchievementInputs inputs;
        std::unordered_set<std::string> visited;
        std::set<int32_t> unlocked;
    };
    const AchievementInputs start{1, 1, 500, {{sample_world::KNIFE_ID, 1}}};
    auto with = [&](auto change) {
        AchievementInputs in = start;
        change(in);
        return in;
    };
    const Case cases[] = {
        {"nothing yet", start, {}, {}},
        {"entered the meadow", start, {sample_world::MAP_NAME}, {sample_world::ACHIEVEMENT_ARRIVE_ID}},
        {"went through the portal",
         start,
         {sample_world::MAP_NAME, sample_world::MAP2_NAME},
         {sample_world::ACHIEVEMENT_ARRIVE_ID, sample_world::ACHIEVEMENT_PORTAL_ID}},
        {"levelled up", with([](auto& in) { in.base_level = 2; }), {}, {sample_world::ACHIEVEMENT_LEVEL_ID}},
        {"gained a job level", with([](auto& in) { in.job_level = 2; }), {}, {sample_world::ACHIEVEMENT_JOB_ID}},
        {"bought a tonic",
         with([](auto& in) {
             in.items.push_back({sample_world::TONIC_ID, 1});
         }),
         {},
         {sample_world::ACHIEVEMENT_TONIC_ID}},
        {"sold for 500 zeny", with([](auto& in) { in.zeny = 1000; }), {}, {sample_world::ACHIEVEMENT_PURSE_ID}},
    };
    for (const Case& c : cases) {
        std::set<int32_t> unlocked;
        for (const AchievementDef& def : achievements.defs())
            if (achievement_trigger_met(def, c.inputs, c.visited))
                unlocked.insert(def.id);
        EXPECT_EQ(unlocked, c.unlocked) << c.deed;
    }
}

// The login screen and each map have a tune of their own, as the client's music player finds
// and plays them: MP3 files in the music folder beside the program, the meadow's named by the
// archive's music table and the yard's by the custom pack's, each heard on its own note.
TEST(SampleWorld, TheLoginScreenAndEachMapPlayATuneOfTheirOwn)
{
    TempDir dir;
    sample_world::write(dir.path());
    BgmPlayer bgm;
    ASSERT_TRUE(bgm.init(loopback_config()));
    bgm.add_search_path((dir / sample_world::MUSIC_FOLDER).string());
    ZOTH archive;
    archive.load(dir / "data.zoth");
    tbx::KeyMaterial material = tbx::default_key_material();
    TBX pack;
    pack.load(dir / "vyn.tbx", tbx::derive_key(material));
    for (const std::optional<std::vector<uint8_t>>& table :
         {archive.get_file("data\\mp3nametable.txt"), pack.get_file("data\\mp3nametable.txt")}) {
        ASSERT_TRUE(table.has_value());
        bgm.load_name_table(*table);
    }

    const std::pair<const char*, std::string> places[] = {{"the login screen", sample_world::LOGIN_MUSIC},
                                                          {"the meadow", bgm.bgm_for_map(sample_world::MAP_NAME)},
                                                          {"the yard", bgm.bgm_for_map(sample_world::MAP2_NAME)}};
    for (size_t i = 0; i < std::size(places); ++i) {
        const auto& [where, track] = places[i];
        const sample_world::Music& tune = sample_world::MUSIC[i];
        ASSERT_EQ(track, tune.file) << where;
        const std::string bytes = test_support::read_file(bgm.find_file(track));
        ASSERT_GE(bytes.size(), 4u) << where;
        const bool frame_sync =
            static_cast<uint8_t>(bytes[0]) == 0xFF && (static_cast<uint8_t>(bytes[1]) & 0xE0) == 0xE0;
        EXPECT_TRUE(frame_sync || bytes.rfind("ID3", 0) == 0) << where << ": an MPEG audio file";
        EXPECT_LT(bytes.size(), 40000u) << where << ": a small file";

        bgm.play(track, 0.01f);
        bgm.update(0.02f); // the crossfade ends at once
        ASSERT_EQ(bgm.current_track(), track) << where;
        // One swell of the tune, from silence to silence.
        const std::vector<float> heard = channel(render_streams(*bgm.engine(), sample_world::MUSIC_SECONDS / 2.0), 0);
        const double own = amplitude_at(heard, tune.hz);
        EXPECT_GT(own, 0.02) << where;
        for (const sample_world::Music& other : sample_world::MUSIC) {
            if (other.hz != tune.hz) {
                EXPECT_LT(amplitude_at(heard, other.hz), own / 4) << where << " sounds like " << other.file;
            }
        }
    }
}

// Every sound the client plays from a file beside the program lies there in the sample world, and
// nothing else does: the files the client writes placeholders for (interface, footsteps, the
// lands' ambience), those the ambience chooses in every weather, land and hour (weather loops,
// the town, the night's crickets), the thunder and the owls. Each decodes to a short sound that
// the client's effect player plays, and each thunder has cracks for the lightning to follow.
TEST(SampleWorld, EverySoundTheClientPlaysFromBesideTheProgramIsThereAndPlays)
{
    std::set<std::string> asked;
    for (const PlaceholderSound& p : PLACEHOLDER_SOUNDS)
        asked.insert(p.path);
    for (int32_t weather = WeatherRenderer::Clear; weather <= WeatherRenderer::Ash; ++weather)
        for (int32_t biome = 0; biome <= 10; ++biome)
            for (int flags = 0; flags < 8; ++flags)
                for (float hour : {3.0f, 12.0f}) {
                    AmbienceInputs in;
                    in.weather_type = weather;
                    in.intensity = 0.5f;
                    in.time_of_day = hour;
                    in.sun_height = hour > 6.0f ? 1.0f : 0.0f;
                    in.biome = biome;
                    in.dungeon = (flags & 1) != 0;
                    in.town = (flags & 2) != 0;
                    in.ambient_sounds = (flags & 4) != 0;
                    const AmbienceChoice c = choose_ambience(in);
                    for (const std::string& path : {c.weather_path, c.ambient_path})
                        if (!path.empty())
                            asked.insert(path);
                }
    for (int n = 1; n <= THUNDER_SOUNDS; ++n)
        asked.insert(thunder_sound_path("", n));
    for (int n = 1; n <= OWL_CALLS; ++n)
        asked.insert(owl_sound_path("", n));
    for (uint32_t now = 0; now < FOOTSTEP_SOUNDS; ++now)
        for (bool water : {false, true})
            asked.insert(footstep_sound_path("", water, now));

    std::set<std::string> written;
    for (const sample_world::DiskFile& f : sample_world::loose_sounds())
        written.insert(f.path);
    EXPECT_EQ(written, asked) << "the sample world's sounds beside the program are the ones the client plays";

    TempDir dir;
    sample_world::write(dir.path());
    SfxPlayer sfx;
    ASSERT_TRUE(sfx.init(loopback_config()));
    for (const std::string& name : asked) {
        const std::string path = (dir / name).string();
        audio::Pcm pcm;
        std::string error;
        ASSERT_TRUE(audio::decode_file(path, &pcm, &error)) << name << ": " << error;
        float peak = 0;
        for (float v : pcm.samples)
            peak = std::max(peak, std::fabs(v));
        EXPECT_GT(peak, 0.05f) << name;
        EXPECT_LE(pcm.frames(), size_t{pcm.sample_rate} * 3) << name << " is short";
        EXPECT_TRUE(play_loose_sound(sfx, path, 0.5f)) << name;
    }
    for (int n = 1; n <= THUNDER_SOUNDS; ++n) {
        const std::string path = thunder_sound_path(dir.path().string() + "/", n);
        EXPECT_EQ(analyze_audio_spikes(path, 0.85f).size(), 2u) << path;
    }
}

TEST(LocalServer, TakesAClientFromLoginToWalkingAmongWanderingMonsters)
{
    std::vector<std::string> report;
    LocalServer server([&](const std::string& line) { report.push_back(line); });
    server.wander_every_ms = 200;
    std::string error;
    ASSERT_TRUE(server.start(0, &error)) << error;

    KeshNet net;
    ASSERT_TRUE(net.connect_login("127.0.0.1", server.port(), "anyone", "any-password", 55));
    ASSERT_TRUE(pump(net, server, [&] { return net.state() == CHAR_LIST || net.state() == NET_ERROR; }))
        << net.error_text();
    ASSERT_EQ(net.state(), CHAR_LIST) << net.error_text();
    ASSERT_EQ(net.char_select_.chars.size(), 1u);
    net.select_char(net.char_select_.chars[0].slot);
    ASSERT_TRUE(pump(net, server, [&] { return net.state() == IN_GAME || net.state() == NET_ERROR; }))
        << net.error_text();
    ASSERT_EQ(net.state(), IN_GAME) << net.error_text();
    EXPECT_EQ(net.character_.map_name, sample_world::MAP_NAME);
    EXPECT_EQ(net.walk_.pos_x, sample_world::SPAWN_X);

    // The monsters, the warp portal, the ferryman, the merchant and the server's own player, Pilgrim,
    // appear after the map acknowledgement; the monsters walk.
    ASSERT_TRUE(pump(net, server, [&] { return net.world_.entities.size() == 7; })) << net.world_.entities.size();
    ASSERT_EQ(net.world_.entities.count(LocalServer::PILGRIM_ID), 1u);
    EXPECT_EQ(net.world_.entities[LocalServer::PILGRIM_ID].type, 0);
    EXPECT_EQ(std::count_if(net.world_.entities.begin(), net.world_.entities.end(),
                            [](const auto& e) { return e.second.type == 5; }),
              3);
    EXPECT_EQ(std::count_if(net.world_.entities.begin(), net.world_.entities.end(),
                            [](const auto& e) {
                                return e.second.job == sample_world::WARP_CLASS && e.second.x == sample_world::WARP_X &&
                                       e.second.y == sample_world::WARP_Y;
                            }),
              1);
    // The monsters' level on the map is the one the web API's database gives them.
    fixtures::HttpRequest request;
    request.method = "GET";
    request.path = "/database/monsters.php";
    request.query = "id=" + std::to_string(sample_world::MONSTER_CLASS);
    const fixtures::HttpResponse monster = WebApi::answer(request);
    ASSERT_EQ(monster.status, 200) << monster.body;
    const int database_level = nlohmann::json::parse(monster.body).at("monster").at("level").get<int>();
    for (const auto& [id, e] : net.world_.entities) {
        if (e.type == 5) {
            EXPECT_EQ(e.base_level, database_level) << e.name;
        }
    }
    ASSERT_EQ(net.world_.entities.count(LocalServer::NPC_ID), 1u);
    EXPECT_EQ(net.world_.entities[LocalServer::NPC_ID].job, sample_world::NPC_CLASS);
    EXPECT_EQ(net.world_.entities[LocalServer::NPC_ID].x, LocalServer::NPC_X);
    std::vector<std::pair<uint16_t, uint16_t>> first;
    for (const auto& [id, e] : net.world_.entities)
        first.push_back({e.x, e.y});
    ASSERT_TRUE(pump(net, server, [&] {
        size_t i = 0;
        for (const auto& [id, e] : net.world_.entities)
            if (first[i++] != std::make_pair(e.x, e.y))
                return true;
        return false;
    })) << "no monster moved";
    for (const auto& [id, e] : net.world_.entities)
        EXPECT_TRUE(sample_world::walkable(e.x, e.y)) << e.name << " at " << e.x << "," << e.y;

    // Walking: a walkable cell is answered, a blocked one refused.
    const uint16_t beside_x = sample_world::SPAWN_X + 2, beside_y = sample_world::SPAWN_Y + 1;
    net.send_walk_to_xy(beside_x, beside_y);
    ASSERT_TRUE(pump(net, server, [&] { return net.walk_.to_x == beside_x && net.walk_.to_y == beside_y; }));
    net.send_walk_to_xy(0, 0);
    ASSERT_TRUE(pump(net, server, [&] {
        return !report.empty() && report.back().find("0x0363 walk to=0,0 refused") != std::string::npos;
    }));

    // A walk that ends on the warp portal moves the player to the second map.
    net.send_walk_to_xy(sample_world::WARP_X, sample_world::WARP_Y);
    ASSERT_TRUE(pump(net, server, [&] { return net.character_.map_name == sample_world::MAP2_NAME; }));
    EXPECT_TRUE(net.consume_pending_map_change());
    EXPECT_EQ(net.walk_.pos_x, sample_world::MAP2_SPAWN_X);

    auto has = [&](const std::string& start) {
        for (const std::string& l : report)
            if (l.rfind(start, 0) == 0)
                return true;
        return false;
    };
    EXPECT_TRUE(has("0x0064 login version=55 user=anyone password_bytes=12"));
    EXPECT_TRUE(has("warp to=sample2 12,12"));
    for (const std::string& l : report)
        EXPECT_EQ(l.find("any-password"), std::string::npos) << l;
}

TEST(LocalServer, TheFerrymansConversationReportsEachAnswer)
{
    InGame game;
    ASSERT_TRUE(game.enter());
    std::vector<std::string>& report = game.report;
    LocalServer& server = game.server;
    KeshNet& net = game.net;
    ASSERT_TRUE(pump(net, server, [&] { return net.world_.entities.count(LocalServer::NPC_ID) == 1; }));

    const NpcDialog& d = net.npc_.dialog;
    net.send_npc_click(LocalServer::NPC_ID);
    ASSERT_TRUE(pump(net, server, [&] { return d.wait_next == 1; }));
    EXPECT_EQ(d.npc_name, "Ferryman");
    EXPECT_EQ(d.cutin_image, sample_world::NPC_CUTIN);
    net.npc_next();
    ASSERT_TRUE(pump(net, server, [&] { return d.menu.size() == 3; }));
    EXPECT_EQ(d.menu[1], "Island");
    net.npc_menu_select(2);
    ASSERT_TRUE(pump(net, server, [&] { return d.close_button == 1; }));
    EXPECT_EQ(d.text, "A fine choice: Island.");
    net.npc_close();
    ASSERT_TRUE(pump(net, server,
                     [&] { return d.cutin_type == 255 && !report.empty() && report.back().rfind("0x0146", 0) == 0; }));
    const std::string id = std::to_string(LocalServer::NPC_ID);
    std::vector<std::string> answers;
    for (const std::string& l : report)
        if (l.find(" npc ") != std::string::npos)
            answers.push_back(l);
    EXPECT_EQ(answers,
              (std::vector<std::string>{"0x0090 npc click npc=" + id, "0x00B9 npc next npc=" + id,
                                        "0x00B8 npc menu npc=" + id + " option=2", "0x0146 npc close npc=" + id}));
}

// The other maps' creatures come with their maps, as the network client reads them: the yard's
// drake, a 3D class, shown as an NPC on its cell; the cave's Sandcrawler, a monster standing in
// its crevice, which snaps at the newcomer as the cave loads and misses (the blow a miss of no
// damage, from it to the player).
TEST(LocalServer, TheYardShowsItsDrakeAndTheCavesSandcrawlerSnapsAtANewcomer)
{
    InGame game;
    ASSERT_TRUE(game.enter());
    KeshNet& net = game.net;
    const auto& entities = net.world_.entities;
    ASSERT_TRUE(pump(net, game.server, [&] { return entities.count(LocalServer::NPC_ID) == 1; }));
    const auto arrive = [&](const std::string& map, uint16_t x, uint16_t y) {
        game.server.warp_all(map, x, y);
        if (!pump(net, game.server, [&] { return net.character_.map_name == map; }))
            return false;
        EXPECT_TRUE(net.consume_pending_map_change());
        net.notify_renderer_ready_for_map();
        return true;
    };
    struct Creature {
        uint32_t id;
        uint8_t type;
        int32_t job;
        uint16_t x, y;
    };
    const auto shown = [&](const Creature& c) {
        const auto e = entities.find(c.id);
        return e != entities.end() && e->second.type == c.type && e->second.job == c.job && e->second.x == c.x &&
               e->second.y == c.y;
    };
    const Creature drake{LocalServer::DRAKE_ID, 6, sample_world::DRAKE_CLASS, sample_world::DRAKE_X,
                         sample_world::DRAKE_Y};
    const Creature crawler{LocalServer::CAVE_CRAWLER_ID, 5, sample_world::MONSTER_CLASS, sample_world::CAVE_CRAWLER_X,
                           sample_world::CAVE_CRAWLER_Y};

    ASSERT_TRUE(arrive(sample_world::MAP2_NAME, sample_world::MAP2_SPAWN_X, sample_world::MAP2_SPAWN_Y));
    EXPECT_TRUE(pump(net, game.server, [&] { return shown(drake); }));
    EXPECT_FALSE(shown(crawler));

    net.drain_combat_events();
    ASSERT_TRUE(arrive(sample_world::CAVE_NAME, sample_world::CAVE_SPAWN_X, sample_world::CAVE_SPAWN_Y));
    std::vector<CombatEvent> snaps; // the crawler's blows
    ASSERT_TRUE(pump(net, game.server, [&] {
        for (const CombatEvent& e : net.drain_combat_events())
            if (e.source_id == LocalServer::CAVE_CRAWLER_ID)
                snaps.push_back(e);
        return shown(crawler) && !snaps.empty();
    }));
    EXPECT_FALSE(shown(drake));
    ASSERT_EQ(snaps.size(), 1u);
    EXPECT_EQ(snaps[0].kind, 0);
    EXPECT_EQ(snaps[0].target_id, net.account_.account_id);
    EXPECT_EQ(snaps[0].action, 11) << "a miss";
    EXPECT_EQ(snaps[0].value, 0);
    EXPECT_GT(snaps[0].source_motion_ms, 0u);
    EXPECT_NE(std::find(game.report.begin(), game.report.end(),
                        "cave snap " + std::to_string(LocalServer::CAVE_CRAWLER_ID) + " -> " +
                            std::to_string(net.account_.account_id) + " missed"),
              game.report.end());
}

// The merchant's deal, the storage, the cart and identification as the network client reads
// them: each answer the server sends lands in the client's own state.
TEST(LocalServer, TradeAndTheContainersReachTheClientsState)
{
    InGame game;
    ASSERT_TRUE(game.enter());
    std::vector<std::string>& report = game.report;
    LocalServer& server = game.server;
    KeshNet& net = game.net;
    ASSERT_TRUE(pump(net, server, [&] { return net.world_.entities.count(LocalServer::MERCHANT_ID) == 1; }));
    ASSERT_TRUE(pump(net, server, [&] { return net.status_.zeny == LocalServer::START_ZENY; }));
    const auto stack = [&](const std::vector<InventoryItem>& items, uint16_t item_id) {
        int amount = 0;
        for (const InventoryItem& item : items)
            amount += item.item_id == item_id ? item.amount : 0;
        return amount;
    };

    // Buy two tonics, sell one.
    net.send_npc_click(LocalServer::MERCHANT_ID);
    ASSERT_TRUE(pump(net, server, [&] { return net.shop_.open; }));
    EXPECT_EQ(net.shop_.npc_id, LocalServer::MERCHANT_ID);
    net.send_npc_buy_sell_select(LocalServer::MERCHANT_ID, 0);
    ASSERT_TRUE(pump(net, server, [&] { return net.shop_.buy_ready; }));
    ASSERT_EQ(net.shop_.buy_list.size(), sample_world::MERCHANT_GOODS);
    EXPECT_EQ(net.shop_.buy_list[0].item_id, sample_world::TONIC_ID);
    EXPECT_EQ(net.shop_.buy_list[0].discount_price, 50u);
    net.send_buy_items({{2, sample_world::TONIC_ID}});
    ASSERT_TRUE(pump(net, server, [&] { return net.shop_.buy_result_new; }));
    EXPECT_EQ(net.shop_.buy_result, 0);
    EXPECT_EQ(stack(net.inventory_.items, sample_world::TONIC_ID), 2);
    EXPECT_EQ(net.status_.zeny, 400);
    net.send_npc_buy_sell_select(LocalServer::MERCHANT_ID, 1);
    ASSERT_TRUE(pump(net, server, [&] { return net.shop_.sell_ready; }));
    ASSERT_EQ(net.shop_.sell_list.size(), 1u);
    EXPECT_EQ(net.shop_.sell_list[0].overcharge_price, 25u);
    net.send_sell_items({{static_cast<uint16_t>(net.shop_.sell_list[0].index), 1}});
    ASSERT_TRUE(pump(net, server, [&] { return net.shop_.sell_result_new; }));
    EXPECT_EQ(net.shop_.sell_result, 0);
    EXPECT_EQ(stack(net.inventory_.items, sample_world::TONIC_ID), 1);
    EXPECT_EQ(net.status_.zeny, 425);

    // The storage: its count and items, five pebbles taken out, closed.
    net.send_chat("@storage");
    ASSERT_TRUE(pump(net, server, [&] { return net.storage_.open && net.storage_.items.size() == 2; }));
    EXPECT_EQ(net.storage_.limit, 100);
    EXPECT_EQ(stack(net.storage_.items, sample_world::PEBBLE_ID), LocalServer::STORAGE_START_PEBBLES);
    net.send_storage_to_inv(2, 5);
    ASSERT_TRUE(pump(net, server, [&] { return stack(net.inventory_.items, sample_world::PEBBLE_ID) == 5; }));
    EXPECT_EQ(net.storage_.items.size(), 1u);
    net.send_storage_close();
    ASSERT_TRUE(pump(net, server, [&] { return report.back().rfind("0x0193 storage close", 0) == 0; }));

    // The cart, fitted by command: three pebbles in, then back out.
    net.send_chat("@cart");
    ASSERT_TRUE(pump(net, server, [&] { return net.status_.cart_limit == 100; }));
    int16_t pebbles = -1;
    for (const InventoryItem& item : net.inventory_.items)
        if (item.item_id == sample_world::PEBBLE_ID)
            pebbles = item.index;
    net.send_inv_to_cart(pebbles, 3);
    ASSERT_TRUE(pump(net, server, [&] { return stack(net.cart_, sample_world::PEBBLE_ID) == 3; }));
    EXPECT_EQ(net.status_.cart_count, 1); // the totals came before the lists
    EXPECT_EQ(stack(net.inventory_.items, sample_world::PEBBLE_ID), 2);
    net.send_cart_to_inv(1, 3);
    ASSERT_TRUE(pump(net, server, [&] { return stack(net.inventory_.items, sample_world::PEBBLE_ID) == 5; }));
    EXPECT_TRUE(net.cart_.empty());

    // An unidentified garment offered and identified.
    net.send_chat("@identify");
    ASSERT_TRUE(pump(net, server, [&] { return net.inventory_.identify_list.size() == 1; }));
    const int16_t garment = net.inventory_.identify_list[0];
    net.send_identify_item(garment);
    ASSERT_TRUE(pump(net, server, [&] {
        for (const InventoryItem& item : net.inventory_.items)
            if (item.index == garment && item.item_id == sample_world::GARMENT_ID)
                return item.identified == 1;
        return false;
    }));
}

TEST(LocalServer, GarbageFromAClientIsDroppedAndTheServerGoesOn)
{
    std::vector<std::string> report;
    LocalServer server([&](const std::string& line) { report.push_back(line); });
    std::string error;
    ASSERT_TRUE(server.start(0, &error)) << error;
    platform::SocketHandle s = platform::tcp_connect("127.0.0.1", server.port(), &error);
    ASSERT_NE(s, platform::INVALID_SOCKET_HANDLE);
    platform::tcp_connect_check(s, 5000, &error);
    const uint8_t junk[] = {0xEF, 0xBE, 1, 2, 3, 0xF3, 0x00, 0x02, 0x00}; // unknown id; a variable length below 4
    platform::tcp_send(s, junk, sizeof junk, &error);
    const uint64_t start = platform::steady_ms();
    while (report.size() < 2 && platform::steady_ms() - start < 10000)
        server.step(1);
    ASSERT_GE(report.size(), 2u);
    EXPECT_EQ(report[1].rfind("unknown packet 0xBEEF", 0), 0u) << report[1];
    platform::tcp_close(s);

    KeshNet net; // a proper client is still served
    ASSERT_TRUE(net.connect_login("127.0.0.1", server.port(), "next", "pw", 55));
    ASSERT_TRUE(pump(net, server, [&] { return net.state() == CHAR_LIST || net.state() == NET_ERROR; }));
    EXPECT_EQ(net.state(), CHAR_LIST) << net.error_text();
}

} // namespace
