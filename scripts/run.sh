#!/usr/bin/env bash
# Release build, then start the client (under a virtual display when there is none).
#
# The data lies beside the program, in build/release/src. With no game data there
# ("data.zoth"), the first run writes the sample world ("data.zoth", "vyn.tbx", the
# databases and music beside them, and the marker "sample-world.sha256"); a later run writes
# it again while the marker still matches it, so it is always the one this build's local
# server plays. Whenever the data beside the program is the sample world (the marker matches
# it), the client's settings point at the local game server (server_url=127.0.0.1:6900, or
# QUENMAR_LOCAL_PORT; 0 has the server pick free ports) and at its web API stand-in
# (api_base_url=http://127.0.0.1:6901, or QUENMAR_LOCAL_WEB_PORT), and this run starts that
# server for as long as the client runs: it stops with the client, also when the client or
# this script is killed. With real game data there, the client starts alone.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

BUILD=build/release
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUENMAR_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

if [[ ! -x "$BUILD/src/Quenmar" ]]; then
  echo "run: the client program is not built yet; everything else was built in $BUILD"
  exit 0
fi

TOOLS="$PWD/$BUILD/tools"
cd "$BUILD/src"

MARKER=sample-world.sha256
PORT=${QUENMAR_LOCAL_PORT:-6900}
# Port 0: the server takes free ports of its own choosing (the tests' runs do), and the
# settings name the ones it took.
if [[ "$PORT" == 0 ]]; then WEB_DEFAULT=0; else WEB_DEFAULT=$((PORT + 1)); fi
WEB_PORT=${QUENMAR_LOCAL_WEB_PORT:-$WEB_DEFAULT}
SERVER_PID=""
CLIENT_PID=""
stop_all() {
  [[ -n "$CLIENT_PID" ]] && kill "$CLIENT_PID" 2>/dev/null || true
  [[ -n "$SERVER_PID" ]] && kill "$SERVER_PID" 2>/dev/null || true
}
trap stop_all EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

if [[ ! -e data.zoth ]]; then
  "$TOOLS/quenmar-sample-world" .
  echo "run: sample world written beside the client"
elif [[ -e "$MARKER" ]] && sha256sum --status -c "$MARKER" 2>/dev/null; then
  # An earlier build's sample world (a smaller map, no music) would not match this build's
  # local server: the world is written as this build makes it.
  "$TOOLS/quenmar-sample-world" . > /dev/null
fi

if [[ -e "$MARKER" ]] && sha256sum --status -c "$MARKER" 2>/dev/null; then
  # The server ends with this script: on its own when this shell's pid is gone, and by the
  # trap above otherwise.
  "$TOOLS/quenmar-local-server" "$PORT" "$$" "$WEB_PORT" > local-server.log 2>&1 &
  SERVER_PID=$!
  for _ in $(seq 1 300); do
    grep -q "^web API on" local-server.log 2>/dev/null && break
    kill -0 "$SERVER_PID" 2>/dev/null || { cat local-server.log; exit 1; }
    sleep 0.1
  done
  grep -q "^web API on" local-server.log || { echo "run: the local server did not start"; exit 1; }
  # The ports it listens on, as it reports them.
  PORT=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' local-server.log | head -1)
  WEB_PORT=$(sed -n 's/^web API on http:\/\/127\.0\.0\.1:\([0-9]*\)$/\1/p' local-server.log | head -1)
  # The client connects to the server named by server_url in settings.ini, and reads the
  # web documents (item details, game database, patch notes) from api_base_url.
  touch settings.ini
  grep -v -e '^server_url=' -e '^api_base_url=' settings.ini > settings.ini.tmp || true
  echo "server_url=127.0.0.1:$PORT" >> settings.ini.tmp
  echo "api_base_url=http://127.0.0.1:$WEB_PORT" >> settings.ini.tmp
  mv settings.ini.tmp settings.ini
  # The stand-in is on this machine: no proxy stands between the client and it.
  export no_proxy="127.0.0.1${no_proxy:+,$no_proxy}" NO_PROXY="127.0.0.1${NO_PROXY:+,$NO_PROXY}"
  echo "run: local server on 127.0.0.1:$PORT for the sample world, its web API on http://127.0.0.1:$WEB_PORT" \
    "(log: $BUILD/src/local-server.log)"
fi

# The client runs as a child, so the traps above see its end and stop the server.
status=0
if [[ -z "${DISPLAY:-}" ]]; then
  xvfb-run -a -s "-screen 0 1280x720x24" ./Quenmar "$@" &
else
  ./Quenmar "$@" &
fi
CLIENT_PID=$!
wait "$CLIENT_PID" || status=$?
CLIENT_PID=""
exit "$status"
