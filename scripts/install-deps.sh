#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need; a no-op when all are present.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config git
  libcurl4-openssl-dev libssl-dev zlib1g-dev libsqlite3-dev
  nlohmann-json3-dev libpugixml-dev libpcre2-dev libtbb-dev libfmt-dev libpng-dev
  libcpp-httplib-dev libgtest-dev libgmock-dev libbenchmark-dev
  libicu-dev
  openssl gzip
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "install-deps: missing packages (${missing[*]}); run as root to install them" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
