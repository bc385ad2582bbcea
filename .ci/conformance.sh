#!/usr/bin/env bash
# Runs the reference cases against one built preset: every render case except
# those listed in tests/conformance_disputed.txt (named with their reason on
# standard error), then the preview cases; each with the processor's build of
# the fill and the conversions and with the base one.
#   .ci/conformance.sh PRESET     run both sets
#   .ci/conformance.sh --cases    only list the render cases that run
set -euo pipefail
cd "$(dirname "$0")/.."

cases=()
disputed=$(awk '!/^#/ && NF {print $1}' tests/conformance_disputed.txt)
for dir in ../shared/conformance/cases/*/; do
    name=$(basename "$dir")
    if grep -qx "$name" <<<"$disputed"; then
        echo "skipped (disputed): $(grep "^$name " tests/conformance_disputed.txt)" >&2
    else
        cases+=("$name")
    fi
done
if [ "${1:-}" = --cases ]; then
    printf '%s\n' "${cases[@]}"
    exit 0
fi

preset=${1:?usage: .ci/conformance.sh PRESET | --cases}
status=0
# Twice: with the build of the fill and the conversions the processor runs
# (AVX2 where it has it), then with the base build forced.
for instructions in "" base; do
    label=${instructions:+, $instructions build}
    echo "== $preset$label: conformance"
    ZASK_INSTRUCTIONS=$instructions ../shared/conformance/run --host "build/$preset/bin/zask" \
        --operators "build/$preset/lib" "${cases[@]}" || status=1
    echo "== $preset$label: preview conformance"
    ZASK_INSTRUCTIONS=$instructions ../shared/conformance/run --host "build/$preset/bin/zask" \
        --operators "build/$preset/lib" --cases ../shared/conformance/preview-cases || status=1
done
exit $status
