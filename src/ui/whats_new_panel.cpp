/*
 * Fetches patch notes as JSON over HTTP and shows them in a modal popup behind a small button. The
 * value state drives it all: 0 is idle, 1 a request in flight, 2 notes loaded, 3 failed.
 * begin_fetch starts the request, and draw_inline polls it on each call before drawing, so a reply
 * is taken in only while the panel is being drawn. The caller owns the last seen date, which
 * draw_inline updates once new notes have been shown.
 */
#include "ui/whats_new_panel.h"

#include "services/http.h"
#include "services/log.h"
#include "ui/imgui_compat.h"
#include "ui/ui_style.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <exception>
#include <stdexcept>

// =============================================================================================
// Rules
// =============================================================================================

bool whats_new_has_news(int state, const std::vector<NewsEntry>& entries, const std::string& last_seen_date)
{
    // Dates compare as plain text, so they must sort as strings: "10" counts as older than "9".
    // The first entry stands for the newest, since the feed's order is kept. An empty last seen
    // date makes any loaded entry news.
    return state == 2 && !entries.empty() && (last_seen_date.empty() || entries.front().date > last_seen_date);
}

WhatsNewPanel::WhatsNewPanel() = default;

WhatsNewPanel::~WhatsNewPanel() = default;

// Drops one trailing slash, so "a" and "a/" both give "a/news.json".
std::string WhatsNewPanel::news_url(const std::string& base_url)
{
    std::string url = base_url;
    if (!url.empty() && url.back() == '/')
        url.pop_back();
    return url + "/news.json";
}

void WhatsNewPanel::begin_fetch(const std::string& base_url)
{
    // Repeated calls are harmless: nothing starts while a request runs, after a successful load,
    // or until the wait after a failed fetch has run out.
    if (state == 1 || state == 2 || retry_seconds > 0.0f)
        return;
    if (base_url.empty()) {
        // No web API in this build or the settings: no patch notes, and no error for it.
        if (!unconfigured_logged_)
            log_write("[whats-new] no web API configured: patch notes not fetched\n");
        unconfigured_logged_ = true;
        // The state is left as it was, so from idle the popup says there are no notes instead of
        // showing an error.
        return;
    }
    const std::string url = news_url(base_url);
    // Kept for the Retry button, which has no base URL of its own.
    retry_base_url = base_url;
    try {
        request = http::get_async(url);
    } catch (const std::exception& e) {
        request.reset();
        state = 3;
        error = e.what();
        retry_seconds = 30.0f;
        log_write("[whats-new] fetch failed: %s\n", error.c_str());
        return;
    }
    state = 1;
    log_write("[whats-new] fetching %s\n", url.c_str());
}

// [{"date": "<text>", "items": ["<note>", ...]}, ...]; an element without a date or
// without string items is skipped; any other shape fails the document.
void WhatsNewPanel::parse_body_(const std::string& body)
{
    entries.clear();
    try {
        const nlohmann::json doc = nlohmann::json::parse(body);
        if (!doc.is_array())
            throw std::runtime_error("root not array");
        // Entries collect in a local list and move over only when the whole document has parsed,
        // so a throw halfway leaves no partial list.
        std::vector<NewsEntry> parsed;
        for (const nlohmann::json& el : doc) {
            if (!el.is_object())
                throw std::runtime_error("entry not object");
            NewsEntry e;
            const auto date = el.find("date");
            if (date != el.end()) {
                if (!date->is_string())
                    throw std::runtime_error("date not string");
                e.date = date->get<std::string>();
            }
            const auto items = el.find("items");
            // A missing or non-array "items" only skips this entry, while a date that is not a
            // string fails the document. Items ["x", 3] keep just "x".
            if (!e.date.empty() && items != el.end() && items->is_array())
                for (const nlohmann::json& it : *items)
                    if (it.is_string())
                        e.items.push_back(it.get<std::string>());
            if (!e.date.empty() && !e.items.empty())
                parsed.push_back(std::move(e));
        }
        entries = std::move(parsed);
        state = 2;
        log_write("[whats-new] loaded %zu entries\n", entries.size());
    } catch (const std::exception& e) {
        error = std::string("parse error: ") + e.what();
        entries.clear();
        // No wait is set here, unlike after a failed fetch, so Retry is offered at once.
        state = 3;
        log_write("[whats-new] %s\n", error.c_str());
    }
}

void WhatsNewPanel::poll_()
{
    // The reply's status, body and error are read only after this acquire load shows that the
    // request has left Pending.
    if (state == 1 && request && request->state.load(std::memory_order_acquire) != http::Pending) {
        const bool ok = request->state.load(std::memory_order_acquire) == http::Done && request->status == 200;
        if (ok) {
            parse_body_(request->body);
        } else {
            state = 3;
            error = !request->error.empty() ? request->error : "HTTP " + std::to_string(request->status);
            log_write("[whats-new] fetch failed: %s\n", error.c_str());
            retry_seconds = 30.0f;
        }
        // Released only after parsing, because parse_body_ reads the body by reference from the
        // request.
        request.reset();
    }
    if (retry_seconds > 0.0f)
        retry_seconds = std::max(0.0f, retry_seconds - 1.0f / 60.0f);
}

// =============================================================================================
// Drawing
// =============================================================================================

