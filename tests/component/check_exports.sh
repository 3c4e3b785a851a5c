#!/usr/bin/env bash
# Fails when the shared library exports any symbol beyond the three exported classes
# (their members, virtual tables and type information).
set -euo pipefail
lib="$1"
symbols=$(nm -D --defined-only "$lib" | awk '{ $1=""; $2=""; sub(/^  /, ""); print }' | c++filt)
allowed='^(Orvo::(CVoxlaneInstance|IVoxlaneComponent|IVoxlaneListener)::|(vtable|typeinfo|typeinfo name) for Orvo::(CVoxlaneInstance|IVoxlaneComponent|IVoxlaneListener)$)'
bad=$(printf '%s\n' "$symbols" | grep -Ev "$allowed" | grep -v '^$' || true)
count=$(printf '%s\n' "$symbols" | grep -Ec "$allowed" || true)
if [ -n "$bad" ]; then
  echo "unexpected exported symbols in $lib:"; printf '  %s\n' "$bad"; exit 1
fi
for cls in CVoxlaneInstance IVoxlaneComponent IVoxlaneListener; do
  printf '%s\n' "$symbols" | grep -q "^vtable for Orvo::$cls$" || { echo "missing vtable for $cls"; exit 1; }
done
printf '%s\n' "$symbols" | grep -q '^Orvo::CVoxlaneInstance::CreateVoxlaneInstance()$' || { echo "factory not exported"; exit 1; }
echo "ok: $count exported symbols, all of the three exported classes"
