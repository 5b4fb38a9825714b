#!/bin/sh
# Runs an arm64 program under qemu-user. LeakSanitizer stops threads the way
# a debugger does, which the emulator cannot offer, and would fail every run
# at exit: it is switched off here, after whatever else ASAN_OPTIONS says.
# The native build finds the leaks.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
export ASAN_OPTIONS
exec qemu-aarch64 "$@"
