#!/usr/bin/env bash
# The core and the records beneath it use nothing but the C++ standard
# library (and the compiler's vector intrinsics): every include of theirs
# names a standard header, immintrin.h, one of their own public headers or a
# private header beside the sources. The build already refuses headers of
# other layers; this also refuses system libraries' headers, which every
# target could reach.
#
#   standard_library_only.sh path/to/source/root
set -euo pipefail
root=$1
standard=" algorithm any array atomic barrier bit bitset cassert cctype cerrno cfenv cfloat charconv chrono cinttypes
 climits clocale cmath codecvt compare complex concepts condition_variable coroutine csetjmp csignal cstdarg cstddef
 cstdint cstdio cstdlib cstring ctime cuchar cwchar cwctype deque exception execution filesystem format forward_list
 fstream functional future initializer_list iomanip ios iosfwd iostream istream iterator latch limits list locale map
 memory memory_resource mutex new numbers numeric optional ostream queue random ranges ratio regex scoped_allocator
 semaphore set shared_mutex source_location span sstream stack stdexcept stop_token streambuf string string_view
 syncstream system_error thread tuple type_traits typeindex typeinfo unordered_map unordered_set utility valarray
 variant vector version immintrin.h "
status=0
while IFS= read -r file; do
  dir=$(dirname "$file")
  while IFS= read -r line; do
    if [[ $line =~ ^#include\ \<([^>]+)\> ]]; then
      name=${BASH_REMATCH[1]}
      [[ $standard == *[[:space:]]"$name"[[:space:]]* ]] && continue
    elif [[ $line =~ ^#include\ \"([^\"]+)\" ]]; then
      name=${BASH_REMATCH[1]}
      [[ $name == core/* && -f $root/core/include/$name ]] && continue
      [[ $name == base/* && -f $root/base/include/$name ]] && continue
      [[ $name != */* && -f $dir/$name ]] && continue
    else
      continue
    fi
    echo "$file: $line"
    status=1
  done < <(grep -E '^#include' "$file")
done < <(find "$root/core" "$root/base" -name '*.cpp' -o -name '*.h' | sort)
[ $status -eq 0 ] && echo "core and base include the standard library only"
exit $status
