#pragma once

// Archive paths of a player's body and head sprites and hair palette files.
//
// Paths are code page 949 byte strings with backslashes between folders (see
// cp949_words.h). The sprite paths carry no extension: the loaders append ".spr" and
// ".act". The palette path is a whole file name ending in ".pal". Every input is
// valid: a job without a row takes the novice name, every number formats in decimal.

#include <cstdint>
#include <string>

// "data\sprite\인간족\몸통\<sex>\<job name>_<sex>".
std::string player_body_path(uint16_t job, uint8_t sex);

// "data\sprite\인간족\머리통\<sex>\<file style>_<sex>".
std::string player_head_path(uint16_t hair_style, uint8_t sex);

// "data\palette\머리\머리<file style>_<sex>_<colour>.pal" (no backslash before the number).
std::string hair_palette_path(uint16_t hair_style, uint8_t sex, uint16_t colour);

// The job's body sprite name (code page 949): the first row of the body job table with
// that id, else the novice name.
const char* body_job_name(uint16_t job);

// The style number used in head and palette file names: styles 0 to 12 remapped by sex,
// 13 and above unchanged.
uint16_t hair_file_style(uint16_t hair_style, uint8_t sex);
