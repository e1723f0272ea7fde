#!/usr/bin/env bash
# Installs what is needed, builds the normal and the sanitizer flavour, and
# runs every test in both; then the engine tests under ThreadSanitizer and
# the Windows build of the cores and tessarocli, whose tests run under Wine
# (scripts/windows_test.sh). Exit code 0 only when everything passed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
export QT_QPA_PLATFORM=offscreen
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# No test may reach the machine's logind: a test that needs a bus brings its own.
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=/nonexistent/tessaro-test-bus"
for flavour in release asan; do
  echo "=== $flavour: build"
  scripts/build.sh "$flavour"
  echo "=== $flavour: test"
  ctest --test-dir "build/$flavour" --output-on-failure -j"$(nproc)" --timeout 600
done
# The engines run on several threads: their tests once more under
# ThreadSanitizer (a data race fails the test program).
echo "=== tsan: build (engine tests)"
scripts/build.sh tsan
echo "=== tsan: test"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
for t in build/tsan/tests/store/store_test build/tsan/tests/restore/restore_test; do
  "$t" --gtest_brief=1
done
echo "=== windows: cross build and tests under Wine"
scripts/windows_test.sh
echo "=== all tests passed"
