#!/usr/bin/env bash
# The sources follow .clang-format: clang-format would change nothing. The
# layout differs between clang-format versions, so only the version the
# layout was made with (14, Debian 12's) judges it; another one, or none,
# skips (exit 77).
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "SKIPPED: no clang-format"; exit 77; }
version=$(clang-format --version | sed -n 's/.*version \([0-9]*\)\..*/\1/p')
[ "$version" = 14 ] || { echo "SKIPPED: clang-format $version; the layout is clang-format 14's"; exit 77; }
git rev-parse --git-dir >/dev/null 2>&1 || { echo "SKIPPED: not a git checkout"; exit 77; }
git ls-files -z '*.cpp' '*.h' '*.c' | xargs -0 clang-format --dry-run --Werror
echo "every source follows .clang-format"
