/*
 * Renders depth maps for the sun and for a fixed set of point-light slots. For both, begin_pass
 * computes the light's matrix, saves the caller's state and binds the map; the caller then draws
 * its casters, and end_pass puts the state back. The matrix stays in the object for the later
 * lookups. Each object has room for one saved state, so its passes must not be nested.
 */
#include "render/shadow_map.h"

#include "render/camera.h"

#include <GL/glew.h>

#include <cmath>

// ---- internal helpers ----------------------------------------------------------

namespace {

// A depth texture and a framebuffer that has it as its only attachment. Leaves the
// caller's framebuffer and texture 0 bound.
void create_depth_target(int size, uint32_t& fbo, uint32_t& tex)
{
    GLint previous_fbo = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous_fbo);
    GLuint t = 0;
    glGenTextures(1, &t);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT32F, size, size, 0, GL_DEPTH_COMPONENT, GL_FLOAT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Lookups return the result of comparing a reference depth with the stored one, not the depth
    // itself; with linear filtering GL may blend the results of neighbouring texels.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
    // The border holds the farthest depth, so a lookup outside the map passes the LEQUAL test for
    // references up to 1 and counts as lit.
    const float border[4] = {1, 1, 1, 1};
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    glBindTexture(GL_TEXTURE_2D, 0);
    GLuint f = 0;
    glGenFramebuffers(1, &f);
    glBindFramebuffer(GL_FRAMEBUFFER, f);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, t, 0);
    // There is no colour attachment, so drawing and reading colour are turned off; GL 3.3 may
    // otherwise call the framebuffer incomplete. The setting belongs to this framebuffer and needs
    // no restoring.
    glDrawBuffer(GL_NONE);
    glReadBuffer(GL_NONE);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous_fbo));
    fbo = f;
    tex = t;
}

void delete_depth_target(uint32_t& fbo, uint32_t& tex)
{
    if (fbo != 0) {
        GLuint f = fbo;
        glDeleteFramebuffers(1, &f);
        fbo = 0;
    }
    if (tex != 0) {
        GLuint t = tex;
        glDeleteTextures(1, &t);
        tex = 0;
    }
}

// Saves viewport, framebuffer and polygon offset, binds the map and sets the depth-only
// pass state.
void begin_depth_pass(uint32_t fbo, int size, int32_t saved_viewport[4], int32_t& saved_fbo, float saved_offset[2])
{
    glGetIntegerv(GL_VIEWPORT, saved_viewport);
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &saved_fbo);
    glGetFloatv(GL_POLYGON_OFFSET_FACTOR, &saved_offset[0]);
    glGetFloatv(GL_POLYGON_OFFSET_UNITS, &saved_offset[1]);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, size, size);
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glEnable(GL_POLYGON_OFFSET_FILL);
    // Pushes the stored depth away from the light, more on steep slopes, so that a lit surface
    // does not shadow itself through rounding.
    glPolygonOffset(2.0f, 4.0f);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
}

void end_depth_pass(const int32_t saved_viewport[4], int32_t saved_fbo, const float saved_offset[2])
{
    // Colour writes and the offset switch get fixed values, not the caller's earlier ones; depth
    // testing and depth writes stay on after the pass.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(saved_offset[0], saved_offset[1]);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(saved_fbo));
    glViewport(saved_viewport[0], saved_viewport[1], saved_viewport[2], saved_viewport[3]);
}

} // namespace

// ---- sun -----------------------------------------------------------------------

