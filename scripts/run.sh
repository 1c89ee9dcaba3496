#!/usr/bin/env bash
# Release build, then start the client (under a virtual display when there is none).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

BUILD=build/release
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUENMAR_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j"$(nproc)"

if [[ ! -x "$BUILD/src/Quenmar" ]]; then
  echo "run: the client program is not built yet; everything else was built in $BUILD"
  exit 0
fi

cd "$BUILD/src"
if [[ -z "${DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1280x720x24" ./Quenmar "$@"
fi
exec ./Quenmar "$@"
