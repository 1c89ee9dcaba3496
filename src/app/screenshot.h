#pragma once

// Screenshots under "screenshots" beside the program. The key only sets a request; the
// frame captures the finished image (after the interface and both screen filters) just
// before the swap.

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

// "screenshots/screenshot_YYYY-MM-DD_HH-MM-SS.png" from the local time; when that name
// is taken (exists(name) true), "..._2.png", "..._3.png" and so on, so a second shot in
// the same second keeps the first.
std::string screenshot_name(const std::tm& local, const std::function<bool(const std::string&)>& exists);

// A PNG file of an RGB picture (rows top to bottom, 3 bytes a pixel, no padding); empty
// when the picture has no pixels or cannot be encoded.
std::vector<uint8_t> encode_screenshot_png(int width, int height, const uint8_t* rgb);

// Reads the back buffer (width x height) and writes it as a PNG under folder (the
// program's folder, ending with its separator). Logs "[Screenshot] Saved <path>" and
// returns the relative name, or logs "[Screenshot] Failed to save <path>" and returns "".
std::string take_screenshot(const std::string& folder, int width, int height);
