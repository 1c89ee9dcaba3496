// KeshNet: the map-server phase. The packet loop with the protocol's length table, the loss-of-
// framing rules, the length check every handled packet passes before its handler runs, and the
// session packets (session id, map accept, refusals and kicks, warps, acknowledgements, server
// tick and time of day).
//
// The handlers of the other topics live in kesh_net_<topic>.cpp; each returns its table from
// <topic>_handlers_(), and the loop below finds them through one lookup built on first use.

#include "net/kesh_net.h"

#include "services/log.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// ---------------------------------------------------------------------------------------------
// The protocol's packet lengths, ids 0x0064..0x0B68: > 0 fixed total length, 0 variable (u16
// length at +2), -1 unknown.
// ---------------------------------------------------------------------------------------------

constexpr uint16_t PACKET_TABLE_FIRST = 0x0064;
// Both ends are inclusive, so the span is 0x0B68 - 0x0064 + 1 = 2920 - 100 + 1 = 2821 ids. An id
// beyond this end has no length here and counts as unknown unless a handler claims it.
constexpr uint16_t PACKET_TABLE_LAST = 0x0B68;

// The position is the id minus PACKET_TABLE_FIRST, sixteen to a row, with each row's first id at
// its end: 0x0073 is entry 15 of the first row, 11 bytes. Lengths count the two id bytes. A value
// inserted or left out shifts every later id, and entries without an initialiser become 0, which
// the loop reads as variable length. For a handled packet only a 0 here matters; its fixed length
// comes from the handler's min_len.
constexpr int16_t PACKET_LENGTHS[PACKET_TABLE_LAST - PACKET_TABLE_FIRST + 1] = {
    55, 17, 3,   37, 46,  0,   23,  0,  3,  149, 3,   2,   3,   28, 22,  11,  // 0x0064
    3,  0,  9,   5,  55,  53,  58,  60, 44, 2,   105, 6,   7,   3,  2,   2,   // 0x0074
    2,  10, 16,  12, 10,  11,  29,  2,  14, 0,   0,   -1,  7,   22, 28,  2,   // 0x0084
    19, 30, 0,   0,  3,   0,   0,   34, 9,  -1,  17,  20,  -1,  6,  14,  -1,  // 0x0094
    -1, -1, -1,  9,  -1,  6,   7,   4,  7,  -1,  0,   6,   8,   8,  3,   3,   // 0x00A4
    0,  6,  6,   0,  7,   6,   2,   5,  6,  44,  5,   3,   7,   2,  6,   8,   // 0x00B4
    6,  7,  0,   0,  0,   0,   3,   3,  6,  3,   2,   27,  3,   4,  4,   2,   // 0x00C4
    0,  0,  3,   0,  6,   14,  3,   0,  28, 29,  0,   0,   30,  30, 26,  2,   // 0x00D4
    6,  26, 3,   3,  8,   -1,  5,   2,  3,  2,   2,   2,   3,   2,  6,   0,   // 0x00E4
    -1, 11, 8,   17, 2,   26,  3,   0,  6,  27,  30,  10,  2,   6,  6,   30,  // 0x00F4
    79, 31, 10,  10, 0,   0,   -1,  6,  6,  2,   11,  0,   -1,  39, 4,   25,  // 0x0104
    31, 35, 17,  18, 2,   13,  15,  20, 68, 2,   3,   16,  6,   14, -1,  -1,  // 0x0114
    -1, 8,  8,   8,  8,   8,   2,   2,  3,  4,   2,   0,   6,   86, 6,   -1,  // 0x0124
    0,  7,  0,   6,  3,   16,  4,   4,  4,  6,   24,  26,  22,  14, 6,   10,  // 0x0134
    23, 19, 6,   39, 8,   9,   6,   27, 0,  2,   6,   6,   110, 6,  0,   0,   // 0x0144
    0,  0,  0,   6,  0,   54,  66,  54, 90, 42,  6,   42,  0,   0,  0,   0,   // 0x0154
    0,  30, 0,   3,  14,  3,   30,  10, 43, 14,  186, 182, 14,  30, 10,  3,   // 0x0164
    0,  6,  106, 0,  4,   5,   4,   0,  6,  7,   0,   0,   6,   3,  106, 10,  // 0x0174
    10, 34, -1,  6,  8,   4,   4,   4,  29, 0,   -1,  -1,  23,  -1, 24,  2,   // 0x0184
    30, -1, 9,   4,  8,   4,   14,  10, 0,  6,   2,   6,   3,   3,  37,  5,   // 0x0194
    11, 26, 0,   4,  4,   6,   10,  12, 6,  0,   -1,  4,   11,  7,  0,   67,  // 0x01A4
    12, 18, 114, 6,  3,   6,   26,  26, 26, 26,  2,   3,   2,   14, 10,  0,   // 0x01B4
    -1, -1, 4,   2,  13,  97,  3,   9,  9,  30,  6,   28,  8,   14, 10,  35,  // 0x01C4
    6,  0,  4,   11, 54,  53,  60,  2,  0,  47,  33,  6,   30,  8,  34,  14,  // 0x01D4
    2,  6,  26,  2,  28,  81,  6,   10, 26, 2,   -1,  -1,  0,   0,  20,  10,  // 0x01E4
    32, 9,  34,  14, 2,   6,   48,  56, 0,  -1,  5,   10,  26,  0,  5,   10,  // 0x01F4
    18, 26, 11,  34, 14,  36,  10,  -1, -1, 0,   32,  10,  22,  -1, 26,  26,  // 0x0204
    42, 6,  6,   2,  2,   282, 282, 10, 10, 6,   6,   66,  10,  0,  6,   -1,  // 0x0214
    10, 2,  282, 18, 18,  15,  58,  57, 65, 19,  71,  5,   12,  26, 9,   11,  // 0x0224
    6,  0,  10,  2,  282, 11,  4,   26, 6,  0,   8,   2,   0,   6,  0,   6,   // 0x0234
    6,  3,  4,   8,  0,   3,   70,  4,  8,  12,  6,   10,  3,   34, 0,   3,   // 0x0244
    3,  5,  5,   8,  2,   3,   0,   -1, 4,  6,   4,   6,   6,   11, 11,  11,  // 0x0254
    20, 20, 30,  4,  4,   4,   4,   4,  4,  4,   -1,  2,   2,   40, 44,  30,  // 0x0264
    8,  -1, -1,  84, 2,   2,   0,   14, 60, 62,  0,   8,   12,  0,  284, 6,   // 0x0274
    14, 6,  4,   0,  0,   12,  18,  0,  46, 34,  4,   6,   4,   4,  2,   70,  // 0x0284
    10, -1, -1,  -1, -1,  -1,  -1,  80, 66, 0,   11,  3,   0,   0,  8,   0,   // 0x0294
    0,  8,  0,   0,  162, 58,  4,   36, 6,  8,   -1,  -1,  85,  0,  0,   107, // 0x02A4
    6,  0,  7,   7,  -1,  191, 11,  8,  6,  -1,  -1,  0,   0,   0,  0,   -1,  // 0x02B4
    6,  30, 30,  7,  3,   3,   3,   65, 4,  71,  10,  6,   -1,  -1, -1,  4,   // 0x02C4
    -1, 2,  6,   -1, 10,  10,  3,   0,  0,  32,  6,   36,  34,  33, 20,  22,  // 0x02D4
    11, 9,  6,   0,  -1,  -1,  -1,  13, 67, 59,  60,  8,   10,  2,  2,   0,   // 0x02E4
    0,  0,  0,   0,  0,   0,   0,   0,  0,  0,   0,   0,   0,   0,  0,   0,   // 0x02F4
    0,  0,  0,   0,  0,   0,   0,   0,  0,  0,   0,   0,   0,   0,  0,   0,   // 0x0304
    0,  0,  0,   0,  0,   0,   0,   0,  0,  0,   0,   0,   0,   0,  0,   0,   // 0x0314
    0,  0,  0,   0,  0,   0,   0,   0,  0,  0,   0,   0,   0,   0,  0,   0,   // 0x0324
    0,  0,  0,   0,  0,   0,   0,   0,  0,  0,   0,   0,   0,   0,  0,   0,   // 0x0334
    0,  0,  0,   0,  0,   0,   0,   0,  0,  0,   0,   0,   0,   0,  0,   0,   // 0x0344
    0,  0,  0,   0,  0,   0,   0,   0,  2,  0,   2,   6,   6,   5,  6,   6,   // 0x0354
    6,  41, 90,  90, 6,   7,   -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x0364
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x0374
    -1, -1, -1,  -1, -1,  0,   -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x0384
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x0394
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x03A4
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x03B4
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x03C4
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x03D4
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x03E4
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x03F4
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, 0,  0,   0,   0,   0,   0,  0,   0,   // 0x0404
    0,  0,  0,   0,  0,   0,   0,   0,  0,  0,   0,   0,   0,   0,  0,   0,   // 0x0414
    0,  0,  0,   0,  0,   0,   0,   0,  0,  0,   0,   0,   0,   0,  0,   0,   // 0x0424
    0,  0,  26,  5,  6,   8,   -1,  -1, -1, 8,   0,   25,  10,  4,  0,   8,   // 0x0434
    0,  10, 14,  2,  0,   4,   6,   -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x0444
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x0454
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x0464
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x0474
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x0484
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x0494
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x04A4
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x04B4
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x04C4
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x04D4
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x04E4
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x04F4
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x0504
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x0514
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x0524
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x0534
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x0544
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x0554
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x0564
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x0574
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x0584
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x0594
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x05A4
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x05B4
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x05C4
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x05D4
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x05E4
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x05F4
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x0604
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x0614
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x0624
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x0634
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x0644
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x0654
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x0664
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x0674
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x0684
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x0694
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x06A4
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x06B4
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x06C4
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x06D4
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x06E4
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x06F4
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x0704
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x0714
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x0724
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x0734
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x0744
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x0754
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x0764
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x0774
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x0784
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x0794
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x07A4
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x07B4
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x07C4
    -1, -1, -1,  8,  8,   268, 6,   -1, -1, -1,  -1,  -1,  -1,  15, 8,   6,   // 0x07D4
    6,  8,  8,   32, 0,   5,   -1,  -1, 8,  -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x07E4
    -1, 6,  14,  0,  0,   0,   8,   25, 10, 0,   26,  -1,  0,   0,  26,  4,   // 0x07F4
    14, 0,  2,   4,  14,  50,  18,  6,  -1, -1,  14,  -1,  3,   0,  8,   0,   // 0x0804
    86, 0,  6,   2,  0,   0,   4,   10, 10, 22,  8,   -1,  11,  -1, -1,  -1,  // 0x0814
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x0824
    -1, 2,  -1,  3,  6,   66,  5,   2,  10, 6,   -1,  -1,  -1,  -1, 6,   6,   // 0x0834
    2,  -1, 4,   -1, 0,   16,  2,   20, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x0844
    -1, -1, 0,   0,  0,   -1,  90,  -1, -1, 18,  -1,  -1,  -1,  8,  10,  10,  // 0x0854
    -1, 6,  -1,  -1, 0,   -1,  19,  -1, 8,  26,  -1,  26,  0,   5,  -1,  -1,  // 0x0864
    8,  -1, -1,  -1, -1,  41,  -1,  -1, -1, -1,  -1,  -1,  -1,  5,  -1,  -1,  // 0x0874
    6,  5,  2,   6,  19,  90,  6,   2,  -1, 26,  7,   -1,  5,   6,  -1,  8,   // 0x0884
    -1, -1, -1,  5,  6,   -1,  -1,  10, 26, -1,  6,   6,   8,   6,  -1,  -1,  // 0x0894
    -1, 18, 8,   -1, 36,  -1,  7,   0,  8,  90,  -1,  -1,  -1,  -1, -1,  0,   // 0x08A4
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x08B4
    -1, -1, -1,  20, 34,  2,   -1,  10, -1, -1,  -1,  10,  9,   7,  10,  -1,  // 0x08C4
    -1, -1, -1,  28, 27,  30,  26,  27, 26, 27,  27,  50,  51,  51, 27,  149, // 0x08D4
    -1, 41, 4,   10, 0,   2,   4,   39, 73, 43,  6,   6,   6,   6,  36,  0,   // 0x08E4
    6,  0,  22,  3,  7,   6,   6,   6,  -1, -1,  0,   24,  -1,  -1, -1,  -1,  // 0x08F4
    -1, -1, -1,  5,  5,   -1,  26,  -1, -1, -1,  2,   0,   -1,  -1, -1,  -1,  // 0x0904
    0,  0,  26,  -1, -1,  -1,  -1,  -1, 26, 41,  -1,  -1,  -1,  -1, 0,   -1,  // 0x0914
    -1, -1, -1,  -1, -1,  26,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  6,   // 0x0924
    -1, -1, -1,  -1, 0,   -1,  -1,  8,  -1, -1,  -1,  5,   -1,  -1, -1,  -1,  // 0x0934
    -1, 0,  -1,  36, -1,  -1,  6,   19, 6,  -1,  0,   -1,  -1,  -1, -1,  5,   // 0x0944
    -1, -1, -1,  -1, -1,  10,  -1,  -1, -1, -1,  -1,  -1,  5,   36, -1,  8,   // 0x0954
    -1, -1, -1,  -1, -1,  -1,  6,   -1, -1, 0,   0,   7,   -1,  -1, -1,  -1,  // 0x0964
    2,  -1, -1,  14, 6,   50,  0,   16, 4,  288, 12,  0,   7,   -1, -1,  29,  // 0x0974
    28, -1, -1,  -1, 6,   2,   0,   -1, -1, 0,   0,   -1,  -1,  -1, -1,  0,   // 0x0984
    -1, 0,  -1,  -1, 8,   -1,  9,   8,  -1, -1,  -1,  22,  -1,  -1, -1,  -1,  // 0x0994
    -1, -1, 12,  10, 16,  10,  16,  6,  -1, -1,  -1,  4,   -1,  4,  -1,  -1,  // 0x09A4
    6,  -1, 6,   4,  6,   4,   -1,  -1, 6,  -1,  -1,  -1,  -1,  10, -1,  8,   // 0x09B4
    -1, -1, -1,  -1, -1,  -1,  23,  17, -1, 8,   102, -1,  -1,  14, -1,  -1,  // 0x09C4
    2,  0,  -1,  0,  2,   -1,  0,   0,  0,  0,   -1,  7,   -1,  -1, -1,  -1,  // 0x09D4
    -1, 18, 22,  3,  11,  2,   11,  0,  0,  3,   11,  11,  0,   11, 12,  11,  // 0x09E4
    12, 11, 11,  75, 0,   143, 0,   0,  6,  0,   0,   0,   269, 3,  4,   2,   // 0x09F4
    6,  53, 6,   9,  26,  45,  47,  47, -1, -1,  14,  0,   0,   -1, 27,  26,  // 0x0A04
    10, -1, -1,  -1, 14,  2,   23,  2,  0,  2,   3,   2,   21,  3,  5,   0,   // 0x0A14
    66, 6,  7,   8,  3,   -1,  -1,  -1, -1, 0,   6,   7,   106, -1, 2,   -1,  // 0x0A24
    -1, 4,  -1,  -1, 7,   -1,  -1,  0,  -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x0A34
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x0A44
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x0A54
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x0A64
    -1, -1, -1,  -1, 15,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x0A74
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x0A84
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x0A94
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x0AA4
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x0AB4
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x0AC4
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x0AD4
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x0AE4
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x0AF4
    -1, 0,  -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x0B04
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x0B14
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x0B24
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x0B34
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  -1, -1,  -1,  // 0x0B44
    -1, -1, -1,  -1, -1,  -1,  -1,  -1, -1, -1,  -1,  -1,  -1,  54, 6,   -1,  // 0x0B54
    54, 7,  0,   10, 12,                                                      // 0x0B64
};
// Moving either end constant stops the build until this number is changed too, a reminder that the
// rows have to move with it.
static_assert(sizeof(PACKET_LENGTHS) / sizeof(PACKET_LENGTHS[0]) == 2821, "one entry per id of the table");

