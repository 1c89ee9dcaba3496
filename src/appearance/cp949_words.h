#pragma once

// The Korean words of player sprite and palette paths, as the code page 949 bytes that
// the archives use (two bytes a syllable). Each is written in byte escapes; the tests
// check every one against iconv's conversion of its UTF-8 spelling.

namespace cp949 {

// clang-format off
inline constexpr const char MALE[]      = "\xB3\xB2";                         // 남: sex byte non-zero
inline constexpr const char FEMALE[]    = "\xBF\xA9";                         // 여: sex byte 0
inline constexpr const char HUMAN[]     = "\xC0\xCE\xB0\xA3\xC1\xB7";         // 인간족: player sprites
inline constexpr const char BODY[]      = "\xB8\xF6\xC5\xEB";                 // 몸통: body folder
inline constexpr const char HEAD[]      = "\xB8\xD3\xB8\xAE\xC5\xEB";         // 머리통: head folder
inline constexpr const char HAIR[]      = "\xB8\xD3\xB8\xAE";                 // 머리: hair palettes
inline constexpr const char SHIELD[]    = "\xB9\xE6\xC6\xD0";                 // 방패: shield folder and suffix
inline constexpr const char ACCESSORY[] = "\xBE\xC7\xBC\xBC\xBB\xE7\xB8\xAE"; // 악세사리: headgear folder
inline constexpr const char ROBE[]      = "\xB7\xCE\xBA\xEA";                 // 로브: garment folder
inline constexpr const char NOVICE[]    = "\xC3\xCA\xBA\xB8\xC0\xDA";         // 초보자: the fallback job word
inline constexpr const char TRAIL[]     = "\xB0\xCB\xB1\xA4";                 // 검광: weapon trail suffix
// clang-format on

// The sex word of a sex byte: MALE for any non-zero value, FEMALE for 0.
inline const char* sex_word(unsigned char sex) { return sex != 0 ? MALE : FEMALE; }

} // namespace cp949
