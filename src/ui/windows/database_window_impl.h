#pragma once

// The database window's state and its operations: the request starters, the tab bodies
// and the detail panes. The click handlers (select_*, follow_*) are the decisions the
// drawing code takes on a click, kept apart so they can be exercised without a mouse.

#include "ui/windows/database_docs.h"
#include "ui/windows/database_window.h"

#include <string>
#include <vector>

struct DatabaseWindow::Impl {
    bool open = false;
    int force_tab = -1; // 0 Items, 1 Monsters, 2 Maps, 3 Skills; -1 none

    char items_query[64] = {};
    int items_type = 0;
    int items_page = 1;
    int items_pages = 1;
    int items_total = 0;
    int items_sort = 0;
    bool items_desc = false;
    bool items_dirty = true;
    dbdoc::AsyncDoc items_list;
    dbdoc::AsyncDoc item_doc;
    int item_selected = -1;
    int item_loaded = -1;

    char mobs_query[64] = {};
    int mobs_element = 0;
    int mobs_race = 0;
    int mobs_size = 0;
    bool mobs_mvp = false;
    bool mobs_natural = false;
    int mobs_lv_min = 0;
    int mobs_lv_max = 0;
    int mobs_page = 1;
    int mobs_pages = 1;
    int mobs_total = 0;
    int mobs_sort = 0;
    bool mobs_desc = false;
    bool mobs_dirty = true;
    dbdoc::AsyncDoc mobs_list;
    dbdoc::AsyncDoc mob_doc;
    int mob_selected = -1;
    int mob_loaded = -1;

    char maps_query[64] = {};
    int maps_page = 1;
    int maps_pages = 1;
    int maps_total = 0;
    bool maps_dirty = true;
    dbdoc::AsyncDoc maps_list;
    dbdoc::AsyncDoc map_doc;
    std::string map_selected;
    std::string map_loaded;

    char skills_filter[64] = {};
    int skill_selected = -1;
    bool skills_dirty = true;
    std::vector<int> skill_ids;

    // ---- request URLs and starters ----
    std::string items_list_url() const;
    std::string mobs_list_url() const;
    std::string maps_list_url() const;
    void kick_items_list();
    void kick_items_detail();
    void kick_mobs_list();
    void kick_mobs_detail();
    void kick_maps_list();
    void kick_maps_detail();

    // The list request cycle: starts the list when it is dirty and none is pending.
    void cycle_items();
    void cycle_mobs();
    void cycle_maps();

    // ---- click decisions ----
    // A list row: selects it and requests its detail when it is not the loaded one.
    void select_item_row(int id);
    void select_mob_row(int id);
    void select_map_row(const std::string& name);
    // A link of a detail pane: selects, always requests, and moves to the tab.
    void follow_item_link(int id);
    void follow_mob_link(int id);
    void follow_map_link(const std::string& name);
    // A sort reported by a table: true (and dirty) when it changed.
    bool set_items_sort(int column_id, bool descending);
    bool set_mobs_sort(int column_id, bool descending);
    // A monster level field: negative becomes 0; resets the page.
    void set_mobs_level(int& field, int value);

    // ---- drawing ----
    void draw_items();
    void draw_monsters();
    void draw_maps();
    void draw_skills();
    void draw_item_detail();
    void draw_mob_detail();
    void draw_map_detail();
    void draw_skill_detail();
};
