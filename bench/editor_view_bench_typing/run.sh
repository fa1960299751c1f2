#!/bin/sh
# zav-edit as a person types, beside a bare QPlainTextEdit: under a virtual X server, real key
# presses from the press to the window's repaint (median of 30), how far behind a run of 300
# keys at 50 a second leaves the window (until a Ctrl+S pressed right after the last key has
# written the note: the window has then handled every key), resident memory after opening, after
# putting the caret in place and after the typing, the time from the start until the window has
# answered a key pressed as soon as it showed (median of OPENS starts), and whether the saved note
# is the original with exactly the typed keys inserted, for notes made at run time: 100 KB, 1 MB
# and 5 MB of real Markdown (the .md files of the project's node_modules, then of /usr/share/doc,
# joined in sorted path order: code fences, tables, link lists, headings), typed into in the
# middle as a person gets there (a middle click on the scroll bar jumps to the middle, a click in
# the text puts the caret there), and the hostile shapes (one 1 MB line without a break, a
# 50,000-row table of 2 MB, a 20,000-line code block of 750 KB).
# Usage: bench/editor_view_bench_typing/run.sh ZAV-EDIT (a Release build's program)
#   NOTES="real:100000 readme:100000 line table code" picks the notes ("readme:SIZE" joins only the
#   system's README files and types at the note's start, as earlier runs did); OPENS=10 the starts
#   per note; TYPED=1 how many of the last starts type (each typing figure is the median over
#   them); KEYS=30 the timed keys and RUN_KEYS=300 the run (fewer for a program that takes seconds
#   a key); BASELINE=ANOTHER-ZAV-EDIT measures an earlier build in the same run, for before and after.
# On the table the keys are typed inside its first header cell (two Right keys at open move the
# caret past the leading "| "): a key before the first "|" would make the note a paragraph.
set -eu
zav_edit=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
project=$(realpath "$here/../..")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

c++ -O2 -std=c++20 -o "$work/typing_probe" "$here/typing_probe.cpp" $(pkg-config --cflags --libs xcb xcb-xtest xcb-damage)
c++ -O2 -std=c++20 -fPIC -o "$work/plain_peer" "$here/PlainTextPeer.cpp" $(pkg-config --cflags --libs Qt6Widgets)

# Real prose: the system's README files; real notes: every Markdown file of the project's
# packages, then of the system's documentation, each in sorted path order; plain or compressed.
find /usr/share/doc -name 'README*' -type f | sort > "$work/readmes"
for folder in "$project/node_modules/" /usr/share/doc; do
  find "$folder" -type f \( -name '*.md' -o -name '*.md.gz' -o -name '*.markdown' \) | LC_ALL=C sort
done > "$work/markdown"
make_note() { # size-in-bytes file list
  : > "$2"
  while [ "$(stat -c %s "$2")" -lt "$1" ]; do
    while read -r f; do
      case "$f" in *.gz) zcat "$f" ;; *) cat "$f" ;; esac 2>/dev/null | iconv -f utf-8 -t utf-8 -c >> "$2"
      printf '\n\n' >> "$2"
      [ "$(stat -c %s "$2")" -ge "$1" ] && break
    done < "$3"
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

median() { sort -n | awk '{ a[NR] = $1 } END { if (NR) print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }
# The median of one named figure over the typing starts' lines in a file.
figure() { awk -v name="$1" '{ for (i = 1; i < NF; ++i) if ($i == name) print $(i + 1) }' "$2" | median; }

for note in ${NOTES:-real:100000 real:1000000 real:5000000 line table code}; do
  case "$note" in
    readme:*) make_note "${note#readme:}" "$work/note.md" "$work/readmes" ;;
    real:*) make_note "${note#real:}" "$work/note.md" "$work/markdown" ;;
    *) make_hostile "$note" "$work/note.md" ;;
  esac
  # Keys pressed once at open, before the first typed key, to put the caret where typing happens;
  # on a real note the caret is then put in its middle with the mouse.
  lead=$([ "$note" = table ] && echo Right,Right || echo)
  place=$(case "$note" in real:*) echo middle ;; *) echo start ;; esac)
  for program in zav-edit ${BASELINE:+baseline} plain-peer; do
    case $program in
      zav-edit) cmd="$zav_edit"; title=zav-edit ;;
      baseline) cmd=$(realpath "$BASELINE"); title=zav-edit ;;
      *) cmd="$work/plain_peer"; title=plain-peer ;;
    esac
    # A QPlainTextEdit writes each line break as a line feed: its save is checked against the note
    # with its carriage returns taken out.
    expected="$work/note.md"
    [ $program = plain-peer ] && tr -d '\r' < "$work/note.md" > "$work/note-lf.md" && expected="$work/note-lf.md"
    opens=""
    : > "$work/typings"
    for start in $(seq "${OPENS:-10}"); do
      cp "$work/note.md" "$work/typed.md"
      keys=$([ "$start" -gt "$(( ${OPENS:-10} - ${TYPED:-1} ))" ] && echo "${KEYS:-30}" || echo 0)
      result=$(xvfb-run -a -s "-screen 0 1280x900x24" sh -c '
        launched=$(date +%s%N)
        "$0" "$1" >/dev/null 2>&1 & app=$!
        wid=$(xdotool search --sync --onlyvisible --name "$2" | head -n 1)
        xdotool windowfocus --sync "$wid"
        opened=$("$3" open "$wid" "$launched" ${6:+"$6"})
        out=""
        rss() { awk "/VmRSS/ {print int(\$2 / 1024)}" /proc/$app/status; }
        if [ "$4" -gt 0 ]; then
          sleep 1
          out="rss_mb $(rss)"
          if [ "$7" = middle ]; then
            # A middle click on the scroll bar jumps to where it is pressed: halfway down the
            # window is about the middle of the note; then a click in the text puts the caret.
            eval "$(xdotool getwindowgeometry --shell "$wid")"
            xdotool mousemove --window "$wid" $((WIDTH - 6)) $((HEIGHT / 2)) click 2
            sleep 1
            xdotool mousemove --window "$wid" $((WIDTH / 3)) $((HEIGHT / 2)) click 1
            sleep 1
            out="$out rss_placed_mb $(rss)"
          fi
          # The probe saves with Ctrl+S after the run and waits for the file.
          out="$out $("$3" "$wid" "$4" "$5" 50 "" "$1") rss_typed_mb $(rss)"
          sleep 0.5
          out="$out $("$3" inserted "$8" "$1" 1 $(($4 + $5)) || true)"
        fi
        kill $app
        echo "$opened $out"' "$cmd" "$work/typed.md" "$title" "$work/typing_probe" "$keys" "${RUN_KEYS:-300}" "$lead" \
        "$place" "$expected")
      opens="$opens $(echo "$result" | awk '{ print $2 }')"
      [ "$keys" -gt 0 ] && echo "$result" >> "$work/typings"
    done
    typed=""
    for name in key_to_repaint_median_ms behind_after_run_ms rss_mb rss_placed_mb rss_typed_mb typed_at_pct; do
      value=$(figure $name "$work/typings")
      [ -n "$value" ] && typed="$typed $name $value"
    done
    saved=$(grep -c 'saved_as_typed yes' "$work/typings" || true)
    echo "note $note bytes $(stat -c %s "$work/note.md") program $program open_median_ms $(echo $opens | tr ' ' '\n' | median) opens [$opens ]$typed saved_as_typed $saved/$(wc -l < "$work/typings")"
  done
done
