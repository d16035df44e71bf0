#!/usr/bin/env bash
# CPU and wake-ups of a door left waiting at its closing pause prompt, beside
# a process that spins the way a wait loop without blocking would.
#
#   bench/idle_cpu.sh [build-dir] [seconds]     (defaults: build, 30)
#   ZORVA_IDLE_MODE=uart bench/idle_cpu.sh       (the UART driver; default fossil)
#
# The door runs on a generated demo board with the caller on a pipe
# (TOLVAR_COM1=stdio) and a headless console. Once the pause prompt has
# reached the caller, the door's user+system time is read from /proc over
# the measuring period; then strace counts the blocking calls (poll, select,
# sleeps) over a shorter period, which are its wake-ups. Then the caller's
# pipe is closed under the waiting door (the time until the "Lost carrier"
# shutdown begins, shown by NODE.<node> being written, and until the exit),
# and a second door at the same prompt gets SIGTERM (exit code 143).
# Prints one table row per figure: name, value, goal, verdict.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-${ZORVA_BUILD_DIR:-build}}
seconds=${2:-30}
traceSeconds=$(( seconds < 10 ? seconds : 10 ))
. bench/door_run.sh

"$generator" --dir "$work/bbs" --mode "${ZORVA_IDLE_MODE:-fossil}" --users 200 >/dev/null
mkfifo "$work/caller-in"

ticksPerSecond=$(getconf CLK_TCK)
# utime + stime of a process, in clock ticks.
cpuTicks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

nowMs() { echo $(( $(date +%s%N) / 1000000 )); }

# Starts the door with the caller on a FIFO held open on fd 3, and waits
# until the pause prompt has reached the caller.
startDoorAtPrompt() {
    : >"$work/caller-out"
    TOLVAR=$work/bbs TOLVAR_CONSOLE=none TOLVAR_COM1=stdio \
        "$door" 1 <"$work/caller-in" >"$work/caller-out" 2>"$work/door-err" &
    doorPid=$!
    exec 3>"$work/caller-in"    # the caller's side stays open: no end of file
    for _ in $(seq 1 200); do
        grep -q "Press any key" "$work/caller-out" 2>/dev/null && break
        sleep 0.05
    done
    grep -q "Press any key" "$work/caller-out" || { echo "the door never reached its pause prompt" >&2; exit 1; }
    sleep 0.5   # let start-up's own work settle out of the measurement
}

# Milliseconds until the door has ended, and its exit code.
waitForEnd() {
    local started=$1 code=0
    while kill -0 "$doorPid" 2>/dev/null && [[ $(cat "/proc/$doorPid/stat" 2>/dev/null | awk '{print $3}') != Z ]]; do
        sleep 0.001
    done
    endedMs=$(( $(nowMs) - started ))
    wait "$doorPid" || code=$?
    exitCode=$code
    doorPid=
}

startDoorAtPrompt
start=$(cpuTicks "$doorPid")
sleep "$seconds"
end=$(cpuTicks "$doorPid")
doorCpu=$(awk -v t=$((end - start)) -v hz="$ticksPerSecond" 'BEGIN { printf "%.3f", t / hz }')
doorPercent=$(awk -v c="$doorCpu" -v s="$seconds" 'BEGIN { printf "%.3f", 100 * c / s }')

wakeups=n/a
if command -v strace >/dev/null; then
    timeout -s INT "$traceSeconds" strace -f -qq -o "$work/trace" \
        -e trace=poll,ppoll,select,pselect6,epoll_wait,epoll_pwait,nanosleep,clock_nanosleep \
        -p "$doorPid" 2>/dev/null || true
    # A wake-up is a call that could block: a poll with a timeout of 0 is a
    # readiness look, not a wait.
    calls=$(grep -E '^[0-9]+ +(poll|ppoll|select|pselect6|epoll_wait|epoll_pwait|nanosleep|clock_nanosleep)\(' "$work/trace" |
            grep -vE '(poll|epoll_wait|epoll_pwait)\(.*, 0\) +=|tv_sec=0, tv_nsec=0\}' | grep -c . || true)
    wakeups=$(awk -v n="$calls" -v s="$traceSeconds" 'BEGIN { printf "%.2f", n / s }')
