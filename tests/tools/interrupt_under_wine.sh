#!/usr/bin/env bash
# Ctrl-C ends a run of w38-run.exe as documented: Wine turns the SIGINT its
# process gets into the console's Ctrl-C event. The run stops after the
# step under way, says so, exits with 130, writes no results (the earlier
# --json file stays as it was, no temporary file is left beside it) and
# removes the stand-in's temporary folder; a second Ctrl-C ends the runner
# at once, with 130 too, and leaves no temporary file of the outputs.
# (A closed console and Ctrl-Break are events Wine does not make from a
# signal; they take the same way through the handler.)
#   interrupt_under_wine.sh WINE_RUN W38_RUN_EXE WORK_DIR
set -uo pipefail
if [ $# -ne 3 ]; then
  echo "usage: interrupt_under_wine.sh WINE_RUN W38_RUN_EXE WORK_DIR" >&2
  exit 2
fi
wine_run=$1 exe=$2 work=$3
rm -rf "$work"
mkdir -p "$work/out" || exit 1
trap 'rm -rf "$work"' EXIT
prefix=$(sed -n "s/^WINEPREFIX='\(.*\)'$/\1/p" "$wine_run")
temp="$prefix/drive_c/users/$(id -un)/Temp"

# About 1e10 points: minutes of work, so that the run is under way when
# the event comes.
cat >"$work/long.json" <<'EOF'
{"deliverables": ["argmax4-model"], "blocks": [{"name": "agent", "model": "argmax4-model",
  "inputs": {"y_min": 0, "y_max": 1, "y_step": 0.00001, "gamma_min": 0, "gamma_max": 1, "gamma_step": 0.00001, "r": 1}}],
  "run": {"max_steps": 2000000000}}
EOF
status=0
fail() {
  echo "FAIL $*"
  status=1
}

# The stand-in's folders in Wine's temporary folder now.
folders() { ls -d "$temp"/w38-* 2>/dev/null | sort; }

# Starts a run, waits until it is under way, sends it `count` SIGINTs and
# waits for its end: its exit code in $code, its output in $work/stdout.
interrupt() {
  local count=$1
  echo "the earlier document" >"$work/out/doc.json"
  "$wine_run" "$exe" "$work/long.json" --json "$work/out/doc.json" --csv "$work/out/csv" \
    >"$work/stdout" 2>"$work/stderr" </dev/null &
  local pid=$!
  # Under way: Wine has started it and it has loaded its deliverable.
  for _ in $(seq 100); do
    grep -q '^deliverable ' "$work/stdout" 2>/dev/null && break
    kill -0 $pid 2>/dev/null || break
    sleep 0.1
  done
  sleep 1
  for _ in $(seq "$count"); do
    kill -INT $pid
    sleep 0.05
  done
  # The run ends after the step under way; bounded all the same.
  for _ in $(seq 300); do
    kill -0 $pid 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 $pid 2>/dev/null; then
    kill -KILL $pid
    fail "Ctrl-C x$count: the run did not end within 30 s"
  fi
  wait $pid
  code=$?
}

before=$(folders)
interrupt 1
[ "$code" -eq 130 ] || fail "Ctrl-C: exit $code, not 130: $(cat "$work/stderr")"
grep -q '^run: interrupted by Ctrl-C after ' "$work/stdout" || fail "Ctrl-C: no word of it: $(tail -3 "$work/stdout")"
[ "$(cat "$work/out/doc.json")" = "the earlier document" ] || fail "Ctrl-C: the --json file was changed"
[ -e "$work/out/csv" ] && fail "Ctrl-C: the --csv folder was made"
[ "$(folders)" = "$before" ] || fail "Ctrl-C: the stand-in's temporary folder was left: $(comm -13 <(echo "$before") <(folders))"
[ $status -eq 0 ] && echo "ok   Ctrl-C: exit 130, no results written, no temporary folder left"

interrupt 2
[ "$code" -eq 130 ] || fail "Ctrl-C twice: exit $code, not 130: $(cat "$work/stderr")"
left=$(find "$work/out" -name '*.tmp')
[ -z "$left" ] || fail "Ctrl-C twice: temporary files left: $left"
[ "$(cat "$work/out/doc.json")" = "the earlier document" ] || fail "Ctrl-C twice: the --json file was changed"
[ $status -eq 0 ] && echo "ok   Ctrl-C twice: exit 130, no temporary file left"
exit $status
