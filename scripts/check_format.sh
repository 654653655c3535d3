#!/usr/bin/env bash
# Fails when a line changed since BASE is not in the shape .clang-format and
# ui/.prettierrc.json give it. Only the changed lines count (C++), or the
# changed files (interface): the tree as a whole was never reformatted, and
# reformatting it would bury every change's history under a layout commit.
#
#   scripts/check_format.sh [BASE]
#
# BASE defaults to the commit in .ci/format-base, from which every change
# is held to the format. Exits 77 (a skip to CTest) where there is nothing
# to compare: no git checkout, or a shallow clone without that commit.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

base="${1:-$(tr -d '[:space:]' < .ci/format-base)}"
if ! git rev-parse --verify --quiet "$base^{commit}" > /dev/null 2>&1; then
    echo "Pemeriksaan tata letak dilewati: komit dasar $base tidak ada di sini" >&2
    exit 77
fi

status=0

# git clang-format prints a diff of what it would change, or one of two
# sentences when there is nothing to change.
cpp_diff="$(git clang-format --diff --extensions c,cc,cpp,h,hpp "$base" -- src tests bench tools 2>&1 || true)"
case "$cpp_diff" in
    "" | "no modified files to format" | "clang-format did not modify any files") ;;
    *)
        echo "Baris C++ yang berubah sejak $base tidak mengikuti .clang-format:" >&2
        echo "$cpp_diff" >&2
        echo "Perbaiki dengan: git clang-format $base" >&2
        status=1
        ;;
esac

# Files deleted since the base have nothing left to check.
mapfile -t ui_files < <(git diff --name-only --diff-filter=d "$base" -- 'ui/src' 'ui/tests' 'ui/*.ts' 'ui/*.js' \
    | grep -E '\.(ts|js|mjs|svelte|css)$' | sed 's|^ui/||' || true)
if [ "${#ui_files[@]}" -gt 0 ]; then
    prettier="ui/node_modules/.bin/prettier"
    if [ ! -x "$prettier" ]; then
        echo "Pemeriksaan tata letak: Prettier belum terpasang di ui/node_modules (jalankan build dulu)" >&2
        exit 1
    fi
    # The shared lock keeps an npm install of another build folder from
    # emptying node_modules under the check.
    if ! (cd ui && flock --shared .tk-npm.lock ./node_modules/.bin/prettier --check "${ui_files[@]}"); then
        echo "Perbaiki dengan: (cd ui && npx prettier --write <berkas>)" >&2
        status=1
    fi
fi

exit "$status"
