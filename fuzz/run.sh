#!/usr/bin/env bash
# Builds every fuzz target and runs each for a few seconds.
#   fuzz/run.sh [seconds per target] [target name ...]
set -euo pipefail
cd "$(dirname "$0")"

SECONDS_EACH=${1:-20}
shift || true

BUILD=${FUZZ_BUILD_DIR:-build}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null

targets=("$@")
if ((${#targets[@]} == 0)); then
  for f in fuzz_*.cpp; do targets+=("${f%.cpp}"); done
fi
cmake --build "$BUILD" -j"$(nproc)" --target "${targets[@]}"

for t in "${targets[@]}"; do
  corpus="corpus-work/$t"
  mkdir -p "$corpus"
  seeds=()
  [[ -d "corpus/$t" ]] && seeds=("corpus/$t")
  echo "fuzz: $t for ${SECONDS_EACH}s"
  "$BUILD/$t" -max_total_time="$SECONDS_EACH" -rss_limit_mb=4096 -max_len=65536 \
    -print_final_stats=0 "$corpus" "${seeds[@]}" 2>&1 | tail -3
done
