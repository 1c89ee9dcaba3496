/*
 * Builds request URLs as text from one process-wide base, a fixed endpoint path and a query. The
 * list builders pass a flag from parameter to parameter; the first one actually written clears it,
 * so optional filters can drop out in any combination. Text values are percent-encoded, numbers
 * are written as they are. The base is read on each call without a lock, so changing it affects
 * only URLs built afterwards and must not overlap with a builder on another thread.
 */
#include "services/api_client.h"

#include <cstdio>

namespace api {

// ---- state ---------------------------------------------------------------------

namespace {

std::string g_base_url = DEFAULT_BASE_URL; // no trailing "/" once set_base_url has run

// Each path brings its own leading slash, which is why the base is kept without a trailing one.
constexpr const char* ITEMS_PATH = "/database/items.php";
constexpr const char* MOBS_PATH = "/database/monsters.php";
constexpr const char* MAPS_PATH = "/database/maps.php";

// ---- internal helpers ------------------------------------------------------------

bool is_unreserved(unsigned char c)
{
    // Explicit ASCII ranges do not depend on the locale, and bytes from 0x80 up fail them all, so
    // each byte of a multibyte character is escaped.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// The name goes in unescaped, so it must already be URL-safe.
void start_param(std::string& url, bool& first, const char* name)
{
    url += first ? '?' : '&';
    first = false;
    url += name;
    url += '=';
}

// A text parameter is left out when its value is empty.
void append_param(std::string& url, bool& first, const char* name, const std::string& value)
{
    // Returning before start_param leaves the flag set, so the next parameter still gets the "?".
    if (value.empty())
        return;
    start_param(url, first, name);
    url += urlencode(value);
}

// An int parameter is always appended; the callers decide whether it is present.
void append_param(std::string& url, bool& first, const char* name, int value)
{
    start_param(url, first, name);
    url += std::to_string(value);
}

// The paging parameters of the list queries: page only past the first, limit only when
// one is given.
void append_paging(std::string& url, bool& first, int page, int limit)
{
    if (page > 1)
        append_param(url, first, "page", page);
    if (limit > 0)
        append_param(url, first, "limit", limit);
}

std::string detail(const char* path, int id)
{
    // The longest path here has 22 characters; with "?id=", an 11-character int and the terminator
    // that makes 38. A much longer path would be cut silently by snprintf.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s?id=%d", path, id);
    return g_base_url + buf;
}

} // namespace

// ---- public functions ----------------------------------------------------------

void set_base_url(const std::string& base)
{
    if (!base.empty())
        g_base_url = base;
    // Runs even when the argument was empty, so the built-in base is normalised too. A base of
    // slashes alone ends up empty, which makes configured() false.
    while (!g_base_url.empty() && g_base_url.back() == '/')
        g_base_url.pop_back();
}

const std::string& base_url() { return g_base_url; }

bool configured() { return !g_base_url.empty(); }

std::string urlencode(const std::string& text)
{
    static const char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (char ch : text) {
        // Plain char may be signed, and a negative value would index HEX out of bounds. Byte 0xE9
        // gives digits 14 and 9, so "%E9".
        const unsigned char c = static_cast<unsigned char>(ch);
        if (is_unreserved(c)) {
            out += ch;
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
    return out;
}

std::string url_items_list(const std::string& q, const std::string& type, int page, int limit, const std::string& sort,
                           const std::string& dir)
{
    std::string url = g_base_url + ITEMS_PATH;
    // With only type "card", page 1 and limit 20 given, the query becomes "?type=card&limit=20".
    bool first = true;
    append_param(url, first, "q", q);
    append_param(url, first, "type", type);
    append_paging(url, first, page, limit);
    append_param(url, first, "sort", sort);
    append_param(url, first, "dir", dir);
    return url;
}

std::string url_mobs_list(const std::string& q, int element, int race, int size, bool mvp, bool natural, int lv_min,
                          int lv_max, int page, int limit, const std::string& sort, const std::string& dir)
{
    std::string url = g_base_url + MOBS_PATH;
    bool first = true;
    append_param(url, first, "q", q);
    // Zero is a usable filter value here, so a negative number means no filter.
    if (element >= 0)
        append_param(url, first, "element", element);
    if (race >= 0)
        append_param(url, first, "race", race);
    if (size >= 0)
        append_param(url, first, "size", size);
    if (mvp)
        append_param(url, first, "mvp", 1);
    if (natural)
        append_param(url, first, "natural", 1);
    if (lv_min > 0)
        append_param(url, first, "lv_min", lv_min);
    if (lv_max > 0)
        append_param(url, first, "lv_max", lv_max);
    append_paging(url, first, page, limit);
    append_param(url, first, "sort", sort);
    append_param(url, first, "dir", dir);
    return url;
}

std::string url_maps_list(const std::string& q, int page, int limit)
{
    std::string url = g_base_url + MAPS_PATH;
    bool first = true;
    append_param(url, first, "q", q);
    append_paging(url, first, page, limit);
    return url;
}

std::string url_item_detail(int id) { return detail(ITEMS_PATH, id); }

std::string url_mob_detail(int id) { return detail(MOBS_PATH, id); }

std::string url_map_detail(const std::string& map_name)
{
    // The id is text here and needs encoding; an empty name still yields "?id=".
    return g_base_url + MAPS_PATH + "?id=" + urlencode(map_name);
}

} // namespace api