// A variable-length packet without a handler longer than this means the framing is lost.
constexpr size_t MAX_UNHANDLED_VAR_LEN = 8192;
// Iterations of one call that are logged in game.
constexpr int LOGGED_ITERATIONS = 50;
// How far before now the map accept dates the last keep-alive (the first tick request then
// goes out about 2 s after the accept).
constexpr auto ACCEPT_KEEPALIVE_BACKDATE = std::chrono::seconds(18);

// Turns the code byte of a map rejection into words for on_map_rejected_. Code 5 has no text of
// its own and falls to "unknown" with the other unlisted values. The results are string literals,
// so the caller never frees them.
const char* reject_text(uint8_t code)
{
    switch (code) {
    case 0:
        return "rejected from server";
    case 1:
        return "wrong packet length";
    case 2:
        return "invalid account_id";
    case 3:
        return "invalid char_id";
    case 4:
        return "invalid character";
    case 6:
        return "invalid sex";
    default:
        return "unknown";
    }
}

// Gives the time as signed 64-bit milliseconds since the clock's own epoch. on_server_tick_
// subtracts the server's counter from it, and the result may be negative.
int64_t steady_ms64(KeshNet::TimePoint t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

} // namespace

// =============================================================================================
// Length table and handler lookup
// =============================================================================================

