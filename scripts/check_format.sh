#!/usr/bin/env bash
# Checks that every tracked C++ source under src, tests, tools, bench and fuzz is laid out
# as .clang-format says (hand-aligned tables sit between "// clang-format off" and
# "// clang-format on"). Prints the differences and exits non-zero when a file is not.
set -euo pipefail
cd "$(dirname "$0")/.."

CLANG_FORMAT=${CLANG_FORMAT:-clang-format}
mapfile -t files < <(git ls-files -- 'src/*.h' 'src/*.cpp' 'tests/*.h' 'tests/*.cpp' 'tools/*.h' 'tools/*.cpp' \
  'bench/*.h' 'bench/*.cpp' 'fuzz/*.h' 'fuzz/*.cpp')
if ((${#files[@]} == 0)); then
  exit 0
fi
"$CLANG_FORMAT" --dry-run -Werror "${files[@]}"
