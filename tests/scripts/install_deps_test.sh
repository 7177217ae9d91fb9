#!/usr/bin/env bash
# scripts/install-deps run with stand-ins on its PATH: dpkg-query answers from $MISSING
# (space-separated names not installed, "rc" state), id -u from $FAKE_UID, and sudo and
# apt-get only write what they were asked to a log. Checks that nothing is run when all is
# there, that only the missing packages of the groups asked for are installed, through sudo
# when not root, and that an unknown option is refused before anything runs.
set -euo pipefail
source_dir=${1:?usage: install_deps_test.sh SOURCE_DIR}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
cat >"$work/bin/dpkg-query" <<'STUB'
#!/usr/bin/env bash
package=${!#}
for missing in $MISSING; do
  if [ "$missing" = "$package" ]; then printf 'rc '; exit 0; fi
done
printf 'ii '
STUB
cat >"$work/bin/id" <<'STUB'
#!/usr/bin/env bash
echo "$FAKE_UID"
STUB
cat >"$work/bin/sudo" <<'STUB'
#!/usr/bin/env bash
echo "sudo $*" >>"$LOG"
"$@"
STUB
cat >"$work/bin/apt-get" <<'STUB'
#!/usr/bin/env bash
echo "apt-get $*" >>"$LOG"
STUB
# npm is there (the check for it looks on the PATH).
printf '#!/bin/sh\n' >"$work/bin/npm"
chmod +x "$work/bin"/*

failures=0
# check NAME OPTIONS UID MISSING EXPECTED_LOG [EXPECTED_STATUS]
check() {
  local name=$1 options=$2 uid=$3 missing=$4 expected=$5 expected_status=${6:-0}
  : >"$work/log"
  local out status=0
  # shellcheck disable=SC2086  # the options are words
  out=$(PATH="$work/bin:$PATH" FAKE_UID=$uid MISSING=$missing LOG="$work/log" \
    bash "$source_dir/scripts/install-deps" $options </dev/null 2>&1) || status=$?
  if [ "$status" != "$expected_status" ] || [ "$(cat "$work/log")" != "$expected" ]; then
    echo "FAILED: $name (exit $status)"
    echo "--- output:"; echo "$out"
    echo "--- run:"; cat "$work/log"
    echo "--- expected:"; echo "$expected"
    failures=$((failures + 1))
  fi
  if [ -z "$missing" ] && [ "$expected_status" = 0 ] && [ -n "$out" ]; then
    echo "FAILED: $name: says something when nothing is to be done: $out"
    failures=$((failures + 1))
  fi
}

update="env DEBIAN_FRONTEND=noninteractive apt-get update -q"
install="env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends"
check "all there, as a user" "" 1000 "" ""
check "all there, as root" "--tests" 0 "" ""
check "two missing, as a user" "--tests" 1000 "cmake tmux" "sudo $update
apt-get update -q
sudo $install cmake tmux
apt-get install -y -q --no-install-recommends cmake tmux"
check "one missing, as root" "--tests" 0 "xvfb" "apt-get update -q
apt-get install -y -q --no-install-recommends xvfb"
check "building needs cmake, not tmux" "" 0 "cmake tmux" "apt-get update -q
apt-get install -y -q --no-install-recommends cmake"
check "what the tests need is not asked for" "--fuzz" 0 "libgtest-dev" ""
check "a package of two groups, once" "--package --tests" 0 "libx11-dev" "apt-get update -q
apt-get install -y -q --no-install-recommends libx11-dev"
check "the page's test only with the tests" "--web" 0 "chromium" ""
check "the page and its test" "--web --tests" 0 "chromium" "apt-get update -q
apt-get install -y -q --no-install-recommends chromium"
check "an unknown option" "--test" 0 "cmake" "" 2

[ "$failures" = 0 ] && echo "install-deps: all cases passed"
exit "$failures"
