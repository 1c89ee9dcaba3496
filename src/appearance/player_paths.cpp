/*
 * Builds the archive path strings of a player's body sprite, head sprite and hair palette from a
 * job id, hair style, sex and colour. Job ids become name bytes through a table scan and hair
 * styles become file numbers through two arrays, one per sex; the path builders then join these
 * with the fixed folder words. Both hair paths take their number from hair_file_style, so a head
 * and its palette agree on the style. No state is kept and nothing is read from the archive, so
 * the constant tables and the arguments decide the result.
 */
#include "appearance/player_paths.h"

#include "appearance/cp949_words.h"
#include "appearance/path_text.h"

#include <iterator>

// =====================================================================================
// Tables
// =====================================================================================

namespace {

// The names are raw bytes written as hex escapes, so the encoding of the source file cannot alter
// them.
struct JobName {
    uint16_t job;
    const char* name; // code page 949
};

// The body sprite name of every job that has one, scanned in this order. Jobs 13, 21,
// 22 and 4014 have no row.
// clang-format off
constexpr JobName TABLE[] = {
    {0,    "\xC3\xCA\xBA\xB8\xC0\xDA"},                         // 초보자
    {1,    "\xB0\xCB\xBB\xE7"},                                 // 검사
    {2,    "\xB8\xB6\xB9\xFD\xBB\xE7"},                         // 마법사
    {3,    "\xB1\xC3\xBC\xF6"},                                 // 궁수
    {4,    "\xBC\xBA\xC1\xF7\xC0\xDA"},                         // 성직자
    {5,    "\xBB\xF3\xC0\xCE"},                                 // 상인
    {6,    "\xB5\xB5\xB5\xCF"},                                 // 도둑
    {7,    "\xB1\xE2\xBB\xE7"},                                 // 기사
    {8,    "\xC7\xC1\xB8\xAE\xBD\xBA\xC6\xAE"},                 // 프리스트
    {9,    "\xC0\xA7\xC0\xFA\xB5\xE5"},                         // 위저드
    {10,   "\xC1\xA6\xC3\xB6\xB0\xF8"},                         // 제철공
    {11,   "\xC7\xE5\xC5\xCD"},                                 // 헌터
    {12,   "\xBE\xEE\xBC\xBC\xBD\xC5"},                         // 어세신
    {14,   "\xC5\xA9\xB7\xE7\xBC\xBC\xC0\xCC\xB4\xF5"},         // 크루세이더
    {15,   "\xB8\xF9\xC5\xA9"},                                 // 몽크
    {16,   "\xBC\xBC\xC0\xCC\xC1\xF6"},                         // 세이지
    {17,   "\xB7\xCE\xB1\xD7"},                                 // 로그
    {18,   "\xBF\xAC\xB1\xDD\xBC\xFA\xBB\xE7"},                 // 연금술사
    {19,   "\xB9\xD9\xB5\xE5"},                                 // 바드
    {20,   "\xB9\xAB\xC8\xF1"},                                 // 무희
    {23,   "\xBD\xB4\xC6\xDB\xB3\xEB\xBA\xF1\xBD\xBA"},         // 슈퍼노비스
    {4001, "\xC3\xCA\xBA\xB8\xC0\xDA"},                         // 초보자
    {4002, "\xB0\xCB\xBB\xE7"},                                 // 검사
    {4003, "\xB8\xB6\xB9\xFD\xBB\xE7"},                         // 마법사
    {4004, "\xB1\xC3\xBC\xF6"},                                 // 궁수
    {4005, "\xBC\xBA\xC1\xF7\xC0\xDA"},                         // 성직자
    {4006, "\xBB\xF3\xC0\xCE"},                                 // 상인
    {4007, "\xB5\xB5\xB5\xCF"},                                 // 도둑
    {4008, "\xB7\xCE\xB5\xE5\xB3\xAA\xC0\xCC\xC6\xAE"},         // 로드나이트
    {4009, "\xC7\xCF\xC0\xCC\xC7\xC1\xB8\xAE"},                 // 하이프리
    {4010, "\xC7\xCF\xC0\xCC\xC0\xA7\xC0\xFA\xB5\xE5"},         // 하이위저드
    {4011, "\xC8\xAD\xC0\xCC\xC6\xAE\xBD\xBA\xB9\xCC\xBD\xBA"}, // 화이트스미스
    {4012, "\xBD\xBA\xB3\xAA\xC0\xCC\xC6\xDB"},                 // 스나이퍼
    {4013, "\xBE\xEE\xBD\xD8\xBD\xC5\xC5\xA9\xB7\xCE\xBD\xBA"}, // 어쌔신크로스
    {4015, "\xC6\xC8\xB6\xF3\xB5\xF2"},                         // 팔라딘
    {4016, "\xC3\xA8\xC7\xC7\xBF\xC2"},                         // 챔피온
    {4017, "\xC7\xC1\xB7\xCE\xC6\xE4\xBC\xAD"},                 // 프로페서
    {4018, "\xBD\xBA\xC5\xE4\xC4\xBF"},                         // 스토커
    {4019, "\xC5\xA9\xB8\xAE\xBF\xA1\xC0\xCC\xC5\xCD"},         // 크리에이터
    {4020, "\xC5\xAC\xB6\xF3\xBF\xEE"},                         // 클라운
    {4021, "\xC1\xFD\xBD\xC3"},                                 // 집시
};

// Hair style 0 to 12 to the style number of the file names.
constexpr uint16_t HAIR_M[13] = {2, 2, 1, 7, 5, 4, 3, 6, 8, 9, 10, 12, 11}; // sex non-zero
// Example: style 4 gives file number 1 here and 5 in HAIR_M. Styles 0 and 1 both give 2, so they
// share a file. The array length of 13 has to match the bound tested in hair_file_style.
constexpr uint16_t HAIR_F[13] = {2, 2, 4, 7, 1, 5, 3, 6, 12, 10, 9, 11, 8}; // sex 0
// clang-format on

static_assert(std::size(TABLE) == 41, "the body job table has 41 rows");

} // namespace

