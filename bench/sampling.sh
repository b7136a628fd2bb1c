#!/usr/bin/env bash
# The CPU cost of sampling the trends of a site (50 nodes unless NODES says): rx4host runs the same time
# with --sample-every 10 and with --sample-every 0, each on fresh files of its own, and the process's CPU
# time (user + system, from /proc/PID/stat) over that time is compared. The goal is under 1 % of a core
# for 50 nodes. It also gives the last round's duration (GET /api/activity), which must stay under the
# 10 s interval.
# Usage: bench/sampling.sh [seconds per run]   (default 60)
#   RX4HOST, RX4MODULE: the build to measure (default: this tree's build/).
#   NODES: the site's RX4_2c nodes (default 50); LATENCY: every transaction's ms (--latency, default 0);
#   PARALLEL: nodes a round reads at a time (--sample-parallel, default the host's).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
host=${RX4HOST:-$here/build/host/rx4host}
module=${RX4MODULE:-$here/build/plugin/Rx4_3d5.OCX}
seconds=${1:-60}
nodes=${NODES:-50}
latency=${LATENCY:-0}
parallel=${PARALLEL:+--sample-parallel $PARALLEL}
tick=$(getconf CLK_TCK)
work=$(mktemp -d /tmp/rx4-bench-sampling-XXXXXX)
pid=
cleanup() {
    if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

{
    printf '{"nodes": ['
    for i in $(seq 1 $nodes); do
        [ "$i" -gt 1 ] && printf ','
        printf '{"name": "Room %d", "programId": "94 52 58 34 5F 32 63 2E"}' "$i"
    done
    printf ']}\n'
} >"$work/site.json"
"$host" register "$module" --registry "$work/registry.db" >/dev/null

# The CPU time (clock ticks) the process has used so far.
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# Runs the host with --sample-every $1 for $seconds seconds after it is up; prints its CPU ticks.
run() {
    local dir="$work/run-$1"
    mkdir -p "$dir"
    # shellcheck disable=SC2086 # $parallel is an option and its value, or nothing
    "$host" --port 0 --registry "$work/registry.db" --state "$dir/state.db" --site "$work/site.json" \
        --latency "$latency" --sample-every "$1" $parallel >"$dir/out" 2>"$dir/err" &
    pid=$!
    until [ -s "$dir/out" ]; do
        kill -0 "$pid" 2>/dev/null || { cat "$dir/err" >&2; exit 1; }
        sleep 0.1
    done
    sleep 2 # start-up done
    local before after
    before=$(ticks "$pid")
    sleep "$seconds"
    after=$(ticks "$pid")
    if [ "$1" != 0 ]; then
        local url
        url=$(head -n 1 "$dir/out")
        curl -s -H "Authorization: Bearer ${url##*token=}" "${url%%/\?token=*}/api/activity" >"$work/activity"
    fi
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    pid=
    echo $((after - before))
}

on=$(run 10)
off=$(run 0)
awk -v on="$on" -v off="$off" -v tick="$tick" -v s="$seconds" -v n="$nodes" 'BEGIN {
    con = on / tick; coff = off / tick
    printf "%d nodes, %d s each: sampling every 10 s %.2f s CPU (%.3f %% of a core), off %.2f s CPU (%.3f %% of a core)\n",
        n, s, con, 100 * con / s, coff, 100 * coff / s
    printf "sampling costs %.3f %% of a core (goal: under 1 %% for 50 nodes)\n", 100 * (con - coff) / s
}'
# The last round: how long it took against the interval.
python3 -c 'import json, sys
s = json.load(open(sys.argv[1]))["sampling"]
print("last round of %d nodes at %s ms latency: %.2f s against an interval of %g s%s" % (s["nodes"], sys.argv[2],
      s["took"] / 1000, s["interval"] / 1000, ", behind" if s["behind"] else ""))' "$work/activity" "$latency"
