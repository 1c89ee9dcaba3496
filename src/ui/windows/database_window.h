#pragma once

// The database window: the game's item, monster and map database from the web API,
// browsed in paged, sortable lists with a detail pane each, and the locally loaded
// skill table. Requests run on the HTTP client's worker threads and are polled once per
// frame while their tab is drawn; nothing ever waits for one.
//
// Hosting: one object for the whole run; prefetch() once the game data has loaded,
// toggle() from the launcher button, draw() every frame the windows are drawn.

#include <memory>

struct ImFont;
class HudLayout;
class EntitySpriteCache;

class DatabaseWindow {
  public:
    struct Impl; // the window's state, in database_window_impl.h

    DatabaseWindow();
    ~DatabaseWindow();
    DatabaseWindow(const DatabaseWindow&) = delete;
    DatabaseWindow& operator=(const DatabaseWindow&) = delete;

    bool is_open() const;
    void open();
    void close();
    void toggle();

    // Starts the first page of the three web lists, whether or not the window is open.
    void prefetch();

    // Draws the window for this frame; returns at once while it is closed. Either font
    // may be null (the current font is used). The sprite cache is not drawn from.
    void draw(ImFont* header_font, ImFont* body_font, float screen_w, float screen_h, HudLayout& layout,
              EntitySpriteCache* sprites);

    Impl& impl() { return *impl_; }
    const Impl& impl() const { return *impl_; }

  private:
    std::unique_ptr<Impl> impl_;
};
