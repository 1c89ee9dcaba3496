/*
 * Plays keyframed effects made of textured layers that face the camera. The first half is plain
 * calculation without GL calls: elapsed time gives a frame, the frame gives a layer's pose, and
 * the pose gives six vertices. StrEffectRenderer keeps the playing effects, a texture cache they
 * share and a record of files that failed. Effects enter through spawn_str_path or, for a whole
 * map, load_map_effects, which empties everything first; render draws them and drops finished
 * one-shots. Loading, rendering and clearing use GL, so its context must be current.
 */
#include "render/str_renderer.h"

#include "render/camera.h"
#include "render/texture_upload.h"
#include "render/ticks.h"
#include "resources/texture.h"
#include "resources/world.h"
#include "services/log.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <exception>

// ---- Tables -------------------------------------------------------------------------

// Effect id to effect file. Names in Korean are code page 949 bytes. Ids 987 and 988
// (a tournament's effects) have no known file and are left out: they play nothing.
// clang-format off
const StrEffectEntry EFFECT_TABLE[] = {
    {10, "data\\texture\\effect\\maemor.str"},
    {13, "data\\texture\\effect\\effect\\safetywall.str"},
    {23, "data\\texture\\effect\\stonecurse.str"},
    {25, "data\\texture\\effect\\firewall1.str"},
    {28, "data\\texture\\effect\\freeze.str"},
    {29, "data\\texture\\effect\\lightning.str"},
    {30, "data\\texture\\effect\\thunderstorm.str"},
    {40, "data\\texture\\effect\\cross.str"},
    {41, "data\\texture\\effect\\angelus.str"},
    {49, "data\\texture\\effect\\firehit1.str"},
    {52, "data\\texture\\effect\\windhit1.str"},
    {64, "data\\texture\\effect\\arrowshot.str"},
    {65, "data\\texture\\effect\\invenom.str"},
    {66, "data\\texture\\effect\\cure.str"},
    {67, "data\\texture\\effect\\provoke.str"},
    {68, "data\\texture\\effect\\mvp.str"},
    {69, "data\\texture\\effect\\skidtrap.str"},
    {70, "data\\texture\\effect\\brandish.str"},
    {75, "data\\texture\\effect\\gloria.str"},
    {76, "data\\texture\\effect\\magnificat.str"},
    {77, "data\\texture\\effect\\resurrection.str"},
    {78, "data\\texture\\effect\\recovery.str"},
    {83, "data\\texture\\effect\\sanctuary.str"},
    {84, "data\\texture\\effect\\impositio.str"},
    {85, "data\\texture\\effect\\lexaeterna.str"},
    {86, "data\\texture\\effect\\aspersio.str"},
    {87, "data\\texture\\effect\\lexdivina.str"},
    {88, "data\\texture\\effect\\suffragium.str"},
    {89, "data\\texture\\effect\\stormgust.str"},
    {90, "data\\texture\\effect\\lord.str"},
    {91, "data\\texture\\effect\\benedictio.str"},
    {92, "data\\texture\\effect\\meteor1.str"},
    {95, "data\\texture\\effect\\quagmire.str"},
    {96, "data\\texture\\effect\\firepillar.str"},
    {97, "data\\texture\\effect\\firepillarbomb.str"},
    {101, "data\\texture\\effect\\repairweapon.str"},
    {102, "data\\texture\\effect\\crashearth.str"},
    {103, "data\\texture\\effect\\weaponperfection.str"},
    {104, "data\\texture\\effect\\maximizepower.str"},
    {106, "data\\texture\\effect\\blastmine.str"},
    {107, "data\\texture\\effect\\claymore.str"},
    {108, "data\\texture\\effect\\freezing.str"},
    {109, "data\\texture\\effect\\bubble1.str"},
    {110, "data\\texture\\effect\\gaspush.str"},
    {111, "data\\texture\\effect\\spring.str"},
    {112, "data\\texture\\effect\\kyrie.str"},
    {113, "data\\texture\\effect\\magnus.str"},
    {124, "data\\texture\\effect\\venomdust.str"},
    {126, "data\\texture\\effect\\poisonreact_1st.str"},
    {127, "data\\texture\\effect\\poisonreact.str"},
    {129, "data\\texture\\effect\\venomsplasher.str"},
    {130, "data\\texture\\effect\\twohand.str"},
    {131, "data\\texture\\effect\\autocounter.str"},
    {133, "data\\texture\\effect\\freeze.str"},
    {134, "data\\texture\\effect\\freezed.str"},
    {135, "data\\texture\\effect\\icecrash.str"},
    {136, "data\\texture\\effect\\slowp.str"},
    {139, "data\\texture\\effect\\sandman.str"},
    {141, "data\\texture\\effect\\pneuma1.str"},
    {143, "data\\texture\\effect\\sonicblow.str"},
    {144, "data\\texture\\effect\\brandish2.str"},
    {146, "data\\texture\\effect\\shockwavehit.str"},
    {147, "data\\texture\\effect\\earthhit.str"},
    {148, "data\\texture\\effect\\pierce.str"},
    {149, "data\\texture\\effect\\bowling.str"},
    {150, "data\\texture\\effect\\spearstab.str"},
    {151, "data\\texture\\effect\\spearboomerang.str"},
    {152, "data\\texture\\effect\\holyhit.str"},
    {153, "data\\texture\\effect\\concentration.str"},
    {154, "data\\texture\\effect\\bs_refinesuccess.str"},
    {155, "data\\texture\\effect\\bs_refinefailed.str"},
    {158, "data\\texture\\effect\\joblvup.str"},
    {169, "data\\texture\\effect\\energycoat.str"},
    {170, "data\\texture\\effect\\cartrevolution.str"},
    {181, "data\\texture\\effect\\mentalbreak.str"},
    {182, "data\\texture\\effect\\magical.str"},
    {183, "data\\texture\\effect\\sui_explosion.str"},
    {185, "data\\texture\\effect\\suicide.str"},
    {186, "data\\texture\\effect\\yunta_1.str"},
    {187, "data\\texture\\effect\\yunta_2.str"},
    {188, "data\\texture\\effect\\yunta_3.str"},
    {189, "data\\texture\\effect\\yunta_4.str"},
    {190, "data\\texture\\effect\\yunta_5.str"},
    {191, "data\\texture\\effect\\homing.str"},
    {192, "data\\texture\\effect\\poison.str"},
    {193, "data\\texture\\effect\\silence.str"},
    {194, "data\\texture\\effect\\stun.str"},
    {195, "data\\texture\\effect\\stonecurse.str"},
    {197, "data\\texture\\effect\\sleep.str"},
    {199, "data\\texture\\effect\\pong1.str"},
    {204, "data\\texture\\effect\\\xBB\xA1\xB0\xA3\xC6\xF7\xBC\xC7" ".str"},
    {205, "data\\texture\\effect\\\xC1\xD6\xC8\xAB\xC6\xF7\xBC\xC7" ".str"},
    {206, "data\\texture\\effect\\\xB3\xEB\xB6\xF5\xC6\xF7\xBC\xC7" ".str"},
    {207, "data\\texture\\effect\\\xC7\xCF\xBE\xE1\xC6\xF7\xBC\xC7" ".str"},
    {208, "data\\texture\\effect\\\xC6\xC4\xB6\xF5\xC6\xF7\xBC\xC7" ".str"},
    {209, "data\\texture\\effect\\\xC3\xCA\xB7\xCF\xC6\xF7\xBC\xC7" ".str"},
    {210, "data\\texture\\effect\\fruit.str"},
    {211, "data\\texture\\effect\\fruit_.str"},
    {213, "data\\texture\\effect\\deffender.str"},
    {214, "data\\texture\\effect\\keeping.str"},
    {218, "data\\texture\\effect\\\xC1\xFD\xC1\xDF" ".str"},
    {219, "data\\texture\\effect\\\xB0\xA2\xBC\xBA" ".str"},
    {220, "data\\texture\\effect\\\xB9\xF6\xBC\xAD\xC5\xA9" ".str"},
    {234, "data\\texture\\effect\\spell.str"},
    {235, "data\\texture\\effect\\\xB5\xF0\xBD\xBA\xC6\xE7" ".str"},
    {244, "data\\texture\\effect\\\xB8\xC5\xC1\xF7\xB7\xCE\xB5\xE5" ".str"},
    {245, "data\\texture\\effect\\holy_cross.str"},
    {246, "data\\texture\\effect\\shield_charge.str"},
    {248, "data\\texture\\effect\\providence.str"},
    {250, "data\\texture\\effect\\twohand.str"},
    {251, "data\\texture\\effect\\devotion.str"},
    {255, "data\\texture\\effect\\enc_fire.str"},
    {256, "data\\texture\\effect\\enc_ice.str"},
    {257, "data\\texture\\effect\\enc_wind.str"},
    {258, "data\\texture\\effect\\enc_earth.str"},
    {268, "data\\texture\\effect\\steal_coin.str"},
    {269, "data\\texture\\effect\\strip_weapon.str"},
    {270, "data\\texture\\effect\\strip_shield.str"},
    {271, "data\\texture\\effect\\strip_armor.str"},
    {272, "data\\texture\\effect\\strip_helm.str"},
    {273, "data\\texture\\effect\\\xBF\xAC\xC8\xAF" ".str"},
    {305, "data\\texture\\effect\\p_success.str"},
    {306, "data\\texture\\effect\\p_failed.str"},
    {311, "data\\texture\\effect\\loud.str"},
    {315, "data\\texture\\effect\\safetywall.str"},
    {337, "data\\texture\\effect\\joblvup.str"},
    {369, "data\\texture\\effect\\twohand.str"},
    {371, "data\\texture\\effect\\angel.str"},
    {372, "data\\texture\\effect\\devil.str"},
    {390, "data\\texture\\effect\\melt.str"},
    {391, "data\\texture\\effect\\cart.str"},
    {392, "data\\texture\\effect\\sword.str"},
    {406, "data\\texture\\effect\\\xBC\xD2\xBF\xEF\xB9\xF8" ".str"},
    {407, "data\\texture\\effect\\\xBB\xE7\xB6\xF7\xC8\xBF\xB0\xFA" ".str"},
    {440, "data\\texture\\effect\\asum.str"},
    {491, "data\\texture\\effect\\\xC2\xFD\xBD\xD2\xB6\xB1" ".str"},
    {492, "data\\texture\\effect\\ramadan.str"},
    {507, "data\\texture\\effect\\mapae.str"},
    {508, "data\\texture\\effect\\itempokjuk.str"},
    {565, "data\\texture\\effect\\moonlight_1.str"},
    {566, "data\\texture\\effect\\moonlight_2.str"},
    {567, "data\\texture\\effect\\moonlight_3.str"},
    {568, "data\\texture\\effect\\h_levelup.str"},
    {569, "data\\texture\\effect\\defense.str"},
    {593, "data\\texture\\effect\\food_str.str"},
    {594, "data\\texture\\effect\\food_int.str"},
    {595, "data\\texture\\effect\\food_vit.str"},
    {596, "data\\texture\\effect\\food_agi.str"},
    {597, "data\\texture\\effect\\food_dex.str"},
    {598, "data\\texture\\effect\\food_luk.str"},
    {603, "data\\texture\\effect\\firehit1.str"},
    {608, "data\\texture\\effect\\cook_suc.str"},
    {609, "data\\texture\\effect\\cook_fail.str"},
    {612, "data\\texture\\effect\\itempokjuk.str"},
    {618, "data\\texture\\effect\\firehit.str"},
    {619, "data\\texture\\effect\\freeze.str"},
    {622, "data\\texture\\effect\\setsudan.str"},
    {635, "data\\texture\\effect\\fire dragon.str"},
    {636, "data\\texture\\effect\\icy.str"},
    {646, "data\\texture\\effect\\\xC6\xAE\xB7\xA2\xC5\xB7" ".str"},
    {649, "data\\texture\\effect\\\xBA\xD2\xBD\xBA\xBE\xC6\xC0\xCC" ".str"},
    {668, "data\\texture\\effect\\dragon_h.str"},
    {669, "data\\texture\\effect\\wideb.str"},
    {670, "data\\texture\\effect\\dfear.str"},
    {677, "data\\texture\\effect\\cwound.str"},
    {682, "data\\texture\\effect\\itempokjuk.str"},
    {683, "data\\texture\\effect\\itempokjuk.str"},
    {684, "data\\texture\\effect\\itempokjuk.str"},
    {685, "data\\texture\\effect\\itempokjuk.str"},
    {686, "data\\texture\\effect\\itempokjuk.str"},
    {699, "data\\texture\\effect\\flower_leaf.str"},
    {704, "data\\texture\\effect\\mobile_ef02.str"},
    {705, "data\\texture\\effect\\mobile_ef01.str"},
    {706, "data\\texture\\effect\\mobile_ef03.str"},
    {708, "data\\texture\\effect\\storm_min.str"},
    {709, "data\\texture\\effect\\pokjuk_jap.str"},
    {717, "data\\texture\\effect\\angelus.str"},
    {721, "data\\texture\\effect\\ado.str"},
    {722, "data\\texture\\effect\\\xC0\xCC\xB1\xD7\xB4\xCF\xBC\xC7\xBA\xEA\xB7\xB9\xC0\xCC\xC5\xA9" ".str"},
    {727, "data\\texture\\effect\\crimson_r.str"},
    {728, "data\\texture\\effect\\hell_in.str"},
    {731, "data\\texture\\effect\\dragon_h.str"},
    {734, "data\\texture\\effect\\chainlight.str"},
    {745, "data\\texture\\effect\\aimed.str"},
    {746, "data\\texture\\effect\\arrowstorm.str"},
    {747, "data\\texture\\effect\\laulamus.str"},
    {748, "data\\texture\\effect\\lauagnus.str"},
    {749, "data\\texture\\effect\\mil_shield.str"},
    {750, "data\\texture\\effect\\concentration.str"},
    {756, "data\\texture\\effect\\\xB9\xF6\xBC\xAD\xC5\xA9" ".str"},
    {795, "data\\texture\\effect\\powerswing.str"},
    {813, "data\\texture\\effect\\enervation.str"},
    {814, "data\\texture\\effect\\groomy.str"},
    {815, "data\\texture\\effect\\ignorance.str"},
    {816, "data\\texture\\effect\\laziness.str"},
    {817, "data\\texture\\effect\\unlucky.str"},
    {818, "data\\texture\\effect\\weakness.str"},
    {920, "data\\texture\\effect\\firewall_per.str"},
    {926, "data\\texture\\effect\\hunter_shockwave_blue.str"},
    {959, "data\\texture\\effect\\poison_mist.str"},
    {960, "data\\texture\\effect\\eraser_cutter.str"},
    {964, "data\\texture\\effect\\lava_slide.str"},
    {965, "data\\texture\\effect\\sonic_claw.str"},
    {966, "data\\texture\\effect\\tinder.str"},
    {967, "data\\texture\\effect\\mid_frenzy.str"},
    {975, "data\\texture\\effect\\vash00.str"},
    {1015, "data\\texture\\effect\\rune_success.str"},
    {1016, "data\\texture\\effect\\rune_fail.str"},
    {1017, "data\\texture\\effect\\changematerial_su.str"},
    {1018, "data\\texture\\effect\\changematerial_fa.str"},
    {1019, "data\\texture\\effect\\guardian.str"},
    {1020, "data\\texture\\effect\\bubble1_1.str"},
    {1021, "data\\texture\\effect\\dust.str"},
    {1029, "data\\texture\\effect\\dancingblade.str"},
    {1031, "data\\texture\\effect\\invincibleoff2.str"},
    {1033, "data\\texture\\effect\\devil.str"},
    {1040, "data\\texture\\effect\\gc_darkcrow.str"},
    {1042, "data\\texture\\effect\\all_full_throttle.str"},
    {1043, "data\\texture\\effect\\sr_flashcombo.str"},
    {1044, "data\\texture\\effect\\rk_luxanima.str"},
    {1046, "data\\texture\\effect\\so_elemental_shield.str"},
    {1047, "data\\texture\\effect\\ab_offertorium.str"},
    {1048, "data\\texture\\effect\\wl_telekinesis_intense.str"},
    {1049, "data\\texture\\effect\\gn_illusiondoping.str"},
    {1050, "data\\texture\\effect\\nc_magma_eruption.str"},
    {1055, "data\\texture\\effect\\chill.str"},
    {1057, "data\\texture\\effect\\ab_offertorium_ring.str"},
    {1062, "data\\texture\\effect\\stormgust.str"},
    {1186, "data\\texture\\effect\\new_dropitem\\dropitem_pink\\dropitem_pink\\dropitem_pink.str"},
    {1189, "data\\texture\\effect\\new_dropitem\\dropitem_yellow\\dropitem_yellow\\dropitem_yellow.str"},
    {1190, "data\\texture\\effect\\new_dropitem\\dropitem_purple\\dropitem_purple\\dropitem_purple.str"},
    {1869, "data\\texture\\effect\\new_dropitem\\dropitem_blue\\dropitem_blue\\dropitem_blue.str"},
    {1870, "data\\texture\\effect\\new_dropitem\\dropitem_green\\dropitem_green\\dropitem_green.str"},
    {1871, "data\\texture\\effect\\new_dropitem\\dropitem_red\\dropitem_red\\dropitem_red.str"},
    {1872, "data\\texture\\effect\\grade_enchant\\new_success\\new_success.str"},
    {1873, "data\\texture\\effect\\grade_enchant\\new_failed\\new_failed.str"},
    {1874, "data\\texture\\effect\\grade_enchant\\new_intro\\new_intro.str"},
    {1875, "data\\texture\\effect\\ui_enchant\\ui_intro_yellow\\ui_intro_yellow.str"},
    {1876, "data\\texture\\effect\\ui_enchant\\ui_enchant_success\\ui_enchant_success.str"},
    {1877, "data\\texture\\effect\\ui_enchant\\ui_fail\\ui_enchant_fail.str"},
    {1878, "data\\texture\\effect\\ui_enchant\\ui_intro_blue\\ui_intro_blue.str"},
    {1879, "data\\texture\\effect\\ui_enchant\\ui_levelup_success\\ui_levelup_success.str"},
    {1880, "data\\texture\\effect\\ui_enchant\\ui_fail\\ui_levelup_fail.str"},
    {1881, "data\\texture\\effect\\ui_enchant\\ui_intro_green\\ui_intro_green.str"},
    {1882, "data\\texture\\effect\\ui_enchant\\ui_reset_success\\ui_reset_success.str"},
    {1883, "data\\texture\\effect\\ui_enchant\\ui_fail\\ui_reset_fail.str"},
};
// clang-format on
const size_t EFFECT_TABLE_SIZE = sizeof EFFECT_TABLE / sizeof EFFECT_TABLE[0];

