#!/usr/bin/env bash
# The host's rooms include only themselves and the rooms below them. A file belongs to the
# deepest room folder it is in; an include of the host's names its room ("common/Scratch.h").
# Usage: check_host_rooms.sh HOST_DIR ROOM...   (the rooms from the bottom up)
# With --self-test instead of HOST_DIR, it checks itself on a made-up host with one include of
# each kind it must refuse, and fails unless it refuses each of them.
set -euo pipefail

# rank ROOM: its place from the bottom, or nothing for a folder that is no room
declare -A rank=()

room_of() {  # the deepest room that holds the host-relative path $1
  local dir=${1%/*} best=""
  while [ "$dir" != "$1" ] && [ -n "$dir" ]; do
    if [ -n "${rank[$dir]+set}" ]; then
      best=$dir
      break
    fi
    [ "${dir%/*}" = "$dir" ] && break
    dir=${dir%/*}
  done
  echo "$best"
}

check_host() {
  local host=$1 file relative room included target faults=0
  shift
  rank=()
  local i=0
  for room in "$@"; do
    rank[$room]=$i
    i=$((i + 1))
  done
  while IFS= read -r -d '' file; do
    relative=${file#"$host"/}
    room=$(room_of "$relative")
    if [ -z "$room" ]; then
      echo "$relative: in no room"
      faults=$((faults + 1))
      continue
    fi
    while IFS= read -r included; do
      if [ -e "$host/$included" ]; then
        target=$(room_of "$included")
        if [ -z "$target" ]; then
          echo "$relative: includes $included, in no room"
          faults=$((faults + 1))
        elif [ "${rank[$target]}" -gt "${rank[$room]}" ]; then
          echo "$relative: includes $included, from $target above $room"
          faults=$((faults + 1))
        fi
      elif [ -e "${file%/*}/$included" ]; then
        echo "$relative: includes $included without naming its room"
        faults=$((faults + 1))
      fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
  done < <(find "$host" -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
  [ "$faults" -eq 0 ]
}

self_test() {
  local made
  made=$(mktemp -d)
  trap 'rm -rf "$made"' RETURN
  mkdir -p "$made/low" "$made/high/inner" "$made/loose"
  touch "$made/low/Low.h" "$made/high/High.h" "$made/high/inner/Inner.h"
  printf '#include "high/High.h"\n#include "low/Low.h"\n' >"$made/high/High.cpp"
  printf '#include "high/inner/Inner.h"\n#include <vector>\n' >"$made/high/Fine.cpp"
  if ! check_host "$made" low high/inner high >/dev/null; then
    echo "self-test: a host whose includes all run down was refused"
    return 1
  fi
  local -a cases=(
    'low/Up.cpp|#include "high/High.h"|from high above low'
    'high/inner/Up.cpp|#include "high/High.h"|from high above high/inner'
    'high/Bare.cpp|#include "High.h"|without naming its room'
    'high/Loose.cpp|#include "loose/Loose.h"|includes loose/Loose.h, in no room'
    'loose/Homeless.cpp|#include <vector>|loose/Homeless.cpp: in no room'
  )
  local entry path line expected said
  for entry in "${cases[@]}"; do
    IFS='|' read -r path line expected <<<"$entry"
    printf '%s\n' "$line" >"$made/$path"
    [[ $line == *loose/Loose.h* ]] && touch "$made/loose/Loose.h"
    if said=$(check_host "$made" low high/inner high); then
      echo "self-test: $path ($line) was let through"
      return 1
    fi
    if [[ $said != *"$expected"* ]]; then
      echo "self-test: $path ($line) was refused for another reason: $said"
      return 1
    fi
    rm -f "$made/$path" "$made/loose/Loose.h"
  done
}

if [ "${1:-}" = "--self-test" ]; then
  self_test
else
  check_host "$@"
fi
