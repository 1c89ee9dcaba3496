#!/usr/bin/env bash
# Which packet kinds of the character and map servers the end-to-end flows deliver to the client.
#
#   scripts/packet_census.sh [build folder] [ctest arguments ...]
#
# Runs the flows (ctest label e2e) of a build made with tests (build/checked by default; a
# display must be set, as scripts/test.sh sets one) with QUENMAR_PACKET_CENSUS set: every
# flow's install appends the ids its client logged as handled ("[KeshNet] first handled").
# Prints how many ids of the client's handler tables (character and map server, as the build's
# tests/quenmar_handler_ids lists them from the tables themselves) at least one flow delivers,
# and the handled ids no flow delivers, each with the reason no stage sends it
# (NOT_SENT below). Fails when the two lists differ: an id no flow delivers that has no reason,
# or a reason for an id a flow delivers or the tables do not hold. Further arguments go to ctest
# (e.g. -R Shop to run fewer; the lists then differ).
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${1:-build/checked}
shift || true
HANDLER_IDS=$BUILD/tests/quenmar_handler_ids
if [[ ! -x $HANDLER_IDS ]]; then
  echo "census: $HANDLER_IDS is missing: build $BUILD with tests first (QUENMAR_TESTS=ON)" >&2
  exit 2
fi
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
trap 'exit 130' INT TERM HUP # a signal ends the script through its exit, which removes the files
CENSUS=$WORK/census
: > "$CENSUS"

# The ids of the client's handler tables, one a line as 0xNNNN.
"$HANDLER_IDS" > "$WORK/ids"
sort -u "$WORK/ids" > "$WORK/table"
if [[ ! -s $WORK/table ]] || grep -qvxE '0x[0-9A-F]{4}' "$WORK/table"; then
  echo "census: $HANDLER_IDS printed no list of 0xNNNN ids" >&2
  exit 2
fi

# Every core: each flow holds as many of ctest's slots as its build gives it (tests/CMakeLists.txt).
(cd "$BUILD" && QUENMAR_PACKET_CENSUS="$CENSUS" ctest -L e2e -j"$(nproc)" \
  --timeout 300 "$@") || echo "census: some flows failed; the count covers those that ran"

cut -d' ' -f1 "$CENSUS" | tr 'a-f' 'A-F' | sed 's/^0X/0x/' | sort -u > "$WORK/seen"

# Handled ids that no stage sends, each with why: an older form of a message the stage sends in
# its current form, or something the sample world has no place for.
NOT_SENT=(
  "0x009E an item falling in its older form: a drop falls as 0x084B"
  "0x013B the ammunition refusal needs a bow, and the client refuses an overweight attack itself"
  "0x013C the sample world has no ammunition"
  "0x07E2 the only message the client shows is an item's cooldown, and no item of the sample world has one"
  "0x0B66 no item of the sample world carries a trade restriction"
  "0x0071 the older hand-over to the map server; the character server sends 0x0AC5"
  "0x0073 the oldest map accept; the map server sends 0x0A18"
  "0x02EB an older map accept; the map server sends 0x0A18"
  "0x006A the login's older refusal, and the map server's refusal of an entry naming an id of the server's own units, which the client never sends; the login refuses with 0x083E"
  "0x09A0 the page count of a character list sent in pages; the stage sends the whole list (0x006B)"
  "0x0074 a map server refusing an entry the character server handed over; the stage's one server takes every entry it hands over"
  "0x0840 no map server for the chosen character's map; the stage's one server serves every map"
  "0x013D a recovery with a 16-bit amount: the server sends its current form 0x0A27"
  "0x00C3 a look change with an 8-bit value: the server sends its current form 0x01D7"
  "0x0148 a revival by another player's skill: the sample world has no such skill (the dead return to their save point)"
  "0x01D0 spirit spheres: no class of the sample world keeps them"
  "0x01E1 spirit spheres of another kind: no class of the sample world keeps them"
  "0x01AC a trap's skill update: the sample world has no traps"
  "0x0441 a skill taken away: the sample world takes no skill back"
  "0x043D a skill's cooldown: no skill of the sample world's tree has one"
  "0x01B0 a class change: no class of the sample world changes into another"
  "0x0A3B a headgear's lasting effect: no headgear of the sample world carries one"
  "0x01F3 an effect a script plays by number: the sample world's NPCs play none (the level-up effects go as 0x019B)"
  "0x0070 a refused deletion: the client offers only its listed characters for deletion, and the stage refuses only one it does not know"
  "0x0125 an item taken out of the cart: the client's windows offer no way to put one in, and a fitted cart starts empty"
  "0x0A0A an item put into storage: the client's windows offer no way to put one there"
  "0xE803 not an id a server sends (the bytes of 1000, taken as a storage close); the storage closes with 0x00F8"
)

comm -23 "$WORK/table" "$WORK/seen" > "$WORK/undelivered"
printf '%s\n' "${NOT_SENT[@]}" | cut -d' ' -f1 | sort -u > "$WORK/reasoned"

handled=$(wc -l < "$WORK/table")
delivered=$(comm -12 "$WORK/table" "$WORK/seen" | wc -l)
echo "census: the flows deliver $delivered of the $handled packet ids of the client's character and map server handler tables"
echo "census: handled ids no flow delivers:"
tr '\n' ' ' < "$WORK/undelivered"
echo
echo "census: handled ids no stage sends, and why:"
printf '  %s\n' "${NOT_SENT[@]}"

# The ids no flow delivers and the ids with a reason are one list.
unexplained=$(comm -23 "$WORK/undelivered" "$WORK/reasoned" | tr '\n' ' ')
stale=$(comm -13 "$WORK/undelivered" "$WORK/reasoned" | tr '\n' ' ')
if [[ -n $unexplained || -n $stale ]]; then
  [[ -z $unexplained ]] || echo "census: FAIL: no flow delivers these ids and no reason says why: $unexplained"
  [[ -z $stale ]] || echo "census: FAIL: a reason names these ids, which a flow delivers or the tables do not hold: $stale"
  exit 1
fi
echo "census: every id no flow delivers has its reason"