// ---- Pure evaluation ----------------------------------------------------------------

namespace {

constexpr float UNIT = 1.0f / 35.0f; // world units per file unit
constexpr float PI = 3.14159265358979f;

// trunc(a) as an int, with values beyond the int range held at its ends.
int trunc_int(float a)
{
    // NaN is the one value unequal to itself. It and very large values must be caught before the
    // cast, whose result would be undefined in C++. 3e9 becomes 2000000000, and -1.7 becomes -1.
    if (!(a == a))
        return 0;
    return static_cast<int>(std::clamp(static_cast<double>(a), -2.0e9, 2.0e9));
}

bool ends_with(const std::string& s, const char* suffix)
{
    const std::string t(suffix);
    // The length test comes first because the subtraction is unsigned and would wrap for a string
    // shorter than the suffix.
    return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

} // namespace

// Codes 1 to 10 follow the numbering of Direct3D's blend factors and are mapped to their OpenGL
// counterparts. Any other code, 0 included, gives GL_ONE, so glBlendFunc still receives a valid
// factor.
uint32_t str_blend_factor(uint32_t code)
{
    switch (code) {
    case 1:
        return GL_ZERO;
    case 2:
        return GL_ONE;
    case 3:
        return GL_SRC_COLOR;
    case 4:
        return GL_ONE_MINUS_SRC_COLOR;
    case 5:
        return GL_SRC_ALPHA;
    case 6:
        return GL_ONE_MINUS_SRC_ALPHA;
    case 7:
        return GL_DST_ALPHA;
    case 8:
        return GL_ONE_MINUS_DST_ALPHA;
    case 9:
        return GL_DST_COLOR;
    case 10:
        return GL_ONE_MINUS_DST_COLOR;
    default:
        return GL_ONE;
    }
}

// Turns a texture name from an effect file into the path that is passed to the reader and used as
// the cache key. Slashes become backslashes, so both spellings share one cache entry. A name with
// none of the three extensions gets .bmp: ring/a ends in ring\a.bmp.
std::string str_texture_path(const std::string& name)
{
    std::string path = "data\\texture\\effect\\" + name;
    std::replace(path.begin(), path.end(), '/', '\\');
    if (!ends_with(path, ".tga") && !ends_with(path, ".jpg") && !ends_with(path, ".bmp"))
        path += ".bmp";
    return path;
}

// Converts elapsed time into a fractional frame. It returns false while the time is negative,
// leaving frame untouched, and once a one-shot reaches max_frame. 500 ms at 30 fps is frame 15;
// with max_frame 10, a looping effect shows frame 5 and a one-shot is over. A max_frame of 0 means
// no end, and the frame keeps growing.
bool str_effect_frame(uint32_t fps, uint32_t max_frame, bool loop, float elapsed_ms, float& frame)
{
    if (elapsed_ms < 0)
        return false;
    // An fps of 0 would hold the effect on frame 0 for good, so 30 is used instead.
    frame = elapsed_ms / 1000.0f * static_cast<float>(fps == 0 ? 30 : fps);
    if (max_frame > 0) {
        if (loop)
            frame = std::fmod(frame, static_cast<float>(max_frame));
        else if (frame >= static_cast<float>(max_frame))
            return false;
    }
    return true;
}

// Picks one of n textures from the animation position a. Type 4 runs forth and back, type 3 wraps
// round, and the others stop at the last texture. A negative position can give a negative result,
// which evaluate_str_layer rejects.
int str_texture_index(uint32_t anitype, float a, int n)
{
    if (n < 1)
        return -1;
    const int ta = trunc_int(a);
    if (anitype == 4) {
        // With one texture the period below would be 0, and the remainder a division by zero.
        if (n == 1)
            return 0;
        // The two end textures appear once per round trip, hence the period 2n - 2. With n = 4,
        // positions 0 to 5 give textures 0, 1, 2, 3, 2, 1, and position 6 starts again at 0.
        const int p = 2 * n - 2;
        const int m = ta % p;
        return m < n ? m : p - m;
    }
    if (anitype == 3)
        return ta % n;
    return std::min(ta, n - 1);
}

// Works out what a layer shows at frame f. Type 0 keys hold a full state, and type 1 keys hold the
// change per frame that applies to the base key just before them. visible is set only at the very
// end, so each early return hands back a pose that render skips.
StrLayerPose evaluate_str_layer(const StrLayer& layer, float f)
{
    StrLayerPose pose;
    const int n = static_cast<int>(layer.textures.size());
    if (n == 0)
        return pose;
    const auto& keys = layer.keyframes;
    int v = -1, u = -1;
    // Both maxima cover all keys, also those later than f, because they tell whether the layer
    // still has something to come.
    int32_t largest_base = INT32_MIN, largest_any = INT32_MIN;
    for (size_t i = 0; i < keys.size(); ++i) {
        const StrKeyFrame& k = keys[i];
        largest_any = std::max(largest_any, k.frame);
        if (k.type == 0) {
            largest_base = std::max(largest_base, k.frame);
            // Later matches overwrite earlier ones, so v and u end up as the last matching keys in
            // list order. That is the key with the highest reached frame only when the list is
            // sorted by frame.
            if (static_cast<float>(k.frame) <= f)
                v = static_cast<int>(i);
        } else if (k.type == 1 && static_cast<float>(k.frame) <= f) {
            u = static_cast<int>(i);
        }
    }
    // No base key has been reached, so the layer has not begun.
    if (v < 0)
        return pose;
    const StrKeyFrame& base = keys[static_cast<size_t>(v)];
    const float h = f - static_cast<float>(base.frame);
    bool interpolate = false;
    // No change key has been reached: the base stands still, and the layer disappears once f has
    // passed the last key of either type.
    if (u < 0) {
        if (f > static_cast<float>(largest_any))
            return pose;
    } else if (u == v + 1 && keys[static_cast<size_t>(u)].frame == base.frame) {
        // A change key counts only when it directly follows its base in the list and has the same
        // frame. An older one, left over from an earlier base, must not move the current base.
        interpolate = true;
    } else if (base.frame >= largest_base) {
        // The base has no change key of its own and no later base follows, so it closes the layer.
        // With a base at 0, a change key at 0 and a base at 10, the layer moves until frame 10 and
        // is hidden from there on.
        return pose;
    }

    // The remaining cases all start from the base's values; a base without its own change key
    // keeps this placement and colour until a later base takes over.
    std::copy(std::begin(base.pos), std::end(base.pos), pose.pos);
    std::copy(std::begin(base.xy), std::end(base.xy), pose.xy);
    std::copy(std::begin(base.color), std::end(base.color), pose.color);
    pose.angle = base.angle;
    pose.src = base.src;
    pose.dst = base.dst;
    float a = base.aniframe;
    uint32_t anitype = base.anitype;
    if (interpolate) {
        // The change is multiplied by the frames since the base, not blended towards a target
        // state. A base x of 320 with a change of 2 per frame stands at 327 after 3.5 frames.
        const StrKeyFrame& d = keys[static_cast<size_t>(u)];
        for (int i = 0; i < 2; ++i)
            pose.pos[i] += h * d.pos[i];
        for (int i = 0; i < 8; ++i)
            pose.xy[i] += h * d.xy[i];
        for (int i = 0; i < 4; ++i)
            pose.color[i] += h * d.color[i];
        pose.angle += h * d.angle;
        a += h * d.aniframe;
        // While a change key applies, its anitype replaces the base's, and the animation position
        // advances by its aniframe per frame.
        anitype = d.anitype;
    } else if (anitype == 1 || anitype == 3 || anitype == 4) {
        // Without a change key, these types advance by themselves. delay is the number of frames
        // per texture, so 6 frames at delay 2 advance the position by 3. A delay of 0 or less
        // means one texture per frame and keeps the division away from zero.
        a += base.delay > 0 ? h / base.delay : h;
    }
    const int index = str_texture_index(anitype, a, n);
    // A negative animation frame would reach into an earlier layer's textures.
    if (index < 0 || index >= n)
        return pose;
    // This index counts within the layer; render adds the number of textures in the layers before
    // it.
    pose.texture_index = index;
    pose.visible = true;
    return pose;
}

// Builds the layer's quad as two triangles: six vertices of nine floats, holding world position,
// texture coordinates and colour. The quad lies in the plane of right and up through position, and
// both should be unit vectors, or the size is scaled with them.
void str_layer_vertices(const StrLayerPose& pose, const float position[3], const float right[3], const float up[3],
                        float out[54])
{
    // File coordinates put the effect's position at (320, 320) with y pointing down, so y is
    // negated. A pos of (355, 285) lands one world unit to the right and one up.
    const float ox = (pose.pos[0] - 320.0f) * UNIT;
    const float oy = -(pose.pos[1] - 320.0f) * UNIT;
    const float theta = pose.angle * PI / 180.0f;
    const float c = std::cos(theta), s = std::sin(theta);
    static const float UV[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    float corner[4][3];
    for (int i = 0; i < 4; ++i) {
        // xy holds the four x values first and then the four y values, so corner i is xy[i] and
        // xy[4 + i]. Its y is negated like that of pos.
        const float u = pose.xy[i] * UNIT;
        const float v = -pose.xy[4 + i] * UNIT;
        // The corner is rotated before the offset is added, so the angle turns the quad about the
        // layer's own point and not about the effect's centre. A positive angle turns from right
        // towards up.
        const float X = u * c - v * s + ox;
        const float Y = u * s + v * c + oy;
        for (int a = 0; a < 3; ++a)
            corner[i][a] = position[a] + X * right[a] + Y * up[a];
    }
    // Corners 0 to 3 go round the quad in the order of UV, so triangles 0, 1, 3 and 1, 2, 3 share
    // the diagonal from 1 to 3 and cover it without overlap.
    static const int ORDER[6] = {0, 1, 3, 1, 2, 3};
    for (int k = 0; k < 6; ++k) {
        float* o = out + k * 9;
        const int i = ORDER[k];
        o[0] = corner[i][0];
        o[1] = corner[i][1];
        o[2] = corner[i][2];
        o[3] = UV[i][0];
        o[4] = UV[i][1];
        for (int a = 0; a < 4; ++a)
            o[5 + a] = pose.color[a];
    }
}

// ---- The player ---------------------------------------------------------------------

StrEffectRenderer::StrEffectRenderer(AssetReader reader) : reader_(std::move(reader)) {}

// shutdown deletes GL textures, so the object must be destroyed while its context is still
// current.
StrEffectRenderer::~StrEffectRenderer() { shutdown(); }

// ready_ takes the result of make. After a failure it stays false, and the next spawn or map load
// tries again.
void StrEffectRenderer::init()
{
    if (ready_)
        return;
    ready_ = quad_.make("StrRenderer");
}

// Effects hold copies of the texture names in the cache, so both are emptied together; an effect
// that stayed would draw with deleted names. Forgetting the failed files lets them be read again.
// Handles given out earlier match nothing afterwards.
void StrEffectRenderer::clear()
{
    effects_.clear();
    for (auto& [path, tex] : texture_cache_)
        if (tex != 0)
            glDeleteTextures(1, &tex);
    texture_cache_.clear();
    failed_files_.clear();
}

void StrEffectRenderer::shutdown()
{
    clear();
    quad_.release();
    ready_ = false;
}

// Scans the table from the start and returns the first entry with this id, or null. The path is a
// string literal of the table, so the pointer stays valid for the whole run.
const char* StrEffectRenderer::lookup_str_path(int32_t effect_id)
{
    for (size_t i = 0; i < EFFECT_TABLE_SIZE; ++i)
        if (EFFECT_TABLE[i].id == effect_id)
            return EFFECT_TABLE[i].path;
    return nullptr;
}

// Returns the texture for a path, loading it on first use. A failure is cached as 0 too, so a
// missing or broken image is read and logged once at most until clear empties the cache.
uint32_t StrEffectRenderer::load_texture_(const std::string& path)
{
    auto it = texture_cache_.find(path);
    if (it != texture_cache_.end())
        return it->second;
    uint32_t tex = 0;
    if (reader_) {
        std::optional<std::vector<uint8_t>> bytes = reader_(path);
        if (bytes && !bytes->empty()) {
            // A decoding error is kept inside this call: tex stays 0, and only the layers' frames
            // that use this image go undrawn.
            try {
                ImageData image = load_image(*bytes);
                if (!image.pixels.empty())
                    tex = upload_rgba_texture(image.pixels.data(), image.width, image.height, false, true);
            } catch (const std::exception& e) {
                log_write("[StrRenderer] texture decode failed: %s: %s\n", path.c_str(), e.what());
            }
        }
    }
    texture_cache_[path] = tex;
    return tex;
}

// Appends one entry per texture name, layer after layer, with 0 for an image that failed. No entry
// may be left out, because render finds a layer's textures by counting names in the same order:
// after a layer with 2 textures, the next one begins at index 2.
void StrEffectRenderer::load_textures_(ActiveEffect& effect)
{
    for (const StrLayer& layer : effect.layers)
        for (const std::string& name : layer.textures)
            effect.textures.push_back(load_texture_(str_texture_path(name)));
}

// Reads and parses an effect file. The caller must have checked that reader_ is set. Failures are
// remembered by path, true for no data and false for a parse failure, so a file is not tried again
// before clear. Successful results are not cached, so each effect gets its own layers. map_effect
// only selects the log text.
std::optional<StrFile> StrEffectRenderer::read_str_(const std::string& path, bool map_effect)
{
    if (failed_files_.count(path) != 0)
        return std::nullopt; // logged when it failed
    std::optional<std::vector<uint8_t>> bytes = reader_(path);
    if (!bytes || bytes->empty()) {
        if (map_effect)
            log_write("[StrRenderer] STR file not found: %s\n", path.c_str());
        else
            log_write("[StrEffect] spawn_str_path FAIL reader returned empty for '%s'\n", path.c_str());
        failed_files_[path] = true;
        return std::nullopt;
    }
    std::optional<StrFile> file;
    try {
        file = load_str(*bytes);
    } catch (const std::exception&) {
        // An exception from the parser ends up as an empty result, handled below like any other
        // parse failure.
        file.reset();
    }
    if (!file) {
        if (map_effect)
            log_write("[StrRenderer] STR parse failed: %s\n", path.c_str());
        else
            log_write("[StrEffect] spawn_str_path FAIL parse for '%s' (%zu bytes)\n", path.c_str(), bytes->size());
        // The entry blocks another attempt by being present; its value false only tells
        // load_map_effects that the data was there but could not be parsed.
        failed_files_[path] = false;
    }
    return file;
}

// An id missing from the table returns 0 without a log line; all other failures are handled by
// spawn_str_path.
uint32_t StrEffectRenderer::spawn(int32_t effect_id, float x, float y, float z, bool loop)
{
    const char* path = lookup_str_path(effect_id);
    if (path == nullptr)
        return 0;
    return spawn_str_path(path, x, y, z, loop);
}

// Starts an effect at a world position, which is used as given, without the sign changes
// load_map_effects makes. Initialises the renderer on demand. Returns the handle that
// update_position and remove expect, or 0 when nothing was started because the setup, the reader,
// the path or the file failed.
uint32_t StrEffectRenderer::spawn_str_path(const char* path, float x, float y, float z, bool loop)
{
    if (!ready_)
        init();
    if (!ready_ || !reader_ || path == nullptr) {
        log_write("[StrEffect] spawn_str_path FAIL early: ready=%d reader=%d path=%s\n", ready_ ? 1 : 0,
                  reader_ ? 1 : 0, path != nullptr ? path : "(null)");
        return 0;
    }
    std::optional<StrFile> file = read_str_(path, false);
    if (!file)
        return 0;
    ActiveEffect effect;
    effect.fps = file->fps;
    effect.max_frame = file->max_key;
    effect.layers = std::move(file->layers);
    effect.position[0] = x;
    effect.position[1] = y;
    effect.position[2] = z;
    effect.handle = next_handle_++;
    effect.loop = loop;
    // Must come after the layers have been moved in, since it walks effect.layers.
    load_textures_(effect);
    effects_.push_back(std::move(effect));
    return effects_.back().handle;
}

// An unknown handle changes nothing, so a caller may go on moving a one-shot that render has
// already dropped.
void StrEffectRenderer::update_position(uint32_t handle, float x, float y, float z)
{
    for (ActiveEffect& e : effects_)
        if (e.handle == handle) {
            e.position[0] = x;
            e.position[1] = y;
            e.position[2] = z;
            return;
        }
}

// Ends an effect at once, whether it loops or not; an unknown handle is ignored. Its textures stay
// in the cache for other effects until clear.
void StrEffectRenderer::remove(uint32_t handle)
{
    auto it = std::find_if(effects_.begin(), effects_.end(), [&](const ActiveEffect& e) { return e.handle == handle; });
    if (it != effects_.end())
        effects_.erase(it);
}

// Replaces everything that is playing, spawned effects included, with the looping effects of a
// map. An object whose id or file cannot be resolved is logged or counted and then skipped, so the
// others still load. A null objects pointer is treated as an empty list.
void StrEffectRenderer::load_map_effects(const RswEffect* objects, size_t count, float x_offset, float z_offset)
{
    clear();
    if (!ready_)
        init();
    if (!ready_ || !reader_)
        return;
    if (objects == nullptr)
        count = 0;
    int loaded = 0, no_table = 0, no_file = 0, no_parse = 0;
    for (size_t i = 0; i < count; ++i) {
        const RswEffect& obj = objects[i];
        const char* path = lookup_str_path(obj.id);
        if (path == nullptr) {
            log_write("[StrRenderer] effect id=%d '%s' not in table\n", obj.id, obj.name.c_str());
            ++no_table;
            continue;
        }
        std::optional<StrFile> file = read_str_(path, true);
        if (!file) {
            // read_str_ has just failed, so the path has an entry, and its value selects the
            // counter. Several objects sharing one bad file are each counted, although the file is
            // read only once.
            ++(failed_files_[path] ? no_file : no_parse);
            continue;
        }
        ActiveEffect effect;
        effect.fps = file->fps;
        effect.max_frame = file->max_key;
        effect.layers = std::move(file->layers);
        // Map objects have y and z pointing the other way from the world, so both are negated, and
        // the z offset is subtracted. An object at (10, -5, 20) with offsets 100 and 200 lands at
        // (110, 5, -220).
        effect.position[0] = obj.position[0] + x_offset;
        effect.position[1] = -obj.position[1];
        effect.position[2] = -obj.position[2] - z_offset;
        // render subtracts this from the elapsed milliseconds before the loop is applied, so it
        // holds back the first pass only and is not repeated between loops.
        effect.delay = obj.delay;
        effect.loop = true;
        load_textures_(effect);
        int have = 0;
        // Entries of 0 are failed images, so the log shows loaded textures against those the file
        // asks for.
        for (uint32_t t : effect.textures)
            have += t != 0 ? 1 : 0;
        log_write("[StrRenderer] id=%d '%s' fps=%u max_key=%u layers=%zu textures=%d/%zu at (%.1f,%.1f,%.1f) "
                  "delay=%.1f\n",
                  obj.id, path, effect.fps, effect.max_frame, effect.layers.size(), have, effect.textures.size(),
                  static_cast<double>(effect.position[0]), static_cast<double>(effect.position[1]),
                  static_cast<double>(effect.position[2]), static_cast<double>(effect.delay));
        for (size_t l = 0; l < effect.layers.size(); ++l) {
            const StrLayer& layer = effect.layers[l];
            log_write("  layer[%zu] textures=%zu keyframes=%zu\n", l, layer.textures.size(), layer.keyframes.size());
            // Only the first eight keyframes of a layer are written out, to keep the log short;
            // the rest are given as a number.
            for (size_t k = 0; k < layer.keyframes.size() && k < 8; ++k) {
                const StrKeyFrame& kf = layer.keyframes[k];
                log_write("    kf[%zu] frame=%d type=%u pos=(%.1f,%.1f) angle=%.1f anitype=%u aniframe=%.1f delay=%.1f "
                          "color=(%.2f,%.2f,%.2f,%.2f) src=%u dst=%u\n",
                          k, kf.frame, kf.type, static_cast<double>(kf.pos[0]), static_cast<double>(kf.pos[1]),
                          static_cast<double>(kf.angle), kf.anitype, static_cast<double>(kf.aniframe),
                          static_cast<double>(kf.delay), static_cast<double>(kf.color[0]),
                          static_cast<double>(kf.color[1]), static_cast<double>(kf.color[2]),
                          static_cast<double>(kf.color[3]), kf.src, kf.dst);
                log_write("           xy=(%.0f,%.0f)(%.0f,%.0f)(%.0f,%.0f)(%.0f,%.0f)\n", static_cast<double>(kf.xy[0]),
                          static_cast<double>(kf.xy[1]), static_cast<double>(kf.xy[2]), static_cast<double>(kf.xy[3]),
                          static_cast<double>(kf.xy[4]), static_cast<double>(kf.xy[5]), static_cast<double>(kf.xy[6]),
                          static_cast<double>(kf.xy[7]));
            }
            if (layer.keyframes.size() > 8)
                log_write("    ... %zu more keyframes\n", layer.keyframes.size() - 8);
        }
        effects_.push_back(std::move(effect));
        ++loaded;
    }
    log_write("[StrRenderer] loaded %d / %zu RSW effects (no_table=%d no_file=%d no_parse=%d)\n", loaded, count,
              no_table, no_file, no_parse);
}

// Draws each effect at the frame that tick gives it and then drops the finished ones. The frame
// comes from the time since the start, not from counting calls, so an effect jumps ahead after a
// pause in rendering instead of slowing down.
void StrEffectRenderer::render(const float view[16], const float projection[16], uint32_t tick, const float* ambient)
{
    if (!ready_ || effects_.empty())
        return;
    float vp[16];
    mat4::multiply(projection, view, vp);
    // The first two rows of the column-major view matrix are the camera's right and up directions
    // in world space. Quads spanned by them face the screen from any viewpoint.
    const float right[3] = {view[0], view[4], view[8]};
    const float up[3] = {view[1], view[5], view[9]};

    // Taken before the pass changes anything and handed back after the last draw, so a return
    // added in between would leave the caller with this pass's state.
    const effect_shader::SavedState saved = effect_shader::save_state();
    quad_.begin_pass(vp, ambient);

    // Marks effects by index, so effects_ must keep its size and order until the sweep after the
    // loop.
    std::vector<bool> finished(effects_.size(), false);
    float vertices[54];
    for (size_t e = 0; e < effects_.size(); ++e) {
        ActiveEffect& effect = effects_[e];
        // A start tick of 0 counts as not started. The clock therefore begins at the first render
        // that sees the effect, and time spent between spawning and drawing costs no frames.
        if (effect.start_tick == 0)
            effect.start_tick = tick;
        const float elapsed = static_cast<float>(ticks_between(effect.start_tick, tick)) - effect.delay;
        float f = 0;
        if (!str_effect_frame(effect.fps, effect.max_frame, effect.loop, elapsed, f)) {
            // No frame can mean two things: a negative time is a delay still running, which must
            // not end the effect, while a time of 0 or more means a one-shot has played out.
            finished[e] = elapsed >= 0 && !effect.loop;
            continue;
        }
        size_t base = 0;
        for (const StrLayer& layer : effect.layers) {
            // base moves on before any continue below. Otherwise a hidden layer would shift the
            // texture indices of the layers after it.
            const size_t first = base;
            base += layer.textures.size();
            const StrLayerPose pose = evaluate_str_layer(layer, f);
            if (!pose.visible)
                continue;
            const size_t index = first + static_cast<size_t>(pose.texture_index);
            // A texture that failed to load is 0; its quad is skipped while the effect's other
            // layers still draw.
            if (index >= effect.textures.size() || effect.textures[index] == 0)
                continue;
            str_layer_vertices(pose, effect.position, right, up, vertices);
            // The factors belong to the keyframe, so they can differ from layer to layer and are
            // set before each quad. Layers are drawn in file order, which matters for blending.
            glBlendFunc(str_blend_factor(pose.src), str_blend_factor(pose.dst));
            effect_shader::draw_stenciled_quad(vertices, effect.textures[index]);
        }
    }
    // One-shot effects past their last frame go; the others keep their order.
    size_t out = 0;
    for (size_t e = 0; e < effects_.size(); ++e) {
        const ActiveEffect& effect = effects_[e];
        if (finished[e] && effect.max_frame > 0)
            continue;
        // An effect already in its place is left alone, since moving an object onto itself may
        // empty its vectors.
        if (out != e)
            effects_[out] = std::move(effects_[e]);
        ++out;
    }
    // Cuts off the tail, which holds dropped effects and slots whose contents have been moved
    // forward.
    effects_.resize(out);

    glBindBuffer(GL_ARRAY_BUFFER, 0);
    effect_shader::restore_state(saved);
}
