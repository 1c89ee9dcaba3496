// Texture upload in a real OpenGL 3.3 core context under the X display: filters, wrap
// modes, the mipmap chain, the binding left behind, anisotropy and release.
#include "render/texture_upload.h"

#include "render/gl_census.h"
#include "resources/texture.h"
#include "support/gl_context.h"
#include "support/image_writer.h"

#include <GL/glew.h>

#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<uint8_t>;
using test_support::BmpFile;
using test_support::write_bmp;

// A 2 × 2 32-bit picture: its alpha is kept, so every pixel comes back as written.
BmpFile small_32()
{
    // In a BMP header a negative height means the rows run from the top down. Each row is 2 pixels
    // of 4 bytes, and 8 bytes is already a multiple of four, so the pixel array carries no row
    // padding.
    BmpFile f;
    f.width = 2;
    f.height = -2;
    f.bpp = 32;
    f.pixels = {0, 0, 255, 255, 0, 255, 0, 128, /* */ 255, 0, 0, 64, 255, 255, 255, 255};
    return f;
}

// test_support::GlContext keeps LeakSanitizer looking away while a context lives: besides
// SDL's start-up on X11, Mesa's software driver keeps some of what it builds for mipmap
// generation until the process ends.
using test_support::GlContext;

// Queries go through the 2D binding, and the helper leaves that binding at 0 rather than putting
// back what it found. A check on the binding an upload left behind therefore has to come before
// the first call of this helper.
GLint tex_parameter(GLuint texture, GLenum name)
{
    GLint value = 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
    glBindTexture(GL_TEXTURE_2D, 0);
    return value;
}

// A level that was never given an image reports a width of 0, so asking for level 1 shows whether
// a mipmap chain exists. Like tex_parameter it leaves the 2D binding at 0.
GLint level_parameter(GLuint texture, GLint level, GLenum name)
{
    GLint value = 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, name, &value);
    glBindTexture(GL_TEXTURE_2D, 0);
    return value;
}

// The width and height must be the real size of the level: glGetTexImage writes the whole level
// without knowing how long the buffer is. A 3 x 2 level needs 3 * 2 * 4 = 24 bytes. The 0xCD
// filler makes a read that wrote nothing differ from the pixels the tests expect.
Bytes read_level(GLuint texture, GLint level, int width, int height)
{
    Bytes out(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0xCD);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return out;
}

GLint bound_texture()
{
    // A failed query leaves the variable as it was, so starting at -1 keeps it from passing for
    // the 0 that means no texture is bound.
    GLint name = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
    return name;
}

