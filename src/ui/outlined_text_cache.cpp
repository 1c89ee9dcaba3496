/*
 * Draws outlined text as one textured quad per string, from pictures kept in a rectangle reserved
 * inside the ImGui font atlas. draw lays a new text out once, gives it a place, queues its
 * triangles and emits the quad at once; flush later renders the queue through a scratch texture
 * into the font texture. So flush has to run after a frame's draw calls and before its draw lists
 * are rendered. reserve has to precede the atlas build, and init needs a current GL context and an
 * ImGui context. Whenever a picture can't be used, the text is drawn directly instead.
 */
#include "ui/outlined_text_cache.h"

#include "ui/ui_style.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <exception>

// ---- programs -------------------------------------------------------------------------------

namespace {

// Both passes draw in a target's pixels (x right, y down the rows of its texture).
const char* const PLACE_VS = R"(#version 330 core
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_color;
uniform vec2 u_size;
out vec2 v_uv;
out vec4 v_color;
void main()
{
    v_uv = a_uv;
    v_color = a_color;
    gl_Position = vec4(a_pos / u_size * 2.0 - 1.0, 0.0, 1.0);
}
)";

// The glyphs as the interface draws them (texture times colour), blended into a cleared
// target: the target holds the copies' colour premultiplied by their coverage.
const char* const GLYPH_FS = R"(#version 330 core
in vec2 v_uv;
in vec4 v_color;
uniform sampler2D u_texture;
out vec4 frag_color;
void main()
{
    frag_color = v_color * texture(u_texture, v_uv);
}
)";

// The premultiplied picture back to the plain colour and coverage the interface blends.
const char* const COPY_FS = R"(#version 330 core
uniform sampler2D u_scratch;
uniform ivec2 u_origin;
out vec4 frag_color;
void main()
{
    vec4 c = texelFetch(u_scratch, ivec2(gl_FragCoord.xy) - u_origin, 0);
    frag_color = c.a > 0.0 ? vec4(min(c.rgb / c.a, vec3(1.0)), c.a) : vec4(0.0);
}
)";

// A picture unused for this many frames may make way when the part is full.
constexpr uint32_t STALE_FRAMES = 120;

// The GL state flush changes, kept and put back.
struct SavedState {
    // Kept as GLint because glGetIntegerv writes ints; the destructor casts names and enums back
    // to their unsigned types.
    GLint draw_fbo = 0, read_fbo = 0, program = 0, texture = 0, active = 0, vao = 0, buffer = 0;
    GLint viewport[4] = {};
    GLint blend_src_rgb = 0, blend_dst_rgb = 0, blend_src_a = 0, blend_dst_a = 0, eq_rgb = 0, eq_a = 0;
    GLboolean blend = GL_FALSE, scissor = GL_FALSE, depth = GL_FALSE, cull = GL_FALSE, stencil = GL_FALSE;
    GLboolean mask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    GLfloat clear[4] = {};

    // The active unit is read before switching to unit 0, so the caller's unit and the texture
    // bound on unit 0, the only one flush touches, are both kept.
    SavedState()
    {
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_fbo);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_fbo);
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
        glActiveTexture(GL_TEXTURE0);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &buffer);
        glGetIntegerv(GL_VIEWPORT, viewport);
        glGetIntegerv(GL_BLEND_SRC_RGB, &blend_src_rgb);
        glGetIntegerv(GL_BLEND_DST_RGB, &blend_dst_rgb);
        glGetIntegerv(GL_BLEND_SRC_ALPHA, &blend_src_a);
        glGetIntegerv(GL_BLEND_DST_ALPHA, &blend_dst_a);
        glGetIntegerv(GL_BLEND_EQUATION_RGB, &eq_rgb);
        glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &eq_a);
        glGetBooleanv(GL_COLOR_WRITEMASK, mask);
        glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
        blend = glIsEnabled(GL_BLEND);
        scissor = glIsEnabled(GL_SCISSOR_TEST);
        depth = glIsEnabled(GL_DEPTH_TEST);
        cull = glIsEnabled(GL_CULL_FACE);
        stencil = glIsEnabled(GL_STENCIL_TEST);
    }
    // Puts everything back when the object leaves its scope. Unit 0 gets its texture before the
    // caller's unit is made active again; the other way round, the texture could be bound to the
    // wrong unit.
    ~SavedState()
    {
        auto set = [](GLenum cap, GLboolean on) { on ? glEnable(cap) : glDisable(cap); };
        set(GL_BLEND, blend);
        set(GL_SCISSOR_TEST, scissor);
        set(GL_DEPTH_TEST, depth);
        set(GL_CULL_FACE, cull);
        set(GL_STENCIL_TEST, stencil);
        glBlendEquationSeparate(static_cast<GLenum>(eq_rgb), static_cast<GLenum>(eq_a));
        glBlendFuncSeparate(static_cast<GLenum>(blend_src_rgb), static_cast<GLenum>(blend_dst_rgb),
                            static_cast<GLenum>(blend_src_a), static_cast<GLenum>(blend_dst_a));
        glColorMask(mask[0], mask[1], mask[2], mask[3]);
        glClearColor(clear[0], clear[1], clear[2], clear[3]);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw_fbo));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_fbo));
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        glUseProgram(static_cast<GLuint>(program));
        glBindVertexArray(static_cast<GLuint>(vao));
        glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(buffer));
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
        glActiveTexture(static_cast<GLenum>(active));
    }
    SavedState(const SavedState&) = delete;
    SavedState& operator=(const SavedState&) = delete;
};

