#pragma once

// Display names of the script constants that item scripts use: monster classes, status
// ailments, sizes, races, elements, status changes and skills. The first six are fixed
// tables, each filled on its first lookup; skill names come from the skill database.
// Keys match exactly (case, blanks and underscores count); a number is a key of its own
// where the constant has one ("Ele_Dark" and "7" both give "Shadow").

#include <string>

namespace item_script {

// Each gives the display text of a key, or the key's own characters when the table does
// not know it (valid only as long as key; copy it to keep it).
const char* class_name(const std::string& key);
const char* eff_name(const std::string& key);
const char* size_name(const std::string& key);
const char* race_name(const std::string& key);
const char* ele_name(const std::string& key);

// The display text of a status change, or null when the table does not know it.
const char* sc_display_name(const std::string& key);

// The display name of a skill from its internal name, with or without surrounding double
// quotes: the skill database's description when it has one, else the name with blanks
// for underscores ("SM_BASH" gives "SM BASH").
std::string skill_display(const std::string& name);

} // namespace item_script