void WhatsNewPanel::draw_inline(ImFont* /*title_font*/, ImFont* body_font, std::string& last_seen_date)
{
    poll_();
    const bool news = whats_new_has_news(state, entries, last_seen_date);
    bool clicked = false;
    if (news) {
        ImGui::PushStyleColor(ImGuiCol_Text, ui_style::COL_GOLD);
        clicked = ImGui::SmallButton("What's New!");
        ImGui::PopStyleColor();
    } else {
        clicked = ImGui::SmallButton("What's New");
    }
    // The popup is found by this identifier, so it must match the name given to BeginPopupModal
    // below, in the same ID scope.
    if (clicked)
        ImGui::OpenPopup("What's New");

    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Appearing,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(400.0f, 0.0f), ImGuiCond_Appearing);
    // Equal minimum and maximum widths fix the width at 400, while the height follows the content
    // between 100 and 500.
    ImGui::SetNextWindowSizeConstraints(ImVec2(400.0f, 100.0f), ImVec2(400.0f, 500.0f));
    ImGui::PushStyleColor(ImGuiCol_PopupBg, ImVec4(0.08f, 0.06f, 0.04f, 0.96f));
    ImGui::PushStyleColor(ImGuiCol_Border, ui_style::COL_GOLD);
    ImGui::PushStyleVar(ImGuiStyleVar_PopupBorderSize, 1.5f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 6.0f);
    bool keep_open = true;
    const bool shown =
        ImGui::BeginPopupModal("What's New", &keep_open,
                               ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize);
    // Popped before the early return, so the style stacks balance whether or not the popup is
    // open, and its contents do not inherit these values.
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(2);
    if (!shown)
        return;
    if (body_font) {
        ImGui::PushFont(body_font);
        ImGui::SetWindowFontScale(1.15f);
    }
    if (state == 1) {
        ImGui::TextDisabled("Loading patch notes...");
    } else if (state == 3) {
        ImGui::PushStyleColor(ImGuiCol_Text, ui_style::themed(ImVec4(0.9f, 0.55f, 0.55f, 1.0f)));
        ImGui::TextWrapped("Couldn't reach the update feed.");
        ImGui::PopStyleColor();
        if (retry_seconds <= 0.0f && ImGui::SmallButton("Retry")) {
            // Back to idle first; begin_fetch then sets 1 or, if the request cannot be started, 3.
            state = 0;
            begin_fetch(retry_base_url);
        }
    } else if (state != 2 || entries.empty()) {
        ImGui::TextDisabled("No patch notes yet.");
    } else {
        ImGui::BeginChild("##wn_body", ImVec2(0.0f, 380.0f));
        // At most five entries are drawn; with 7 loaded, the line below the list reads "+ 2 older
        // entries".
        const size_t shown_entries = std::min<size_t>(entries.size(), 5);
        for (size_t i = 0; i < shown_entries; ++i) {
            const NewsEntry& e = entries[i];
            // Gives each entry its own ID scope, as the "NEW" buttons would otherwise share one
            // identifier.
            ImGui::PushID(static_cast<int>(i));
            ImGui::TextColored(ui_style::themed(ImVec4(0.95f, 0.85f, 0.45f, 1.0f)), "%s", e.date.c_str());
            if (last_seen_date.empty() || e.date > last_seen_date) {
                ImGui::SameLine();
                // One red for all three button states makes this a plain tag that does not react
                // to the mouse; its click result is ignored.
                const ImVec4 red(0.8f, 0.2f, 0.2f, 1.0f);
                ImGui::PushStyleColor(ImGuiCol_Button, red);
                ImGui::PushStyleColor(ImGuiCol_ButtonHovered, red);
                ImGui::PushStyleColor(ImGuiCol_ButtonActive, red);
                ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
                ImGui::SmallButton("NEW");
                ImGui::PopStyleColor(4);
            }
            const size_t n = e.items.size();
            // Six notes at most per entry: 8 notes draw six and "+ 2 more".
            for (size_t k = 0; k < std::min<size_t>(n, 6); ++k) {
                ImGui::Bullet();
                ImGui::SameLine();
                ImGui::PushTextWrapPos(0.0f);
                // Drawn unformatted, so a percent sign in a note is not taken as a format code.
                ImGui::TextUnformatted(e.items[k].c_str());
                ImGui::PopTextWrapPos();
            }
            if (n > 6)
                ImGui::TextDisabled("    + %d more", static_cast<int>(n - 6));
            if (i + 1 < shown_entries) {
                ImGui::Spacing();
                ImGui::Separator();
                ImGui::Spacing();
            }
            ImGui::PopID();
        }
        if (entries.size() > 5)
            ImGui::TextDisabled("+ %d older entries", static_cast<int>(entries.size() - 5));
        ImGui::EndChild();
        // Reached only with the popup open and its notes drawn, so news that was never opened
        // stays marked. The caller's string changes in place, and the button loses its gold on the
        // next draw.
        if (news)
            last_seen_date = entries.front().date;
    }
    if (body_font) {
        // The scale belongs to the current window, so it is reset before EndPopup, under the same
        // condition that set it.
        ImGui::SetWindowFontScale(1.0f);
        ImGui::PopFont();
    }
    ImGui::EndPopup();
}
