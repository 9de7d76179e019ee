#!/bin/bash
# check-install.sh BUILD_DIR SOURCE_DIR
# Installs BUILD_DIR into a temporary prefix and checks the installed ELF files:
#   - every run path entry is non-empty and lies outside the build and source
#     trees (an empty entry is the current directory to the loader);
#   - ldd resolves every library, and each library the installation ships is
#     resolved from the prefix;
#   - the program's own libraries (libpicport) are installed at all.
# The build tree's programs are checked for empty run path entries too.
set -u
build=$(cd "$1" && pwd -P)
source=$(cd "$2" && pwd -P)
prefix=$(mktemp -d /tmp/lumora-install-XXXXXX)
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if ! cmake --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1; then
  cat "$prefix.log"; rm -f "$prefix.log"
  echo "FAIL: cmake --install"; exit 1
fi
rm -f "$prefix.log"
prefix=$(cd "$prefix" && pwd -P)

# The ELF magic, read by the shell itself: the build tree has a few hundred
# programs, and a pipeline a file adds up.
is_elf() {
  local magic=
  [ -f "$1" ] && IFS= LC_ALL=C read -r -N 4 magic <"$1" 2>/dev/null
  [ "$magic" = $'\x7fELF' ]
}

# run_path_entries DYNAMIC: the DT_RUNPATH/DT_RPATH entries of a file's
# `readelf -d` text, one a line (an empty line for an empty entry).
run_path_entries() {
  sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]$/\2/p' <<<"$1" | while IFS= read -r path; do
    printf '%s\n' "$path" | tr ':' '\n'
  done
}

check_run_path() {  # FILE INSTALLED
  local file=$1 installed=$2 entry
  local dynamic
  dynamic=$(readelf -d "$file")
  grep -qE '\((RUNPATH|RPATH)\)' <<<"$dynamic" || return
  while IFS= read -r entry; do
    if [ -z "$entry" ]; then
      fail "$file: empty run path entry (the current directory)"
    elif [ "$installed" = 1 ]; then
      case "$entry" in
        "$build"* | "$source"*) fail "$file: run path into the build: $entry" ;;
        '$ORIGIN'*) ;;
        /*) [ -d "$entry" ] || fail "$file: run path to a missing directory: $entry" ;;
        *) fail "$file: relative run path entry: $entry" ;;
      esac
    fi
  done < <(run_path_entries "$dynamic")
}

# The libraries the installation ships, by file name.
declare -A shipped=()
while IFS= read -r -d '' file; do
  is_elf "$file" && shipped[$(basename "$file")]=$file
done < <(find "$prefix" -name '*.so*' -print0)
[ -n "${shipped[libpicport.so]:-}" ] || fail "libpicport.so is not installed"

elves=0
while IFS= read -r -d '' file; do
  is_elf "$file" || continue
  elves=$((elves + 1))
  check_run_path "$file" 1
  ldd_out=$(env -u LD_LIBRARY_PATH -u LD_PRELOAD ldd "$file" 2>&1) || fail "$file: ldd failed: $ldd_out"
  if grep -q 'not found' <<<"$ldd_out"; then
    fail "$file: unresolved: $(grep 'not found' <<<"$ldd_out" | tr -s ' \t' ' ')"
  fi
  # each shipped library it needs comes from the prefix
  for needed in $(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p'); do
    [ -n "${shipped[$needed]:-}" ] || continue
    resolved=$(awk -v n="$needed" '$1 == n && $2 == "=>" {print $3}' <<<"$ldd_out")
    resolved=$(realpath -e "$resolved" 2>/dev/null || echo "$resolved")
    case "$resolved" in
      "$prefix"/*) ;;
      *) fail "$file: $needed resolved from '$resolved', not from the prefix" ;;
    esac
  done
done < <(find "$prefix" -type f -print0)
[ "$elves" -ge 2 ] || fail "only $elves programs and libraries installed"
[ -x "$prefix/bin/lumora" ] || fail "bin/lumora is not installed"

# the build tree: no program or library carries an empty entry either
while IFS= read -r -d '' file; do
  is_elf "$file" && check_run_path "$file" 0
done < <(find "$build" -path '*/CMakeFiles' -prune -o -type f \( -perm -u+x -o -name '*.so*' \) -print0)

if [ "$failures" -ne 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "installed $elves ELF files into a prefix; run paths and libraries as expected"
