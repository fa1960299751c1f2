#!/bin/sh
# zav-edit as a person types, beside a bare QPlainTextEdit: under a virtual X server, real key
# presses from the press to the window's repaint (median of 30), how far behind a run of 300
# keys at 50 a second leaves the window, resident memory after opening, and the time from the
# start until the window has answered a key pressed as soon as it showed (median of OPENS starts),
# for notes made at run time: 100 KB, 1 MB and 5 MB of the system's README files joined, and the
# hostile shapes (one 1 MB line without a break, a 50,000-row table of 2 MB, a 20,000-line code
# block of 750 KB).
# Usage: bench/editor_view_bench_typing/run.sh ZAV-EDIT (a Release build's program)
#   NOTES="readme:100000 line table code" picks the notes; OPENS=10 the starts per note; KEYS=30
#   the timed keys and RUN_KEYS=300 the run (fewer for a program that takes seconds a key);
#   BASELINE=ANOTHER-ZAV-EDIT measures an earlier build in the same run, for before and after.
# On the table the keys are typed inside its first header cell (two Right keys at open move the
# caret past the leading "| "): a key before the first "|" would make the note a paragraph.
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
  # The cut may split a character: iconv drops it (and says so with a failing status).
  head -c "$1" "$2" | iconv -f utf-8 -t utf-8 -c > "$2.tmp" || true
  mv "$2.tmp" "$2"
}

# Shapes that are hard on an editor, generated so that nothing big is committed.
make_hostile() { # line|table|code file
  case "$1" in
    line) # one paragraph of 1 MB without a line break
      awk 'BEGIN { srand(1); n = 0; while (n < 1000000) { w = sprintf("word%d ", int(rand() * 100000)); printf "%s", w; n += length(w) } }' > "$2" ;;
    table) # 50,000 rows, about 2 MB
      awk 'BEGIN { print "| id | name | amount | note |"; print "|---|---|---:|---|";
        for (i = 1; i <= 50000; i++) printf "| %d | item %d | %d.%02d | *n* %d |\n", i, i * 7, i % 997, i % 100, i % 13 }' > "$2" ;;
    code) # a fenced block of 20,000 lines, about 750 KB
      awk 'BEGIN { print "```cpp"; for (i = 1; i <= 20000; i++) printf "int value%d = compute(%d, \"text\");\n", i, i % 97; print "```" }' > "$2" ;;
  esac
}

median() { sort -n | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

for note in ${NOTES:-readme:100000 readme:1000000 readme:5000000 line table code}; do
  case "$note" in
    readme:*) make_note "${note#readme:}" "$work/note.md" ;;
    *) make_hostile "$note" "$work/note.md" ;;
  esac
  # Keys pressed once at open, before the first typed key, to put the caret where typing happens.
  lead=$([ "$note" = table ] && echo Right,Right || echo)
  for program in zav-edit ${BASELINE:+baseline} plain-peer; do
    case $program in
      zav-edit) cmd="$zav_edit"; title=zav-edit ;;
      baseline) cmd=$(realpath "$BASELINE"); title=zav-edit ;;
      *) cmd="$work/plain_peer"; title=plain-peer ;;
    esac
    opens=""
    result=""
    for start in $(seq "${OPENS:-10}"); do
      cp "$work/note.md" "$work/typed.md"
      keys=$([ "$start" = "${OPENS:-10}" ] && echo "${KEYS:-30}" || echo 0)
      result=$(xvfb-run -a -s "-screen 0 1280x900x24" sh -c '
        launched=$(date +%s%N)
        "$0" "$1" >/dev/null 2>&1 & app=$!
        wid=$(xdotool search --sync --onlyvisible --name "$2" | head -n 1)
        xdotool windowfocus --sync "$wid"
        opened=$("$3" open "$wid" "$launched" ${6:+"$6"})
        out=""
        if [ "$4" -gt 0 ]; then
          sleep 1
          rss=$(awk "/VmRSS/ {print int(\$2 / 1024)}" /proc/$app/status)
          out="$("$3" "$wid" "$4" "$5" 50) rss_mb $rss"
        fi
        kill $app
        echo "$opened $out"' "$cmd" "$work/typed.md" "$title" "$work/typing_probe" "$keys" "${RUN_KEYS:-300}" "$lead")
      opens="$opens $(echo "$result" | awk '{ print $2 }')"
    done
    echo "note $note bytes $(stat -c %s "$work/note.md") program $program open_median_ms $(echo $opens | tr ' ' '\n' | median) opens [$opens ] ${result#open_ms * }"
  done
done
