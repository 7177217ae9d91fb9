#!/usr/bin/env bash
# scripts/install-deps run with stand-ins on its PATH: dpkg-query answers from $MISSING
# (space-separated names not installed, "rc" state), id -u from $FAKE_UID, and sudo and
# apt-get only write what they were asked to a log. Checks that nothing is run when all is
# there, and that only the missing packages are installed, through sudo when not root.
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
chmod +x "$work/bin"/*

failures=0
# check NAME UID MISSING EXPECTED_LOG
check() {
  local name=$1 uid=$2 missing=$3 expected=$4
  : >"$work/log"
  local out status=0
  out=$(PATH="$work/bin:$PATH" FAKE_UID=$uid MISSING=$missing LOG="$work/log" \
    bash "$source_dir/scripts/install-deps" </dev/null 2>&1) || status=$?
  if [ "$status" != 0 ] || [ "$(cat "$work/log")" != "$expected" ]; then
    echo "FAILED: $name (exit $status)"
    echo "--- output:"; echo "$out"
    echo "--- run:"; cat "$work/log"
    echo "--- expected:"; echo "$expected"
    failures=$((failures + 1))
  fi
  if [ -z "$missing" ] && [ -n "$out" ]; then
    echo "FAILED: $name: says something when nothing is to be done: $out"
    failures=$((failures + 1))
  fi
}

update="env DEBIAN_FRONTEND=noninteractive apt-get update -q"
install="env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends"
check "all there, as a user" 1000 "" ""
check "all there, as root" 0 "" ""
check "two missing, as a user" 1000 "cmake tmux" "sudo $update
apt-get update -q
sudo $install cmake tmux
apt-get install -y -q --no-install-recommends cmake tmux"
check "one missing, as root" 0 "xvfb" "apt-get update -q
apt-get install -y -q --no-install-recommends xvfb"

[ "$failures" = 0 ] && echo "install-deps: all cases passed"
exit "$failures"
