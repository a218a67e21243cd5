#!/bin/bash
# Fails when a C++ file differs from what .clang-format makes of it; `make format` mends that.
# The layout is clang-format 14's (Debian 12's): another version lays some lines out otherwise,
# so there the check is skipped rather than failed.
set -u
cd "${1:-.}" || exit 1
version=$(clang-format --version 2>/dev/null | sed -n 's/.*version \([0-9]*\)\..*/\1/p')
if [ "$version" != 14 ]; then
    echo "skipped: the format is clang-format 14's; this is ${version:-no clang-format}"
    exit 77
fi
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git ls-files '*.cpp' '*.h')
else
    mapfile -t files < <(find . -path ./build\* -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
fi
out=$(clang-format --dry-run --Werror "${files[@]}" 2>&1)
status=$?
if [ $status -ne 0 ]; then
    printf '%s\n' "$out" | grep -E '^[^ ].*: (error|warning):' | head -40
    echo "$(printf '%s\n' "$out" | grep -cE ': (error|warning):') places differ from .clang-format; run: make format"
    exit 1
fi
echo "${#files[@]} files as .clang-format lays them out"
