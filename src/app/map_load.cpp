// The map load in its plainest form: the altitude, ground and world files of the map the
// server named, read through the asset reader and parsed; the acknowledgement to the
// server; the in-game poll with the network error path; and the teardown.
#include "app/game.h"
#include "app/phases.h"
#include "app/sounds.h"
#include "render/texture_upload.h"
#include "services/log.h"

#include <GL/glew.h>
#include <SDL2/SDL.h>

#include <exception>

namespace {

// Reads and parses one map file; false (logged) when it is missing or broken.
template <class T> bool load_map_file(Game& g, const std::string& path, T& into)
{
    std::optional<std::vector<uint8_t>> bytes = read_asset(g.archives, path);
    if (!bytes || bytes->empty()) {
        log_write("Map: %s not found\n", path.c_str());
        return false;
    }
    try {
        into = T{};
        into.load(*bytes);
    } catch (const std::exception& e) {
        log_write("Map: %s: %s\n", path.c_str(), e.what());
        return false;
    }
    return true;
}

// The terrain's textures, lightmap atlas and meshes.
void upload_ground(Game& g)
{
    MapState& m = g.map;
    for (const std::string& name : m.ground.textures) {
        uint32_t texture = 0;
        std::optional<std::vector<uint8_t>> bytes = read_asset(g.archives, "data\\texture\\" + name);
        if (bytes && !bytes->empty()) {
            try {
                const ImageData image = load_image(*bytes);
                texture = upload_rgba_texture(image.pixels.data(), image.width, image.height, false, false);
            } catch (const std::exception& e) {
                log_write("Ground: texture %s: %s\n", name.c_str(), e.what());
            }
        }
        m.ground_textures.push_back(texture);
    }
    const Ground::LightmapAtlas atlas = m.ground.build_lightmap_atlas();
    if (atlas.width > 0 && atlas.height > 0)
        m.lightmap_texture = upload_rgba_texture(atlas.rgba.data(), atlas.width, atlas.height, false, true);
    try {
        if (!m.ground_renderer_ready) {
            m.ground_renderer.init();
            m.ground_renderer_ready = 1;
        }
        m.ground_renderer.upload(m.ground.build_mesh(true, false), m.ground_textures);
        m.ground_renderer.set_lightmap(m.lightmap_texture);
    } catch (const std::exception& e) {
        log_write("Ground: renderer failed: %s\n", e.what());
    }
}

bool load_map(Game& g)
{
    KeshNet& net = *g.net;
    render_loading_frame(g, net.character_.map_name.c_str());
    if (!load_game_data(g.archives, g.data, tbx::shared_key(g.pack_key_material),
                        [&g](const char* caption) { draw_boot_frame(g, caption); }))
        return false;
    const std::string base = "data\\" + net.character_.map_name;
    if (!load_map_file(g, base + ".gat", g.map.altitude) || !load_map_file(g, base + ".gnd", g.map.ground) ||
        !load_map_file(g, base + ".rsw", g.map.world))
        return false;
    upload_ground(g);
    g.map.map_name = net.character_.map_name;
    g.map.map_ready = 1;
    net.altitude_ = &g.map.altitude;
    return true;
}

} // namespace

void loading_phase(Game& g)
{
    if (g.frame.app_state != LOADING || !g.net)
        return;
    // Two frames of loading screen first, so it is on screen during the blocking load.
    if (g.map.loading_frames_waited < 2) {
        ++g.map.loading_frames_waited;
        return;
    }
    g.map.loading_frames_waited = 0;
    teardown_map(g);
    if (!load_map(g)) {
        log_write("Map load failed: %s\n", g.net->character_.map_name.c_str());
        teardown_map(g);
        g.frame.status_text = "Failed to load map " + g.net->character_.map_name;
        g.frame.login_error_pending = 1;
        g.net.reset();
        g.frame.app_state = LOGIN;
        return;
    }
    log_write("Map loaded: %s (%dx%d cells)\n", g.map.map_name.c_str(), g.map.altitude.width, g.map.altitude.height);
    // The first entry was acknowledged by the network client with the map accept; a map
    // change is acknowledged once the new map is loaded.
    if (g.map.map_ready_ack_pending) {
        g.net->notify_renderer_ready_for_map();
        g.map.map_ready_ack_pending = 0;
    }
    g.env.weather.on_map_change(WeatherRenderer::classify_biome(g.map.map_name));
    g.env.weather.auto_cycle = false; // weather changes only when the server says so
    play_map_music(g, g.map.map_name);
    g.map.prev_frame_ms = SDL_GetTicks();
    g.frame.app_state = RENDERING;
}

void in_game_events(Game& g)
{
    if (g.frame.app_state != RENDERING || !g.net)
        return;
    KeshNet& net = *g.net;
    net.poll();
    if (net.state() == NET_ERROR) {
        log_write("NET_ERROR during play: %s\n", net.error_text().c_str());
        g.frame.status_text = "Disconnected: " + net.error_text();
        teardown_map(g);
        play_login_music(g);
        g.frame.login_error_pending = 1;
        g.frame.app_state = LOGIN;
        return;
    }
    if (!g.frame.char_switch_pending && net.consume_pending_map_change()) {
        log_write("Map change: tearing down renderers, reloading '%s'\n", net.character_.map_name.c_str());
        teardown_map(g);
        stop_world_sounds(g);
        g.map.map_ready_ack_pending = 1;
        g.map.loading_frames_waited = 0;
        g.frame.app_state = LOADING;
        return;
    }
    if (net.consume_pickup_success())
        g.frame.pickup_pose_until = SDL_GetTicks() + 400;
    g.map.prev_frame_ms = SDL_GetTicks();
}

void teardown_map(Game& g)
{
    if (g.net)
        g.net->altitude_ = nullptr;
    MapState& m = g.map;
    if (m.ground_renderer_ready) {
        m.ground_renderer.shutdown();
        m.ground_renderer_ready = 0;
    }
    for (uint32_t& t : m.ground_textures)
        if (t != 0)
            glDeleteTextures(1, &t);
    m.ground_textures.clear();
    if (m.lightmap_texture != 0)
        glDeleteTextures(1, &m.lightmap_texture);
    m.lightmap_texture = 0;
    g.map.map_ready = 0;
    g.map.altitude = Altitude{};
    g.map.ground = Ground{};
    g.map.world = World{};
}