TEST(TextureUpload, NearestClampHoldsThePixelsWithoutMipmaps)
{
    GlContext gl;
    REQUIRE_GL_CONTEXT(gl);
    // 3 pixels wide: 12-byte rows, which the default unpack alignment of 4 meets.
    const Bytes pixels = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, //
                          13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
    // The last two arguments choose nearest filtering and edge clamping, in that order; the
    // mixed-flags test below tells them apart.
    const GLuint tex = upload_rgba_texture(pixels.data(), 3, 2, true, true);
    ASSERT_NE(tex, 0u);
    // Read before the parameter helpers run, since they set the binding to 0 themselves and would
    // hide a texture left bound.
    EXPECT_EQ(bound_texture(), 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    EXPECT_EQ(level_parameter(tex, 0, GL_TEXTURE_WIDTH), 3);
    EXPECT_EQ(level_parameter(tex, 0, GL_TEXTURE_HEIGHT), 2);
    EXPECT_EQ(level_parameter(tex, 0, GL_TEXTURE_INTERNAL_FORMAT), GL_RGBA8);
    EXPECT_EQ(level_parameter(tex, 1, GL_TEXTURE_WIDTH), 0) << "no mipmaps";
    EXPECT_EQ(tex_parameter(tex, GL_TEXTURE_MIN_FILTER), GL_NEAREST);
    EXPECT_EQ(tex_parameter(tex, GL_TEXTURE_MAG_FILTER), GL_NEAREST);
    EXPECT_EQ(tex_parameter(tex, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(tex_parameter(tex, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
    // The 24 bytes all differ, so swapped channels, flipped rows or a shifted row start would each
    // show up here.
    EXPECT_EQ(read_level(tex, 0, 3, 2), pixels);
    glDeleteTextures(1, &tex);
}

TEST(TextureUpload, LinearRepeatBuildsTheMipmapChain)
{
    GlContext gl;
    REQUIRE_GL_CONTEXT(gl);
    Bytes pixels;
    // One RGBA value for each of the 4 x 4 texels, 64 bytes in all.
    for (int i = 0; i < 16; ++i)
        pixels.insert(pixels.end(), {40, 80, 120, 200});
    const GLuint tex = upload_rgba_texture(pixels.data(), 4, 4, false, false);
    ASSERT_NE(tex, 0u);
    EXPECT_EQ(bound_texture(), 0);
    EXPECT_EQ(tex_parameter(tex, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(tex_parameter(tex, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    EXPECT_EQ(tex_parameter(tex, GL_TEXTURE_WRAP_S), GL_REPEAT);
    EXPECT_EQ(tex_parameter(tex, GL_TEXTURE_WRAP_T), GL_REPEAT);
    // Each level halves the one before, 4 to 2 to 1, so level 2 is the last of the chain.
    EXPECT_EQ(level_parameter(tex, 1, GL_TEXTURE_WIDTH), 2);
    EXPECT_EQ(level_parameter(tex, 2, GL_TEXTURE_WIDTH), 1);
    EXPECT_EQ(read_level(tex, 0, 4, 4), pixels);
    // Averaging equal texels gives the same value back, so an exact comparison holds here whatever
    // filter the driver uses to shrink the levels.
    EXPECT_EQ(read_level(tex, 2, 1, 1), (Bytes{40, 80, 120, 200})) << "a flat colour keeps its value in the chain";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    glDeleteTextures(1, &tex);
}

TEST(TextureUpload, MixedFlagsAndADecodedBmp)
{
    GlContext gl;
    REQUIRE_GL_CONTEXT(gl);
    BmpFile f = small_32();
    const ImageData img = load_bmp(write_bmp(f));
    // Each flag is set once without the other, which shows that the filter does not decide the
    // wrap mode or the other way round.
    const GLuint a = upload_rgba_texture(img.pixels.data(), img.width, img.height, true, false);
    const GLuint b = upload_rgba_texture(img.pixels.data(), img.width, img.height, false, true);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_NE(a, b);
    EXPECT_EQ(tex_parameter(a, GL_TEXTURE_MIN_FILTER), GL_NEAREST);
    EXPECT_EQ(tex_parameter(a, GL_TEXTURE_WRAP_S), GL_REPEAT);
    EXPECT_EQ(tex_parameter(b, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(tex_parameter(b, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(read_level(a, 0, 2, 2), img.pixels);
    EXPECT_EQ(read_level(b, 0, 2, 2), img.pixels);
    delete_texture(a);
    delete_texture(b);
    EXPECT_EQ(glIsTexture(a), GL_FALSE);
    EXPECT_EQ(glIsTexture(b), GL_FALSE);
    delete_texture(0); // nothing to release
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(GlCensus, CountsTheLiveTexturesAndBuffers)
{
    GlContext gl;
    REQUIRE_GL_CONTEXT(gl);
    // Counts are compared with this starting point, because the context may already hold objects
    // of its own.
    const GlCensus before = gl_census();
    const Bytes pixel = {1, 2, 3, 4};
    GLuint t[3];
    for (GLuint& name : t)
        name = upload_rgba_texture(pixel.data(), 1, 1, true, true);
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    GLuint unbound = 0; // a name never bound is no object yet
    glGenBuffers(1, &unbound);
    // glGenBuffers only reserves a name; the first bind turns it into a buffer object. That is why
    // one of the two generated names is expected in the count.
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    GlCensus now = gl_census();
    EXPECT_EQ(now.textures, before.textures + 3);
    EXPECT_EQ(now.buffers, before.buffers + 1);

    delete_texture(t[1]); // a hole below the newest name
    now = gl_census();
    EXPECT_EQ(now.textures, before.textures + 2);
    delete_texture(t[0]);
    delete_texture(t[2]);
    glDeleteBuffers(1, &buffer);
    glDeleteBuffers(1, &unbound);
    now = gl_census();
    EXPECT_EQ(now.textures, before.textures);
    EXPECT_EQ(now.buffers, before.buffers);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(TextureAnisotropy, ClampsToTheDeviceMaximum)
{
    GlContext gl;
    REQUIRE_GL_CONTEXT(gl);
    if (!GLEW_EXT_texture_filter_anisotropic)
        GTEST_SKIP() << "this driver has no GL_EXT_texture_filter_anisotropic";
    GLfloat maximum = 0.0f;
    glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &maximum);
    // With a smaller maximum the request for 2 below would itself be clamped, and the two cases
    // could not be told apart.
    ASSERT_GE(maximum, 2.0f);

    const Bytes pixels(4 * 4 * 4, 128);
    const GLuint tex = upload_rgba_texture(pixels.data(), 4, 4, false, false);
    auto anisotropy = [&] {
        GLfloat value = 0.0f;
        glBindTexture(GL_TEXTURE_2D, tex);
        glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, &value);
        glBindTexture(GL_TEXTURE_2D, 0);
        return value;
    };
    // 1 is the OpenGL default, so the upload on its own leaves anisotropy off.
    EXPECT_EQ(anisotropy(), 1.0f);
    set_texture_anisotropy(tex, 2.0f);
    EXPECT_EQ(anisotropy(), 2.0f);
    EXPECT_EQ(bound_texture(), 0);
    // Four times the limit must come back as the limit: on a device with a maximum of 16, a
    // request for 64 reads back as 16.
    set_texture_anisotropy(tex, maximum * 4);
    EXPECT_EQ(anisotropy(), maximum);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    glDeleteTextures(1, &tex);
}

// Without the extension nothing happens: no parameter changes and no binding moves.
// can_read: the parameter can still be queried (through the ARB name of the same
// parameter); Mesa refuses the query once the EXT extension is hidden.
void expect_anisotropy_untouched(bool can_read)
{
    const Bytes pixels(4 * 4 * 4, 128);
    const GLuint tex = upload_rgba_texture(pixels.data(), 4, 4, false, false);
    const GLuint other = upload_rgba_texture(pixels.data(), 4, 4, true, true);
    // Another texture is bound on purpose. A call that bound tex, or that reset the binding to 0
    // afterwards, would then be noticed.
    glBindTexture(GL_TEXTURE_2D, other);
    set_texture_anisotropy(tex, 8.0f);
    EXPECT_EQ(bound_texture(), static_cast<GLint>(other)) << "the texture was bound";
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    if (can_read) {
        GLfloat value = 0.0f;
        glBindTexture(GL_TEXTURE_2D, tex);
        glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY, &value);
        glBindTexture(GL_TEXTURE_2D, 0);
        // The default of 1 must survive the request for 8 made above.
        EXPECT_EQ(value, 1.0f);
    }
    GLuint names[2] = {tex, other};
    glDeleteTextures(2, names);
}

TEST(TextureAnisotropy, DoesNothingWhenGlewReportsNoExtension)
{
    GlContext gl;
    REQUIRE_GL_CONTEXT(gl);
    // GLEW keeps this flag in a process-wide variable, so it has to be put back for whatever runs
    // later. The saved value also tells whether the driver really has the parameter and can answer
    // a query for it.
    const GLboolean saved = __GLEW_EXT_texture_filter_anisotropic;
    __GLEW_EXT_texture_filter_anisotropic = GL_FALSE;
    expect_anisotropy_untouched(saved != GL_FALSE);
    __GLEW_EXT_texture_filter_anisotropic = saved;
}

TEST(TextureAnisotropy, DoesNothingInAContextWithoutTheExtension)
{
    // Mesa hides an extension named in MESA_EXTENSION_OVERRIDE from every context that
    // the process makes after reading it (once, at its first context).
    setenv("MESA_EXTENSION_OVERRIDE", "-GL_EXT_texture_filter_anisotropic", 1);
    // The context has to be made while the variable is set, because Mesa reads the override when a
    // context is created.
    GlContext gl;
    REQUIRE_GL_CONTEXT(gl);
    unsetenv("MESA_EXTENSION_OVERRIDE");
    if (GLEW_EXT_texture_filter_anisotropic)
        GTEST_SKIP() << "the driver still offers GL_EXT_texture_filter_anisotropic (not Mesa, or this process made "
                        "a context before); run this test alone";
    expect_anisotropy_untouched(false);
}

} // namespace
