#!/usr/bin/env bash
# README's two commands on a machine that has nothing: a minimal Debian 12 (essential packages,
# apt, git, ca-certificates) made with mmdebstrap gets a clone of this repository's HEAD and runs
# ./test.sh there as root; with --run it runs ./run.sh headless instead, asks the station for a
# C-ECHO on 127.0.0.1 and stops it. Everything it makes is removed on any exit; its mounts live in
# a mount namespace of their own, so not even a killed check leaves one behind.
# Needs root; fetches the system from the Debian mirror this machine's apt uses.
# Usage: tools/fresh-check.sh [--run]
#   PLAVEX_JOBS          build jobs inside (default: every core)
#   PLAVEX_FRESH_LIMIT   seconds the run inside may take, install and build included (7200)
set -euo pipefail

mode="test"
case "${1:-}" in
  "") ;;
  --run) mode=run ;;
  *) echo "usage: $0 [--run]" >&2; exit 2 ;;
esac
limit=${PLAVEX_FRESH_LIMIT:-7200}
suite=bookworm
ae=ZUDERAZOZARIRU
began=$SECONDS

say() { printf 'fresh-check [%dm%02ds] %s\n' $(((SECONDS - began) / 60)) $(((SECONDS - began) % 60)) "$*"; }
die() { say "$*" >&2; exit 2; }

[ "$(id -u)" -eq 0 ] || die "needs root (mmdebstrap, chroot and mounts)"
repo=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
commit=$(git -C "$repo" rev-parse HEAD)
[ -z "$(git -C "$repo" status --porcelain --untracked-files=no)" ] ||
  say "note: uncommitted changes are not part of the check, only $commit"

