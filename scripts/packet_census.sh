#!/usr/bin/env bash
# Which packet kinds of the character and map servers the end-to-end flows deliver to the client.
#
#   scripts/packet_census.sh [build folder] [ctest arguments ...]
#
# Runs the flows (ctest label e2e) of a build made with tests (build/checked by default; a
# display must be set, as scripts/test.sh sets one) with QUENMAR_PACKET_CENSUS set: every
# flow's install appends the ids its client logged as handled ("[KeshNet] first handled").
# Prints how many ids of the client's handler tables (character and map server) at least one
# flow delivers, and the handled ids no flow delivers. Further arguments go to ctest (e.g.
# -R Shop to run fewer).
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${1:-build/checked}
shift || true
CENSUS=$(mktemp)
trap 'rm -f "$CENSUS"' EXIT

(cd "$BUILD" && QUENMAR_PACKET_CENSUS="$CENSUS" ctest -L e2e -j"$(($(nproc) / 3 > 0 ? $(nproc) / 3 : 1))" \
  --timeout 300 "$@") || echo "census: some flows failed; the count covers those that ran"

# The client's handler tables: {0xNNNN, length, &KeshNet::on_...} entries.
grep -ohE '\{0x[0-9A-Fa-f]{4}, *[0-9]+, *&KeshNet::on_' src/net/*.cpp |
  grep -oE '0x[0-9A-Fa-f]{4}' | tr 'a-f' 'A-F' | sed 's/^0X/0x/' | sort -u > "$CENSUS.table"
cut -d' ' -f1 "$CENSUS" | tr 'a-f' 'A-F' | sed 's/^0X/0x/' | sort -u > "$CENSUS.seen"

handled=$(wc -l < "$CENSUS.table")
delivered=$(comm -12 "$CENSUS.table" "$CENSUS.seen" | wc -l)
echo "census: the flows deliver $delivered of the $handled packet ids of the client's character and map server handler tables"
echo "census: handled ids no flow delivers:"
comm -23 "$CENSUS.table" "$CENSUS.seen" | tr '\n' ' '
echo
rm -f "$CENSUS.table" "$CENSUS.seen"
