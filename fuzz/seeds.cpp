// Writes the stored seed corpus of the fuzz targets: valid inputs made by the fixture
// writers (and by the client's own writer where it has one), in the shapes each reader
// must accept, a handful of small files a target, each named "seed-<what>". A target's
// other files (inputs a run once found or crashed on) are left as they are.
//
//   quenmar_fuzz_seeds <corpus folder> [target ...]        e.g. quenmar_fuzz_seeds fuzz/corpus
//
// Every seed meant to be read whole goes through its reader first, and the run fails
// naming the seed when the reader refuses it: a seed that never loads starts the fuzzer
// nowhere. Exit code 0 when every seed was written and accepted.
#include "harness_inputs.h"

#include "app/asset_reader.h"
#include "app/credentials.h"
#include "app/world/entity_models.h"
#include "appearance/entity_model.h"
#include "appearance/sprite_sheet.h"
#include "net/kesh_net.h"
#include "net/websocket.h"
#include "resources/action.h"
#include "resources/altitude.h"
#include "resources/fog_table.h"
#include "resources/gr2m.h"
#include "resources/ground.h"
#include "resources/model.h"
#include "resources/sprite.h"
#include "resources/str_effect.h"
#include "resources/tbx.h"
#include "resources/texture.h"
#include "resources/viewpoint_table.h"
#include "resources/world.h"
#include "resources/zoth.h"
#include "ui/windows/skill_window_rules.h"
#include "updater/updater_main.h"

#include "fixtures/client_requests.h"
#include "fixtures/fixture_bytes.h"
#include "fixtures/game_packets.h"
#include "fixtures/http_server.h"
#include "fixtures/image_writer.h"
#include "fixtures/map_packets.h"
#include "fixtures/map_writer.h"
#include "fixtures/model_writer.h"
#include "fixtures/sprite_writer.h"
#include "fixtures/zoth_writer.h"
#include "local_server.h"
#include "local_server/web_api.h"
#include "sample_world.h"
#include "support/kesh_net_probe.h"
#include "support/tbx_writer.h"
#include "support/temp_dir.h"
#include "support/ws_frames.h"
#include "support/zip_writer.h"

#include <zlib.h>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace fs = std::filesystem;
using fixtures::ByteWriter;
using Bytes = std::vector<uint8_t>;

namespace {

// =============================================================================================
// The corpus being written
// =============================================================================================

// Reads a seed back: empty when its reader accepts it, else why not.
using Check = std::function<std::string(const Bytes&)>;

// Holds the place seeds go to and the tally of the run. begin() has to come before add() or
// fail(), because both build paths or messages from the current target, which stays empty until
// then. Faults are counted rather than thrown, so one bad seed does not keep the later ones from
// being tried, and main() turns the count into the exit code.
class Corpus {
  public:
    explicit Corpus(fs::path root) : root_(std::move(root)) {}

    // Starts writing the seeds of one target.
    void begin(const std::string& target)
    {
        // The name doubles as the folder name under the root, so it must match the target name
        // used in writers() and on the command line.
        target_ = target;
        // Makes missing parents too and accepts a folder that is already there, so a second run
        // works in the same corpus. It removes nothing from the folder.
        fs::create_directories(root_ / target_);
    }

