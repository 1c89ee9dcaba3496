/*
 * Carries edits of the settings panel into the running game, in two ways. While the panel is open,
 * run_settings_panel previews volumes, lo-fi and darkness from the working copy; a cancel undoes
 * this from the live settings and from the darkness pair saved at opening. On apply,
 * settings_apply_actions compares the live settings with the merged ones and returns an ordered
 * list of steps, which run_apply_actions carries out through the pointers in SettingsTargets. The
 * comparison has to come before the final step, which overwrites the live settings and saves them.
 */
#include "app/hud/settings_apply.h"

#include "app/game.h"
#include "audio/bgm.h"
#include "audio/sfx.h"
#include "render/post_fx.h"
#include "render/shadow_map.h"
#include "render/texture_upload.h"
#include "services/log.h"
#include "ui/ui_style.h"

#include <SDL2/SDL.h>
#include <algorithm>
#include <imgui.h>

// =============================================================================================
// Rules
// =============================================================================================

void window_size_for(int32_t res_index, int* w, int* h)
{
    // An index outside 0 to 6, such as -1 or 7, falls back to entry 2 instead of reading past the
    // table.
    const int32_t i = res_index >= 0 && res_index < 7 ? res_index : 2;
    *w = WINDOW_SIZES[i][0];
    *h = WINDOW_SIZES[i][1];
}

namespace {

// Any value other than 1 and 2 counts as windowed, including ones out of range.
bool windowed(int32_t mode) { return mode != 1 && mode != 2; }

float aniso_level(int32_t value)
{
    // The setting is an index, not the level itself: 3 gives 8, and a value out of range gives 1,
    // which means no anisotropic filtering.
    static constexpr float LEVELS[5] = {1, 2, 4, 8, 16};
    return value >= 0 && value < 5 ? LEVELS[value] : 1.0f;
}

} // namespace

std::vector<ApplyAction> settings_apply_actions(const AppSettings& live, const AppSettings& out)
{
    // Even without a change the list holds three steps: AudioOptions, ClampWindows and
    // CopyAndSave.
    std::vector<ApplyAction> a;
    if (live.reverb_enabled != out.reverb_enabled)
        a.push_back({ApplyStep::Echo, out.reverb_enabled, 0, 0, 0});
    // Added without a comparison because the step also passes on the pitch, muffle and lo-fi
    // switches. The clamp turns a strength of 0 into 0.1 and 3 into 2.
    a.push_back({ApplyStep::AudioOptions, 0, 0, 0, std::clamp(out.reverb_strength, 0.1f, 2.0f)});
    int w = 0, h = 0;
    window_size_for(out.res_index, &w, &h);
    const bool mode_changed = live.window_mode != out.window_mode;
    const bool res_changed = live.res_index != out.res_index;
    // The windowed modes are reduced to 0, so the run step only has to tell 0, 1 and 2 apart.
    if (mode_changed)
        a.push_back({ApplyStep::WindowMode, windowed(out.window_mode) ? 0 : out.window_mode, w, h, 0});
    if (live.vsync != out.vsync)
        a.push_back({ApplyStep::SwapInterval, out.vsync, 0, 0, 0});
    // In the other two modes a new resolution is stored without resizing the window. When the mode
    // changes to windowed as well, this step follows WindowMode and also resizes post-processing.
    if (windowed(out.window_mode) && res_changed)
        a.push_back({ApplyStep::WindowSize, 0, w, h, 0});
    // Always added: the 0 of an unchanged window clears an earlier request.
    a.push_back({ApplyStep::ClampWindows, mode_changed || res_changed ? 1 : 0, 0, 0, 0});
    if (live.shadow_quality != out.shadow_quality) {
        const int32_t q = out.shadow_quality;
        // A quality outside 1 to 4 gives size 0, which the run step takes as shadows off.
        a.push_back({ApplyStep::Shadows, q > 0 && q < 5 ? SHADOW_SIZES[q] : 0, 0, 0, 0});
    }
    if (live.aniso_filtering != out.aniso_filtering)
        a.push_back({ApplyStep::Anisotropy, 0, 0, 0, aniso_level(out.aniso_filtering)});
    if (live.ui_theme != out.ui_theme)
        a.push_back({ApplyStep::Theme, out.ui_theme, 0, 0, 0});
    // Kept last, so the live settings are replaced and written only after the other steps have
    // run.
    a.push_back({ApplyStep::CopyAndSave, 0, 0, 0, 0});
    return a;
}