int16_t KeshNet::packet_length(uint16_t id)
{
    // Ids outside the table give the same -1 as unknown ids inside it, so callers need one test
    // for both. Without the lower bound, 0x0063 would index entry -1.
    if (id < PACKET_TABLE_FIRST || id > PACKET_TABLE_LAST)
        return -1;
    return PACKET_LENGTHS[id - PACKET_TABLE_FIRST];
}

// Finds the handler for an id with a single array access, or returns null when no topic claims it.
// The pointer refers to an entry inside the topic's own table, so each <topic>_handlers_() has to
// return entries that live as long as the program, as the static array in session_handlers_()
// does.
const KeshNet::PacketHandler* KeshNet::map_handler_for_(uint16_t id)
{
    // The lambda runs once, on the first call, and the language guards a function-local static
    // against two threads building it together. Later calls go straight to the index at the end.
    static const std::unique_ptr<const PacketHandler*[]> lookup = [] {
        // There is one slot for each value a uint16_t can hold, so the final index needs no range
        // check. The trailing parentheses zero the slots, and a null slot is what marks an id as
        // unhandled.
        std::unique_ptr<const PacketHandler*[]> by_id(new const PacketHandler*[0x10000]());
        // The order matters when two topics list the same id: the earlier table in this list wins.
        // A new topic has to be added here, or its packets are treated as unhandled.
        const PacketHandlerTable tables[] = {
            session_handlers_(), entity_handlers_(), status_handlers_(), item_handlers_(),
            combat_handlers_(),  skill_handlers_(),  world_handlers_(),  storage_handlers_(),
            npc_handlers_(),     quest_handlers_(),  chat_handlers_(),   social_handlers_(),
        };
        for (const PacketHandlerTable& table : tables) {
            for (size_t i = 0; i < table.count; ++i) {
                const PacketHandler& h = table.entries[i];
                if (by_id[h.id]) {
                    // Two topics claim one id: the first keeps it.
                    log_write("[KeshNet] map packet 0x%04X has two handlers; the first is used\n", h.id);
                    continue;
                }
                // This stores the address of the entry itself, not of a loop copy; h is a
                // reference into table.entries, so it stays valid after the loop variable is gone.
                by_id[h.id] = &h;
            }
        }
        return by_id;
    }();
    return lookup[id];
}