    // Checks the bytes first and writes them afterwards whatever the outcome, so a refused seed is
    // still on disk to be looked at, and shows up in both counts. With no check given, the seed is
    // written unread; that is the form for inputs which the target itself has to complete or which
    // are meant to be turned away.
    void add(const std::string& what, const Bytes& bytes, const Check& check = {})
    {
        const std::string name = "seed-" + what;
        if (check) {
            std::string why;
            try {
                // A check may report in two ways, by returning a reason or by letting the reader's
                // exception pass through. Both end in the same text, so the checks need no try
                // block of their own.
                why = check(bytes);
            } catch (const std::exception& e) {
                // The prefix keeps the reason from being empty even when the exception's own text
                // is. An empty reason would count as accepted.
                why = std::string("threw: ") + e.what();
            }
            if (!why.empty()) {
                std::fprintf(stderr, "%s/%s: refused by its reader: %s\n", target_.c_str(), name.c_str(), why.c_str());
                ++failures_;
            }
        }
        // Truncating matters on a rerun: a shorter seed written over a longer one of the same name
        // would otherwise keep the old tail.
        std::ofstream out(root_ / target_ / name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // One test covers a file that did not open as well as a write that failed, since writing
        // to an unopened stream also sets its error state.
        if (!out) {
            std::fprintf(stderr, "%s/%s: cannot write\n", target_.c_str(), name.c_str());
            ++failures_;
        }
        ++written_;
    }
    // Takes the text's bytes as they are, without a terminating zero, so a text seed ends exactly
    // where the string ends.
    void add(const std::string& what, const std::string& text, const Check& check = {})
    {
        add(what, Bytes(text.begin(), text.end()), check);
    }

    // Read together with target() by the palette seeds, which have the client write its file in
    // place instead of handing bytes to add().
    const fs::path& folder() const { return root_; }
    const std::string& target() const { return target_; }
    int failures() const { return failures_; }
    int written() const { return written_; }
    // For faults found outside a check, such as a helper tool that does not run. It adds to the
    // same count as a refused seed and returns, so the caller carries on with its next seed.
    void fail(const std::string& why)
    {
        std::fprintf(stderr, "%s: %s\n", target_.c_str(), why.c_str());
        ++failures_;
    }

  private:
    fs::path root_;
    // Set by begin() and used for the folder and in the messages of what follows.
    std::string target_;
    // Refused seeds, failed writes and calls of fail() together. A single seed can add two, one
    // for the refusal and one for the write.
    int failures_ = 0;
    int written_ = 0;
};

// =============================================================================================
// Helpers
// =============================================================================================

Bytes cat(std::initializer_list<Bytes> parts)
{
    // Joins the parts in order with nothing between them. A braced part such as {0} is one byte of
    // value 0, not an empty block, because a vector prefers its initializer list constructor; the
    // callers use this to put mode bytes in front of a stream.
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Packs into a zlib stream in one call. The result is empty when zlib reports an error, which a
// check on the seed then meets as unreadable input.
Bytes zlib(const Bytes& data)
{
    // The variable has two roles: going in it is the room available, the worst case zlib states
    // for this input size, and coming out it is the number of bytes really written.
    uLongf length = compressBound(static_cast<uLong>(data.size()));
    Bytes out(length);
    if (compress2(out.data(), &length, data.data(), static_cast<uLong>(data.size()), 9) != Z_OK)
        return {};
    // Cuts off the unused room. Without this the stream would be followed by zero bytes up to the
    // worst-case size.
    out.resize(length);
    return out;
}

// Reads the whole file to the end. A file that cannot be opened gives an empty result, not an
// exception.
Bytes read_bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream closes when the function returns, so the file is complete before the caller hands its
// path to a reader.
void write_bytes(const fs::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file of the sample world's archive, as the client reads it.
Bytes sample_file(const std::string& name)
{
    // Described once and kept, since several seed writers ask for files from it. Names are
    // compared exactly, so callers must give the same letter case and the same backslashes as the
    // description.
    static const fixtures::ZothDesc desc = sample_world::describe();
    for (const fixtures::ZothFileDesc& f : desc.files)
        if (f.name == name)
            return f.content;
    // A missing name gives a message and empty bytes, and does not touch the failure count itself.
    // It becomes a counted failure when the seed's check refuses an empty file.
    std::fprintf(stderr, "the sample world has no %s\n", name.c_str());
    return {};
}

// A gradient picture of width × height × channels bytes.
Bytes gradient(int width, int height, int channels)
{
    // Rows run from y = 0 on, with the channels of a pixel side by side. The first three channels
    // mix x, y and c and wrap at 256: x = 5, y = 3, c = 2 gives 200 + 75 + 140 = 415, stored as
    // 159. The fourth is an alpha ramp from left to right: a width of 4 gives 0, 85, 170, 255. A
    // width of 1 divides by 1 instead of 0 and gets alpha 0.
    Bytes px;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c)
                px.push_back(static_cast<uint8_t>(c == 3 ? (x * 255) / (width > 1 ? width - 1 : 1)
                                                         : (x * 40 + y * 25 + c * 70) & 0xFF));
    return px;
}

// Encodes a three-channel gradient in memory. The caller picks the chroma layout through the
// quality: stb's writer halves the colour resolution up to 90 and keeps it full above that.
Bytes jpeg(int width, int height, int quality)
{
    const Bytes px = gradient(width, height, 3);
    Bytes out;
    stbi_write_jpg_to_func(
        [](void* context, void* data, int size) {
            // The encoder hands over its output in pieces, so the callback has to append. The
            // context pointer is the output vector passed in below, because a plain function
            // pointer cannot capture it.
            Bytes& o = *static_cast<Bytes*>(context);
            const uint8_t* bytes = static_cast<const uint8_t*>(data);
            std::copy(bytes, bytes + size, std::back_inserter(o));
        },
        &out, width, height, 3, px.data(), quality);
    return out;
}

// Shared by the picture targets. An exception from load_image is left to Corpus::add, and a
// picture without width or height counts as refused even when nothing was thrown.
std::string loads_image(const Bytes& b)
{
    const ImageData img = load_image(b);
    return img.width > 0 && img.height > 0 ? "" : "an empty picture";
}

// =============================================================================================
// Picture, sprite and action files
// =============================================================================================

fixtures::BmpFile bmp(int width, int height, uint16_t bpp)
{
    // A negative height stands for rows stored from the top down, as in the BMP format. It is
    // passed on with its sign, while the pixels are made for its absolute value: 4 by -3 at 32
    // bits gives 4 × 3 × 4 = 48 bytes.
    fixtures::BmpFile f;
    f.width = width;
    f.height = height;
    f.bpp = bpp;
    // One byte a pixel with a palette, otherwise one channel for each 8 bits: 24 gives 3 and 32
    // gives 4.
    const int channels = bpp == 8 ? 1 : bpp / 8;
    f.pixels = gradient(width, std::abs(height), channels);
    // Sixteen palette entries of four bytes, all different: entry 0 is 0, 255, 0, 0 and entry 15
    // is 240, 15, 120, 0. The deeper formats carry their colours in the pixels and get no palette.
    if (bpp == 8)
        for (int i = 0; i < 16; ++i)
            f.palette.insert(f.palette.end(), {static_cast<uint8_t>(i * 16), static_cast<uint8_t>(255 - i * 16),
                                               static_cast<uint8_t>(i * 8), 0});
    return f;
}

// One seed for each branch a picture reader is likely to take: palette or direct colour, both row
// orders, with and without alpha, and both chroma layouts. The odd widths of 5 and 3 make BMP rows
// whose length is not a multiple of four, so the row padding comes into play.
void image_seeds(Corpus& c)
{
    c.add("bmp-8bit-palette", fixtures::write_bmp(bmp(5, 3, 8)), loads_image);
    c.add("bmp-24bit-bottom-up", fixtures::write_bmp(bmp(5, 3, 24)), loads_image);
    // The height of -3 makes this the top-down file; it has three rows.
    c.add("bmp-32bit-top-down", fixtures::write_bmp(bmp(4, -3, 32)), loads_image);
    c.add("png-rgba", fixtures::write_png(4, 4, gradient(4, 4, 4), 4), loads_image);
    c.add("png-rgb", fixtures::write_png(3, 2, gradient(3, 2, 3), 3), loads_image);
    // Quality 80 is below the encoder's limit for full chroma and 95 in the next seed is above it,
    // so the two files differ in their sampling factors and not just in size.
    c.add("jpeg-subsampled", jpeg(16, 8, 80), loads_image);
    c.add("jpeg-full-chroma", jpeg(8, 8, 95), loads_image);
}

void login_picture_seeds(Corpus& c)
{
    c.add("png-alpha", fixtures::write_png(16, 8, gradient(16, 8, 4), 4), loads_image);
    c.add("bmp-32bit", fixtures::write_bmp(bmp(8, 8, 32)), loads_image);
    c.add("jpeg", jpeg(16, 16, 85), loads_image);
}

void guild_emblem_seeds(Corpus& c)
{
    // The decoder reports through a result and an error text, so on failure that text becomes the
    // reason printed for the seed.
    const Check decodes = [](const Bytes& b) {
        std::vector<uint8_t> rgba;
        int w = 0, h = 0;
        std::string error;
        return decode_guild_emblem(b, rgba, w, h, error) ? std::string() : error;
    };
    // As the server relays them: a zlib stream of a 24 × 24 BMP.
    c.add("zlib-bmp-8bit", zlib(fixtures::write_bmp(bmp(24, 24, 8))), decodes);
    c.add("zlib-bmp-24bit", zlib(fixtures::write_bmp(bmp(24, 24, 24))), decodes);
    // Goes in without the zlib wrapping, top down and at half the side length of the others, so
    // the decoder's path for a bare BMP has a start as well.
    c.add("plain-bmp-32bit", fixtures::write_bmp(bmp(12, -12, 32)), decodes);
}

// Describes a small sheet whose parts depend on the version, compared as major × 10 + minor, which
// holds while minor stays below 10. 1.1 becomes 11 and gets a palette but no true-colour frame;
// 2.0 becomes 20 and gets both.
fixtures::SprFile sheet(uint8_t major, uint8_t minor)
{
    fixtures::SprFile spr;
    spr.major = major;
    spr.minor = minor;
    // Twelve indices for 4 by 3 pixels. The second row ends in two zeros and the third starts with
    // three, a run of five across the row end, which gives the zero-run encoding something to
    // shorten. The indices used here and in the next frame, 1, 2, 3 and 5, are the ones given a
    // colour below.
    spr.indexed.push_back({4, 3, {0, 1, 1, 0, 2, 2, 0, 0, 0, 0, 0, 3}});
    spr.indexed.push_back({2, 2, {5, 0, 0, 5}});
    // One true-colour frame of 2 by 2 pixels, 16 bytes. The layers made in actions() point at it
    // with index 0, so it has to be the first of its kind.
    if (major * 10 + minor > 11)
        spr.rgba.push_back({2, 2, {255, 0, 0, 255, 128, 0, 255, 0, 255, 255, 0, 0, 0, 10, 20, 30}});
    if (major * 10 + minor > 10)
        spr.palette = fixtures::make_palette({{1, {255, 0, 0}}, {2, {0, 255, 0}}, {3, {0, 0, 255}}, {5, {9, 9, 9}}});
    return spr;
}

std::string loads_sprite(const Bytes& b)
{
    // Value-initialised, so the frame list tested below starts out empty and can only be filled by
    // the load.
    Sprite s{};
    s.load(b, true);
    return s.frames.empty() ? "no frames" : "";
}

void sprite_seeds(Corpus& c)
{
    c.add("v2.1-zero-runs-and-rgba", fixtures::write_spr(sheet(2, 1)), loads_sprite);
    c.add("v2.0-plain-indices-and-rgba", fixtures::write_spr(sheet(2, 0)), loads_sprite);
    c.add("v1.1-palette-no-rgba", fixtures::write_spr(sheet(1, 1)), loads_sprite);
    // A copy of the 2.1 sheet, so the gap is the one difference from the first seed and a refusal
    // points straight at it.
    fixtures::SprFile gap = sheet(2, 1);
    gap.gap = 6; // bytes between the frames and the palette
    c.add("v2.1-gap-before-palette", fixtures::write_spr(gap), loads_sprite);
    c.add("sample-cursors", sample_file("data\\sprite\\cursors.spr"), loads_sprite);
}

// Two actions of two frames with two layers each, filled alike for every version; the version goes
// into the descriptor next to them. The sprite indices fit what sheet() makes, which lets the
// player sheet seeds join the two.
fixtures::ActFile actions(uint8_t major, uint8_t minor)
{
    fixtures::ActFile act;
    act.major = major;
    act.minor = minor;
    for (int a = 0; a < 2; ++a) {
        fixtures::ActFileAction action;
        action.delay = 4.0f + static_cast<float>(a);
        for (int f = 0; f < 2; ++f) {
            fixtures::ActFileFrame frame;
            fixtures::ActFileLayer layer;
            layer.x = -3 + f;
            layer.y = -10;
            // Frame 0 shows the first palette frame and frame 1 the second, the two that sheet()
            // has.
            layer.sprite_index = f;
            layer.mirror = static_cast<uint32_t>(a);
            layer.a = 200;
            layer.scale_x = 1.5f;
            layer.angle = 90;
            frame.layers.push_back(layer);
            // Starts from the palette layer, so position, mirror, alpha, scale and angle are
            // shared and the lines below change just what a true-colour layer needs.
            fixtures::ActFileLayer rgba = layer;
            rgba.sprite_type = 1; // a true-colour frame
            rgba.sprite_index = 0;
            rgba.width = 2;
            rgba.height = 2;
            frame.layers.push_back(rgba);
            frame.event = f == 1 ? 0 : -1;
            frame.anchors.push_back({1, -20});
            action.frames.push_back(frame);
        }
        act.actions.push_back(action);
    }
    act.sound_names = {"atk", "step.wav"};
    return act;
}

// A seed its reader must refuse for a float that is no number: empty when loading it throws
// exactly `error`, else why not.
template <class T> Check refused_with(const char* error)
{
    // The text must match in full. A seed that fails for another reason, say because the fixture
    // writer laid it out wrongly, would otherwise pass as refused and never bring the fuzzer to
    // the number check.
    return [error](const Bytes& b) {
        T file;
        try {
            file.load(b);
        } catch (const std::exception& e) {
            // One side is made a std::string so that the characters are compared. Two plain
            // pointers would compare addresses.
            return e.what() == std::string(error) ? std::string() : std::string("refused with: ") + e.what();
        }
        // Reaching this point means that the reader took the bad number, which is the failure
        // here: the reason is not empty, so Corpus::add counts it.
        return std::string("loaded");
    };
}

constexpr float NAN_F = std::numeric_limits<float>::quiet_NaN();
// Negated at several uses, so that both infinities appear among the seeds.
constexpr float INF_F = std::numeric_limits<float>::infinity();

std::string loads_action(const Bytes& b)
{
    Action a{};
    a.load(b);
    return a.actions.empty() ? "no actions" : "";
}

// Covers the action format from 1.0 to 2.5 with the same content, so the seeds differ by version
// alone. The two bad files start from the accepted 2.5 one and change a single float each.
void action_seeds(Corpus& c)
{
    c.add("v2.5-sizes", fixtures::write_act(actions(2, 5)), loads_action);
    c.add("v2.3-anchors", fixtures::write_act(actions(2, 3)), loads_action);
    c.add("v2.1-sounds", fixtures::write_act(actions(2, 1)), loads_action);
    c.add("v2.0-full-layers", fixtures::write_act(actions(2, 0)), loads_action);
    c.add("v1.0-plain-layers", fixtures::write_act(actions(1, 0)), loads_action);
    fixtures::ActFile nan_scale = actions(2, 5);
    // Placed in the second action's true-colour layer, so a reader has to get through the whole
    // first action before it meets the number.
    nan_scale.actions[1].frames[0].layers[1].scale_y = NAN_F;
    c.add("nan-scale", fixtures::write_act(nan_scale), refused_with<Action>("ACT: invalid number"));
    fixtures::ActFile inf_delay = actions(2, 5);
    inf_delay.actions[0].delay = -INF_F;
    c.add("inf-delay", fixtures::write_act(inf_delay), refused_with<Action>("ACT: invalid number"));
}

// Joins a sheet and an action file behind one mode byte. The check looks past that byte and
// prepares without any recolouring, so it proves that the two files fit together, not that a mode
// works.
void player_sheet_seeds(Corpus& c)
{
    // mode, u16 sheet length, the sheet, the action file.
    auto input = [](uint8_t mode, const Bytes& spr, const Bytes& act) {
        ByteWriter w;
        // The length field has 16 bits, so a sheet must stay below 65,536 bytes or the cast would
        // wrap and the split would land inside it. The action file needs no length, as it runs to
        // the end.
        w.u8(mode).u16(static_cast<uint16_t>(spr.size())).raw(spr).raw(act);
        return w.take();
    };
    const Check prepares = [](const Bytes& b) {
        // Low byte first: a sheet of 300 bytes is stored as 0x2C, 0x01. The sheet then covers
        // bytes 3 to 302 and the action file starts at 303.
        const size_t n = static_cast<size_t>(b[1] | b[2] << 8);
        const Bytes spr(b.begin() + 3, b.begin() + 3 + static_cast<long>(n));
        const Bytes act(b.begin() + 3 + static_cast<long>(n), b.end());
        const PreparedSheet sheet = prepare_sheet(spr, act, SheetRecolour{}, true);
        return sheet.frames.empty() ? std::string("no frames") : std::string();
    };
    const Bytes spr = fixtures::write_spr(sheet(2, 1));
    const Bytes act = fixtures::write_act(actions(2, 5));
    c.add("own-palette", input(0, spr, act), prepares);
    c.add("palette-file", input(1 | 4, spr, act), prepares);
    c.add("body-channels-feet", input(2 | 8, spr, act), prepares);
    // Uses the other sheet and action versions, 2.0 and 2.3, so the seeds for this target do not
    // all rest on one pair of formats.
    c.add("head-hair-style",
          input(3 | 4 | 16 | (2 << 3), fixtures::write_spr(sheet(2, 0)), fixtures::write_act(actions(2, 3))), prepares);
}

// =============================================================================================
// Map files and models
// =============================================================================================

void altitude_seeds(Corpus& c)
{
    // The grid, then the search the target runs: the longest path, start x and y, goal x and y.
    auto input = [](const fixtures::AltitudeFile& file, uint8_t max, int8_t x0, int8_t y0, int8_t x1, int8_t y1) {
        ByteWriter w;
        w.raw(fixtures::write_altitude(file)).u8(max);
        // Coordinates are signed but stored as single bytes, so -3 goes in as 0xFD and has to be
        // read back as signed.
        for (int8_t v : {x0, y0, x1, y1})
            w.u8(static_cast<uint8_t>(v));
        return w.take();
    };
    // The grid is loaded with the five search bytes still behind it, so this check also depends on
    // the reader putting up with bytes after the last cell.
    const Check loads = [](const Bytes& b) {
        Altitude a;
        a.load(b);
        return a.cells.empty() ? std::string("no cells") : std::string();
    };
    // clang-format off
    const std::vector<std::string> maze = {
        "S..#....",
        ".#.#.##.",
        ".#...#..",
        ".####.#.",
        "......#G",
    };
    // clang-format on
    fixtures::AltitudeFile grid = fixtures::altitude_from_rows(maze);
    // The search runs from the S in one corner to the G in the other, on a grid 8 wide and 5 high.
    // The walls force a way round, so the straight line does not answer it.
    c.add("maze-path", input(grid, 64, 0, 0, 7, 4), loads);
    // The goal at 12, -3 is outside the 8 by 5 grid on both axes, while the start is a cell inside
    // it.
    c.add("maze-goal-off-grid", input(grid, 20, 2, 2, 12, -3), loads);
    fixtures::AltitudeFile wet = fixtures::altitude_from_rows({"..~~%", ".~~#.", "....."});
    wet.minor = 1;
    // Lowers one corner of each cell, a different one from cell to cell: cell 7 gets corner 3 at
    // -35. That leaves uneven cells and not flat steps.
    for (size_t i = 0; i < wet.cells.size(); ++i)
        wet.cells[i].heights[i % 4] = static_cast<float>(i) * -5.0f;
    c.add("water-and-slopes", input(wet, 8, 0, 2, 4, 0), loads);
    // Taken before any change, so the grid and the search after it equal the first seed and the
    // one infinite height is what the reader must stop at.
    fixtures::AltitudeFile inf_height = grid;
    inf_height.cells[9].heights[3] = INF_F;
    c.add("inf-height", input(inf_height, 64, 0, 0, 7, 4), refused_with<Altitude>("GAT: invalid number"));
}

void ground_seeds(Corpus& c)
{
    const Check loads = [](const Bytes& b) {
        Ground g;
        g.load(b);
        return g.cells.empty() ? std::string("no cells") : std::string();
    };
    // The lists refer to each other by index: cells to surfaces, surfaces to textures and
    // lightmaps. Whoever changes a count here has to keep the indices below within it.
    fixtures::GroundFile gnd;
    gnd.width = 4;
    gnd.height = 3;
    gnd.texture_names = {"sample\\grass.bmp", "sample\\stone.bmp"};
    // Has to agree with the number of tiles joined in the next statement. The count and the bytes
    // are separate fields, and nothing here derives one from the other.
    gnd.lightmap_count = 2;
    gnd.lightmap_bytes =
        cat({fixtures::lightmap_tile(8, 8, 255, 0, 0, 0), fixtures::lightmap_tile(8, 8, 128, 60, 40, 20)});
    // Makes surfaces 0, 1 and 2. The first two serve the cell tops and the third the walls; it
    // shares texture and lightmap 1 with the second, so two surfaces use the same slot.
    for (uint16_t slot : {0, 1, 1}) {
        fixtures::GroundSurfaceRecord s;
        s.texture_slot = slot;
        s.lightmap = slot;
        s.red = static_cast<uint8_t>(200 + slot);
        gnd.surfaces.push_back(s);
    }
    for (int y = 0; y < gnd.height; ++y)
        for (int x = 0; x < gnd.width; ++x) {
            fixtures::GroundCellRecord cell;
            // Corner heights are 0, -4 or -8 and change from corner to corner: at x = 1, y = 1 the
            // four are -8, 0, -4, -8.
            for (int k = 0; k < 4; ++k)
                cell.heights[k] = static_cast<float>((x + y + k) % 3) * -4.0f;
            // Alternates between surfaces 0 and 1 like a chessboard, so neighbouring cells differ
            // in texture and lightmap.
            cell.top = (x + y) % 2;
            // A column of front walls here and a row of right walls below; the cell at 1, 1 gets
            // both.
            if (x == 1)
                cell.front = 2; // a wall toward the next row
            if (y == 1)
                cell.right = 2; // a wall toward the next column
            gnd.cells.push_back(cell);
        }
    c.add("walls-and-lightmaps", fixtures::write_ground(gnd), loads);

    // The smallest ground used: no textures, lightmaps or surfaces, and as many default cells as 2
    // × 2 asks for. It is also the base for the zoom seed.
    fixtures::GroundFile bare;
    bare.width = 2;
    bare.height = 2;
    bare.minor = 5;
    bare.cells.resize(4); // no surfaces: nothing drawn
    c.add("no-surfaces", fixtures::write_ground(bare), loads);
    c.add("sample-second-map", sample_file("data\\sample2.gnd"), loads);
    fixtures::GroundFile nan_zoom = bare;
    nan_zoom.zoom = NAN_F;
    c.add("nan-zoom", fixtures::write_ground(nan_zoom), refused_with<Ground>("GND: invalid number"));
    fixtures::GroundFile inf_uv = gnd;
    // Taken from the full ground, because the bare one has no surface to hold a texture
    // coordinate.
    inf_uv.surfaces[1].v[2] = -INF_F;
    c.add("inf-texture-v", fixtures::write_ground(inf_uv), refused_with<Ground>("GND: invalid number"));
}

// Describes one object of each of the four kinds. Their order counts: world_seeds() reaches for
// the effect as object 3.
fixtures::WorldFile world(uint8_t major, uint8_t minor)
{
    fixtures::WorldFile rsw;
    rsw.major = major;
    rsw.minor = minor;
    rsw.names[0] = "sample.ini";
    rsw.names[1] = "sample.gnd";
    rsw.names[2] = "sample.gat";
    rsw.names[3] = "sample.scr";
    rsw.water_level = -2.0f;
    rsw.water_type = 1;
    // The version is compared as one number, so 2.7 becomes 27 and is the one version among the
    // seeds that gets these values.
    if (major * 10 + minor >= 27)
        rsw.unused_values = {1, 2};
    fixtures::WorldModelRecord model;
    model.name = "crate0";
    model.model_file = "sample\\crate.rsm";
    model.position[0] = 10;
    model.rotation[1] = 45;
    rsw.objects.push_back(model);
    fixtures::WorldLightRecord light;
    light.name = "lamp";
    light.color[1] = 0.5f;
    light.range = 40;
    rsw.objects.push_back(light);
    fixtures::WorldSoundRecord sound;
    sound.name = "brook";
    sound.file = "brook.wav";
    sound.range = 60;
    rsw.objects.push_back(sound);
    fixtures::WorldEffectRecord effect;
    effect.name = "smoke";
    effect.id = 44;
    effect.delay = 1.5f;
    rsw.objects.push_back(effect);
    return rsw;
}

void world_seeds(Corpus& c)
{
    // Nothing is looked at after the load: a world that does not throw is accepted. A header
    // without objects would pass as well, so the object lists rest on the fixture writer.
    const Check loads = [](const Bytes& b) {
        World w;
        w.load(b);
        return std::string();
    };
    c.add("v2.1-every-object", fixtures::write_world(world(2, 1)), loads);
    c.add("v1.9-water-animation", fixtures::write_world(world(1, 9)), loads);
    c.add("v1.3-old-header", fixtures::write_world(world(1, 3)), loads);
    c.add("v2.7-unused-values", fixtures::write_world(world(2, 7)), loads);
    c.add("sample-map", sample_file("data\\sample.rsw"), loads);
    fixtures::WorldFile nan_water = world(2, 1);
    nan_water.water_level = NAN_F;
    c.add("nan-water-level", fixtures::write_world(nan_water), refused_with<World>("World::load() - Invalid number"));
    fixtures::WorldFile inf_effect = world(2, 1);
    // Picks the effect by position and by type. If world() put another kind of record at index 3,
    // std::get would throw here and end the run instead of changing the wrong object.
    std::get<fixtures::WorldEffectRecord>(inf_effect.objects[3]).parameters[3] = INF_F;
    c.add("inf-effect-parameter", fixtures::write_world(inf_effect),
          refused_with<World>("World::load() - Invalid number"));
}

std::string loads_model(const Bytes& b)
{
    Model m;
    m.load(b);
    return m.nodes.empty() ? "no nodes" : "";
}

// Builds each model from the same box and changes what a version adds or drops, so a refused seed
// points at its version's fields.
void model_seeds(Corpus& c)
{
    c.add("v1.4-box", fixtures::write_rsm(fixtures::box_rsm("sample\\crate.bmp", 2.0f)), loads_model);
    fixtures::RsmFileDesc keyed = fixtures::box_rsm("a.bmp", 1.0f);
    keyed.minor = 5;
    keyed.anim_length = 1000;
    // Quaternions with the scalar last: no rotation at time 0, then a quarter turn about the y
    // axis at 500, half way through the length of 1000. 0.7071 is the sine and the cosine of 45
    // degrees, half the angle.
    keyed.nodes[0].rot_keys = {{0, {0, 0, 0, 1}}, {500, {0, 0.7071f, 0, 0.7071f}}};
    keyed.trailing_volumes = 1;
    c.add("v1.5-rotation-keys", fixtures::write_rsm(keyed), loads_model);
    fixtures::RsmFileDesc old = fixtures::box_rsm("a.bmp", 1.0f);
    old.minor = 1;
    old.trailing_keys = 1;
    c.add("v1.1-no-colours", fixtures::write_rsm(old), loads_model);
    fixtures::RsmFileDesc v22 = fixtures::box_rsm("a.bmp", 1.0f);
    v22.major = 2;
    v22.minor = 2;
    v22.textures2 = {"b.bmp"};
    v22.nodes[0].skipped_pos_keys = 1;
    c.add("v2.2-face-lengths", fixtures::write_rsm(v22), loads_model);
    // For 2.3 the texture names move from the file into the nodes. The file's own list and the
    // nodes' indices into it are therefore emptied, and each node gets its names and a texture
    // animation instead.
    fixtures::RsmFileDesc v23 = fixtures::box_rsm("a.bmp", 1.0f);
    v23.major = 2;
    v23.minor = 3;
    v23.textures.clear();
    for (fixtures::RsmNodeDesc& n : v23.nodes) {
        n.texture_names = {"a.bmp"};
        n.texture_ids.clear();
        n.texture_anims = {{1, 2}};
    }
    c.add("v2.3-texture-names", fixtures::write_rsm(v23), loads_model);
    // Spoils the second key of the accepted 1.5 model, so a reader must go through the key list
    // and not just its start.
    fixtures::RsmFileDesc nan_key = keyed;
    nan_key.nodes[0].rot_keys[1].quat[2] = NAN_F;
    c.add("nan-rotation-key", fixtures::write_rsm(nan_key), refused_with<Model>("Model::load() - Invalid number"));
    fixtures::RsmFileDesc inf_vertex = fixtures::box_rsm("a.bmp", 1.0f);
    inf_vertex.nodes[0].vertices[2][0] = -INF_F;
    c.add("inf-vertex", fixtures::write_rsm(inf_vertex), refused_with<Model>("Model::load() - Invalid number"));
}

void str_effect_seeds(Corpus& c)
{
    // This reader refuses with an empty result and gives no reason, so the check can say no more
    // than that.
    const Check loads = [](const Bytes& b) { return load_str(b) ? std::string() : std::string("refused"); };
    fixtures::StrFileDesc str;
    fixtures::StrLayerDesc glow;
    glow.textures = {"glow.bmp", "spark.bmp"};
    // Keys at frames 0, 10 and 20. Their angles are 0, 256 and 512 and the last colour value falls
    // from 255 to 175 to 95, so there is something to blend between neighbouring keys.
    for (int k = 0; k < 3; ++k) {
        fixtures::StrKeyDesc key;
        key.frame = k * 10;
        key.type = k == 0 ? 0 : 1; // a key, then morphs
        key.pos[0] = static_cast<float>(k * 8);
        key.aniframe = static_cast<float>(k % 2);
        key.anitype = static_cast<uint32_t>(k);
        key.angle = 256.0f * static_cast<float>(k);
        key.color[3] = 255.0f - 80.0f * static_cast<float>(k);
        glow.keys.push_back(key);
    }
    str.layers.push_back(glow);
    // A layer without textures or keys must be accepted next to a filled one; a reader may not
    // count on a first key.
    fixtures::StrLayerDesc empty;
    str.layers.push_back(empty);
    c.add("two-layers", fixtures::write_str(str), loads);
    fixtures::StrFileDesc one;
    one.fps = 30;
    one.max_key = 5;
    fixtures::StrLayerDesc layer;
    layer.textures = {"ring.bmp"};
    fixtures::StrKeyDesc key;
    key.src = 2;
    key.dst = 1;
    layer.keys.push_back(key);
    one.layers.push_back(layer);
    c.add("one-key", fixtures::write_str(one), loads);
    // The reverse of the check above. With no message to compare, it cannot tell whether the
    // number was the cause, which is why the two bad files are copies of accepted ones with one
    // float changed.
    const Check refused = [](const Bytes& b) { return load_str(b) ? std::string("loaded") : std::string(); };
    fixtures::StrFileDesc nan_colour = str;
    nan_colour.layers[0].keys[1].color[0] = NAN_F;
    c.add("nan-colour", fixtures::write_str(nan_colour), refused);
    fixtures::StrFileDesc inf_angle = one;
    inf_angle.layers[0].keys[0].angle = INF_F;
    c.add("inf-angle", fixtures::write_str(inf_angle), refused);
}

// An own-format model: a textured quad, and when asked an emblem quad with a small texture
// and two animations whose frames move the quad. The quad's first corner stands at x.
Bytes gr2m(bool animated, bool emblem, float x = 0.0f)
{
    // The emblem part has to be added before the animation part, because the frames are made from
    // the submeshes present at that point. In the other order the frames would lack the emblem's
    // vertices.
    fixtures::Gr2mFileDesc d;
    fixtures::Gr2mTextureDesc body;
    body.width = 32;
    body.height = 32;
    body.pixels = gradient(32, 32, 4);
    d.textures.push_back(body);
    d.materials.push_back({"body", 0});
    fixtures::Gr2mSubmeshDesc quad;
    // Four corners of eight floats each. The frames below take over the first six and leave the
    // last two, which keep one value through the animation.
    quad.vertices = {
        {{x, 0, 0, 0, 0, 1, 0, 0}}, {{1, 0, 0, 0, 0, 1, 1, 0}}, {{1, 1, 0, 0, 0, 1, 1, 1}}, {{0, 1, 0, 0, 0, 1, 0, 1}}};
    // Two triangles that share the edge between corners 0 and 2 and together cover the quad.
    quad.indices = {0, 1, 2, 0, 2, 3};
    quad.material = 0;
    d.submeshes.push_back(quad);
    if (emblem) {
        fixtures::Gr2mTextureDesc small;
        small.width = 8;
        small.height = 8;
        small.nearest = 1;
        small.pixels = gradient(8, 8, 4);
        d.textures.push_back(small);
        d.materials.push_back({"emblem", 1});
        // Shares the quad's vertices but draws just its first triangle, with the second material.
        // That gives the file two submeshes with different index counts.
        fixtures::Gr2mSubmeshDesc flag = quad;
        flag.indices = {0, 1, 2};
        flag.material = 1;
        d.submeshes.push_back(flag);
    }
    if (animated) {
        d.has_anim_block = true;
        // The two animations have 2 and 1 frames, so the loop below has to make 3. A change in
        // either place needs the same change in the other.
        d.anims = {{"idle", 10.0f, 2}, {"walk", 15.0f, 1}};
        for (int f = 0; f < 3; ++f) {
            std::vector<std::vector<float>> frame;
            for (const fixtures::Gr2mSubmeshDesc& s : d.submeshes) {
                std::vector<float> floats;
                // Shifts the x position by 0.1 a frame, so frame 2 stands 0.2 further on. An
                // infinite or NaN x stays what it is under the addition, which carries the bad
                // number into the frames too.
                for (const auto& v : s.vertices)
                    floats.insert(floats.end(), {v[0] + 0.1f * static_cast<float>(f), v[1], v[2], v[3], v[4], v[5]});
                frame.push_back(floats);
            }
            d.frames.push_back(frame);
        }
    }
    return fixtures::write_gr2m(d);
}

// Serves two targets with the same files. With prepared set, a seed also has to pass prepare_gr2m,
// so it gets the fuzzer beyond the loading; otherwise loading is enough.
void gr2m_seeds(Corpus& c, bool prepared)
{
    const Check loads = [prepared](const Bytes& b) {
        Gr2mModel model;
        if (!model.load(b.data(), b.size()))
            return std::string("refused");
        Gr2mPrepared out;
        if (prepared && !prepare_gr2m(model, out, 64ull << 20))
            return std::string("not prepared");
        return std::string();
    };
    c.add("static-quad", gr2m(false, false), loads);
    c.add("animated", gr2m(true, false), loads);
    c.add("animated-with-emblem", gr2m(true, true), loads);
    // The loader answers with a plain false, so as with the effect files the seeds differ from
    // accepted ones by one float, and being loaded is the failure.
    const Check refused = [](const Bytes& b) {
        Gr2mModel model;
        return model.load(b.data(), b.size()) ? std::string("loaded") : std::string();
    };
    c.add("nan-vertex", gr2m(false, false, NAN_F), refused);
    // The first corner feeds the submesh vertices, the emblem's copy of them and all three frames,
    // so the infinity is in each of these places.
    c.add("inf-vertex-in-frames", gr2m(true, true, -INF_F), refused);
}

// =============================================================================================
// Archives and packages
// =============================================================================================

std::vector<fixtures::ZothFileDesc> zoth_files()
{
    using fixtures::ZothCompression;
    // Used for two entries with different settings, so the same content goes through more than one
    // way of storing it.
    const Bytes text = fixtures::bytes("sample.rsw#Sample Field, a quiet place#\n");
    const Bytes act = fixtures::write_act(actions(2, 5));
    return {
        {.name = "data\\mapnametable.txt", .content = text},
        {.name = "data\\sprite\\x.act",
         .content = act,
         .compression = ZothCompression::Lzma,
         .flags = fixtures::ZOTH_FILE | fixtures::ZOTH_MIXED},
        {.name = "data\\texture\\x.bmp",
         .content = fixtures::write_bmp(bmp(6, 6, 24)),
         .compression = ZothCompression::RawDeflate,
         .flags = fixtures::ZOTH_FILE | fixtures::ZOTH_HEADER},
        {.name = "data\\x.gnd",
         .content = text,
         .compression = ZothCompression::Gzip,
         .flags = fixtures::ZOTH_FILE | fixtures::ZOTH_MIXED},
    };
}

void zoth_seeds(Corpus& c)
{
    // Loads the seed as the target would and then reads each entry. Opening alone would say little
    // about the stored data, as an archive can have a sound directory and entries that do not
    // decode.
    const Check loads = [](const Bytes& b) {
        // The archive class loads from a path, so the bytes go through a file. The folder is
        // declared before the archive object and so outlives it, which keeps the file in place
        // while entries are read.
        test_support::TempDir dir;
        // Leaves out the first byte, which is the target's selector and not part of the archive.
        write_bytes(dir / "a.zoth", Bytes(b.begin() + 1, b.end()));
        ZOTH z;
        z.load(dir / "a.zoth");
        std::string why;
        z.for_each([&](const ZothEntry& e) {
            if (!z.get_file(e.name))
                why += e.name + " unread; ";
        });
        // An archive with no entries would leave the list of complaints empty and pass, so that
        // case is asked for separately.
        return z.size() == 0 ? std::string("no entries") : why;
    };
    // Both directory layouts get the same files, and from each archive come two seeds: the
    // finished file, and its parts for the target to put together.
    for (uint32_t version : {0x300u, 0x200u}) {
        fixtures::ZothDesc desc;
        desc.version = version;
        desc.files = zoth_files();
        Bytes plain_directory;
        // Catches the directory before it is packed. The hook runs inside build_zoth and writes to
        // the variable by reference, so the copy is filled just after that call.
        desc.edit_directory = [&](std::vector<uint8_t>& d) { plain_directory = d; };
        const Bytes archive = fixtures::build_zoth(desc);
        const std::string v = version == 0x300 ? "v3" : "v2";
        // Even first byte: the archive as it stands.
        c.add(v + "-archive", cat({{0}, archive}), loads);
        // Odd first byte: the target builds the header and packs the directory itself, from
        // [wide, record count, directory length, plain directory, the bytes before it].
        const uint32_t directory_at = static_cast<uint32_t>(archive[30] | archive[31] << 8 | archive[32] << 16 |
                                                            static_cast<uint32_t>(archive[33]) << 24);
        ByteWriter w;
        // The first byte is odd to pick the assembling path; the second says whether the directory
        // has the wide layout. The order of the fields up to the data is the one build() in the
        // target reads, and the two must change together.
        w.u8(1).u8(version == 0x300 ? 1 : 0).u32(static_cast<uint32_t>(desc.files.size()));
        // The length has 16 bits, so the plain directory must stay below 65,536 bytes.
        w.u16(static_cast<uint16_t>(plain_directory.size())).raw(plain_directory);
        // The data between the 46-byte header and the directory: with a directory at 500 these are
        // bytes 46 to 545. The target places them behind a header of the same size, so the offsets
        // in the records still point at the right bytes.
        w.raw(Bytes(archive.begin() + 46, archive.begin() + 46 + directory_at));
        // Written without a check, because these bytes are not an archive until the target has
        // built the header and packed the directory.
        c.add(v + "-plain-directory", w.take());
    }
}

void zoth_entry_seeds(Corpus& c)
{
    using fixtures::ZothCompression;
    // flags, name, real size (3 bytes), compressed size (4 bytes), stored bytes.
    auto input = [](const fixtures::ZothFileDesc& f, uint8_t name) {
        // Stored through the same fixture code as whole archives, so the two sizes and the bytes
        // belong together and none is set by hand.
        const fixtures::ZothStored s = fixtures::zoth_store(f);
        ByteWriter w;
        w.u8(f.flags).u8(name);
        // Just the lower three bytes of the size are kept, low byte first: 70,000 goes in as 0x70,
        // 0x11, 0x01. Content of 16 MiB or more would lose its top byte.
        w.u8(static_cast<uint8_t>(s.real_size)).u8(static_cast<uint8_t>(s.real_size >> 8));
        w.u8(static_cast<uint8_t>(s.real_size >> 16)).u32(s.compressed_size).raw(s.bytes);
        return w.take();
    };
    // Takes the input apart as the target does: nine bytes of fields, then the stored bytes. It
    // repeats that code, so a change of layout has to be made in both.
    const Check decodes = [](const Bytes& b) {
        ZothEntry e;
        e.flags = b[0];
        e.name = FUZZ_ZOTH_ENTRY_NAMES[b[1] % FUZZ_ZOTH_ENTRY_NAME_COUNT];
        e.real_size = static_cast<uint32_t>(b[2] | b[3] << 8 | b[4] << 16);
        // The top byte is widened to unsigned before the shift. As a plain int, a value of 128 or
        // more moved up by 24 bits would not fit.
        e.compressed_size = static_cast<uint32_t>(b[5] | b[6] << 8 | b[7] << 16) | static_cast<uint32_t>(b[8]) << 24;
        const std::span<const uint8_t> stored(b.data() + 9, b.size() - 9);
        e.aligned_size = static_cast<uint32_t>(stored.size());
        return ZOTH().decode_entry(stored, e) ? std::string() : std::string("not decoded");
    };
    // One content serves all the cases, whatever extension the name has. The extension matters for
    // the cipher, not for what is inside.
    const Bytes content = fixtures::write_act(actions(2, 3));
    struct Case {
        const char* what;
        ZothCompression compression;
        uint8_t flags;
        uint8_t name; // index into the target's names
    };
    const Case cases[] = {
        {"zlib-plain-bmp", ZothCompression::Zlib, fixtures::ZOTH_FILE, 0},
        {"gzip-mixed-bmp", ZothCompression::Gzip, fixtures::ZOTH_FILE | fixtures::ZOTH_MIXED, 0},
        {"lzma-mixed-act", ZothCompression::Lzma, fixtures::ZOTH_FILE | fixtures::ZOTH_MIXED, 3},
        {"deflate-header-gnd", ZothCompression::RawDeflate, fixtures::ZOTH_FILE | fixtures::ZOTH_HEADER, 1},
        {"zlib-mixed-no-extension", ZothCompression::Zlib, fixtures::ZOTH_FILE | fixtures::ZOTH_MIXED, 5},
    };
    for (const Case& k : cases) {
        fixtures::ZothFileDesc f;
        // The entry has to be stored under the very name the target will look up from the index,
        // since the name takes part in how a mixed entry is enciphered. Under another name the
        // bytes could decode to nothing.
        f.name = FUZZ_ZOTH_ENTRY_NAMES[k.name];
        f.content = content;
        f.compression = k.compression;
        f.flags = k.flags;
        c.add(k.what, input(f, k.name), decodes);
    }
}

void tbx_seeds(Corpus& c)
{
    // The material comes from the shared header, so the target holds the same key and can open the
    // pack. A key made up here would stop each seed at the first decryption.
    tbx::KeyMaterial material = fuzz_tbx_material();
    const tbx::Key& key = tbx::shared_key(material);
    test_support::TbxDesc desc;
    desc.files.push_back({.path = "data/mapnametable.txt", .content = fixtures::bytes("sample.rsw#Sample#\n")});
    desc.files.push_back(
        {.path = "data\\sprite\\x.spr", .content = fixtures::write_spr(sheet(2, 1)), .compress = true});
    desc.files.push_back(
        {.path = "data/texture/a.bmp", .content = fixtures::write_bmp(bmp(4, 4, 24)), .compress = true});
    const Bytes pack = test_support::build_tbx(desc, key);

    // The check reads the compressed sprite entry back by name after loading, so it covers the
    // cipher, the directory and the decompression. The key is captured by reference, which is
    // enough because Corpus::add runs the check before it returns.
    const Check loads = [&key](const Bytes& b) {
        test_support::TempDir dir;
        write_bytes(dir / "a.tbx", Bytes(b.begin() + 1, b.end()));
        TBX t;
        t.load(dir / "a.tbx", key);
        return t.get_file("data\\sprite\\x.spr") ? std::string() : std::string("entry unread");
    };
    // Even first byte: the pack as it stands, enciphered with the target's key.
    c.add("enciphered-pack", cat({{0}, pack}), loads);

    // Odd first byte: the pack in the plain; the target enciphers the directory and each entry.
    Bytes plain = pack;
    // Reads a little-endian number out of the copy at the moment of the call. That matters below:
    // the same position gives a useful value only once its bytes have been deciphered.
    auto u32 = [&plain](size_t at) {
        return static_cast<uint32_t>(plain[at] | plain[at + 1] << 8 | plain[at + 2] << 16) |
               static_cast<uint32_t>(plain[at + 3]) << 24;
    };
    const uint32_t count = u32(8);
    const uint32_t directory = u32(12);
    // Running the cipher over the enciphered bytes gives the plain ones. The directory goes first,
    // with position 0, because the offsets and lengths needed for the entries are inside it.
    test_support::tbx_reference_crypt(key, plain.data() + directory, size_t{count} * 24, 0);
    for (uint32_t i = 0; i < count; ++i) {
        // Records are 24 bytes, so record 2 starts 48 bytes into the directory. The data offset is
        // split in two halves, the low one at 8 and the high one at 12, and the length is at 16.
        const size_t r = directory + 24 * size_t{i};
        const uint64_t offset = u32(r + 8) | static_cast<uint64_t>(u32(r + 12)) << 32;
        // Each entry is deciphered with its own file offset as the cipher position, unlike the
        // directory. With 0 here, entries at other offsets would come out as noise.
        test_support::tbx_reference_crypt(key, plain.data() + offset, u32(r + 16), offset);
    }
    // No check, since the reader expects an enciphered pack and this one becomes so in the target.
    c.add("plain-pack", cat({{1}, plain}));
}

void updater_zip_seeds(Corpus& c)
{
    using test_support::ZipEntry;
    // Valid packages unpack whole into an empty folder.
    const Check unpacks = [](const Bytes& b) {
        // A new folder for each check, so nothing left by an earlier package can be counted or
        // stand in the way.
        test_support::TempDir dir;
        updater::UnpackOptions options;
        // No waiting between the tries of a failing write, so a refused seed is reported at once.
        options.retry_delays_ms = {0, 0, 0, 0, 0, 0};
        updater::Log log;
        const updater::UnpackResult r = updater::unpack_package_bytes(b.data(), b.size(), dir.path(), options, log);
        // Wants something written and nothing skipped. A package that unpacks with success but
        // leaves files out is therefore not accepted as a valid one.
        return r.ok && r.written > 0 && r.skipped == 0 ? std::string() : std::string("not unpacked whole");
    };
    // Has folder entries, marked by a trailing slash or the DOS directory bit 0x10, a file in a
    // subfolder that has no entry of its own, and Unix modes with the executable bit set (0100755)
    // and not set (0100644).
    c.add("stored-files-and-folders",
          test_support::build_zip({{.name = "data/", .data = "", .unix_mode = 0, .dos_attributes = 0x10},
                                   {.name = "data/settings.txt", .data = "volume=5\n"},
                                   {.name = "data/sub/deep.bin", .data = "\x01\x02\x03"},
                                   {.name = "Quenmar", .data = "#!/bin/sh\n", .unix_mode = 0100755},
                                   {.name = "readme.txt", .data = "hello\n", .unix_mode = 0100644}}),
          unpacks);
    test_support::TempDir dir;
    std::string error;
    // This archive comes from Python's zip writer, so one seed does not depend on the project's
    // own fixture. The 300 equal letters make sure that deflating has an effect. Without a working
    // python3 the run goes on, but counts a failure and ends with exit code 1.
    if (test_support::zip_with_python(
            dir / "deflated.zip",
            {{"data/", "", 040755}, {"data/a.txt", std::string(300, 'a') + "end", 0100644}, {"b.txt", "bee", 0}},
            &error))
        c.add("deflated", read_bytes(dir / "deflated.zip"), unpacks);
    else
        c.fail("python3 zipfile: " + error);
    // What must never leave the install folder: the target checks that nothing did.
    c.add("dot-dot-names", test_support::build_zip({{.name = "../escape.txt", .data = "x"},
                                                    {.name = "a/../../up.txt", .data = "x"},
                                                    {.name = "..\\back.txt", .data = "x"},
                                                    {.name = "ok.txt", .data = "kept"}}));
    // Names that start at a root in the Unix, network share and drive letter forms. The ordinary
    // ok.txt comes last, so a run also shows what happens to good entries after these.
    c.add("absolute-names", test_support::build_zip({{.name = "/tmp/abs.txt", .data = "x"},
                                                     {.name = "//host/share.txt", .data = "x"},
                                                     {.name = "C:\\win.txt", .data = "x"},
                                                     {.name = "ok.txt", .data = "kept"}}));
    // The install folder the target makes holds links "linkdir", "linkfile" and "sub/up".
    c.add("links", test_support::build_zip({{.name = "newlink", .data = "../outside", .unix_mode = 0120777},
                                            {.name = "linkdir/through.txt", .data = "x"},
                                            {.name = "linkfile", .data = "overwritten"},
                                            {.name = "sub/up/through.txt", .data = "x"},
                                            {.name = "ok.txt", .data = "kept"}}));
    // The bad entry comes before a good one. Like the packages with odd names it goes in without
    // the check, which takes nothing but packages that unpack whole.
    c.add("damaged-crc", test_support::build_zip({{.name = "a.txt", .data = "damaged", .bad_crc = true},
                                                  {.name = "b.txt", .data = "fine"}}));
}

// =============================================================================================
// Text files
// =============================================================================================

void app_files_seeds(Corpus& c)
{
    // Made by the client's own formatter and parsed back. The remember flag is the sign that the
    // text was understood, as a text with nothing usable in it would not set it.
    c.add("saved-login", format_credentials("Hero"), [](const Bytes& b) {
        return parse_credentials(std::string_view(reinterpret_cast<const char*>(b.data()), b.size())).remember
                   ? std::string()
                   : std::string("not remembered");
    });
    // An older layout with a password line. The lines end in CR LF except the last, so both
    // endings are in one file.
    c.add("old-login-with-password", std::string("user=Hero\r\npass=secret\r\nremember=1\r\nlang=en\n"));
    c.add("indoor-table", sample_file("data\\indoorrswtable.txt"), [](const Bytes& b) {
        return parse_indoor_table(std::string_view(reinterpret_cast<const char*>(b.data()), b.size())).empty()
                   ? std::string("no maps")
                   : std::string();
    });
    // Blanks in front and behind, mixed case, a comment, a tab, an empty line, and map names with
    // and without the closing #, for a parser that has to trim and skip.
    c.add("indoor-table-blanks", std::string("  Town_In.RSW  #\n// a comment\n\tinn.rsw\r\n\nhall\n"));
}

void text_tables_seeds(Corpus& c)
{
    // Entries with numbers that are no numbers among good ones.
    c.add("numbers-that-are-none", std::string("good.rsw#\n0.1\n0.8\n0xFF102030\n0.4\nbad.rsw#\nnan\n0.9\n"
                                               "0xFF405060\n1e39\nview.rsw#1#2#3#4#5#6#7#8#9#\n"
                                               "badview.rsw#1#inf#3#4#5#6#7#8#-INFINITY#\n"));
    c.add("map-names", sample_file("data\\mapnametable.txt"));
    c.add("fog", sample_file("data\\fogparametertable.txt"), [](const Bytes& b) {
        FogTable t;
        return t.load(b) ? std::string() : std::string("no entry");
    });
    // The two maps write the same fields differently: distances of 10 and 150 against fractions of
    // 0.2 and 0.9, and a colour without and with the 0x prefix.
    c.add("fog-two-maps", std::string("// map, near, far, colour, factor\r\ncave.rsw#\r\n10#\r\n150#\r\n"
                                      "FF303030#\r\n0.8#\r\nwood#\r\n0.2#\r\n0.9#\r\n0x80A0C0E0#\r\n0.3#\r\n"));
    c.add("view-points",
          std::string("// map#values\r\nsample.rsw#-45#45#0#60#30#45#1.5#2#3#\r\n"
                      "  Cave # 1 # 2 # 3 # 4 # 5 # 6 # 7 # 8 # 9 # 10\n"),
          [](const Bytes& b) {
              // The first row has nine values and a closing #; the second has blanks round its
              // fields and a tenth value at the end. The check asks for at least one usable row,
              // not for both.
              ViewPointTable t;
              return t.load(b) ? std::string() : std::string("no entry");
          });
}

void skill_presets_seeds(Corpus& c)
{
    // Two presets with one and two skills. Formatting and parsing have to agree on where one
    // preset ends, and the check compares the number of presets, not their contents.
    std::vector<skill_rules::SkillPreset> presets(2);
    presets[0].name = "Melee";
    presets[0].set(5, 10);
    presets[0].set(6, 3);
    // Brackets inside the name: the name must come back as part of one preset and not split the
    // text into more.
    presets[1].name = "Heal [support]";
    presets[1].set(28, 10);
    c.add("two-presets", skill_rules::format_presets(presets), [](const Bytes& b) {
        return skill_rules::parse_presets(std::string(b.begin(), b.end())).size() == 2 ? std::string()
                                                                                       : std::string("lost presets");
    });
}

void pending_palettes_seeds(Corpus& c)
{
    // Written by the client's own writer, straight into the corpus.
    auto save = [&c](const std::string& what, const std::vector<std::string>& names) {
        // The path is built like the one in Corpus::add, with the same "seed-" prefix, and has to
        // be set before saving. As these files bypass add(), they are not in the count of written
        // seeds.
        KeshNet net;
        net.pending_palettes_path_ = (c.folder() / c.target() / ("seed-" + what)).string();
        for (size_t i = 0; i < names.size(); ++i) {
            KeshNet::PendingPal pal{};
            // Fills the colours with small values that depend on the slot and on the character:
            // slot 2 of the second name is 11, -2, 3, 1. Negative numbers are included because the
            // fields are signed bytes.
            for (size_t k = 0; k < pal.size(); ++k)
                pal[k] = {static_cast<int8_t>(k * 5 + i), static_cast<int8_t>(-static_cast<int>(k)), 3,
                          static_cast<int8_t>(i)};
            net.pending_.body_pals[names[i]] = pal;
        }
        net.save_pending_palettes();
        // A second object reads the file, so the comparison below cannot be met by what is still
        // in the memory of the first one.
        KeshNet again;
        again.pending_palettes_path_ = net.pending_palettes_path_;
        again.load_pending_palettes();
        // Compares the number of names, so the names in one call must differ: two equal ones would
        // share an entry and look like a loss.
        if (again.pending_.body_pals.size() != names.size())
            c.fail("seed-" + what + ": saved palettes do not load back");
    };
    save("one-entry", {"Hero"});
    // The longest name here has 23 characters, which with a terminator fills a 24-byte field, and
    // the shortest has one.
    save("three-entries", {"Hero", "A name of 23 characters", "x"});
}

// =============================================================================================
// Network input
// =============================================================================================

void binary_reader_seeds(Corpus& c)
{
    // [op count][ops][data]: each op is one read (op % 10), its size op / 10.
    auto program = [](const Bytes& ops, size_t data_bytes) {
        // The op count is one byte, so a programme can have up to 255 ops. The data comes from the
        // fixture's generator.
        ByteWriter w;
        w.u8(static_cast<uint8_t>(ops.size())).raw(ops).raw(fixtures::random_bytes(data_bytes, 7));
        return w.take();
    };
    // Runs through op codes 0 to 9 in one programme. The value 16 is op 6 with size 1, 27 is op 7
    // with size 2, and 49 is op 9 with size 4.
    c.add("every-read", program({0, 1, 2, 3, 4, 5, 16, 27, 38, 0, 49, 2}, 64));
    c.add("strings-and-seeks", program({46, 56, 19, 39, 26, 9, 1, 48}, 40));
    // Eleven reads over 20 bytes, the last one op 6 with a size of 7, so the reader comes to the
    // end with ops still to run.
    c.add("past-the-end", program({4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 76}, 20));
    // Float reads over a NaN, +inf, a number and -inf.
    c.add("floats-no-number",
          cat({{4, 5, 5, 5, 5},
               {0x00, 0x00, 0xc0, 0x7f, 0x00, 0x00, 0x80, 0x7f, 0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x80, 0xff}}));
}

void websocket_seeds(Corpus& c)
{
    using test_support::server_frame;
    // mode (0 frames in pieces, 1 frames at once, 2 handshake, 3 URL), piece size, bytes.
    auto input = [](uint8_t mode, uint8_t piece, const Bytes& rest) { return cat({{mode, piece}, rest}); };
    const Bytes login = fixtures::login_accept_0069(2000001, 1, 2, 0, fixtures::LOOPBACK_IP, 6121).take();
    // The first bytes are WebSocket headers: 0x82 a whole binary message, 0x89 a ping, 0x02 a
    // binary message that continues, 0x80 its final part, 0x81 text and 0x88 a close. The close
    // carries 0x03E8, the code 1000 for a normal end, and a short reason.
    c.add("frames-in-pieces",
          input(0, 6,
                cat({server_frame(0x82, login), server_frame(0x89, fixtures::bytes("ping")),
                     server_frame(0x02, Bytes(200, 0x41)), server_frame(0x80, Bytes(3, 0x42)),
                     server_frame(0x81, fixtures::bytes("text")), server_frame(0x88, {0x03, 0xE8, 'b', 'y', 'e'})})));
    // A payload of 300 bytes is over the 125 that fit the short length field, so this frame needs
    // the 16-bit length form.
    c.add("long-frame-at-once", input(1, 0, server_frame(0x82, fixtures::random_bytes(300, 3))));
    // A header announcing 5,000 bytes of which 3 come.
    c.add("frame-that-stops-short", input(0, 4, {0x82, 127, 0, 0, 0, 0, 0, 0, 0x13, 0x88, 'x', 'y', 'z'}));
    // The accept value is computed with the client's own function, so the reply matches the key it
    // is made from and gets past the comparison to the rest of the handshake.
    c.add("handshake",
          input(2, 0,
                fixtures::bytes("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Accept: " +
                                ws_protocol::accept_value("dGhlIHNhbXBsZSBub25jZQ==") + "\r\n")));
    // Has a scheme, host, port, path and query. The next seed has just an address and a port, so
    // the parser must also do without a scheme.
    c.add("url", input(3, 0, fixtures::bytes("wss://play.example:8443/gateway?x=1")));
    c.add("url-plain", input(3, 0, fixtures::bytes("127.0.0.1:5999")));
}

void map_phase_seeds(Corpus& c)
{
    // mode (bit 0 in game), piece size, clock step / 8 ms, bytes.
    auto input = [](uint8_t mode, uint8_t piece, uint8_t step, const Bytes& rest) {
        return cat({{mode, piece, step}, rest});
    };
    // A length of 65,535 with 96 bytes, then the server's tick replies, 6 bytes a second, for
    // longer than any packet may take.
    ByteWriter lie;
    // The stated length is 65,535, but the whole stream has 100 bytes here and 130 replies of 6,
    // that is 880. The packet can therefore never be completed by what follows.
    lie.u16(0x0991).u16(0xFFFF).zeros(96);
    Bytes stream = lie.take();
    for (uint32_t tick = 1; tick <= 130; ++tick) {
        const Bytes reply = fixtures::server_tick_007f(tick).take();
        stream.insert(stream.end(), reply.begin(), reply.end());
    }
    // A step value of 125 stands for 125 × 8 = 1000 ms, so the clock runs one second at a time and
    // the delay limit is reached within the stream.
    c.add("length-filled-by-later-packets", input(1, 5, 125, stream));
    // The extended status block's header, announcing more than such a block can hold.
    c.add("length-above-the-largest", input(1, 3, 0, {0x05, 0x0B, 0x01, 0x10, 0x00, 0x00}));
    // A 3 KB broadcast, a byte every 24 ms.
    ByteWriter news;
    // The length covers the id and the length field itself: 2 + 2 + 3068 = 3072.
    news.u16(0x009A).u16(3072).fixed("Server news: the harbour opens at dawn", 3068);
    // At a step of 3 × 8 = 24 ms for each byte, the packet takes about 74 seconds to arrive,
    // though it is valid and does come to its end.
    c.add("slow-packet", input(1, 0, 3, news.take()));
}

void char_phase_seeds(Corpus& c)
{
    // mode (bit 0 login, bit 1 character entry, bits 2 and 3 palettes waiting), piece size, bytes.
    auto input = [](uint8_t mode, uint8_t piece, const Bytes& rest) { return cat({{mode, piece}, rest}); };
    using fixtures::FakeChar;
    // The two characters differ in slot, job and sex, and fields left out keep their defaults. The
    // second one is used again for the reply to a creation.
    FakeChar hero{.char_id = 150001, .zeny = 500, .job = 0, .hair_style = 2, .base_level = 12, .name = "Hero"};
    FakeChar a{.char_id = 150002, .job = 4001, .hair_color = 3, .name = "A", .slot = 1, .sex = 1};
    c.add("login-accept",
          input(1, 63, fixtures::login_accept_0ac4(2000001, 11, 12, 1, fixtures::LOOPBACK_IP, 6121).take()));
    // The older form of the accept packet, cut into small pieces, so it is spread over several
    // reads.
    c.add("login-accept-classic",
          input(1, 5, fixtures::login_accept_0069(2000001, 11, 12, 0, fixtures::LOOPBACK_IP, 6121).take()));
    c.add("character-list", input(2, 40, fixtures::char_list_006b({hero, a}).take()));
    // A list whose length the server never fills.
    c.add("character-list-length-never-filled", input(2, 8, cat({{0x6B, 0x00, 0xFF, 0xFF}, Bytes(60, 0)})));
    // Mode 12 sets the two bits for waiting palettes. The handover names 150002, the character
    // that the first packet reports as created, so the two packets tell one story.
    c.add("created-then-map",
          input(0 | 4 | 8, 63,
                cat({fixtures::char_created_006d(a).take(),
                     fixtures::map_handover_0071(150002, "sample.gat", fixtures::LOOPBACK_IP, 6121).take()})));
}

// A packet stream fed raw through the status target's records of at most 32 bytes.
Bytes raw_records(const Bytes& stream)
{
    // Splits a stream into records of a marker byte 0xFF, the length minus one, and the bytes. A
    // stream of 70 bytes becomes records of 32, 32 and 6, with the length bytes 31, 31 and 5. An
    // empty stream gives no record, as a length of zero cannot be expressed.
    Bytes out;
    for (size_t at = 0; at < stream.size(); at += 32) {
        const size_t n = std::min<size_t>(32, stream.size() - at);
        out.push_back(0xFF);
        out.push_back(static_cast<uint8_t>(n - 1));
        out.insert(out.end(), stream.begin() + static_cast<long>(at), stream.begin() + static_cast<long>(at + n));
    }
    return out;
}

void status_packets_seeds(Corpus& c)
{
    // The own player's id, on one side of each blow below. The mode bit that makes the player this
    // id has to be set, or the fight would be one between strangers.
    const uint32_t own = 2000001;
    ByteWriter status;
    for (const auto& [param, value] : std::vector<std::pair<uint16_t, int32_t>>{{5, 80}, {6, 100}, {7, 9}, {11, 12}})
        status.raw(fixtures::par_change_00b0(param, value).bytes());
    status.u16(0x00B1).u16(20).u32(5000);                     // zeny
    status.raw(fixtures::hp_info_0977(5001, 30, 50).bytes()); // a monster's HP
    // Three blows between the player and monster 5001, in both directions, with rising times: a
    // plain hit of 25, a double hit for 7 in total, and one with no damage.
    const Bytes fight = cat({fixtures::action_08c8(own, 5001, 1000, 400, 300, 25, 1, 0, 0).take(),
                             fixtures::action_08c8(5001, own, 1400, 500, 200, 7, 2, 8, 0).take(),
                             fixtures::action_08c8(own, 5001, 1800, 400, 300, 0, 1, 11, 0).take()});
    // mode (bit 1: the player is 2000001), piece size, records.
    c.add("status-and-fight", cat({{2, 20}, raw_records(cat({status.take(), fight}))}));
    // The same fight with more mode bits set and larger pieces. Mode 7 includes the bit for the
    // player's id.
    c.add("fight-entering-map", cat({{3 | 4, 96}, raw_records(fight)}));
}

void world_packets_seeds(Corpus& c)
{
    // Odd mode: the stream as it is, in pieces of the second byte.
    const uint32_t npc = 1;
    // A whole conversation in the order a server would send it: picture, text, next, menu, the
    // number and text questions, picture removed, end. All but the picture packets carry the same
    // id, so they belong to one dialog.
    const Bytes talk =
        cat({fixtures::npc_cutin_01b3("ferryman", 2).take(), fixtures::npc_text_00b4(npc, "[Ferryman]").take(),
             fixtures::npc_text_00b4(npc, "Where to?").take(), fixtures::npc_signal(0x00B5, npc).take(),
             fixtures::npc_menu_00b7(npc, "North:South:Cancel").take(), fixtures::npc_signal(0x0142, npc).take(),
             fixtures::npc_signal(0x01D4, npc).take(), fixtures::npc_cutin_01b3("", 255).take(),
             fixtures::npc_signal(0x00B6, npc).take(), fixtures::npc_signal(0x08D6, npc).take()});
    // Pieces of 17 bytes do not line up with the packets, so packets are cut in the middle and
    // have to be joined again.
    c.add("npc-conversation", cat({{1, 17}, talk}));
    const Bytes cues =
        cat({fixtures::weather_0b68(2, 80, 30, -10, 500).take(), fixtures::progress_02f0(0xFF00FF, 3).take(),
             fixtures::server_time_0b67(1700000000, 3600).take()});
    c.add("weather-and-progress", cat({{3, 63}, cues}));
    // Camera values that are no numbers (NaN, +inf, -inf), each packet followed by weather.
    const Bytes cameras =
        cat({{0x78, 0x0a, 0x01, 0x00, 0x00, 0xc0, 0x7f, 0x00, 0x00, 0xc0, 0x7f, 0x00, 0x00, 0xc0, 0x7f},
             fixtures::weather_0b68(2, 80, 30, -10, 500).take(),
             {0x78, 0x0a, 0x01, 0x00, 0x00, 0x80, 0x7f, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x34, 0x42},
             {0x78, 0x0a, 0x00, 0x00, 0x00, 0x20, 0x41, 0x00, 0x00, 0x80, 0xff, 0x00, 0x00, 0x00, 0x00},
             fixtures::weather_0b68(1, 20, 0, 0, 0).take()});
    // A camera packet here is 15 bytes long, so the first piece holds exactly one. Floats are
    // stored low byte first: 00 00 C0 7F is NaN, 00 00 80 7F is infinity, and 00 00 34 42 is the
    // ordinary value 45. The weather packets show whether the stream is still read in step
    // afterwards.
    c.add("camera-values-no-numbers", cat({{1, 15}, cameras}));
}

void social_packets_seeds(Corpus& c)
{
    // mode, then records: [handler index][extra length, 2 bytes][the packet after its id].
    static const std::vector<KeshNetSocialProbe::Handler> handlers = KeshNetSocialProbe::handlers();
    // The list comes from the client's probe, so the seeds follow the handlers that are really
    // there.
    ByteWriter w;
    w.u8(1 | 2);
    auto packet = [&](uint16_t id, const Bytes& body) {
        // Starts one past the end as the sign for not found. The position is looked up by packet
        // id and not written down, because it moves when handlers are added or reordered.
        size_t index = handlers.size();
        for (size_t i = 0; i < handlers.size(); ++i)
            if (handlers[i].id == id)
                index = i;
        if (index == handlers.size()) {
            // A handler that has gone away is counted as a failure, and the remaining packets
            // still go into the seed.
            c.fail("no handler for packet " + std::to_string(id));
            return;
        }
        const KeshNetSocialProbe::Handler& h = handlers[index];
        // A variable packet's length field (first two body bytes) is filled in by the target.
        const size_t length = h.variable ? 4 + body.size() : h.min_len;
        w.u8(static_cast<uint8_t>(index)).u16(static_cast<uint16_t>(h.variable ? length - h.min_len : 0));
        if (h.variable)
            w.u16(0);
        Bytes fitted = body;
        // A fixed packet is filled with zeros, or cut, to its length without the 2-byte id. The
        // bodies below can therefore leave out trailing fields. A variable body keeps its own
        // size.
        fitted.resize(h.variable ? body.size() : length - 2, 0);
        w.raw(fitted);
    };
    // Gives a field of fixed width, whatever the length of the text, as the packets place the next
    // field by counting bytes.
    auto name = [](const std::string& text, size_t width) { return ByteWriter().fixed(text, width).take(); };
    // The length of 15 takes in the terminating zero after the 14 characters. The other chat lines
    // are counted in the same way.
    packet(0x008D, cat({ByteWriter().u32(500).take(), fixtures::bytes(std::string("Poring : hello", 15))}));
    packet(0x008E, fixtures::bytes(std::string("Hero : hi all", 14)));
    packet(0x0097, cat({name("Friend", 24), ByteWriter().u32(0).take(), fixtures::bytes(std::string("psst", 5))}));
    packet(0x009A, fixtures::bytes(std::string("Server restarts soon", 21)));
    // The party's name, then two members of 46 bytes: id, name, map and two state bytes.
    packet(0x00FB, cat({name("Party", 24),
                        ByteWriter().u32(2000001).take(),
                        name("Hero", 24),
                        name("sample.gat", 16),
                        {0, 0},
                        ByteWriter().u32(2000002).take(),
                        name("Friend", 24),
                        name("sample.gat", 16),
                        {1, 0}}));
    packet(0x0104, cat({ByteWriter().u32(2000002).u32(0).u16(10).u16(12).u8(0).take(), name("Party", 24),
                        name("Friend", 24), name("sample.gat", 16)}));
    packet(0x0201, cat({ByteWriter().u32(2000002).u32(150002).take(), name("Friend", 24)}));
    packet(0x016C, cat({ByteWriter().u32(77).u32(1).u32(0).u8(0).take(), name("Guild", 24)}));
    // Two pairs of a number and a 24-byte name, 28 bytes each, so a reader has to step through a
    // list.
    packet(0x0166,
           cat({ByteWriter().u32(0).take(), name("Master", 24), ByteWriter().u32(1).take(), name("Member", 24)}));
    packet(0x016F, cat({name("Welcome", 60), name("Be kind to each other.", 120)}));
    packet(0x00D7, cat({ByteWriter().u32(500).u32(9).u16(20).u16(2).u8(1).take(), fixtures::bytes("Trade here")}));
    // One seed holds all the packets, so each handler runs on the state that the ones before it
    // have left.
    c.add("chat-party-friends-guild", w.take());
}

void local_server_seeds(Corpus& c)
{
    // Byte 0: the piece size (0 all at once), byte 1: where the stream begins (NEW; CHARS, a
    // client logged in and its character server entry first; MAP, its hero handed over too and
    // its map entry first, as the target does); then one client's stream, checked through a
    // server: every request is taken, and the line it is there for reported.
    enum : uint8_t { NEW = 0, CHARS = 2, MAP = 4 };
    // Builds a seed from requests and gives it a check that plays it to a real server object. The
    // expected line is copied into the check and usually belongs to the last step, so that the
    // requests before it have to work too.
    auto stream = [&](const std::string& what, uint8_t at, std::initializer_list<ByteWriter> requests,
                      const std::string& line) {
        Bytes bytes = {0, at};
        for (const ByteWriter& r : requests)
            bytes.insert(bytes.end(), r.bytes().begin(), r.bytes().end());
        c.add(what, bytes, [line](const Bytes& b) -> std::string {
            std::vector<std::string> report;
            // The server reports each thing it does as a line, and the check judges by these lines
            // alone. The list is declared before the server, so it is still there while the server
            // shuts down.
            LocalServer server([&](const std::string& l) { report.push_back(l); });
            std::string error;
            if (!server.start(0, &error))
                return "no server: " + error;
            // The bytes that bring a connection to the wanted phase are made by the server object
            // itself and put in front here. They are not part of the seed, which states the phase
            // in its second byte.
            Bytes whole = (b[1] & MAP)     ? server.handed_over_for_test("anyone")
                          : (b[1] & CHARS) ? server.logged_in_for_test("anyone")
                                           : Bytes();
            whole.insert(whole.end(), b.begin() + 2, b.end());
            // The piece size is the whole length, so the check feeds everything at once, whatever
            // the first byte says.
            server.handle_stream_for_test(whole.data(), whole.size(), whole.size());
            bool seen = false;
            for (const std::string& l : report) {
                // An unknown or misshapen packet refuses the seed even when the expected line has
                // been seen, and the line itself becomes the reason. A request ignored because of
                // its phase is not a fault here, and two seeds depend on that.
                if (l.find("unknown packet") != std::string::npos || l.find("bad length") != std::string::npos)
                    return l;
                // Compares the beginning of the line only, so an expected line can stop before a
                // value that may vary, as in "total=" or "item=".
                seen = seen || l.rfind(line, 0) == 0;
            }
            return seen ? "" : "no line \"" + line + "\"";
        });
    };
    // The account of the sample player. Some expected lines have the same number written out, so
    // they have to change with it.
    const uint32_t account = 2000001;
    stream("login", NEW, {fixtures::login_0064(55, "anyone", "secret", 22)}, "0x0064 login version=55 user=anyone");
    // Requests of other phases than the connection's: a map load and a skill raise before the
    // map entry, then at the character server a character made and selected and a map request.
    stream("phases", NEW,
           {fixtures::map_loaded_007d(), fixtures::skill_up_0112(1), fixtures::login_0064(55, "anyone", "secret", 22)},
           "0x0112 ignored (4 bytes): the connection is new");
    // Ends with a map request at the character server, and the line waited for is the one that
    // says it was ignored.
    stream("characters", CHARS,
           {fixtures::create_char_0a39("Second", 1, 0, 0, 0, 1), fixtures::select_char_0066(1),
            fixtures::walk_0363(22, 21)},
           "0x0363 ignored (5 bytes): the connection is at the character server");
    stream("walk", MAP, {fixtures::map_loaded_007d(), fixtures::walk_0363(22, 21), fixtures::tick_0886(100)},
           "0x0363 walk to=22,21");
    // The arguments are head and then body, as the expected line shows: 1 and 3 come back as
    // body=3 head=1.
    stream("turn", MAP, {fixtures::map_loaded_007d(), fixtures::change_dir_0928(1, 3)}, "0x0928 turn body=3 head=1");
    stream("chat", MAP, {fixtures::map_loaded_007d(), fixtures::chat_00f3("Wanderer : hello there")},
           "0x00F3 chat text=Wanderer : hello there");
    // A whisper answered by Pilgrim, one to nobody, guild chat once in the guild.
    stream("whisper-guild-chat", MAP,
           {fixtures::map_loaded_007d(), fixtures::whisper_0096("Pilgrim", "hello"),
            fixtures::whisper_0096("Nobody", "hello"), fixtures::chat_00f3("Wanderer : @guild"),
            fixtures::guild_chat_017e("Wanderer : lamps lit"), fixtures::chat_00f3("Wanderer : @broadcast #FF8000 hi")},
           "0x017E guild chat text=Wanderer : lamps lit");
    // The own palette on the map with the stylist's choice.
    stream("stylist", MAP,
           {fixtures::map_loaded_007d(), fixtures::own_palette_on_map(0x0B63, std::vector<uint8_t>(48, 3)),
            fixtures::stylist_0b62(4, 3)},
           "0x0B62 stylist style=4 color=3");
    const uint32_t npc = LocalServer::NPC_ID;
    // The map has to be loaded and the person clicked before any answer counts, which is why these
    // seeds begin with the same two requests.
    stream("npc-answers", MAP,
           {fixtures::map_loaded_007d(), fixtures::npc_click_0090(npc), fixtures::npc_answer(0x00B9, npc),
            fixtures::npc_menu_00b8(npc, 2), fixtures::npc_text_01d5(npc, "Island"), fixtures::npc_answer(0x0146, npc)},
           "0x01D5 npc text npc=" + std::to_string(npc) + " text=Island");
    // The ferryman's booking: the number and the text he asks, then "next" ends it.
    stream("npc-booking", MAP,
           {fixtures::map_loaded_007d(), fixtures::npc_click_0090(npc), fixtures::npc_answer(0x00B9, npc),
            fixtures::npc_menu_00b8(npc, 3), fixtures::npc_number_0143(npc, 3), fixtures::npc_text_01d5(npc, "Ada"),
            fixtures::npc_answer(0x00B9, npc)},
           "npc farewell npc=" + std::to_string(npc));
    // The palettes a player chose for its characters, at the character server.
    stream("palettes", CHARS,
           {fixtures::palette_packet(0x0B60, 150000, std::vector<uint8_t>(48, 7)),
            fixtures::palette_packet(0x0B63, 150000, std::vector<uint8_t>(48, 9))},
           "0x0B63 hair palette char=150000");
    // Pilgrim invites (party 1), the answer, party chat, an emotion, sitting down,
    // a friend made and removed, a member sent away and leaving.
    const uint32_t pilgrim = LocalServer::PILGRIM_ID, pilgrim_char = LocalServer::PILGRIM_CHAR_ID;
    // Goes on with what it sets up itself: the friend is added before being removed, and the party
    // is joined before its chat, the sending away and the leaving. In another order these requests
    // would meet a state they do not fit.
    stream("party-friends", MAP,
           {fixtures::map_loaded_007d(), fixtures::chat_00f3("Wanderer : @invite"), fixtures::party_reply_00ff(1, true),
            fixtures::party_chat_0108("Wanderer : hi"), fixtures::emote_00bf(3), fixtures::action_0369(0, 2),
            fixtures::friend_add_07ec(sample_world::PILGRIM_NAME), fixtures::friend_remove_0203(pilgrim, pilgrim_char),
            fixtures::party_kick_0103(pilgrim, "Pilgrim"), fixtures::party_leave_0100(),
            fixtures::friend_reply_0208(account, 150000, true)},
           "0x0208 friend reply account=2000001 char=150000 accept=1");
    const uint16_t passive = sample_world::PASSIVE_SKILL_ID, self = sample_world::SELF_SKILL_ID;
    // Learns the skills first and uses them after that. The expected line ends at "heal=", so the
    // amount healed may change without breaking the seed.
    stream("skills", MAP,
           {fixtures::map_loaded_007d(), fixtures::skill_up_0112(passive), fixtures::skill_up_0112(self),
            fixtures::use_skill_083c(1, self, account), fixtures::use_skill_083c(1, sample_world::TARGET_SKILL_ID, 5),
            fixtures::ground_skill_0438(1, sample_world::GROUND_SKILL_ID, 50, 50)},
           "skill used skill=28 lv=1 heal=");
    // Raises one status the server knows and asks for one with the number 99, then fights and
    // levels up. The seed is accepted by the job level line at the end.
    stream("stats-quest-kill", MAP,
           {fixtures::map_loaded_007d(), fixtures::stat_up_00bb(13, 1), fixtures::stat_up_00bb(99, 1),
            fixtures::chat_00f3("Wanderer : @quest"), fixtures::action_0369(110000001, 0),
            fixtures::chat_00f3("Wanderer : @levelup job")},
           "job level up 2000001 lv=2");
    // The merchant's deal: both lists, a purchase and a sale of part of it.
    const uint32_t merchant = LocalServer::MERCHANT_ID;
    // Each list is asked for before the trade that uses it, 0 for buying and 1 for selling. The
    // sale takes one of the three tonics bought just before.
    stream("shop", MAP,
           {fixtures::map_loaded_007d(), fixtures::npc_click_0090(merchant), fixtures::buy_sell_00c5(merchant, 0),
            fixtures::trade_lines(0x00C8, {{3, sample_world::TONIC_ID}, {2, sample_world::PEBBLE_ID}}),
            fixtures::buy_sell_00c5(merchant, 1), fixtures::trade_lines(0x00C9, {{3, 1}})},
           "0x00C9 sell index=3 count=1 total=");
    // The storage opened, an item taken out and put back, closed; a cart fitted, an item put in
    // and taken out; a garment identified.
    stream("storage-cart-identify", MAP,
           {fixtures::map_loaded_007d(), fixtures::chat_00f3("Wanderer : @storage"), fixtures::item_move(0x0364, 2, 3),
            fixtures::item_move(0x088B, 3, 1), fixtures::storage_close_0193(), fixtures::chat_00f3("Wanderer : @cart"),
            fixtures::item_move(0x0126, 3, 1), fixtures::item_move(0x0127, 1, 1),
            fixtures::chat_00f3("Wanderer : @identify"), fixtures::identify_0178(4)},
           "0x0178 identify index=4 item=");
    // The guild joined, asked for, its emblem, left.
    const uint32_t guild = LocalServer::GUILD_ID;
    // Tries the emblem of the own guild and that of a number with no such guild. The request takes
    // the guild's id from the server class, but the expected line has 7001 written out, so the two
    // must be changed together.
    stream("guild", MAP,
           {fixtures::map_loaded_007d(), fixtures::chat_00f3("Wanderer : @guild"), fixtures::guild_menu_014f(0),
            fixtures::guild_menu_014f(1), fixtures::guild_emblem_0151(guild), fixtures::guild_emblem_0151(5),
            fixtures::guild_leave_0159(guild, account, 150000)},
           "0x0159 guild leave guild=7001 left");
    // A room opened, spoken in, a join refused, left.
    stream("chat-rooms", MAP,
           {fixtures::map_loaded_007d(), fixtures::room_create_00d5(5, 0, "pw", "Tea"),
            fixtures::chat_00f3("Wanderer : hi"), fixtures::room_join_00d9(9, "pw"), fixtures::room_leave_00e3()},
           "0x00E3 leave room=1");
    // A monster felled and its drop picked up from afar (refused) and from its cell; a tonic
    // from storage drunk, a pebble dropped, the knife worn and taken off; a progress bar broken
    // off by a walk.
    stream("ground-items", MAP,
           {fixtures::map_loaded_007d(), fixtures::action_0369(110000001, 0), fixtures::pick_up_0964(130000001),
            fixtures::walk_0363(sample_world::MONSTER_SPOTS[0].x, sample_world::MONSTER_SPOTS[0].y),
            fixtures::pick_up_0964(130000001), fixtures::chat_00f3("Wanderer : @storage"),
            fixtures::item_move(0x0364, 1, 1), fixtures::use_item_0439(4, account), fixtures::drop_item_0437(3, 1),
            fixtures::chat_00f3("Wanderer : @progress 9"),
            fixtures::walk_0363(sample_world::SPAWN_X, sample_world::SPAWN_Y), fixtures::progress_done_02f1(),
            fixtures::equip_0998(2, sample_world::KNIFE_POSITIONS), fixtures::unequip_00ab(2)},
           "0x00AB unequip index=2 positions=2");
    // The HUD cues, the progress bar's completion.
    stream("cues", MAP,
           {fixtures::map_loaded_007d(), fixtures::chat_00f3("Wanderer : @progress 3"),
            fixtures::chat_00f3("Wanderer : @digits 42"), fixtures::chat_00f3("Wanderer : @camera 120 45 -40"),
            fixtures::chat_00f3("Wanderer : @camera off"), fixtures::chat_00f3("Wanderer : @buff"),
            fixtures::chat_00f3("Wanderer : @debuff"), fixtures::progress_done_02f1()},
           "0x02F1 progress done");
}

void combat_step_seeds(Corpus& c)
{
    // The field order of the combat target's input: the player, up to eight monsters (ids
    // 5000 on), their action timing, the ground, what effects spawn, the camera, the chase,
    // then frames of combat events and cues.
    const uint8_t OWN = 0, MONSTER0 = 64, MONSTER1 = 65;
    // The input has no tags or lengths beyond its counts. One value too many or too few shifts
    // everything after it, so each write below has to keep its width and its place.
    ByteWriter w;
    w.u32(1201).u16(20).u16(20).u8(0); // weapon, cell, not sitting
    w.u8(2);                           // two monsters
    // The number of turns has to equal the count written just before. The monsters stand side by
    // side at x = 22 and 23 and walk one cell in y.
    for (uint16_t i = 0; i < 2; ++i) {
        w.u16(1001).u32(0).u16(static_cast<uint16_t>(22 + i)).u16(20).u16(200).u32(0).u32(0);
        w.u8(i).u8(2).u16(static_cast<uint16_t>(22 + i)).u16(21).u16(100).u8(1); // walking, two cells, named
    }
    w.u8(3); // three actions
    for (float delay : {4.0f, 6.0f, 2.5f})
        w.u8(2).f32(delay);
    w.u8(1).u8(1).u8(1); // a 2 x 2 ground
    // Sixteen heights, four for each of the four cells, rising from 0 to 45 in steps of 3, so the
    // ground slopes.
    for (int i = 0; i < 16; ++i)
        w.u16(static_cast<uint16_t>(i * 3));
    w.u8(0x3F); // every effect spawns, files read, actions known
    // Sets the entries 0, 5, 10 and 15, the diagonal of a 4 by 4 matrix. The bytes count in
    // sixteenths, so 16 is 1 and the result is the identity.
    for (int i = 0; i < 16; ++i)
        w.u8(i % 5 == 0 ? 16 : 0); // a camera of scale 1
    w.u8(1).u8(MONSTER0);          // chasing the first monster
    w.u32(100000);                 // now
    // Writes one event of 30 bytes. Callers give the fields that differ, and the times and the
    // unused fields are the same for all.
    auto event = [&w](uint8_t kind, uint8_t source, uint8_t target, int32_t value, uint16_t skill, uint16_t hits,
                      uint8_t action) {
        w.u8(kind).u8(source).u8(target).i32(value).i32(0);
        w.u8(1).u16(skill).u16(hits).u8(action).u8(0).u16(0).u16(0).u32(400).u32(300);
    };
    // Frame 1: the player hits, the monster hits back twice, a skill lands.
    w.u8(3);
    // Three events must follow, as the count says. Source and target are bytes that stand for
    // someone: 0 is the player, 64 the first monster and 65 the second.
    event(0, OWN, MONSTER0, 25, 0, 1, 0);
    event(0, MONSTER0, OWN, 7, 0, 2, 8);
    event(1, OWN, MONSTER1, 120, 5, 3, 8);
    w.u8(1).u8(MONSTER0).u32(7);             // an effect on the monster
    w.u8(1).u16(12).u8(OWN).u16(22).u16(21); // a ground skill
    w.u8(1).u8(MONSTER0).u8(0);              // a sound
    w.u16(12).u32(3).u16(1).u8(0).u16(16);   // level, points, frame time, next clock
    // Frame 2: the monster dies, the player gains experience and fails a skill.
    w.u8(4);
    // Four events for this frame. The three zeros after them are the counts of effects, ground
    // skills and sounds, so the frame goes straight on to the level and the clock.
    event(2, MONSTER0, MONSTER0, 0, 0, 1, 0);
    event(3, OWN, MONSTER0, 0, 0, 1, 1);
    event(7, OWN, OWN, 120, 0, 1, 1);
    event(4, OWN, OWN, 0, 28, 1, 0);
    w.u8(0).u8(0).u8(0).u16(12).u32(3).u16(1).u8(1).u16(16);
    // No check, as the layout is known to the target alone and there is no reader to ask.
    c.add("a-fight", w.take());
}

void web_api_request_seeds(Corpus& c)
{
    // What the client sends for each document, with the headers its HTTP library adds.
    const auto request = [](const std::string& target) {
        // Puts together a whole request, up to the empty line that ends the headers. Without that
        // line the parser would go on waiting and the check would call it incomplete.
        return "GET " + target +
               " HTTP/1.1\r\nHost: 127.0.0.1:6901\r\nUser-Agent: Quenmar-Client/0.1\r\nAccept: */*\r\n"
               "Accept-Encoding: deflate, gzip, br, zstd\r\n\r\n";
    };
    // Asks for two things in turn: the parser must see a complete request, and the web interface
    // must answer it with 200. A request that parses but leads nowhere would keep the fuzzer on
    // the error answer.
    const auto answered = [](const Bytes& bytes) -> std::string {
        fixtures::HttpRequest req;
        // Uses the limits of the web interface itself, so a seed cannot be accepted here under
        // looser ones.
        const fixtures::ParseResult r = fixtures::parse_http_request(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), WebApi::limits(), &req);
        if (r.state != fixtures::ParseState::Complete)
            return "not a whole request: " + r.error;
        const int status = WebApi::answer(req).status;
        return status == 200 ? "" : "answered " + std::to_string(status);
    };
    c.add("items-list", request("/database/items.php?q=kn%20i&type=Weapon&page=1&limit=50&sort=atkdef&dir=desc"),
          answered);
    // The id comes from the sample world, so the item is there and the answer is a document. A
    // number written out here could stop matching.
    c.add("item", request("/database/items.php?id=" + std::to_string(sample_world::KNIFE_ID)), answered);
    c.add("monsters-list",
          request("/database/monsters.php?q=sand&element=2&race=4&size=0&mvp=0&natural=1&lv_min=1&lv_max=99&"
                  "limit=50&sort=hp&dir=asc"),
          answered);
    c.add("monster", request("/database/monsters.php?id=" + std::to_string(sample_world::MONSTER_CLASS)), answered);
    c.add("maps-list", request("/database/maps.php?q=sam&limit=50"), answered);
    c.add("map", request("/database/maps.php?id=" + std::string(sample_world::MAP_NAME)), answered);
    c.add("classify", request("/database/item_classify.php"), answered);
    c.add("news", request("/news.json"), answered);
    // A chunked body with the rarer parts of the format: a chunk extension after the size 4, the
    // closing chunk of size 0, and a trailer line before the final empty line.
    c.add("chunked-body",
          "GET /news.json HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n4;x=y\r\nbody\r\n0\r\nTrailer: 1\r\n\r\n",
          answered);
    // The other way to frame a body: the stated 3 bytes are the "abc" at the end. It also has the
    // older protocol version and no query.
    c.add("length-body", "GET /database/maps.php HTTP/1.0\r\nContent-Length: 3\r\n\r\nabc", answered);
}

// =============================================================================================
// The targets
// =============================================================================================

const std::map<std::string, std::function<void(Corpus&)>>& writers()
{
    // The one place that ties a target to its seeds; the key is the corpus folder and the command
    // line name at once. The map sorts by name, so targets are written alphabetically whatever the
    // order here.
    static const std::map<std::string, std::function<void(Corpus&)>> all = {
        {"fuzz_action", action_seeds},
        {"fuzz_altitude", altitude_seeds},
        {"fuzz_app_files", app_files_seeds},
        {"fuzz_binary_reader", binary_reader_seeds},
        {"fuzz_char_phase", char_phase_seeds},
        {"fuzz_combat_step", combat_step_seeds},
        {"fuzz_entity_model", [](Corpus& c) { gr2m_seeds(c, true); }},
        {"fuzz_gr2m", [](Corpus& c) { gr2m_seeds(c, false); }},
        {"fuzz_local_server", local_server_seeds},
        {"fuzz_map_phase", map_phase_seeds},
        {"fuzz_ground", ground_seeds},
        {"fuzz_guild_emblem", guild_emblem_seeds},
        {"fuzz_image", image_seeds},
        {"fuzz_login_picture", login_picture_seeds},
        {"fuzz_model", model_seeds},
        {"fuzz_pending_palettes", pending_palettes_seeds},
        {"fuzz_player_sheet", player_sheet_seeds},
        {"fuzz_skill_presets", skill_presets_seeds},
        {"fuzz_social_packets", social_packets_seeds},
        {"fuzz_sprite", sprite_seeds},
        {"fuzz_status_packets", status_packets_seeds},
        {"fuzz_str_effect", str_effect_seeds},
        {"fuzz_tbx", tbx_seeds},
        {"fuzz_text_tables", text_tables_seeds},
        {"fuzz_updater_zip", updater_zip_seeds},
        {"fuzz_web_api_request", web_api_request_seeds},
        {"fuzz_websocket", websocket_seeds},
        {"fuzz_world", world_seeds},
        {"fuzz_world_packets", world_packets_seeds},
        {"fuzz_zoth", zoth_seeds},
        {"fuzz_zoth_entry", zoth_entry_seeds},
    };
    return all;
}

} // namespace

// Exit code 2 means that the command line was wrong and nothing was written; 1 means that seeds
// were written but at least one fault was counted.
int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <corpus folder> [target ...]\n", argv[0]);
        return 2;
    }
    // The range is empty when no target is named, which stands for all of them. A name given twice
    // counts once.
    std::set<std::string> only(argv + 2, argv + argc);
    // Goes through all the names before the first file is written, so a misspelt one does not
    // leave a corpus that is half renewed.
    for (const std::string& name : only)
        if (!writers().count(name)) {
            std::fprintf(stderr, "no seeds are written for %s\n", name.c_str());
            return 2;
        }
    Corpus corpus(argv[1]);
    for (const auto& [target, write] : writers()) {
        if (!only.empty() && !only.count(target))
            continue;
        // Has to come before the writer, which relies on the target's folder being there and on
        // its name for messages.
        corpus.begin(target);
        write(corpus);
    }
    std::printf("seeds: %d written, %d faults\n", corpus.written(), corpus.failures());
    return corpus.failures() == 0 ? 0 : 1;
}
