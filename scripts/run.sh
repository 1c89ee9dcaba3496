#!/usr/bin/env bash
# Release build, then start the client (under a virtual display when there is none).
#
# With no game data beside the program ("data.zoth" in build/release/src), the sample
# world is written there first and the local game server is started on 127.0.0.1:6900
# for as long as the client runs; the client's settings point it there (server_url), so
# any name and password log in and walk on the sample map.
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

TOOLS="$PWD/$BUILD/tools"
cd "$BUILD/src"

SERVER_PID=""
stop_server() { [[ -n "$SERVER_PID" ]] && kill "$SERVER_PID" 2>/dev/null || true; }
trap stop_server EXIT

if [[ ! -e data.zoth ]]; then
  "$TOOLS/quenmar-sample-world" .
  PORT=${QUENMAR_LOCAL_PORT:-6900}
  "$TOOLS/quenmar-local-server" "$PORT" > local-server.log 2>&1 &
  SERVER_PID=$!
  for _ in $(seq 1 100); do
    grep -q "^listening on" local-server.log 2>/dev/null && break
    kill -0 "$SERVER_PID" 2>/dev/null || { cat local-server.log; exit 1; }
    sleep 0.1
  done
  # The client connects to the server named by server_url in settings.ini.
  touch settings.ini
  grep -v '^server_url=' settings.ini > settings.ini.tmp || true
  echo "server_url=127.0.0.1:$PORT" >> settings.ini.tmp
  mv settings.ini.tmp settings.ini
  echo "run: sample world written; local server on 127.0.0.1:$PORT (log: $BUILD/src/local-server.log)"
fi

status=0
if [[ -z "${DISPLAY:-}" ]]; then
  xvfb-run -a -s "-screen 0 1280x720x24" ./Quenmar "$@" || status=$?
else
  ./Quenmar "$@" || status=$?
fi
exit "$status"
