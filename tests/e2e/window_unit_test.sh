#!/usr/bin/env bash
# Runs the unit tests that need an X display (WindowDisplay*, Form1Display*)
# under a private Xvfb with a window manager.
source "$(dirname "$0")/lib.sh"
prog=${1:?usage: window_unit_test.sh PATH_TO_VISTREL}
tests="$(dirname "$prog")/vistrel_tests"
[ -x "$tests" ] || fail "no unit test binary beside $prog"

e2e_start_x
e2e_start_wm
out="$E2E_TMP/gtest.out"
status=0
XDG_CONFIG_HOME="$E2E_CONFIG" HOME="$E2E_TMP/home" \
  VISTREL_DISPLAY_TESTS=1 "$tests" --gtest_filter='WindowDisplay*:Form1Display*' >"$out" 2>&1 || status=$?
cat "$out"
[ "$status" = 0 ] || fail "display unit tests failed"
grep -q '^\[  PASSED  \] [1-9]' "$out" || fail "no display unit test ran"
! grep -q '^\[  SKIPPED \]' "$out" || fail "display unit tests were skipped under Xvfb"
ok "display unit tests"
