#!/usr/bin/env bash
# Prints interpreted and native frame rates of the translated ROMs.
set -eu
build=${1:-build}
roms=${HALVRETH_TESTROMS:-$(dirname "$0")/../../shared/testroms}
"$build/bench/halvreth_bench_nestest" "$roms/nestest/nestest.nes" 3000
"$build/bench/halvreth_bench_all_instrs" "$roms/instr_test-v5/all_instrs.nes" 2400
"$build/bench/halvreth_bench_official_only" "$roms/instr_test-v5/official_only.nes" 2400
"$build/bench/halvreth_bench_fixture" "$build/tests/cart/testcart.nes" 3000
"$build/bench/halvreth_bench_ppu_rate" 600
"$build/bench/halvreth_bench_remaster" "$build/tests/cart/testcart.nes" 600

"$build/bench/halvreth_bench_widescreen" "$build/tests/cart/testcart.nes" "$build/tests/cart/testcart_map_loop.nes" 300
