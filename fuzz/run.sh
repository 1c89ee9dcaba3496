#!/usr/bin/env bash
# Builds every fuzz target and runs each for a few seconds.
#   fuzz/run.sh [seconds per target] [target name ...]
#
# A run starts from the stored corpus, corpus/<target> (the "seed-*" files that
# quenmar_fuzz_seeds writes from the fixture writers, and inputs kept from earlier runs),
# and from what earlier runs here found; it writes its new inputs to corpus-work/<target>,
# which git ignores. To keep what a long run found, merge it into the stored corpus
# (only inputs that reach code the corpus does not yet reach are copied):
#   fuzz/build/<target> -merge=1 -max_len=65536 fuzz/corpus/<target> fuzz/corpus-work/<target>
# then check that the new files are small (a few KB each) and commit them. An input that
# crashed a target (crash-<hash>, left in fuzz/) joins corpus/<target> once the fault is
# mended, so its replay test (ctest -L fuzz-replay) keeps it fixed. The seeds themselves
# are rewritten with: build/checked/tests/quenmar_fuzz_seeds fuzz/corpus [target ...]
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
cmake --build "$BUILD" -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target "${targets[@]}"

for t in "${targets[@]}"; do
  corpus="corpus-work/$t"
  mkdir -p "$corpus"
  seeds=()
  [[ -d "corpus/$t" ]] && seeds=("corpus/$t")
  echo "fuzz: $t for ${SECONDS_EACH}s"
  "$BUILD/$t" -max_total_time="$SECONDS_EACH" -rss_limit_mb=4096 -max_len=65536 \
    -print_final_stats=0 "$corpus" "${seeds[@]}" 2>&1 | tail -3
done