# This machine's own tools for the check: the system's maker, and the C-ECHO of --run.
need=(mmdebstrap)
[ "$mode" = run ] && need+=(dcmtk)
missing=()
for p in "${need[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  say "installing on this machine: ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The URI this machine's apt fetches a suite from, in one-line or deb822 sources.
mirror_of() {
  local wanted=$1 fallback=$2 uri
  uri=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
        sed -E 's/\[[^]]*\]//' |
        awk -v s="$wanted" '$1 == "deb" && $3 == s { print $2; exit }')
  [ -n "$uri" ] || uri=$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null |
        awk -v s="$wanted" 'BEGIN { RS = ""; FS = "\n" }
          { u = ""; hit = 0
            for (k = 1; k <= NF; k++) {
              n = split($k, w, " ")
              if (w[1] == "URIs:") u = w[2]
              if (w[1] == "Suites:") for (j = 2; j <= n; j++) if (w[j] == s) hit = 1
            }
            if (hit && u != "") { print u; exit } }')
  echo "${uri:-$fallback}"
}
main_mirror=$(mirror_of "$suite" http://deb.debian.org/debian)
security_mirror=$(mirror_of "$suite-security" http://deb.debian.org/debian-security)

work=$(mktemp -d /var/tmp/plavex-fresh.XXXXXX)
root=$work/root
log=$work/run.log
inner_pid=

# Processes whose root is the made system: only the check started them.
inside_pids() {
  local p
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/root" 2>/dev/null)" = "$root" ] && echo "${p#/proc/}"
  done
  return 0
}

mounts_under_work() { awk -v w="$work/" 'index($5, w) == 1 { print $5 }' /proc/self/mountinfo; }

cleanup() {
  local rc=$? signal pids m
  trap - EXIT INT TERM HUP
  set +e
  [ -n "$inner_pid" ] && kill -TERM "$inner_pid" 2>/dev/null
  for signal in TERM KILL; do
    pids=$(inside_pids)
    [ -z "$pids" ] && break
    say "stopping what still runs in the system (SIG$signal): ${pids//$'\n'/ }"
    # shellcheck disable=SC2086  # one process id a word
    kill -"$signal" $pids 2>/dev/null
    for _ in $(seq 1 50); do [ -z "$(inside_pids)" ] && break; sleep 0.2; done
  done
  [ -n "$inner_pid" ] && wait "$inner_pid" 2>/dev/null
  # The binds went with their namespace; anything else mounted here goes now, deepest first.
  for m in $(mounts_under_work | sort -r); do umount "$m" 2>/dev/null || umount -l "$m"; done
  if [ -n "$(mounts_under_work)" ]; then
    say "still mounted, so $work is left in place: $(mounts_under_work | tr '\n' ' ')" >&2
    exit 2
  fi
  rm -rf --one-file-system "$work"
  say "removed $work"
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

say "making a minimal Debian 12 in $root from $main_mirror and $security_mirror"
mmdebstrap --quiet --variant=apt --include=git,ca-certificates "$suite" "$root" \
  "deb $main_mirror $suite main" "deb $main_mirror $suite-updates main" \
  "deb $security_mirror $suite-security main" || die "mmdebstrap failed"
say "cloning $commit into /root/plavex"
git clone --quiet --no-local "$repo" "$root/root/plavex"
git -C "$root/root/plavex" checkout --quiet --detach "$commit"

# Starts, in the background and bounded by the limit, a command in the system as root on a fresh
# login would run it, with /proc, /dev, /dev/pts and /sys bound in a private mount namespace;
# its output goes to the log and is shown as it comes.
start_inside() {
  local env=(HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin)
  [ -n "${PLAVEX_JOBS:-}" ] && env+=(PLAVEX_JOBS="$PLAVEX_JOBS")
  # shellcheck disable=SC2016  # expanded by the shell inside
  timeout --kill-after=30 "$limit" unshare --mount --propagation private -- bash -c '
    root=$1; shift
    for m in proc dev dev/pts sys; do mount --bind "/$m" "$root/$m"; done
    trap "umount -l $root/sys $root/dev/pts $root/dev $root/proc" EXIT
    chroot "$root" /usr/bin/env -i "$@"' sh "$root" "${env[@]}" bash -c "$1" </dev/null >"$log" 2>&1 &
  inner_pid=$!
  tail -n +1 -f --pid="$inner_pid" "$log" &
}

# Waits for the command started inside; its exit status.
wait_inside() {
  local rc=0
  wait "$inner_pid" || rc=$?
  inner_pid=
  wait  # the log's last lines
  [ "$rc" -eq 124 ] && say "the run inside passed its limit of ${limit}s"
  return "$rc"
}

if [ "$mode" = test ]; then
  say "running ./test.sh in the system as root"
  start_inside 'cd /root/plavex && ./test.sh'
  rc=0
  wait_inside || rc=$?
  summary=$(grep -E '^[0-9]+% tests passed' "$log" | tail -n 1 || true)
  # Every tool a test needs is installed here, so a test that skips lacks a package.
  skipped=$(grep -cE '^[[:space:]]*[0-9]+ - .*\(Skipped\)$' "$log" || true)
  if [ "$rc" -eq 0 ] && [ "$skipped" -gt 0 ]; then
    say "FAIL: $skipped tests skipped, each for want of a tool that ./test.sh did not install"
    exit 1
  fi
  say "$([ "$rc" -eq 0 ] && echo PASS || echo FAIL): ./test.sh exited $rc on a minimal Debian 12" \
      "(${summary:-no ctest summary})"
  exit "$rc"
fi

listens() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# The system shares this machine's network: when the station's default port is taken here, a
# settings file in its folder gives it a free one.
port=1205
mkdir -p "$root/root/station"
if listens "$port"; then
  for _ in $(seq 1 100); do
    port=$((20000 + RANDOM % 20000))
    listens "$port" || break
  done
  printf '[RECEIVER]\nLocalPort=%d\n' "$port" >"$root/root/station/ZuderazOzariru.ini"
  say "port 1205 is taken on this machine: the station gets $port from its settings file"
fi
say "running ./run.sh headless in the system (from /root/station)"
start_inside 'cd /root/station && exec /root/plavex/run.sh'
station_began=$SECONDS
until listens "$port"; do
  if ! kill -0 "$inner_pid" 2>/dev/null; then
    rc=0
    wait_inside || rc=$?
    say "FAIL: ./run.sh ended ($rc) before the station listened on $port"
    exit 1
  fi
  sleep 2
done
say "the station listens on $port, $((SECONDS - station_began)) s after ./run.sh began"
if echoscu -to 30 -ta 30 -td 30 -aec "$ae" 127.0.0.1 "$port"; then
  verdict="PASS: ./run.sh started a station on a minimal Debian 12 that answers C-ECHO as $ae on $port"
  rc=0
else
  verdict="FAIL: the station on $port did not answer C-ECHO as $ae"
  rc=1
fi
# Stopped as a site would stop it: it ends cleanly on SIGTERM, within the bound.
station=$(for p in $(inside_pids); do [ "$(cat "/proc/$p/comm" 2>/dev/null)" = plavex ] && echo "$p"; done)
say "stopping the station (SIGTERM to ${station:-no plavex process found})"
# shellcheck disable=SC2086  # one process id a word
[ -n "$station" ] && kill -TERM $station
for _ in $(seq 1 30); do kill -0 "$inner_pid" 2>/dev/null || break; sleep 1; done
if kill -0 "$inner_pid" 2>/dev/null; then
  verdict="FAIL: the station did not end within 30 s of SIGTERM ($verdict)"
  rc=1
else
  stopped=0
  wait_inside || stopped=$?
  [ "$stopped" -eq 0 ] || { verdict="FAIL: the station ended with $stopped on SIGTERM ($verdict)"; rc=1; }
fi
say "$verdict"
exit "$rc"