// The font texture's ImTextureID carries a GL texture name in a pointer-sized value.
GLuint gl_texture(ImTextureID id) { return static_cast<GLuint>(reinterpret_cast<intptr_t>(id)); }

} // namespace

// ---- set-up ---------------------------------------------------------------------------------

OutlinedTextCache::~OutlinedTextCache() { shutdown(); }

// Only asks for the rectangle; its position is fixed when the atlas is built, which is why other
// methods look it up by id. A null atlas leaves the id at -1, so ready_ stays false and each text
// is drawn directly.
void OutlinedTextCache::reserve(ImFontAtlas* atlas)
{
    atlas_ = atlas;
    rect_id_ = -1;
    if (!atlas)
        return;
    // The atlas sizes its width by its glyphs alone: the part needs it this wide.
    atlas->TexDesiredWidth = std::max(atlas->TexDesiredWidth, 2048);
    rect_id_ = atlas->AddCustomRectRegular(REGION_W, REGION_H);
}

// May be called again, since it first releases what an earlier call made. On failure it releases
// the partial set and returns false.
bool OutlinedTextCache::init()
{
    shutdown();
    try {
        glyph_program_.compile(PLACE_VS, GLYPH_FS);
        copy_program_.compile(PLACE_VS, COPY_FS);
    } catch (const std::exception&) { // logged by the compile
        shutdown();
        return false;
    }
    const GLuint glyph = glyph_program_.program, copy = copy_program_.program;
    loc_glyph_size_ = glGetUniformLocation(glyph, "u_size");
    loc_glyph_texture_ = glGetUniformLocation(glyph, "u_texture");
    loc_copy_size_ = glGetUniformLocation(copy, "u_size");
    loc_copy_origin_ = glGetUniformLocation(copy, "u_origin");
    loc_copy_scratch_ = glGetUniformLocation(copy, "u_scratch");

    // Earlier bindings are noted here and put back below, so set-up can run between other GL code.
    GLint bound_texture = 0, bound_fbo = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound_texture);
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound_fbo);
    GLuint t = 0;
    glGenTextures(1, &t);
    scratch_texture_ = t;
    glBindTexture(GL_TEXTURE_2D, t);
    // Null data only allocates storage; flush clears it before each use.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, REGION_W, REGION_H, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // The default minifying filter expects mipmaps, and without them the texture would be
    // incomplete and could not be read.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound_texture));
    GLuint f[2] = {0, 0};
    glGenFramebuffers(2, f);
    scratch_fbo_ = f[0];
    target_fbo_ = f[1];
    // Only the scratch target gets its texture here. The other one is attached anew in each flush,
    // because the font texture can be replaced.
    glBindFramebuffer(GL_FRAMEBUFFER, scratch_fbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, scratch_texture_, 0);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(bound_fbo));
    if (!complete) {
        shutdown();
        return false;
    }

    GLuint v = 0;
    glGenVertexArrays(1, &v);
    vao_ = v;
    glGenBuffers(1, &v);
    vbo_ = v;
    GLint bound_vao = 0, bound_buffer = 0;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &bound_vao);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound_buffer);
    // The vertex array records the layout together with the buffer bound while the pointers are
    // set. Later flushes therefore only bind both and refill the buffer.
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    const GLsizei stride = sizeof(ImDrawVert);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offsetof(ImDrawVert, pos)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offsetof(ImDrawVert, uv)));
    glEnableVertexAttribArray(2);
    // Colours are four bytes and are normalised, so 255 reaches the shader as 1.0.
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                          reinterpret_cast<const void*>(offsetof(ImDrawVert, col)));
    glBindVertexArray(static_cast<GLuint>(bound_vao));
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(bound_buffer));

    // A private draw list for laying texts out; it depends on the current ImGui context's shared
    // data.
    scratch_ = IM_NEW(ImDrawList)(ImGui::GetDrawListSharedData());
    // Also resets the shelves, which shutdown leaves as they were.
    clear_();
    return true;
}

