#!/usr/bin/env bash
# The main window's start with a job of 2,211 plan rows (10 bars of 20 cuts
# with 10 operations each), as a user starts it: the program is started on the
# job under Xvfb and timed until its window is viewable with the job's name
# in its title (the window is mapped at the first idle after it is built).
# Prints each run and the median. Usage: bench/window_start.sh [kelvio] [runs]
# (the program defaults to build/kelvio, the runs to 7). Needs xvfb-run and
# xwininfo; the settings and the per-user folder live in a scratch home.
# With xev and xprop at hand the window's map is taken from the display
# server's own notice (one listening client); without them, or with
# WINDOW_START_PROBE=poll, xwininfo asks every 5 ms, which starts a client per
# look and reads the map some 50-100 ms late on a busy machine.
# The display server runs with -noreset, as a desktop's server keeps its state
# between programs: without it Xvfb resets whenever its last client leaves (the
# end of each run, each probe before the program has connected) and the next
# client waits for it to set itself up again, about half a second here.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
exe=${1:-$here/build/kelvio}
runs=${2:-7}
[ -x "$exe" ] || { echo "no program at $exe" >&2; exit 2; }

if [ -z "${WINDOW_START_INNER:-}" ]; then
    WINDOW_START_INNER=1 exec xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" "$0" "$exe" "$runs"
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
job=$scratch/plan.jbx
{
    printf ':OPTIONS\nOScale = 1\n:JOB\nJIdentNo = BENCH PLAN\ninfo3 = Kelvio\n'
    types=(D C L R)
    for b in $(seq 0 9); do
        printf ':BAR\nBIdentno = P60-%d\nBMaterial = Aluminium\nBWidth = 60\nBHeight = 60\nBLength = 6500\nBCount = 1\n' "$b"
        for c in $(seq 0 19); do
            printf ':CUT\nCPartNo = %d\nCDescription = Kanat\nCLength = %d\nCCount = 1\nCAngleLV = 90\nCAngleRV = 90\n' \
                $((c + 1)) $((300 + c))
            for w in $(seq 0 9); do
                side=1; [ $((w % 3)) -eq 0 ] && side=2
                size=20; [ $((w % 4)) -lt 2 ] && size=6
                printf ':WORK\nWComment = Is %d\nWType = %s\nWSide = %d\nWX1 = %d\nWY1 = 30\nWW1 = %d\nWW2 = 8\nWDepth = 3\n' \
                    "$w" "${types[$((w % 4))]}" "$side" $((20 + w * 25)) "$size"
            done
        done
    done
} >"$job"

title="Kelvio — plan.jbx"
probe=${WINDOW_START_PROBE:-}
if [ -z "$probe" ]; then
    probe=poll
    command -v xev >/dev/null && command -v xprop >/dev/null && probe=event
fi

# Polling: until xwininfo finds the window viewable.
poll_shown() {
    local pid=$1
    for _ in $(seq 1 6000); do
        if xwininfo -name "$title" 2>/dev/null | grep -q "IsViewable"; then
            date +%s%N
            return
        fi
        kill -0 "$pid" 2>/dev/null || return
        sleep 0.005
    done
}

# Event: the first map of a top window (a child of the root) whose title
# names the job, as the server reports it to a client listening on the root.
event_shown() {
    local events=$1 line window
    while IFS= read -r -t 30 line; do
        case $line in
            MapNotify*)
                local at
                at=$(date +%s%N)
                IFS= read -r -t 1 line || return
                window=$(echo "$line" | sed -n 's/.* window \(0x[0-9a-f]*\).*/\1/p')
                if [ -n "$window" ] && xprop -id "$window" WM_NAME 2>/dev/null | grep -q "plan.jbx"; then
                    echo "$at"
                    return
                fi
                ;;
        esac
    done <"$events"
}

times=()
for run in $(seq 1 "$runs"); do
    home=$scratch/home$run
    mkdir -p "$home"
    listener=""
    if [ "$probe" = event ]; then
        mkfifo "$home/events"
        stdbuf -oL xev -root -event substructure >"$home/events" 2>/dev/null &
        listener=$!
        exec 3<"$home/events"
        sleep 0.2  # the listener is connected before the program starts
    fi
    start=$(date +%s%N)
    HOME=$home LOCALAPPDATA=$home "$exe" "$job" >/dev/null 2>&1 &
    pid=$!
    if [ "$probe" = event ]; then
        shown=$(event_shown /dev/fd/3)
    else
        shown=$(poll_shown "$pid")
    fi
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    if [ -n "$listener" ]; then
        kill "$listener" 2>/dev/null || true
        wait "$listener" 2>/dev/null || true
        exec 3<&-
    fi
    if [ -z "$shown" ]; then
        echo "run $run: the window did not show" >&2
        continue
    fi
    ms=$(((shown - start) / 1000000))
    times+=("$ms")
    echo "run $run: $ms ms"
done
[ ${#times[@]} -gt 0 ] || exit 1
sorted=$(printf '%s\n' "${times[@]}" | sort -n)
median=$(echo "$sorted" | sed -n "$(((${#times[@]} + 1) / 2))p")
echo "median of ${#times[@]}: $median ms (probe: $probe; load average: $(cut -d' ' -f1-3 /proc/loadavg))"