// =============================================================================================
// The packet loop
// =============================================================================================

void KeshNet::note_handled_(uint16_t id)
{
    // The test comes first because this runs for each handled packet, and only the first of a kind
    // may write to the log.
    if (handled_ids_.test(id))
        return;
    // One line per kind, so a log tells which packets a run met.
    handled_ids_.set(id);
    log_write("[KeshNet] first handled 0x%04X\n", id);
}

// Takes packets off the front of the received bytes until one is incomplete, a handler asks to
// stop, or the state leaves the map phase. An id with a handler is dispatched, one with only a
// known length is skipped, and one with neither is treated as lost framing. The early returns on
// errors drop the working buffer with everything still in it.
void KeshNet::process_map()
{
    // This runs on each call, before any byte is looked at, so it happens even when nothing was
    // received.
    entity_housekeeping_();

    // The loop works on its own buffer with a read offset and gives back the unread rest once at
    // the end, so a burst of small packets costs one move of the remainder per call. Handlers
    // that end the session find recv_buf_ empty, as the error path leaves it.
    std::vector<uint8_t> buf;
    // The swap leaves recv_buf_ empty while the loop runs. Handlers may clear it or add to it
    // without moving the bytes that their packet pointer refers to.
    buf.swap(recv_buf_);
    size_t off = 0;
    size_t front_len = 0; // whole length of a packet that lacks bytes, once its header told it
    // A handler may have left this set in the previous call, as on_map_accept_ does; without the
    // reset, the loop would end after its first handled packet.
    loop_stop_ = false;

    // The state is tested again before each packet, so a handler that moves it out of these two
    // phases also ends the loop, and the bytes behind its packet are not parsed.
    for (int iter = 0; state_ == MAP_ENTER_SENT || state_ == IN_GAME; ++iter) {
        const size_t avail = buf.size() - off;
        // Fewer than two bytes cannot hold an id. front_len stays 0 here, which tells the code
        // after the loop that the length is not known yet.
        if (avail < 2)
            break;
        const uint8_t* p = buf.data() + off;
        const uint16_t id = ru16(p);
        if (state_ == IN_GAME && iter < LOGGED_ITERATIONS)
            log_write("[KeshNet] pm iter=%d buf=%zu id=0x%04x\n", iter, avail, id);

        // The handler is looked up before the length table, so an id the table marks as unknown
        // can still be processed if a topic claims it.
        if (const PacketHandler* h = map_handler_for_(id)) {
            // For a fixed-length packet, min_len is the whole length and decides how far the loop
            // advances. The floor of 2 guarantees progress past the id even if an entry gives
            // less.
            size_t len = h->min_len < 2 ? 2 : h->min_len;
            // Either source can make a packet variable: the entry's own flag or a 0 in the table.
            // The flag is what covers ids for which the table has a fixed length or none.
            if (h->variable || packet_length(id) == 0) {
                if (avail < 4)
                    break;
                // The declared length counts the whole packet, including the two id bytes and
                // these two length bytes, so 4 is the smallest value that makes sense.
                const size_t declared = ru16(p + 2);
                if (declared < 4 && h->drop_short) {
                    // The protocol drops these by their header alone; the stream goes on.
                    off += 4;
                    continue;
                }
                // A max_len of 0 means no upper limit. The handler is called with a length of 4
                // even if more bytes are present, so an entry that sets max_len needs a handler
                // that checks its length argument before reading past the header. This test has to
                // come before the one below, which would turn a short length into a desync error.
                if (h->max_len != 0 && (declared < 4 || declared > h->max_len)) {
                    // Not worth waiting for: the handler refuses the length from the header.
                    (this->*(h->fn))(p, 4);
                    off += 4;
                    if (loop_stop_)
                        break;
                    continue;
                }
                // This lets handlers read their fixed part without checking the length themselves.
                // An entry with min_len 8 that meets a declared length of 6 ends here instead of
                // reading two bytes of the next packet.
                if (declared < 4 || declared < h->min_len) {
                    log_write("[KeshNet] map packet 0x%04X declares %zu bytes, below its fixed part of %u — desync\n",
                              id, declared, static_cast<unsigned>(h->min_len < 4 ? 4 : h->min_len));
                    set_error("packet desync — packet shorter than its fixed part");
                    return;
                }
                len = declared;
            }
            // Nothing is consumed: off still points at the id, so the next call parses this packet
            // again from its header once more bytes have come. front_len carries the wanted size
            // to the watch after the loop.
            if (avail < len) {
                front_len = len;
                break;
            }
            // The note is written before the handler runs, so a packet whose handler ends the
            // session still shows up in the log.
            note_handled_(id);
            (this->*(h->fn))(p, len);
            // The offset moves before the stop flag is looked at. In the other order a packet that
            // sets loop_stop_, such as the map accept, would stay at the front and be handled
            // again on the next call.
            off += len;
            if (loop_stop_)
                break;
            continue;
        }

        // From here on no handler exists, and the table serves only to find where the next packet
        // starts.
        const int16_t table_len = packet_length(id);
        if (table_len > 0) {
            const size_t n = static_cast<size_t>(table_len);
            if (avail < n) {
                front_len = n;
                break;
            }
            log_write("[KeshNet] Skipping map packet 0x%04X (%d bytes)\n", id, static_cast<int>(table_len));
            off += n;
            continue;
        }
        if (table_len == 0) {
            if (avail < 4)
                break;
            const unsigned declared = ru16(p + 2);
            // The length field can say up to 65535, but for a packet nobody handles, anything
            // above 8192 is taken as garbage rather than waited for: 9000 ends the session, 8000
            // is skipped. Handled packets are not bound by this limit. A value below 4 would not
            // even cover the header.
            if (declared < 4 || declared > MAX_UNHANDLED_VAR_LEN) {
                log_write("[KeshNet] var packet 0x%04X bad len=%u — possible desync\n", id, declared);
                close_socket();
                set_error("packet desync — bad variable-length packet");
                return;
            }
            // Skipping is also done only for whole packets, so that off always rests on the start
            // of a packet when the loop ends.
            if (avail < declared) {
                front_len = declared;
                break;
            }
            log_write("[KeshNet] Skipping var packet 0x%04X (%u bytes)\n", id, declared);
            off += declared;
            continue;
        }

        // An id the table does not know.
        if (avail > 2) {
            // With neither a handler nor a length there is no way to tell where the next packet
            // begins, so the stream cannot be followed any further.
            log_write("[KeshNet] FATAL unknown packet 0x%04X (%zu bytes remain) — not in packet table\n", id, avail);
            close_socket();
            set_error("packet desync — unknown packet ID");
            return;
        }
        // Exactly two bytes are left here, since fewer ended the loop earlier and more is fatal
        // above. The first meeting remembers the id and waits. If more bytes follow by the next
        // call, the branch above ends the session; if the same two bytes are still alone, they are
        // dropped below.
        if (map_.stuck_packet_id != id) {
            map_.stuck_packet_id = id;
            log_write("[KeshNet] unknown packet 0x%04X with only %zu bytes — buffering for next recv\n", id, avail);
            break;
        }
        log_write("[KeshNet] unknown packet 0x%04X stuck — skipping 2 bytes to resync\n", id);
        // Clearing the memory lets a later lone occurrence of the same id have its own wait before
        // it is skipped.
        map_.stuck_packet_id = 0;
        off += 2;
    }

    // A handler that ended the session or left the map phase owns recv_buf_ now (the error path
    // emptied it); the old connection's bytes are dropped.
    if (state_ != MAP_ENTER_SENT && state_ != IN_GAME)
        return;
    // The loop stopped short of the end without a handler asking for it: the packet at the front
    // lacks bytes.
    const bool waiting = off < buf.size() && !loop_stop_;
    // One erase removes all consumed packets: with 500 bytes and off at 460, only the last 40 are
    // moved. The waiting flag has to be worked out before this line, because it compares off with
    // the size before the erase.
    buf.erase(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(off));
    // Anything put into recv_buf_ while the loop ran arrived later, so it goes behind the unread
    // rest; the other order would break the byte stream.
    if (!recv_buf_.empty())
        buf.insert(buf.end(), recv_buf_.begin(), recv_buf_.end());
    recv_buf_.swap(buf);
    // This hands over whether the front packet lacks bytes, its full length (0 if its header has
    // not told it), and whether this call consumed anything.
    watch_incomplete_packet_(waiting, front_len, off > 0);
}

