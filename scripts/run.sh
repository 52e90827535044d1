#!/usr/bin/env bash
# Builds the client and the sample content, then boots the client on the assembled content.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default
cmake --build --preset default -j "$(nproc)" --target ovix_client
data=$(mktemp -d -t ovix-client-XXXXXX)
trap 'rm -rf "$data"' EXIT
./build/default/app/ovix_client --content build/default/content --data "$data" --seconds 60 "$@"