void sun_light_view_projection(const float* light_dir, const float* centre, float radius, float out[16])
{
    // light_dir points from the scene towards the sun; with unit length the eye stands 150 units
    // from the centre.
    const float eye[3] = {centre[0] + light_dir[0] * 150, centre[1] + light_dir[1] * 150,
                          centre[2] + light_dir[2] * 150};
    float up[3] = {0, 1, 0};
    // A nearly vertical light is almost parallel to the Y axis, which would leave look_at no
    // usable sideways direction, so X serves as up.
    if (std::fabs(light_dir[1]) > 0.99f) {
        up[0] = 1;
        up[1] = 0;
    }
    float view[16];
    mat4::look_at(eye, centre, up, 1e-6f, view);
    float projection[16] = {};
    // Orthographic, stored by columns: with radius 50, a point 25 units sideways from the centre
    // lands at 0.5, and the map edge is at 50.
    projection[0] = 1.0f / radius;
    projection[5] = 1.0f / radius;
    // Depth runs from 1 to 400 units before the eye: at 1 it gives (2 - 401) / 399 = -1, at 400
    // (800 - 401) / 399 = 1. Casters outside that span are clipped.
    projection[10] = -2.0f / 399.0f;
    projection[14] = -401.0f / 399.0f;
    projection[15] = 1;
    mat4::multiply(projection, view, out);
}

ShadowMap::~ShadowMap() { shutdown(); }

void ShadowMap::init(int new_size)
{
    // Frees an earlier map, so init can be called again with another size.
    shutdown();
    size = new_size;
    create_depth_target(size, fbo, depth_tex);
}

void ShadowMap::begin_pass(const float* light_dir, const float* centre, float radius)
{
    sun_light_view_projection(light_dir, centre, radius, light_vp);
    begin_depth_pass(fbo, size, saved_viewport, saved_fbo, saved_offset_);
}

void ShadowMap::end_pass() { end_depth_pass(saved_viewport, saved_fbo, saved_offset_); }

void ShadowMap::shutdown() { delete_depth_target(fbo, depth_tex); }

// ---- point lights ---------------------------------------------------------------

void point_light_view_projection(const float* light_pos, float range, float out[16])
{
    // The light looks straight down, so its map covers what lies below it; up is Z because Y is
    // parallel to the view.
    const float below[3] = {light_pos[0], light_pos[1] - 1, light_pos[2]};
    const float up[3] = {0, 0, 1};
    float view[16];
    mat4::look_at(light_pos, below, up, 1e-6f, view);
    // A far plane at or in front of the near plane (0.1) would make the depth range
    // empty and the matrix infinite; such a light lights nothing anyway.
    const float near_plane = 0.1f;
    // A range of 10 is kept and 0.05 becomes 0.2.
    const float far_plane = std::fmax(range, near_plane * 2);
    float projection[16] = {};
    // One unit below the light, the map reaches 1 / 0.4656553, about 2.15 units, to each side: an
    // opening of roughly 130 degrees.
    projection[0] = 0.4656553f;
    projection[5] = 0.4656553f;
    // With the -1 below, w becomes the distance below the light. For range 10 the entries are
    // about -1.0202 and -0.2020, so distance 0.1 maps to -1 and distance 10 to 1.
    projection[10] = -(far_plane + near_plane) / (far_plane - near_plane);
    projection[11] = -1;
    projection[14] = -2 * far_plane * near_plane / (far_plane - near_plane);
    mat4::multiply(projection, view, out);
}

PointLightShadow::~PointLightShadow() { shutdown(); }

void PointLightShadow::init()
{
    shutdown();
    for (int i = 0; i < SLOTS; ++i)
        create_depth_target(SIZE, fbo[i], depth_tex[i]);
}

void PointLightShadow::begin_pass(int slot, const float* light_pos, float range)
{
    // A slot out of range starts no pass and leaves in_pass_ alone, so the matching end_pass has
    // nothing to restore.
    if (slot < 0 || slot >= SLOTS)
        return;
    point_light_view_projection(light_pos, range, vp[slot]);
    begin_depth_pass(fbo[slot], SIZE, saved_viewport, saved_fbo, saved_offset_);
    in_pass_ = true;
}

void PointLightShadow::end_pass()
{
    // Without a started pass the saved values are stale, and restoring them would upset the
    // caller's viewport and framebuffer.
    if (!in_pass_)
        return;
    end_depth_pass(saved_viewport, saved_fbo, saved_offset_);
    in_pass_ = false;
}

void PointLightShadow::shutdown()
{
    for (int i = 0; i < SLOTS; ++i)
        delete_depth_target(fbo[i], depth_tex[i]);
}
