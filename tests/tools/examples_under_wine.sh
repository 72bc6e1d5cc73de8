#!/usr/bin/env bash
# Every example, run with --json and --csv by w38-run.exe under Wine and by
# the native runner, gives the same exit code, the same stdout and stderr
# (line ends aside), the same document and the same tables, byte for byte.
# Aside, too: the search times, which the real clock makes differ from run
# to run, and the deliverables' paths, which name each system's own files.
#   examples_under_wine.sh WINE_RUN W38_RUN_EXE NATIVE_W38_RUN EXAMPLES_DIR WORK_DIR
# Exit 0 when all agree, 1 on the first example that differs (with the
# difference), 77 (skipped) when the native runner is not built.
set -uo pipefail
if [ $# -ne 5 ]; then
  echo "usage: examples_under_wine.sh WINE_RUN W38_RUN_EXE NATIVE_W38_RUN EXAMPLES_DIR WORK_DIR" >&2
  exit 2
fi
# Absolute, as the runs start in the examples' folder.
abs() { case $1 in /*) echo "$1" ;; *) echo "$PWD/$1" ;; esac; }
wine_run=$(abs "$1") exe=$(abs "$2") native=$(abs "$3") examples=$(abs "$4") work=$(abs "$5")
for f in "$wine_run" "$exe"; do
  if [ ! -f "$f" ]; then
    echo "FAIL: $f does not exist"
    exit 1
  fi
done
if [ ! -x "$native" ]; then
  echo "skipped: no native runner at $native (build the native-release preset first)"
  exit 77
fi
rm -rf "$work"
mkdir -p "$work" || exit 1
trap 'rm -rf "$work"' EXIT

exe_dir=$(dirname "$exe")
native_dir=$(cd "$(dirname "$native")" && pwd)
# The folder of w38-run.exe as Windows names it: Wine's drive Z: is the
# root, with backslashes (doubled inside the JSON document's strings).
win_dir="Z:$(cd "$exe_dir" && pwd | tr / '\\')"

# The outputs of one run made comparable: carriage returns, search times
# and the deliverables' folders and suffixes taken out.
normalize() {
  DIR="$1" DIR_JSON="${1//\\/\\\\}" perl -pe '
    s/\r$//;
    s/\Q$ENV{DIR_JSON}\E\\\\/<lib>\//g;
    s/\Q$ENV{DIR}\E[\\\/]/<lib>\//g;
    s/(-model)\.(?:so|dll)\b/$1.<suffix>/g;
    s/("SearchTime": )[^,\n]*/$1"-"/g;
    s/^(  search time: ).* s$/$1-/;
  '
}

# Runs one runner on one example from the examples' folder, so that the
# scheme is named alike: exit code, stdout, stderr, document and tables.
run() {
  local out=$1 scheme=$2
  shift 2
  mkdir -p "$out"
  (cd "$examples" && "$@" "$scheme" --json "$out/doc.json" --csv "$out/csv" \
    >"$out/stdout" 2>"$out/stderr" </dev/null)
  echo $? >"$out/code"
}

status=0
count=0
for scheme in $(cd "$examples" && ls *.json); do
  name=${scheme%.json}
  run "$work/native/$name" "$scheme" "$native"
  run "$work/wine/$name" "$scheme" "$wine_run" "$exe"
  count=$((count + 1))
  # A runner that did not start is no result to compare.
  for side in native wine; do
    case $(cat "$work/$side/$name/code") in
      125 | 126 | 127)
        echo "FAIL $scheme: the $side runner did not start:"
        cat "$work/$side/$name/stderr"
        exit 1
        ;;
    esac
  done
  for side in native wine; do
    dir=$native_dir
    [ $side = wine ] && dir=$win_dir
    for f in code stdout stderr doc.json; do
      [ -f "$work/$side/$name/$f" ] && normalize "$dir" <"$work/$side/$name/$f" >"$work/$side/$name/$f.n"
    done
  done
  differs=""
  for f in code stdout stderr doc.json; do
    if ! diff -u "$work/native/$name/$f.n" "$work/wine/$name/$f.n" >"$work/diff" 2>&1; then
      differs="$f"
      break
    fi
  done
  # The tables byte for byte, and the same tables.
  if [ -z "$differs" ] && ! diff -r "$work/native/$name/csv" "$work/wine/$name/csv" >"$work/diff" 2>&1; then
    differs="the --csv tables"
  fi
  if [ -n "$differs" ]; then
    echo "FAIL $scheme: $differs differs (native, then Wine):"
    head -40 "$work/diff"
    status=1
  else
    echo "ok   $scheme: exit $(cat "$work/native/$name/code"), $(ls "$work/native/$name/csv" 2>/dev/null | wc -l) tables"
  fi
done
if [ "$count" -eq 0 ]; then
  echo "FAIL: no example in $examples"
  exit 1
fi
exit $status
