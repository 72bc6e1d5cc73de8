#!/usr/bin/env bash
# A 40,000,001-row direct table (about 1.3 GB) in w38-run.exe under Wine:
# a 32-bit process has that room only when it is large-address-aware, as
# the host is; without the flag the same run ends out of memory (exit 5).
#   large_table_under_wine.sh WINE_RUN W38_RUN_EXE WORK_DIR
set -uo pipefail
if [ $# -ne 3 ]; then
  echo "usage: large_table_under_wine.sh WINE_RUN W38_RUN_EXE WORK_DIR" >&2
  exit 2
fi
wine_run=$1 exe=$2 work=$3
rm -rf "$work"
mkdir -p "$work" || exit 1
trap 'rm -rf "$work"' EXIT
cat >"$work/large.json" <<'SCHEME'
{"deliverables": ["argmax2-model"], "blocks": [{"name": "agent", "model": "argmax2-model",
  "inputs": {"y_min": 0, "y_max": 4, "y_step": 0.0000001, "gamma": 0.8, "r": 1.5}}],
  "run": {"max_steps": 100000000}}
SCHEME
"$wine_run" "$exe" "$work/large.json" >"$work/stdout" 2>"$work/stderr" </dev/null
code=$?
if [ $code -ne 0 ] || ! grep -q 'table: DirectTable (40000001 rows):' "$work/stdout"; then
  echo "FAIL the 40,000,001-row table: exit $code: $(tail -3 "$work/stderr")"
  exit 1
fi
echo "ok   the 40,000,001-row table: exit 0"
