#pragma once

// A rectangle of the screen, pixels, y down: from (x0, y0) to (x1, y1), the far edges outside it.
struct ScreenRect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
