#pragma once

// The orbit camera of the game world and the 4 x 4 matrix helpers the renderers share.
// Matrices are float[16], column-major (element (row r, column c) at [c * 4 + r]), in
// OpenGL clip conventions (depth -1..1), passed to GL without transposition. World
// units have y up. No GL here: the game loop's world-to-screen projection and the tests
// use these without a context.

namespace mat4 {

void identity(float out[16]);
// out = a * b; out may alias neither input.
void multiply(const float a[16], const float b[16], float out[16]);
// A right-handed look-at from eye toward centre with the given up vector: f =
// normalise(centre - eye), s = normalise(f x up), u = s x f; rows s, u, -f with
// translations -s.e, -u.e, f.e. Each normalisation divides only when the vector is
// longer than min_length and leaves it unchanged otherwise.
void look_at(const float eye[3], const float centre[3], const float up[3], float min_length, float out[16]);
// General inverse by cofactors; false, leaving out untouched, when the absolute
// determinant is below 1e-12.
bool inverse(const float m[16], float out[16]);

} // namespace mat4

struct Camera {
    float target[3] = {0, 0, 0}; // orbit centre, world units
    float distance = 200;        // orbit centre to eye
    float yaw = 0;               // about the vertical axis, radians
    float pitch = -0.65f;        // elevation, radians; negative puts the eye above the target
    float fov = 15;              // vertical field of view, degrees
    float near_plane = 1;
    float far_plane = 5000;
    float aspect = 4.0f / 3.0f; // width / height; the game loop follows window resizes
    float yaw_min = -1e9f;      // limits the game loop applies to yaw
    float yaw_max = 1e9f;
    float pitch_min = -1.05f; // limits the game loop applies to pitch
    float pitch_max = -0.5f;
    float distance_min = 40; // limits the game loop applies when zooming
    float distance_max = 90;
    bool view_point_set = false; // the map's view-point entry has configured the camera
    float offset[3] = {0, 0, 0}; // added to target for eye and look-at (camera shake)

    // e = (target + offset) + distance * (cos p sin y, -sin p, cos p cos y).
    void get_eye_position(float out[3]) const;
    // Look-at from the eye toward target + offset, up (0, 1, 0), threshold 0.0001.
    void get_view_matrix(float out[16]) const;
    // Perspective with t = max(tan(fov / 2), 0.0001).
    void get_projection_matrix(float out[16]) const;
    // projection * view.
    void get_view_projection(float out[16]) const;
    // Takes the server's camera cue (distance, rotation and latitude in degrees) inside the
    // limits the player's mouse has: the distance within the zoom range, both angles wrapped
    // into one turn, the latitude then within the pitch range and the rotation within the yaw
    // range where the map sets one. A value that is no number changes nothing.
    void follow_cue(float cue_distance, float rotation, float latitude);
    // The copy for the water reflection: target y becomes 2 * level - y, pitch is
    // negated, everything else (offset included) is kept.
    Camera mirrored(float water_level) const;
};