// Each handle is zeroed once deleted, so repeated calls do nothing more; init, its failure paths
// and the destructor all rely on that. The atlas and rectangle id are kept, so a reservation
// outlives a new init.
void OutlinedTextCache::shutdown()
{
    glyph_program_.destroy();
    copy_program_.destroy();
    if (scratch_texture_) {
        const GLuint t = scratch_texture_;
        glDeleteTextures(1, &t);
        scratch_texture_ = 0;
    }
    for (uint32_t* fbo : {&scratch_fbo_, &target_fbo_})
        if (*fbo) {
            const GLuint n = *fbo;
            glDeleteFramebuffers(1, &n);
            *fbo = 0;
        }
    if (vbo_) {
        const GLuint n = vbo_;
        glDeleteBuffers(1, &n);
        vbo_ = 0;
    }
    if (vao_) {
        const GLuint n = vao_;
        glDeleteVertexArrays(1, &n);
        vao_ = 0;
    }
    if (scratch_) {
        IM_DELETE(scratch_);
        scratch_ = nullptr;
    }
    entries_.clear();
    pending_.clear();
    vertices_.clear();
    texture_ = 0;
}

// ---- places ---------------------------------------------------------------------------------

bool OutlinedTextCache::ready_() const
{
    // Without an id from reserve or a texture uploaded for the atlas there is nowhere to keep
    // pictures.
    if (!glyph_program_.program || !atlas_ || rect_id_ < 0 || !atlas_->TexID)
        return false;
    const ImFontAtlasCustomRect* r = atlas_->GetCustomRectByIndex(rect_id_);
    return r && r->IsPacked() && atlas_->TexWidth > 0 && atlas_->TexHeight > 0;
}

// Fills the part in shelves, left to right, each as high as its tallest picture. From empty,
// 101x21 goes to (0,0) and 51x31 to (101,0); the shelf is then 31 high, so the next one starts at
// y 31. A shelf begun for a text that turns out too high stays begun, and a lower text may still
// fit on it.
bool OutlinedTextCache::place_(int w, int h, int& x, int& y)
{
    if (w > REGION_W || h > REGION_H)
        return false;
    if (shelf_x_ + w > REGION_W) {
        shelf_y_ += shelf_h_;
        shelf_x_ = 0;
        shelf_h_ = 0;
    }
    if (shelf_y_ + h > REGION_H)
        return false;
    x = shelf_x_;
    y = shelf_y_;
    shelf_x_ += w;
    shelf_h_ = std::max(shelf_h_, h);
    return true;
}

// Forgets the places but leaves the pixels, which later copies overwrite. Queued work is not
// touched: a caller with texts still queued has to drop them too, or they would be rendered into
// places handed out again.
void OutlinedTextCache::clear_()
{
    entries_.clear();
    shelf_x_ = shelf_y_ = shelf_h_ = 0;
}

// ---- drawing --------------------------------------------------------------------------------