// =============================================================================================
// Session packets
// =============================================================================================

void KeshNet::on_map_session_id_(const uint8_t* p, size_t)
{
    // The id fills bytes 2 to 5, just within the 6 bytes the table entry requires. The state does
    // not change here, so the loop keeps running in MAP_ENTER_SENT until the accept comes.
    character_.entity_id = ru32(p + 2);
    log_write("[KeshNet] ← 0x0283 map session BL_ID=%u (waiting for map accept)\n", character_.entity_id);
}

// Serves three packet ids of 11, 13 and 14 bytes. It reads no further than p[8], so the shortest
// form is enough, and the position sits at the same place in each.
void KeshNet::on_map_accept_(const uint8_t* p, size_t)
{
    const uint16_t id = ru16(p);
    // The position is packed into three bytes starting at offset 6; the log line below reads the
    // result from walk_.
    decode_pos(p[6], p[7], p[8]);
    log_write("[KeshNet] ← 0x%04x map enter OK  pos=(%u,%u)\n", id, static_cast<unsigned>(walk_.pos_x),
              static_cast<unsigned>(walk_.pos_y));
    state_ = IN_GAME;
    // An accept at 100 s is stored as a keep-alive sent at 82 s, so 18 s of the waiting time
    // already count as spent.
    keepalive_sent_at_ = now_() - ACCEPT_KEEPALIVE_BACKDATE;
    send_map_loaded();
    // Packets behind the accept wait for the next poll: the game loop sees IN_GAME first.
    loop_stop_ = true;
}