void run_apply_actions(const std::vector<ApplyAction>& actions, const AppSettings& out, AppSettings& live,
                       SettingsTargets& t)
{
    for (const ApplyAction& a : actions) {
        switch (a.step) {
        case ApplyStep::Echo:
            if (t.sfx)
                t.sfx->echo_enabled = a.value != 0;
            break;
        case ApplyStep::AudioOptions:
            if (t.sfx) {
                t.sfx->echo_gain = a.fvalue;
                t.sfx->pitch_variation = out.sfx_pitch_rand != 0;
                t.sfx->distance_muffle = out.sfx_distance_lpf != 0;
                t.sfx->set_lofi_enabled(out.lofi_audio != 0);
            }
            if (t.bgm)
                t.bgm->set_lofi(out.lofi_audio != 0);
            break;
        case ApplyStep::WindowMode:
            // This leaves only the switch; the remaining actions still run without a window.
            if (!t.window)
                break;
            // Fullscreen and the maximized state are undone first, so each mode starts from a
            // normal window. A size set on a maximized or fullscreen window would not show as
            // intended.
            SDL_SetWindowFullscreen(t.window, 0);
            SDL_RestoreWindow(t.window);
            if (a.value == 2)
                SDL_SetWindowFullscreen(t.window, SDL_WINDOW_FULLSCREEN_DESKTOP);
            else if (a.value == 1)
                SDL_MaximizeWindow(t.window);
            else
                SDL_SetWindowSize(t.window, a.w, a.h);
            break;
        case ApplyStep::SwapInterval:
            SDL_GL_SetSwapInterval(a.value);
            break;
        case ApplyStep::WindowSize:
            if (t.window)
                SDL_SetWindowSize(t.window, a.w, a.h);
            if (t.post_fx)
                t.post_fx->resize(a.w, a.h);
            break;
        case ApplyStep::ClampWindows:
            if (t.window_clamp_request)
                *t.window_clamp_request = static_cast<uint8_t>(a.value);
            break;
        case ApplyStep::Shadows:
            if (t.shadow_map) {
                // The old map is released before one of the new size is made; with size 0 it stays
                // released.
                t.shadow_map->shutdown();
                if (a.value > 0)
                    t.shadow_map->init(a.value);
            }
            break;
        case ApplyStep::Anisotropy:
            // Anisotropy is stored in each GL texture object, so every listed texture has to be
            // updated.
            for (uint32_t tex : t.textures)
                if (tex != 0)
                    set_texture_anisotropy(tex, a.fvalue);
            break;
        case ApplyStep::Theme:
            ui_style::apply(a.value);
            break;
        case ApplyStep::CopyAndSave:
            // The copy comes first, so the file receives the settings just applied.
            live = out;
            settings_save(live, t.settings_path);
            break;
        }
    }
}

// Muting leaves the stored volume alone, so unmuting brings the former level back.
float preview_bgm_volume(const AppSettings& s) { return s.bgm_muted ? 0.0f : s.bgm_volume; }
float preview_sfx_volume(const AppSettings& s) { return s.sfx_muted ? 0.0f : s.sfx_volume; }

// =============================================================================================
// The panel's frame
// =============================================================================================