fi
# The caller hangs up: the pipe closes under the waiting door.
node=$work/bbs/DATA/NODE.1
rm -f "$node"
closedAt=$(nowMs)
exec 3>&-
# The shutdown's first step writes NODE.<node>: that is when the door has
# noticed the lost carrier.
for _ in $(seq 1 5000); do [[ -e $node ]] && break; sleep 0.001; done
noticedMs=$(( $(nowMs) - closedAt ))
[[ -e $node ]] || noticedMs=n/a
waitForEnd "$closedAt"
hangupMs=$endedMs
hangupCode=$exitCode
grep -q "Lost carrier" "$work/door-err" && hangupReason="Lost carrier" || hangupReason="(no Lost carrier line)"

# SIGTERM at the same prompt.
startDoorAtPrompt
termAt=$(nowMs)
kill -TERM "$doorPid"
waitForEnd "$termAt"
termMs=$endedMs
termCode=$exitCode
exec 3>&-

# The reference: a loop that checks and never blocks, as the literal wait
# loop would, measured the same way.
spinStart=$(date +%s%N)
sh -c 'while :; do :; done' &
spinPid=$!
sleep "$seconds"
spinTicks=$(cpuTicks "$spinPid" 2>/dev/null || echo 0)
kill "$spinPid" 2>/dev/null || true
wait "$spinPid" 2>/dev/null || true
spinElapsed=$(awk -v a="$spinStart" -v b="$(date +%s%N)" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
spinCpu=$(awk -v t="$spinTicks" -v hz="$ticksPerSecond" 'BEGIN { printf "%.3f", t / hz }')
spinPercent=$(awk -v c="$spinCpu" -v s="$spinElapsed" 'BEGIN { printf "%.1f", 100 * c / s }')

verdict() { awk -v v="$1" -v g="$2" 'BEGIN { if (v == "n/a") print "n/a"; else print (v + 0 <= g + 0) ? "met" : "NOT met" }'; }
ratio=$(awk -v d="$doorCpu" -v s="$spinCpu" 'BEGIN { if (d > 0) printf "%.0fx less", s / d; else print "no measurable CPU" }')

printf '%-40s %-14s %-14s %s\n' "figure" "value" "goal" "verdict"
printf '%-40s %-14s %-14s %s\n' "idle at pause prompt: CPU ${seconds}s (s)" "$doorCpu" "0.15" "$(verdict "$doorCpu" 0.15)"
printf '%-40s %-14s %-14s %s\n' "idle at pause prompt: CPU (% of a core)" "$doorPercent" "0.05" "$(verdict "$doorPercent" 0.05)"
printf '%-40s %-14s %-14s %s\n' "idle at pause prompt: wake-ups/s" "$wakeups" "2" "$(verdict "$wakeups" 2)"
printf '%-40s %-14s %-14s %s\n' "pipe closed at prompt: exit code" "$hangupCode" "0" "$( [[ $hangupCode == 0 ]] && echo met || echo "NOT met") ($hangupReason)"
printf '%-40s %-14s %-14s %s\n' "pipe closed: until shutdown begins (ms)" "$noticedMs" "50" "$(verdict "$noticedMs" 50)"
printf '%-40s %-14s %-14s %s\n' "pipe closed: until exit (ms)" "$hangupMs" "-" "includes the hang-up's DTR drop (0.6 s FOSSIL, 1 s UART)"
printf '%-40s %-14s %-14s %s\n' "SIGTERM at prompt: exit code" "$termCode" "143" "$( [[ $termCode == 143 ]] && echo met || echo "NOT met")"
printf '%-40s %-14s %-14s %s\n' "SIGTERM at prompt: until exit (ms)" "$termMs" "-" "-"
printf '%-40s %-14s %-14s %s\n' "spinning wait loop: CPU (% of a core)" "$spinPercent" "-" "reference"
printf '%-40s %-14s %-14s %s\n' "door against the spinning loop" "$ratio" "-" "-"