void KeshNet::on_map_refused_(const uint8_t* p, size_t)
{
    // The longest text, with code 255, is 35 characters, and snprintf cuts off and terminates in
    // any case. A longer wording has to keep the buffer size in mind.
    char text[64];
    std::snprintf(text, sizeof text, "Map server refused entry (code %u)", static_cast<unsigned>(p[2]));
    set_error(text);
}

void KeshNet::on_map_kicked_(const uint8_t* p, size_t)
{
    char text[64];
    std::snprintf(text, sizeof text, "Map server kicked us (code %u)", static_cast<unsigned>(p[2]));
    set_error(text);
}

// Unlike the refusal and the kick, this adds a readable reason from reject_text next to the
// number.
void KeshNet::on_map_rejected_(const uint8_t* p, size_t)
{
    const uint8_t code = p[2];
    // The code byte is read out before this. Within the loop p points into the loop's own buffer,
    // so clearing recv_buf_ does not touch the packet.
    recv_buf_.clear();
    char text[128];
    std::snprintf(text, sizeof text, "Map server rejected us (err=%u: %s)", static_cast<unsigned>(code),
                  reject_text(code));
    set_error(text);
}

// Moves the character to a new position, on the same map or another. The 22 bytes are the id, a
// 16-byte map name at 2, x at 18 and y at 20. The name is checked before any state changes, so a
// refused warp leaves position and world as they were.
void KeshNet::on_server_warp_(const uint8_t* p, size_t)
{
    // The seventeenth byte stays zero, so the string ends properly even when the name fills all 16
    // bytes without a terminator.
    char raw[17] = {};
    std::memcpy(raw, p + 2, 16);
    std::string name(raw);
    // Only the part from the last dot on is cut: "field01.gat" becomes "field01", and a name
    // without a dot stays whole. The comparison with character_.map_name relies on this short
    // form.
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.erase(dot);
    const uint16_t x = ru16(p + 18);
    const uint16_t y = ru16(p + 20);
    log_write("[KeshNet] ← 0x0091 server warp → map='%s' pos=(%u,%u)\n", name.c_str(), static_cast<unsigned>(x),
              static_cast<unsigned>(y));
    // The name becomes part of the map's file paths.
    if (!is_safe_server_name(name)) {
        set_error("Map server sent an invalid map name");
        return;
    }

    own_.sitting = false;

    if (npc_.dialog.open) {
        // Closing the dialog can itself end in NET_ERROR, hence the check below: after a failure
        // the warp stops before it touches the walk and the world.
        close_npc_dialog_on_move_("warp");
        if (state_ == NET_ERROR)
            return;
    }

    // A walk in progress is dropped, not finished. Start, target and current cell all become the
    // new cell, so no distance is left over from the old path.
    walk_.walking = false;
    walk_.path = WalkPath{};
    walk_.from_x = walk_.to_x = walk_.pos_x = x;
    walk_.from_y = walk_.to_y = walk_.pos_y = y;
    // The drawn position is set as well, so it does not lag behind at the old place.
    walk_.visual_pos[0] = static_cast<float>(x);
    walk_.visual_pos[1] = static_cast<float>(y);

    // This has to be worked out before the next line overwrites the old name; afterwards the two
    // would always be equal.
    const bool same_map = name == character_.map_name;
    character_.map_name = name;
    // Entities, skill units and chat signs go even when the map stays the same, since they belong
    // to the surroundings the character has left.
    world_.entities.clear();
    skills_.units.clear();
    chat_rooms_.signs.clear();
    if (chat_rooms_.current.in_room)
        chat_rooms_.current = ChatRoomState{};

    if (same_map) {
        send_map_loaded();
    } else {
        // Here send_map_loaded() is not called. The flag hands that step to whoever reloads the
        // map, so the server is not told the map is loaded while the old one is still shown.
        map_.pending_map_change = true;
        log_write("[KeshNet]   (different map — deferring LoadEndAck until renderer reload)\n");
    }
}

