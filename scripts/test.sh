#!/usr/bin/env bash
# The checked build (AddressSanitizer + UndefinedBehaviorSanitizer, warnings as
# errors) and every test, under one virtual X display for the tests that need GL.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

# The layout of the sources, once the tree has been formatted as a whole (the marker
# file says so).
if [[ -e .format-checked ]]; then
  bash scripts/check_format.sh
fi

# Compiler cache entries that do not depend on where the checkout lies, so a fresh
# clone reuses what an earlier one compiled.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true

BUILD=${QUENMAR_BUILD_DIR:-build/checked}
# Jobs at once: every core unless CMAKE_BUILD_PARALLEL_LEVEL (the build) or
# CTEST_PARALLEL_LEVEL (the tests) says fewer, for a machine short of memory.
JOBS=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
TEST_JOBS=${CTEST_PARALLEL_LEVEL:-$(nproc)}
cmake -S . -B "$BUILD" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUENMAR_SANITIZE=ON -DQUENMAR_WERROR=ON -DQUENMAR_TESTS=ON >/dev/null
cmake --build "$BUILD" -j"$JOBS"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:halt_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LIBGL_ALWAYS_SOFTWARE=1

XVFB_PID=""
cleanup() { [[ -n "$XVFB_PID" ]] && kill "$XVFB_PID" 2>/dev/null || true; }
trap cleanup EXIT
if [[ -z "${DISPLAY:-}" ]]; then
  for n in $(seq 90 120); do
    if [[ ! -e /tmp/.X11-unix/X$n && ! -e /tmp/.X$n-lock ]]; then
      # -noreset: an X server that resets when its last client leaves refuses the
      # connections that arrive meanwhile, and the tests connect and leave all the time.
      Xvfb ":$n" -screen 0 1280x720x24 -nolisten tcp -noreset >/dev/null 2>&1 &
      XVFB_PID=$!
      export DISPLAY=":$n"
      break
    fi
  done
  for _ in $(seq 1 100); do
    [[ -S /tmp/.X11-unix/X${DISPLAY#:} ]] && break
    sleep 0.1
  done
fi

status=0
(cd "$BUILD" && ctest --output-on-failure -j"$TEST_JOBS" --timeout 300 "$@") || status=1

# The same suite again in a release build, without sanitizers: timing races that the
# checked build's slowness hides show here.
RELEASE_BUILD=${QUENMAR_RELEASE_BUILD_DIR:-build/release-tests}
cmake -S . -B "$RELEASE_BUILD" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release \
  -DQUENMAR_SANITIZE=OFF -DQUENMAR_TESTS=ON >/dev/null
cmake --build "$RELEASE_BUILD" -j"$JOBS"
(cd "$RELEASE_BUILD" && ctest --output-on-failure -j"$TEST_JOBS" --timeout 300 "$@") || status=1
exit "$status"
