/*
 * Turns an orbiting camera's target, offset, distance and angles into view and projection
 * matrices, with the small matrix library this needs. Matrices are 16 floats in column-major
 * order, as OpenGL expects, and multiply column vectors. The eye position feeds the view matrix,
 * which get_view_projection combines with the projection; nothing is cached, so changed fields
 * take effect on the next call. follow_cue sets distance and angles within the camera's limits,
 * while mirrored works on a copy.
 */
#include "render/camera.h"

#include <algorithm>
#include <cmath>

// ---- matrix helpers ------------------------------------------------------------

namespace {

// A vector no longer than min_length is left as it is, which avoids dividing by zero.
void normalise_above(float v[3], float min_length)
{
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length > min_length) {
        v[0] /= length;
        v[1] /= length;
        v[2] /= length;
    }
}

// out must not be a or b, because components are written while the inputs are still being read.
void cross(const float a[3], const float b[3], float out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

float dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

} // namespace

namespace mat4 {

void identity(float out[16])
{
    // Indices 0, 5, 10 and 15 are the diagonal.
    for (int i = 0; i < 16; ++i)
        out[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

// Computes a × b, so b acts on a vector first. Element (row r, column c) sits at c * 4 + r, which
// puts a translation at 12 to 14. out must not overlap either input.
void multiply(const float a[16], const float b[16], float out[16])
{
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            float sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += a[k * 4 + r] * b[c * 4 + k];
            out[c * 4 + r] = sum;
        }
}

// Builds a right-handed view matrix: s points right, u up, and f forward, which maps to negative
// z. up must not be parallel to the viewing direction, or the cross product gives no sideways
// axis.
void look_at(const float eye[3], const float centre[3], const float up[3], float min_length, float out[16])
{
    float f[3] = {centre[0] - eye[0], centre[1] - eye[1], centre[2] - eye[2]};
    normalise_above(f, min_length);
    float s[3];
    cross(f, up, s);
    normalise_above(s, min_length);
    float u[3];
    // Already of unit length when s and f are, since they are perpendicular.
    cross(s, f, u);
    out[0] = s[0];
    out[4] = s[1];
    out[8] = s[2];
    // The translation terms move the eye to the origin, expressed in the rotated axes.
    out[12] = -dot(s, eye);
    out[1] = u[0];
    out[5] = u[1];
    out[9] = u[2];
    out[13] = -dot(u, eye);
    out[2] = -f[0];
    out[6] = -f[1];
    out[10] = -f[2];
    out[14] = dot(f, eye);
    out[3] = 0;
    out[7] = 0;
    out[11] = 0;
    out[15] = 1;
}

// Inverts by cofactors: inv receives the transposed cofactor matrix, which is then divided by the
// determinant. Working in inv lets out be the same array as m, and out stays untouched when the
// result is false.
bool inverse(const float m[16], float out[16])
{
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] -
              m[8] * m[2] * m[5];
    // The first row of m times the first column of inv; summing in double reduces cancellation
    // error.
    const double det = static_cast<double>(m[0]) * inv[0] + static_cast<double>(m[1]) * inv[4] +
                       static_cast<double>(m[2]) * inv[8] + static_cast<double>(m[3]) * inv[12];
    // Written as a negated comparison so that a NaN determinant is refused along with one near
    // zero.
    if (!(std::fabs(det) >= 1e-12))
        return false;
    const float scale = static_cast<float>(1.0 / det);
    for (int i = 0; i < 16; ++i)
        out[i] = inv[i] * scale;
    return true;
}

} // namespace mat4

// ---- camera --------------------------------------------------------------------

void Camera::get_eye_position(float out[3]) const
{
    // Yaw 0 and pitch 0 put the eye straight along positive z from the target plus offset. A
    // negative pitch raises it: at -30 degrees and distance 10, it is 5 up and about 8.66 out.
    const float cp = std::cos(pitch);
    out[0] = target[0] + offset[0] + distance * cp * std::sin(yaw);
    out[1] = target[1] + offset[1] + distance * -std::sin(pitch);
    out[2] = target[2] + offset[2] + distance * cp * std::cos(yaw);
}

void Camera::get_view_matrix(float out[16]) const
{
    float eye[3];
    get_eye_position(eye);
    // The same offset shifts the eye and the centre, so it pans the view without turning it.
    const float centre[3] = {target[0] + offset[0], target[1] + offset[1], target[2] + offset[2]};
    const float up[3] = {0, 1, 0};
    mat4::look_at(eye, centre, up, 0.0001f, out);
}

void Camera::get_projection_matrix(float out[16]) const
{
    // fov is the full vertical angle in degrees. The floor keeps a zero angle from dividing by
    // zero. With fov 90, t is 1, so out[5] is 1, and an aspect of 16/9 makes out[0] 0.5625.
    const float t = std::max(std::tan(fov * 3.14159265358979f / 180.0f * 0.5f), 0.0001f);
    for (int i = 0; i < 16; ++i)
        out[i] = 0;
    out[0] = 1.0f / (aspect * t);
    out[5] = 1.0f / t;
    // Depth maps to OpenGL's -1 at the near plane and 1 at the far plane, after division by w,
    // which out[11] sets to negative view z. The two planes must differ.
    out[10] = -(far_plane + near_plane) / (far_plane - near_plane);
    out[11] = -1.0f;
    out[14] = -2.0f * far_plane * near_plane / (far_plane - near_plane);
}

void Camera::get_view_projection(float out[16]) const
{
    float view[16], projection[16];
    get_view_matrix(view);
    get_projection_matrix(projection);
    // The projection stands on the left so that points pass through the view matrix first.
    mat4::multiply(projection, view, out);
}

void Camera::follow_cue(float cue_distance, float rotation, float latitude)
{
    // One bad value drops the whole cue, before any field has changed.
    if (!std::isfinite(cue_distance) || !std::isfinite(rotation) || !std::isfinite(latitude))
        return;
    // Degrees wrapped into one turn (-180..180), then radians.
    const auto turn = [](float degrees) {
        // For example, 270 degrees becomes -90, or about -1.571 radians.
        return static_cast<float>(std::remainder(static_cast<double>(degrees), 360.0)) * 0.017453292f;
    };
    // std::clamp needs an upper bound no smaller than the lower one; the max provides that even
    // when the limits are reversed, and the lower limit then wins.
    distance = std::clamp(cue_distance, distance_min, std::max(distance_min, distance_max));
    yaw = turn(rotation);
    // A yaw_max of 1e8 or more means yaw has no limits.
    if (yaw_max < 1e8f)
        yaw = std::clamp(yaw, yaw_min, std::max(yaw_min, yaw_max));
    pitch = std::clamp(turn(latitude), pitch_min, std::max(pitch_min, pitch_max));
}

Camera Camera::mirrored(float water_level) const
{
    Camera copy = *this;
    // Reflects the target's height across the water: level 3 and height 5 give 1.
    copy.target[1] = 2.0f * water_level - target[1];
    // The flipped sign moves an eye above the target to the same distance below it. This pitch is
    // not clamped, so it may lie outside pitch_min and pitch_max.
    copy.pitch = -pitch;
    return copy;
}