void KeshNet::on_restart_ack_(const uint8_t* p, size_t)
{
    const uint8_t type = p[2];
    log_write("[KeshNet] ← 0x00b3 RESTART_ACK type=%u\n", static_cast<unsigned>(type));
    // Only type 1 raises the flag; other values are logged and change nothing.
    if (type == 1)
        map_.restart_ack = true;
}

void KeshNet::on_disconnect_ack_(const uint8_t* p, size_t)
{
    const uint16_t result = ru16(p + 2);
    log_write("[KeshNet] ← 0x018b DISCONNECT_ACK result=%u\n", static_cast<unsigned>(result));
    if (result == 1) {
        map_.disconnect_ack = true;
        map_.restart_refused = true; // the same answer refuses a return to character select
    }
}

void KeshNet::on_server_tick_(const uint8_t* p, size_t)
{
    const uint32_t server_tick = ru32(p + 2);
    const TimePoint now = now_();
    map_.server_tick_valid = true;
    // Adding the offset to a server time gives local time: local 1000000 and server 250000 give
    // 750000, so a server stamp of 250400 falls at local 1000400. The reply's travel time is part
    // of the offset, as nothing is subtracted for it. Each reply replaces the old value.
    map_.server_tick_offset = steady_ms64(now) - static_cast<int64_t>(server_tick);
    // A default time point means no request time has been recorded, so there is nothing to measure
    // the round trip from and ping_ms keeps its value.
    if (tick_sent_at_ > TimePoint{}) {
        const int64_t rtt = std::chrono::duration_cast<std::chrono::milliseconds>(now - tick_sent_at_).count();
        // A negative difference becomes 0, because converting it to uint32_t would show a ping of
        // billions of milliseconds.
        map_.ping_ms = static_cast<uint32_t>(rtt < 0 ? 0 : rtt);
    }
}