void OutlinedTextCache::draw(ImDrawList* dl, ImFont* font, float size, ImVec2 pos, ImU32 colour, ImU32 outline,
                             const char* begin, const char* end)
{
    // A null end means the text is null-terminated.
    if (!end)
        end = begin + std::strlen(begin);
    // Resolved before the key is built, so a null font and the current font passed explicitly
    // share one picture.
    if (!font)
        font = ImGui::GetFont();
    // A font from another atlas has its glyphs in another texture, which flush would not sample.
    if (!ready_() || font->ContainerAtlas != atlas_) {
        ++direct_;
        ui_style::outlined_text(dl, font, size, pos, colour, outline, begin, end);
        return;
    }
    const uintptr_t texture = reinterpret_cast<uintptr_t>(atlas_->TexID);
    if (texture != texture_) { // a new font texture holds none of the pictures
        clear_();
        pending_.clear();
        vertices_.clear();
        texture_ = texture;
    }
    // The key is the raw bytes of the fixed-size values followed by the text, so no separators are
    // needed. Colours belong to it because they are baked into the picture; the position does not,
    // so one picture serves anywhere on screen.
    key_.assign(reinterpret_cast<const char*>(&font), sizeof font);
    key_.append(reinterpret_cast<const char*>(&size), sizeof size);
    key_.append(reinterpret_cast<const char*>(&colour), sizeof colour);
    key_.append(reinterpret_cast<const char*>(&outline), sizeof outline);
    key_.append(begin, end);
    auto it = entries_.find(key_);
    if (it == entries_.end()) {
        // The text laid out once at the origin: its copies' triangles and their bounds.
        ImDrawList& s = *scratch_;
        // Empties the list's buffers from the previous layout.
        s._ResetForNewFrame();
        // Text is skipped outside the clip rectangle, and outline copies may lie left of or above
        // the origin, so it reaches far to both sides.
        s.PushClipRect(ImVec2(-16384.0f, -16384.0f), ImVec2(16384.0f, 16384.0f));
        // ImGui expects the list's current texture to be the font's atlas when text is added.
        s.PushTextureID(atlas_->TexID);
        ui_style::outlined_text(&s, font, size, ImVec2(0, 0), colour, outline, begin, end);
        Entry e;
        // A text without visible glyphs makes no vertices. Its entry is stored all the same, so it
        // is not laid out again on the next draw.
        if (s.VtxBuffer.Size > 0) {
            float x0 = s.VtxBuffer[0].pos.x, y0 = s.VtxBuffer[0].pos.y, x1 = x0, y1 = y0;
            for (const ImDrawVert& v : s.VtxBuffer) {
                x0 = std::min(x0, v.pos.x);
                y0 = std::min(y0, v.pos.y);
                x1 = std::max(x1, v.pos.x);
                y1 = std::max(y1, v.pos.y);
            }
            // Bounds are widened to whole pixels: x from -1.5 to 40.3 gives left -2 and width 41 +
            // 2 = 43.
            e.left = static_cast<int>(std::floor(x0));
            e.top = static_cast<int>(std::floor(y0));
            e.w = static_cast<int>(std::ceil(x1)) - e.left;
            e.h = static_cast<int>(std::ceil(y1)) - e.top;
            // A pixel apart from its neighbours in the part.
            if (!place_(e.w + 1, e.h + 1, e.x, e.y)) {
                // Lets flush consider emptying the part. No entry is stored, so the text asks for
                // a place again on its next draw.
                full_ = true;
                ++direct_;
                ui_style::outlined_text(dl, font, size, pos, colour, outline, begin, end);
                return;
            }
            Pending p{e.x, e.y, e.w, e.h, vertices_.size(), 0};
            // Moves the bounds' corner onto the place: with left -2 and place x 100 the shift is
            // 102, and a vertex at -1.5 lands on 100.5. Whole-pixel shifts leave the glyphs'
            // sampling unchanged.
            const ImVec2 shift(static_cast<float>(e.x - e.left), static_cast<float>(e.y - e.top));
            // Indices are resolved into plain triangles, so many texts can share one buffer and
            // one draw call. Their order is kept, so later copies still cover earlier ones.
            for (int i = 0; i < s.IdxBuffer.Size; ++i) {
                ImDrawVert v = s.VtxBuffer[s.IdxBuffer[i]];
                v.pos.x += shift.x;
                v.pos.y += shift.y;
                vertices_.push_back(v);
            }
            p.count = vertices_.size() - p.first;
            pending_.push_back(p);
        }
        it = entries_.emplace(key_, e).first;
    }
    Entry& e = it->second;
    // Marks the picture as in use this frame, for the staleness test in flush.
    e.used = frame_;
    if (e.w <= 0 || e.h <= 0)
        return; // nothing of the text shows
    const ImFontAtlasCustomRect* r = atlas_->GetCustomRectByIndex(rect_id_);
    const float tw = static_cast<float>(atlas_->TexWidth), th = static_cast<float>(atlas_->TexHeight);
    // The font places text at its position cut to whole pixels (toward zero).
    const ImVec2 p0(std::trunc(pos.x) + static_cast<float>(e.left), std::trunc(pos.y) + static_cast<float>(e.top));
    const ImVec2 p1(p0.x + static_cast<float>(e.w), p0.y + static_cast<float>(e.h));
    // The place is relative to the part, so the part's own atlas position is added before scaling
    // to 0..1.
    const ImVec2 uv0(static_cast<float>(r->X + e.x) / tw, static_cast<float>(r->Y + e.y) / th);
    const ImVec2 uv1(static_cast<float>(r->X + e.x + e.w) / tw, static_cast<float>(r->Y + e.y + e.h) / th);
    // White leaves the picture's own colours unchanged. A new picture's pixels don't exist yet;
    // they are needed only when the list is rendered.
    dl->AddImage(atlas_->TexID, p0, p1, uv0, uv1, IM_COL32_WHITE);
}

