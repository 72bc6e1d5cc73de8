#!/usr/bin/env bash
# An output onto the file w38-run.exe's stdout or stderr goes to is refused
# before the run (exit 2), as on POSIX: Wine hands such a stream over from
# its POSIX side with a handle whose volume the kernel does not tell, and
# the runner still knows the file. Another file beside them is written.
#   streams_under_wine.sh WINE_RUN W38_RUN_EXE SCHEME WORK_DIR
set -uo pipefail
if [ $# -ne 4 ]; then
  echo "usage: streams_under_wine.sh WINE_RUN W38_RUN_EXE SCHEME WORK_DIR" >&2
  exit 2
fi
wine_run=$1 exe=$2 scheme=$3 work=$4
rm -rf "$work"
mkdir -p "$work" || exit 1
trap 'rm -rf "$work"' EXIT
status=0

"$wine_run" "$exe" "$scheme" --json "$work/out.txt" >"$work/out.txt" 2>"$work/err.txt" </dev/null
code=$?
if [ $code -ne 2 ] || ! grep -q 'would overwrite the file stdout goes to' "$work/err.txt"; then
  echo "FAIL --json onto stdout's file: exit $code: $(cat "$work/err.txt")"
  status=1
else
  echo "ok   --json onto stdout's file refused"
fi

"$wine_run" "$exe" "$scheme" --json "$work/err.txt" >"$work/out.txt" 2>"$work/err.txt" </dev/null
code=$?
if [ $code -ne 2 ] || ! grep -q 'would overwrite the file stderr goes to' "$work/err.txt"; then
  echo "FAIL --json onto stderr's file: exit $code: $(cat "$work/err.txt")"
  status=1
else
  echo "ok   --json onto stderr's file refused"
fi

"$wine_run" "$exe" "$scheme" --json "$work/doc.json" >"$work/out.txt" 2>"$work/err.txt" </dev/null
code=$?
if [ $code -ne 0 ] || ! grep -q '"scheme"' "$work/doc.json"; then
  echo "FAIL --json beside them: exit $code: $(cat "$work/err.txt")"
  status=1
else
  echo "ok   --json beside them written"
fi
exit $status