void KeshNet::on_server_time_(const uint8_t* p, size_t)
{
    const uint32_t utc = ru32(p + 2);
    // The offset is in seconds and may be negative, so the raw 32 bits are reinterpreted as
    // signed.
    const int32_t tz = static_cast<int32_t>(ru32(p + 6));
    // The sum in 64 bits: the same as a 32-bit sum wherever that does not overflow.
    const int64_t t = static_cast<int64_t>(static_cast<int32_t>(utc)) + tz;
    // In C++ the remainder of a negative number is negative, so one more day is added and the
    // remainder taken again. With utc 3600 and tz -7200 the sum is -3600, which becomes 82800, or
    // 23:00 of the day before.
    const int64_t seconds_of_day = ((t % 86400) + 86400) % 86400;
    // The hour is a fraction from 0 up to but not including 24: 45000 seconds give 12.5.
    environment_.hour = static_cast<float>(seconds_of_day) / 3600.0f;
    environment_.time_valid = true;
    log_write("[KeshNet] ← 0x0b67 SERVER_TIME utc=%u tz=%d → tod=%.2f\n", utc, tz,
              static_cast<double>(environment_.hour));
}

// ---------------------------------------------------------------------------------------------
// Handler table
// ---------------------------------------------------------------------------------------------

KeshNet::PacketHandlerTable KeshNet::session_handlers_()
{
    // Each row holds the id, the minimum length and the handler; the remaining fields keep their
    // defaults. The array is static because map_handler_for_ keeps pointers to its rows. None of
    // these ids is variable in the length table, so the number here is the full size taken from
    // the stream. For 0x006A that is 3, where the table says 23; its handler reads only p[2] and
    // then ends the session.
    static const PacketHandler TABLE[] = {
        {0x0283, 6, &KeshNet::on_map_session_id_}, {0x0073, 11, &KeshNet::on_map_accept_},
        {0x02EB, 13, &KeshNet::on_map_accept_},    {0x0A18, 14, &KeshNet::on_map_accept_},
        {0x0074, 3, &KeshNet::on_map_refused_},    {0x0081, 3, &KeshNet::on_map_kicked_},
        {0x006A, 3, &KeshNet::on_map_rejected_},   {0x0091, 22, &KeshNet::on_server_warp_},
        {0x00B3, 3, &KeshNet::on_restart_ack_},    {0x018B, 4, &KeshNet::on_disconnect_ack_},
        {0x007F, 6, &KeshNet::on_server_tick_},    {0x0B67, 10, &KeshNet::on_server_time_},
    };
    // The count follows from the array, so a new row needs no other change here.
    return {TABLE, sizeof TABLE / sizeof TABLE[0]};
}