// =====================================================================================
// Pieces
// =====================================================================================

const char* body_job_name(uint16_t job)
{
    // A linear scan, so the rows need no sorting. Job 4001 finds a row with the same bytes as job
    // 0, while job 13 runs off the end and takes the fallback.
    for (const JobName& row : TABLE)
        if (row.job == job)
            return row.name;
    // Ensures a non-null result, which the path builder appends without a check.
    return cp949::NOVICE;
}

// Used for the head file and its palette file alike; a change to the mapping moves both names
// together.
uint16_t hair_file_style(uint16_t hair_style, uint8_t sex)
{
    // Keeps the index inside the 13-entry arrays: 12 is the last style looked up, and 13 comes
    // back as 13.
    if (hair_style > 12)
        return hair_style;
    // Any non-zero sex reads the first array, not just 1.
    return sex != 0 ? HAIR_M[hair_style] : HAIR_F[hair_style];
}

// =====================================================================================
// Paths
// =====================================================================================

std::string player_body_path(uint16_t job, uint8_t sex)
{
    // Fetched once because the word appears twice, as a folder and as the end of the file name.
    const char* sex_word = cp949::sex_word(sex);
    std::string path;
    // Only saves reallocations; a longer path still grows as needed.
    path.reserve(64);
    path += "data\\sprite\\";
    path += cp949::HUMAN;
    path += '\\';
    path += cp949::BODY;
    path += '\\';
    path += sex_word;
    path += '\\';
    // An unknown job still yields a complete path, that of the novice sprite.
    path += body_job_name(job);
    path += '_';
    path += sex_word;
    return path;
}

// Same layout as the body path, with a number in place of the job name.
std::string player_head_path(uint16_t hair_style, uint8_t sex)
{
    const char* sex_word = cp949::sex_word(sex);
    std::string path;
    path.reserve(48);
    path += "data\\sprite\\";
    path += cp949::HUMAN;
    path += '\\';
    path += cp949::HEAD;
    path += '\\';
    path += sex_word;
    path += '\\';
    // Style 4 with sex 0 writes "1"; style 20 writes "20" for either sex.
    append_decimal(path, hair_file_style(hair_style, sex));
    path += '_';
    path += sex_word;
    return path;
}

// Unlike the sprite paths, the sex is part of the file name only and not a folder.
std::string hair_palette_path(uint16_t hair_style, uint8_t sex, uint16_t colour)
{
    std::string path;
    path.reserve(48);
    path += "data\\palette\\";
    path += cp949::HAIR;
    path += '\\';
    // The same word again, now as the start of the file name, with the number following directly.
    // Style 4, sex 1 and colour 3 give this word, then "5_", the sex word and "_3.pal".
    path += cp949::HAIR;
    append_decimal(path, hair_file_style(hair_style, sex));
    path += '_';
    path += cp949::sex_word(sex);
    path += '_';
    // The colour is written as given, without a range check; 0 becomes "0".
    append_decimal(path, colour);
    path += ".pal";
    return path;
}
