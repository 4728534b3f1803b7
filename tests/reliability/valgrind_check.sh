#!/usr/bin/env bash
# Runs a program under a valgrind tool and fails on any error the tool reports or on a crash.
#   valgrind_check.sh [--any-status] memcheck|helgrind PROGRAM [ARGS...]
# --any-status: the program's own exit status does not count (aacdec exits 1 on unusable input,
# which is what some inputs are for).
set -u
any_status=0
if [ "$1" = --any-status ]; then
  any_status=1
  shift
fi
tool=$1
shift
options=(--tool="$tool" -q --error-exitcode=101)
if [ "$tool" = memcheck ]; then
  options+=(--leak-check=full --errors-for-leak-kinds=definite,indirect
    --show-leak-kinds=definite,indirect)
fi
valgrind "${options[@]}" "$@" >/dev/null
status=$?
if [ $status -eq 101 ]; then
  echo "valgrind_check: $tool reported errors" >&2
  exit 1
fi
if [ $status -gt 128 ]; then
  echo "valgrind_check: ended by signal $((status - 128))" >&2
  exit 1
fi
[ $any_status -eq 1 ] && exit 0
exit $status