namespace {

// The objects of the game the actions and the preview reach. The shadow map belongs to the
// loaded map (without one, the next map load makes it from the settings); post-processing
// joins once start-up has made it.
SettingsTargets settings_targets(Game& g)
{
    SettingsTargets t;
    t.window = g.renderer.window;
    t.bgm = &g.bgm;
    t.sfx = &g.sfx;
    if (g.world.screen_ready)
        t.post_fx = &g.world.post_fx;
    if (g.map.map_ready)
        t.shadow_map = &g.world.shadow_map;
    t.window_clamp_request = &g.frame.window_clamp_request;
    // Zero names stand for textures that do not exist and are left out. The list is a snapshot of
    // GL names, so it is built anew for each use and should not be kept across a map change.
    for (const std::vector<uint32_t>* list : {&g.map.ground_textures, &g.map.model_textures, &g.map.water_textures})
        for (uint32_t tex : *list)
            if (tex != 0)
                t.textures.push_back(tex);
    for (uint32_t tex : {g.map.lightmap_texture, g.world.aoe_indicator.texture})
        if (tex != 0)
            t.textures.push_back(tex);
    // Points into g.hud.settings_path, so that string must not change while the targets are in
    // use.
    t.settings_path = g.hud.settings_path.c_str();
    return t;
}

// Cancel: the volumes and lo-fi state of the live settings, the darkness values of the
// moment the panel opened.
void restore_preview(Game& g, SettingsTargets& t)
{
    if (t.bgm)
        t.bgm->set_volume(preview_bgm_volume(g.settings));
    if (t.sfx)
        t.sfx->set_volume(preview_sfx_volume(g.settings));
    // The preview writes darkness straight into g.settings, so the old values survive only in
    // dark_at_open. Volumes are previewed on the audio objects alone, which is why g.settings can
    // still supply them above.
    g.settings.dungeon_darkness = g.hud.dark_at_open[0];
    g.settings.night_darkness = g.hud.dark_at_open[1];
    if (t.sfx)
        t.sfx->set_lofi_enabled(g.settings.lofi_audio != 0);
    if (t.bgm)
        t.bgm->set_lofi(g.settings.lofi_audio != 0);
    // Records what the audio now plays, so the next preview compares against the right state.
    g.hud.lofi_given = g.settings.lofi_audio;
}

} // namespace

void open_settings_panel(Game& g)
{
    g.hud.settings_panel.open_with(g.settings);
    log_write("[Window] settings opened\n");
    // Must be saved before the first panel frame, whose preview overwrites both values in
    // g.settings.
    g.hud.dark_at_open[0] = g.settings.dungeon_darkness;
    g.hud.dark_at_open[1] = g.settings.night_darkness;
}

void cancel_settings_panel(Game& g)
{
    // A closed panel has nothing to undo, and restoring anyway would put back darkness values from
    // an earlier opening.
    if (!g.hud.settings_panel.open)
        return;
    // The flag only satisfies the call; the preview is restored whatever it says.
    bool cancelled = false;
    g.hud.settings_panel.cancel_(cancelled);
    SettingsTargets t = settings_targets(g);
    restore_preview(g, t);
    log_write("[Window] settings closed\n");
}

void run_settings_panel(Game& g)
{
    SettingsPanel& p = g.hud.settings_panel;
    if (!p.open)
        return;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    AppSettings out;
    bool applied = false, cancelled = false;
    p.draw(ui_font_header, ui_font_body, out, applied, cancelled, display.x, display.y);
    SettingsTargets t = settings_targets(g);

    // Live preview from the working copy.
    const AppSettings& copy = p.working;
    if (t.bgm)
        t.bgm->set_volume(preview_bgm_volume(copy));
    if (t.sfx)
        t.sfx->set_volume(preview_sfx_volume(copy));
    g.settings.dungeon_darkness = copy.dungeon_darkness;
    g.settings.night_darkness = copy.night_darkness;
    // Volumes are set every frame, but lo-fi is switched only when it differs from the state last
    // given to the audio.
    if (copy.lofi_audio != g.hud.lofi_given) {
        if (t.sfx)
            t.sfx->set_lofi_enabled(copy.lofi_audio != 0);
        if (t.bgm)
            t.bgm->set_lofi(copy.lofi_audio != 0);
        g.hud.lofi_given = copy.lofi_audio;
    }

    if (cancelled || applied)
        log_write("[Window] settings closed\n");
    // Has to follow the preview above, which has just set the working copy's values again in this
    // same frame.
    if (cancelled)
        restore_preview(g, t);
    // Reset before the apply, whose ClampWindows step may set it to 1 again; the other way round
    // the request would be lost.
    g.frame.window_clamp_request = 0;
    if (applied) {
        // Only what the panel changed: the hotbar, locked items, chat font and the rest that
        // changed elsewhere while it was open stay as they are now.
        AppSettings merged = g.settings;
        settings_merge_changes(p.opened, out, merged);
        // The action list is built before run_apply_actions starts, so it still compares against
        // the old g.settings that the call then overwrites.
        run_apply_actions(settings_apply_actions(g.settings, merged), merged, g.settings, t);
        g.hud.lofi_given = g.settings.lofi_audio;
    }
    // The programs the next frames draw with: the settings applied, or previewed while open.
    if (g.map.map_ready)
        prepare_world_programs(g, p.open ? p.working : g.settings);
}
