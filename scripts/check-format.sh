#!/usr/bin/env bash
# Fails, naming each file and line, where a C++ file is not laid out as
# .clang-format says.
#   scripts/check-format.sh          check
#   scripts/check-format.sh --fix    rewrite the files in place
# CLANG_FORMAT names the program (the tests pass the one CMake found).
set -euo pipefail
cd "$(dirname "$0")/.."
cf="${CLANG_FORMAT:-clang-format}"
mapfile -t files < <(find app store scheduler ui res pm tests bench fuzz \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) | sort)
if [ "${1:-}" = --fix ]; then
  "$cf" -i "${files[@]}"
else
  "$cf" --dry-run -Werror "${files[@]}"
fi
