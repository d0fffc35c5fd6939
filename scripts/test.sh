#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

build=build-asan
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DTAMSEL_SANITIZE=ON >/dev/null
cmake --build "$build" -j"$(nproc)"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen
results="$PWD/$build/ctest-results.xml"
rm -f "$results"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --output-junit "$results"

# The window is the program: a run in which its tests (the analysis logic on
# fakes and the real window under QtTest) did not run has not tested it.
ran() { grep -cE "<testcase name=\"$1\"[^>]*status=\"run\"" "$results" || true; }
if [ "$(ran 'AnalysisTest\.[^"]*')" -eq 0 ] || [ "$(ran app_window_tests)" -eq 0 ]; then
  echo "The window's tests did not run (AnalysisTest.*, app_window_tests): is the window built?" >&2
  exit 1
fi

# Every fuzz target for a short, bounded time on its seed corpus.
scripts/fuzz.sh 20
