#!/usr/bin/env bash
# A font configuration without a single font: the program cannot lay out any
# text, so it says so in one line on stderr and ends with a non-zero status,
# before any window (and with no X error), writing no settings.
source "$(dirname "$0")/lib.sh"
prog=${1:?usage: no_font_test.sh PATH_TO_VISTREL}

e2e_start_x
echo '<fontconfig/>' >"$E2E_TMP/no-fonts.conf"
export FONTCONFIG_FILE="$E2E_TMP/no-fonts.conf"
e2e_start_program "$prog"
e2e_wait_exit 20
[ "$E2E_STATUS" != 0 ] || fail "exit status 0 without a font"
err="$E2E_TMP/program.err"
[ "$(wc -l <"$err")" = 1 ] || fail "stderr is not one line: $(cat "$err")"
grep -q '^vistrel: no font' "$err" || fail "no word about the fonts: $(cat "$err")"
! grep -q 'X Window System error' "$err" || fail "an X error"
[ ! -e "$E2E_CONFIG/Vistrel.cfg" ] || fail "settings written without a window"
ok "no font: exit status $E2E_STATUS, '$(cat "$err")'"
