#!/usr/bin/env bash
# Frames per second of this program's core (interpreted and native) against a
# peer libretro core on the test cartridge and the demos; prints the ratios.
#   bench/peer.sh [BUILD_DIR] [FRAMES] [PEER_CORE.so]
set -eu
build=${1:-build}
frames=${2:-3000}
peer=${3:-/usr/lib/x86_64-linux-gnu/libretro/nestopia_libretro.so}
roms=${HALVRETH_TESTROMS:-$(dirname "$0")/../../shared/testroms}
"$build/bench/halvreth_bench_peer_testcart" "$build/tests/cart/testcart.nes" "$frames" "$peer"
for rom in "$roms"/demos/*.nes; do
  id=$(basename "$rom" .nes | sed 's/[^A-Za-z0-9_]/_/g')
  "$build/bench/halvreth_bench_peer_$id" "$rom" "$frames" "$peer"
done
