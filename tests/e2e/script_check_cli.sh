#!/bin/bash
# The script check of the console tool as a build step sees it: `vaz
# check-script` alone, and the check inside `vaz a -z` and `vaz sfx -script`,
# with and without -strict: the findings on stderr as FILE:LINE: lines, the
# exit codes, and nothing written when -strict refuses the script; and the
# installer `vaz sfx` makes of an existing archive or installer.
# Usage: tests/e2e/script_check_cli.sh PATH-TO-VAZ
set -u
vaz=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d /tmp/vaz-script-check-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"
failed=0
fail() { echo "FAILED: $*"; failed=1; }
expect() {  # expect CODE PATTERN-OF-STDERR-OR-EMPTY -- COMMAND...
  local code=$1 pattern=$2
  shift 3
  "$@" >out.txt 2>err.txt
  local rc=$?
  [ "$rc" -eq "$code" ] || fail "$* gave $rc, not $code: $(cat out.txt err.txt)"
  if [ -n "$pattern" ]; then
    grep -q -- "$pattern" err.txt || fail "$*: no '$pattern' in: $(cat err.txt)"
  else
    [ ! -s err.txt ] || fail "$*: unexpected findings: $(cat err.txt)"
  fi
}

mkdir payload
echo app >payload/app.exe
printf 'Titel=My app\r\nOverwrite=7\r\nSilent=yes\r\nShortcut=X,nonexistent.exe\r\nText\r\n{\r\nWelcome\r\n' >bad.txt
printf 'Title=App\r\nPath=App\r\nShortcut=D,app.exe\r\nSetup=app.exe\r\n' >good.txt
head -c 4096 /dev/zero >module.sfx

expect 1 "bad.txt:1: warning: unknown command 'Titel' (did you mean 'Title'?)" -- "$vaz" check-script bad.txt -ep1 payload/app.exe
grep -q "bad.txt:4: warning: Shortcut target 'nonexistent.exe' is not in the payload" err.txt || fail "target: $(cat err.txt)"
grep -q "bad.txt:5: warning: the Text block has no closing" err.txt || fail "block: $(cat err.txt)"
expect 2 "bad.txt:2: error: Overwrite takes" -- "$vaz" check-script -strict bad.txt payload/app.exe
expect 0 "" -- "$vaz" check-script good.txt -ep1 payload/app.exe
expect 0 "" -- "$vaz" check-script good.txt
expect 6 "missing.txt" -- "$vaz" check-script missing.txt

# Warnings do not stop a build; -strict does, and writes nothing.
expect 0 "bad.txt:3: warning: Silent takes" -- "$vaz" sfx -module module.sfx -script bad.txt -ep1 out.exe payload/app.exe
[ -s out.exe ] || fail "no installer with warnings"
expect 2 "bad.txt:3: error: Silent takes" -- "$vaz" sfx -strict -module module.sfx -script bad.txt -ep1 strict.exe payload/app.exe
[ ! -e strict.exe ] || fail "-strict wrote an installer"
expect 0 "" -- "$vaz" sfx -strict -module module.sfx -script good.txt -ep1 good.exe payload/app.exe
expect 2 "bad.txt:1: error: unknown command" -- "$vaz" a -strict -zbad.txt -ep1 arc.vaz payload/app.exe
[ ! -e arc.vaz ] || fail "-strict wrote an archive"
expect 0 "bad.txt:1: warning: unknown command" -- "$vaz" a -zbad.txt -ep1 arc.vaz payload/app.exe
[ -s arc.vaz ] || fail "no archive with warnings"

# An existing archive or installer: its comment against its entries.
expect 1 "arc.vaz:1: warning: unknown command 'Titel'" -- "$vaz" check-script arc.vaz
grep -q "arc.vaz:4: warning: Shortcut target 'nonexistent.exe' is not in the payload" err.txt || fail "archive target: $(cat err.txt)"
expect 2 "arc.vaz:2: error: Overwrite takes" -- "$vaz" sfx -strict -module module.sfx copy.exe arc.vaz
[ ! -e copy.exe ] || fail "-strict wrote an installer from a bad archive"
expect 0 "" -- "$vaz" a -zgood.txt -ep1 good.vaz payload/app.exe
expect 0 "" -- "$vaz" check-script good.vaz
expect 0 "" -- "$vaz" check-script good.exe
expect 0 "" -- "$vaz" sfx -strict -module module.sfx good2.exe good.vaz
# The archive is copied behind the module as it is; from an installer, from
# its marker on.
cat module.sfx good.vaz | cmp -s - good2.exe || fail "installer is not the module and the archive"
expect 0 "" -- "$vaz" sfx -module module.sfx good3.exe good2.exe
cmp -s good2.exe good3.exe || fail "installer from an installer differs"

[ "$failed" -eq 0 ] && echo "script check: ok"
exit $failed