// Counts a frame on each call, even with nothing queued, so it is meant to run once per frame.
void OutlinedTextCache::flush()
{
    ++frame_;
    if (!ready_()) { // the font texture went away: its pictures with it
        clear_();
        pending_.clear();
        vertices_.clear();
        return;
    }
    if (!pending_.empty()) {
        // Restores the caller's GL state at the end of this block.
        const SavedState saved;
        const ImFontAtlasCustomRect* r = atlas_->GetCustomRectByIndex(rect_id_);
        // Scissor and colour mask limit glClear as well as drawing, so both are reset before the
        // scratch is cleared.
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glDisable(GL_STENCIL_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glBindVertexArray(vao_);
        glBindBuffer(GL_ARRAY_BUFFER, vbo_);
        glActiveTexture(GL_TEXTURE0);

        // The copies of every new text blended into the scratch at its place.
        glBindFramebuffer(GL_FRAMEBUFFER, scratch_fbo_);
        glViewport(0, 0, REGION_W, REGION_H);
        glClearColor(0, 0, 0, 0);
        // The scratch holds only this flush's new texts, each at the same place it will have in
        // the part.
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_BLEND);
        glBlendEquation(GL_FUNC_ADD);
        // Alpha uses its own factors so that coverage accumulates properly: two overlapping copies
        // of alpha 0.5 give 0.5 + 0.5 * 0.5 = 0.75. The colour comes out multiplied by that
        // coverage, which the copy shader divides out.
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glUseProgram(glyph_program_.program);
        glUniform2f(loc_glyph_size_, static_cast<float>(REGION_W), static_cast<float>(REGION_H));
        glUniform1i(loc_glyph_texture_, 0);
        // The font texture is read in this pass and written in the next. The scratch between them
        // avoids sampling a texture while drawing into it.
        glBindTexture(GL_TEXTURE_2D, gl_texture(atlas_->TexID));
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices_.size() * sizeof(ImDrawVert)), vertices_.data(),
                     GL_STREAM_DRAW);
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertices_.size()));

        // Each place copied into the font texture's part, in plain colour.
        std::vector<ImDrawVert>& quads = vertices_;
        // The list can be reused at this point because glBufferData has already copied the glyph
        // triangles.
        quads.clear();
        for (const Pending& p : pending_) {
            const float x0 = static_cast<float>(r->X + p.x), y0 = static_cast<float>(r->Y + p.y);
            const float x1 = x0 + static_cast<float>(p.w), y1 = y0 + static_cast<float>(p.h);
            // Two triangles covering just this place, so glyphs and older pictures around it stay
            // untouched. The copy shader takes its texel from the pixel position, so texture
            // coordinates and colour are only filler.
            const ImVec2 corners[6] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y0}, {x1, y1}, {x0, y1}};
            for (const ImVec2& c : corners)
                quads.push_back(ImDrawVert{c, ImVec2(0, 0), IM_COL32_WHITE});
        }
        glBindFramebuffer(GL_FRAMEBUFFER, target_fbo_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, gl_texture(atlas_->TexID), 0);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
            glViewport(0, 0, atlas_->TexWidth, atlas_->TexHeight);
            // The copy has to replace what an earlier picture left there, transparent pixels
            // included, not blend over it.
            glDisable(GL_BLEND);
            glUseProgram(copy_program_.program);
            glUniform2f(loc_copy_size_, static_cast<float>(atlas_->TexWidth), static_cast<float>(atlas_->TexHeight));
            // Takes the atlas position back to the scratch: with the part at x 4 and a place at x
            // 100, atlas pixel 104 reads scratch texel 100.
            glUniform2i(loc_copy_origin_, r->X, r->Y);
            glUniform1i(loc_copy_scratch_, 0);
            glBindTexture(GL_TEXTURE_2D, scratch_texture_);
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(quads.size() * sizeof(ImDrawVert)), quads.data(),
                         GL_STREAM_DRAW);
            glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(quads.size()));
        }
        // Detached so that the framebuffer doesn't keep a font texture alive after it is deleted
        // elsewhere.
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    }
    pending_.clear();
    vertices_.clear();
    // A full part makes way once some of its pictures are stale; the texts shown this frame
    // are made again in the next.
    if (full_) {
        // Set again by the next draw that finds no room, so the test below is repeated only while
        // space is short.
        full_ = false;
        // A picture last used at frame 100 counts as stale from frame 220. If none is stale the
        // part is kept, because emptying it would only make the shown texts compete for the same
        // space again. Quads already emitted this frame stay valid, as the pixels change no
        // earlier than the next flush.
        const bool stale = std::any_of(entries_.begin(), entries_.end(),
                                       [&](const auto& kv) { return frame_ - kv.second.used >= STALE_FRAMES; });
        if (stale)
            clear_();
    }
}
