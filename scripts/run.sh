#!/usr/bin/env bash
# Builds the client and the local account service, starts the service on a free loopback port
# and runs the client on the shipped sample content against it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default
cmake --build --preset default -j "$(nproc)" --target ovix_client account_service
data=$(mktemp -d -t ovix-client-XXXXXX)
service_pid=""
cleanup() {
  if [ -n "$service_pid" ]; then
    kill "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
  fi
  rm -rf "$data"
}
trap cleanup EXIT
./build/default/tools/account_service/account_service --port 0 --port-file "$data/port" >"$data/service.log" 2>&1 &
service_pid=$!
for _ in $(seq 1 100); do
  [ -s "$data/port" ] && break
  sleep 0.1
done
if [ ! -s "$data/port" ]; then
  echo "run.sh: the local account service did not start" >&2
  cat "$data/service.log" >&2
  exit 1
fi
port=$(cat "$data/port")
./build/default/app/ovix_client --content build/default/content --data "$data/client" \
  --service "http://127.0.0.1:$port/" --seconds 120 "$@"
