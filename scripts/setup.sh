#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Vantorel need.
# Safe to run again: packages already present are left alone.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config
  qt6-base-dev qt6-qpa-plugins
  libjpeg62-turbo-dev libturbojpeg0-dev libjpeg-turbo-progs libexiv2-dev
  libgraphicsmagick++1-dev graphicsmagick libstb-dev libspng-dev libtiff-dev
  liblcms2-dev liblcms2-utils icc-profiles-free libheif-examples
  libcurl4-openssl-dev libcpp-httplib-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  libimage-exiftool-perl fonts-dejavu-core
  desktop-file-utils
  # tests/deploy: a one-node Slurm cluster of their own, GNU parallel, the Kubernetes manifest read as YAML
  slurmctld slurmd slurm-client munge parallel python3-yaml
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all ${#packages[@]} packages present"
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "setup: installing ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
