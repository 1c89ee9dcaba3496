#pragma once

// The game's web API: its base URL and the URLs of the database endpoints (item,
// monster and map lists and details). Only text is built here; callers send the
// requests with http::get_async and read the JSON replies.

#include "services/deployment.h"

#include <string>

namespace api {

// The built-in web API base: the build's (empty when the build names none, and then
// nothing is fetched from it). The settings key api_base_url overrides it.
inline constexpr const char* DEFAULT_BASE_URL = deployment::API_BASE_URL;

// Replaces the base (an empty text keeps the current one), then strips every
// trailing "/". Called once at start-up with the settings value, before any builder.
void set_base_url(const std::string& base);
const std::string& base_url();
// A web API is known: the base is not empty. Callers send no request when it is not.
bool configured();

// Percent-encoding: ASCII letters, digits and - . _ ~ stay, every other byte becomes
// %XX with upper-case hex digits (a space is %20, never +).
std::string urlencode(const std::string& text);

// Lists. Text parameters are left out when empty; page only when above 1, limit only
// when above 0; element, race and size only when 0 or above; mvp and natural only
// when set; lv_min and lv_max only when above 0.
std::string url_items_list(const std::string& q, const std::string& type, int page, int limit, const std::string& sort,
                           const std::string& dir);
std::string url_mobs_list(const std::string& q, int element, int race, int size, bool mvp, bool natural, int lv_min,
                          int lv_max, int page, int limit, const std::string& sort, const std::string& dir);
std::string url_maps_list(const std::string& q, int page, int limit);

// Details.
std::string url_item_detail(int id);
std::string url_mob_detail(int id);
std::string url_map_detail(const std::string& map_name);

} // namespace api
