#!/usr/bin/env bash
# Builds Quorvin, starts the bundled demo service (https://localhost:8443) and
# the demo update server (https://localhost:8444) on loopback, and opens
# Quorvin on the demo. Without a display it runs under a virtual one.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"

mkdir -p build/demo-releases
build/demo/quorvin-demo --port 8443 --log build/demo-service.log >/dev/null &
service=$!
build/demo/quorvin-demo --port 8444 --static build/demo-releases \
  --static-prefix /storage/v1/object/public/desktop-app-releases/ --log build/demo-updates.log >/dev/null &
updates=$!
trap 'kill $service $updates 2>/dev/null || true' EXIT
sleep 0.5

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  build/src/quorvin
else
  echo "No display: running Quorvin on a virtual one (close it with Ctrl+C)."
  WEBKIT_DISABLE_COMPOSITING_MODE=1 dbus-run-session -- xvfb-run -a build/src/quorvin
fi
