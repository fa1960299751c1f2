#!/bin/sh
# zav-edit as a person types, beside a bare QPlainTextEdit: under a virtual X server, real key
# presses from the press to the window's repaint (median of 30), how far behind a run of 300
# keys at 50 a second leaves the window, and resident memory after opening, for notes of 100 KB,
# 1 MB and 5 MB made by joining README files of the system.
# Usage: bench/editor_view_bench_typing/run.sh ZAV-EDIT (a Release build's program)
set -eu
zav_edit=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

c++ -O2 -std=c++20 -o "$work/typing_probe" "$here/typing_probe.cpp" $(pkg-config --cflags --libs xcb xcb-xtest xcb-damage)
c++ -O2 -std=c++20 -fPIC -o "$work/plain_peer" "$here/PlainTextPeer.cpp" $(pkg-config --cflags --libs Qt6Widgets)

# Real prose: the system's README files, plain or compressed, joined until the size is reached.
find /usr/share/doc -name 'README*' -type f | sort > "$work/readmes"
make_note() { # size-in-bytes file
  : > "$2"
  while [ "$(stat -c %s "$2")" -lt "$1" ]; do
    while read -r f; do
      case "$f" in *.gz) zcat "$f" ;; *) cat "$f" ;; esac 2>/dev/null | iconv -f utf-8 -t utf-8 -c >> "$2"
      printf '\n\n' >> "$2"
      [ "$(stat -c %s "$2")" -ge "$1" ] && break
    done < "$work/readmes"
  done
  head -c "$1" "$2" | iconv -f utf-8 -t utf-8 -c > "$2.tmp"; mv "$2.tmp" "$2"
}

for size in ${SIZES:-100000 1000000 5000000}; do
  make_note $size "$work/note.md"
  for program in zav-edit plain-peer; do
    if [ $program = zav-edit ]; then cmd="$zav_edit"; title=zav-edit; else cmd="$work/plain_peer"; title=plain-peer; fi
    cp "$work/note.md" "$work/typed.md"
    result=$(xvfb-run -a -s "-screen 0 1280x900x24" sh -c '
      "$0" "$1" >/dev/null 2>&1 & app=$!
      wid=$(xdotool search --sync --onlyvisible --name "$2" | head -n 1)
      xdotool windowfocus --sync "$wid"
      sleep 3
      rss=$(awk "/VmRSS/ {print int(\$2 / 1024)}" /proc/$app/status)
      out=$("$3" "$wid" 30 300 50)
      kill $app
      echo "$out rss_mb $rss"' "$cmd" "$work/typed.md" "$title" "$work/typing_probe")
    echo "size $size program $program $result"
  done
done
