#!/usr/bin/env bash
# The core's results depend on every product being rounded before it is
# added: no fused multiply-add instruction may appear in its machine code,
# whatever the compiler was told. Exact products (of two floats) make a fused
# one invisible in most results, so the instructions themselves are checked.
#
#   no_fused_multiply_add.sh path/to/libspeko_core.a
set -euo pipefail
lib=$1
found=$(objdump -d --no-show-raw-insn "$lib" | grep -E '\bv?f(n)?m(add|sub|addsub|subadd)[0-9]{3}[ps][sd]\b' || true)
if [ -n "$found" ]; then
  echo "fused multiply-add in $lib:"
  echo "$found" | head -20
  exit 1
fi
echo "no fused multiply-add in $lib"
