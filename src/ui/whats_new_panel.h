#pragma once

// The patch-notes feed of the login screen: "news.json" from the web API, fetched in
// the background at start-up and parsed into dated entries; a small "What's New"
// button that lights up while the feed holds an entry newer than the last one seen,
// and a modal with the notes. Opening the notes marks them seen (the caller saves the
// setting). Game-loop thread only; the download runs on an HTTP worker.

#include <imgui.h>

#include <memory>
#include <string>
#include <vector>

namespace http {
struct Request;
}

struct NewsEntry {
    std::string date;               // as in the document; compared as bytes
    std::vector<std::string> items; // one note each
};

// Whether the feed's newest entry is news against the last-seen date.
bool whats_new_has_news(int state, const std::vector<NewsEntry>& entries, const std::string& last_seen_date);

class WhatsNewPanel {
  public:
    WhatsNewPanel();
    ~WhatsNewPanel();
    WhatsNewPanel(const WhatsNewPanel&) = delete;
    WhatsNewPanel& operator=(const WhatsNewPanel&) = delete;

    // "<base without one trailing '/'>/news.json".
    static std::string news_url(const std::string& base_url);

    // Fetches the feed; an empty base (no web API) fetches nothing and stays idle.
    void begin_fetch(const std::string& base_url);
    void parse_body_(const std::string& body);
    // Takes up a finished download and runs the retry clock (once per drawn frame).
    void poll_();
    void draw_inline(ImFont* title_font, ImFont* body_font, std::string& last_seen_date);

    int state = 0; // 0 idle, 1 fetching, 2 loaded, 3 failed
    std::shared_ptr<http::Request> request;
    std::vector<NewsEntry> entries;
    std::string error;
    float retry_seconds = 0.0f;
    std::string retry_base_url; // where Retry fetches from: the base of the last fetch begun

  private:
    bool unconfigured_logged_ = false; // "no web API" said once
};
