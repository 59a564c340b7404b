#!/usr/bin/env bash
# Runs scripts/install-deps.sh against stand-in dpkg-query, apt-get and id put first on PATH,
# so nothing real is installed, and checks its exit status and what it does to policy-rc.d.
set -uo pipefail

script=${1:?usage: install_deps_test.sh PATH/TO/install-deps.sh}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
passed=0
fail() { echo "FAIL: $1: $2"; failures=$((failures + 1)); }
pass() { echo "ok: $1"; passed=$((passed + 1)); }

mkdir -p "$work/bin"
# dpkg-query: every package is installed unless STANDIN_MISSING names it.
cat >"$work/bin/dpkg-query" <<'STUB'
#!/bin/sh
for last; do :; done
case " ${STANDIN_MISSING:-} " in
  *" $last "*) printf 'not-installed'; exit 1 ;;
esac
printf 'installed'
STUB
# apt-get: logs each call and whether the policy file was in place during it.
cat >"$work/bin/apt-get" <<'STUB'
#!/bin/sh
state=absent
[ -e "$QO_POLICY_RC_D" ] && state="present:$(tail -n 1 "$QO_POLICY_RC_D")"
echo "$* policy=$state" >>"$STANDIN_LOG"
case "$*" in
  *" install "*) exit "${STANDIN_INSTALL_STATUS:-0}" ;;
esac
exit 0
STUB
cat >"$work/bin/id" <<'STUB'
#!/bin/sh
echo 0
STUB
chmod +x "$work/bin/"*

# run NAME MISSING PRE_EXISTING_POLICY INSTALL_STATUS -> sets $status, $policy, $log
run() {
  local name=$1 missing=$2 preexisting=$3 install_status=$4
  local dir="$work/$name"
  mkdir -p "$dir"
  policy="$dir/policy-rc.d"
  log="$dir/apt.log"
  : >"$log"
  if [ "$preexisting" = yes ]; then
    printf '#!/bin/sh\nexit 0\n' >"$policy"
    chmod 0755 "$policy"
  fi
  PATH="$work/bin:$PATH" QO_POLICY_RC_D="$policy" STANDIN_LOG="$log" STANDIN_MISSING="$missing" \
    STANDIN_INSTALL_STATUS="$install_status" bash "$script" >"$dir/out" 2>&1
  status=$?
}

# 1. Nothing missing: apt is never asked.
run nothing_missing "" no 0
if [ "$status" -ne 0 ]; then fail nothing_missing "exit $status"
elif [ -s "$log" ]; then fail nothing_missing "apt-get ran: $(cat "$log")"
else pass nothing_missing; fi

# 2. No policy-rc.d before: the script makes one for the install and removes it afterwards.
run fresh_policy "tmux zsh" no 0
if [ "$status" -ne 0 ]; then fail fresh_policy "exit $status; output: $(cat "$work/fresh_policy/out")"
elif [ -e "$policy" ]; then fail fresh_policy "its own policy-rc.d was left behind"
elif ! grep -q 'install .*tmux zsh policy=present:exit 101' "$log"; then
  fail fresh_policy "install did not run under its policy-rc.d: $(cat "$log")"
else pass fresh_policy; fi

# 3. A policy-rc.d already there: success, and that file is kept untouched.
run existing_policy "tmux" yes 0
if [ "$status" -ne 0 ]; then fail existing_policy "exit $status; output: $(cat "$work/existing_policy/out")"
elif [ ! -e "$policy" ]; then fail existing_policy "the existing policy-rc.d was removed"
elif [ "$(cat "$policy")" != "$(printf '#!/bin/sh\nexit 0')" ]; then fail existing_policy "the existing policy-rc.d was changed"
elif ! grep -q 'install .*tmux policy=present:exit 0' "$log"; then fail existing_policy "apt-get log: $(cat "$log")"
else pass existing_policy; fi

# 4. A failed install is reported as a failure, in both situations, and cleans up the same way.
run failed_install_fresh "tmux" no 100
if [ "$status" -eq 0 ]; then fail failed_install_fresh "a failed install exited 0"
elif [ -e "$policy" ]; then fail failed_install_fresh "its own policy-rc.d was left behind"
else pass failed_install_fresh; fi

run failed_install_existing "tmux" yes 100
if [ "$status" -eq 0 ]; then fail failed_install_existing "a failed install exited 0"
elif [ ! -e "$policy" ]; then fail failed_install_existing "the existing policy-rc.d was removed"
else pass failed_install_existing; fi

echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
