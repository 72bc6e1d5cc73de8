#!/usr/bin/env bash
# A --lib-dir entry under a deliverable's name that is no DLL is refused by
# w38-run.exe (exit 1), naming it and what it is, as on POSIX, and no later
# folder is looked in: a folder, and a symbolic link loop, which Windows
# follows in every call and its C runtime has no text for.
#   lib_dir_under_wine.sh WINE_RUN W38_RUN_EXE SCHEME WORK_DIR
set -uo pipefail
if [ $# -ne 4 ]; then
  echo "usage: lib_dir_under_wine.sh WINE_RUN W38_RUN_EXE SCHEME WORK_DIR" >&2
  exit 2
fi
wine_run=$1 exe=$2 scheme=$3 work=$4
rm -rf "$work"
mkdir -p "$work" || exit 1
trap 'rm -rf "$work"' EXIT
status=0
refusal='argmax4-model.dll: %s, not a library file; a deliverable comes from the first folder that holds its name'

check() {  # NAME WHAT: the entry made in $work/NAME before, refused as WHAT
  local dir=$work/$1 what=$2
  "$wine_run" "$exe" "$scheme" --lib-dir "$dir" >"$work/out.txt" 2>"$work/err.txt" </dev/null
  local code=$?
  # shellcheck disable=SC2059
  local expected
  expected=$(printf "$refusal" "$what")
  # Refused, with its words, and no deliverable loaded from a later folder.
  if [ $code -ne 1 ] || ! grep -qF "$expected" "$work/err.txt" || grep -q '^deliverable ' "$work/out.txt"; then
    echo "FAIL $1: exit $code: $(cat "$work/err.txt")"
    status=1
  else
    echo "ok   $1 refused: $what"
  fi
}

mkdir -p "$work/folder/argmax4-model.dll"
check folder "is a folder"
mkdir -p "$work/loop"
ln -s argmax4-model.dll "$work/loop/argmax4-model.dll"
check loop "is a symbolic link loop"
exit $status
