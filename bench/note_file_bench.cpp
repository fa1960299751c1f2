// zav-edit's note files, 100 KB, 1 MB and 5 MB notes:
// - save, wall-clock (the file is flushed to disk): the write alone (UTF-8 in slices into a new
//   file renamed over the old one), the stamp of what is on disk followed by the write (what a
//   save does, to see whether another program changed the note first), and both for a note whose
//   lines end in CR LF;
// - reload, CPU time: how the caret, the selection and the line at the top of the window follow
//   their text into what another program wrote. The text change map (a line diff, then a
//   character diff inside the changed lines) built and asked for four places, against the common
//   start and end of the two texts alone (cheaper, but a place anywhere between the first and the
//   last change loses its text). Three changes: a line near the top made longer and a line added
//   at the end; 200 lines changed throughout the note; every line changed (more edits than the map
//   allows: it gives up, and places keep their distance from the start of the change).
#include "NoteFile.h"
#include "TextChangeMap.h"

#include "support/LongNote.h"

#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>

using namespace zav;

namespace {

void BM_Save(benchmark::State& state, bool stampFirst, bool crlf)
{
    const QString& text = bench::longNote(state.range(0));
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("note.md"));
    NoteFile::Format format;
    format.crlf = crlf;
    QString error;
    std::optional<NoteFile::Stamp> written = NoteFile::write(path, format, {text}, &error);
    if (!written) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    for (auto _ : state) {
        // A save goes ahead only when the file is still what the window last read or wrote.
        if (stampFirst && !(NoteFile::stampOf(path) == *written)) {
            state.SkipWithError("the note changed on disk");
            break;
        }
        written = NoteFile::write(path, format, {text}, &error);
        if (!written) {
            state.SkipWithError(error.toStdString().c_str());
            break;
        }
    }
    state.counters["file_bytes"] = double(written ? written->size : 0);
    state.SetBytesProcessed(state.iterations() * (written ? written->size : 0));
}

// What another program did to the note on disk.
enum class Change {
    lineGrownAndAppended, // a line near the top made longer, a line added at the end
    scatteredLines, // 200 lines throughout the note, one word each
    everyLine, // every line indented: more edits than the comparison allows
};

QString changed(const QString& text, Change change)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    switch (change) {
    case Change::lineGrownAndAppended: {
        // The first chapter's opening paragraph, a few lines below the title.
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (lines[i].startsWith(QStringLiteral("Opening remarks: "))) {
                lines[i] += QStringLiteral(" A sentence added later by the other program.");
                break;
            }
        }
        lines.insert(lines.size() - 1, QStringLiteral("A line added at the end."));
        break;
    }
    case Change::scatteredLines: {
        constexpr qsizetype count = 200;
        for (qsizetype n = 0; n < count; ++n) {
            // The first line with words at or after each two-hundredth of the note.
            for (qsizetype i = n * lines.size() / count; i < lines.size(); ++i) {
                const qsizetype space = lines[i].indexOf(QLatin1Char(' '), lines[i].size() / 2);
                if (space > 0) {
                    lines[i].insert(space, QStringLiteral(" edited"));
                    break;
                }
            }
        }
        break;
    }
    case Change::everyLine:
        for (QString& line : lines)
            line.prepend(QStringLiteral("  "));
        break;
    }
    return lines.join(QLatin1Char('\n'));
}

// The places a reload carries over: the caret and the end of a selection a little after it, and
// the starts of the paragraph at the top of the window and of a selected table cell.
using Places = std::array<qsizetype, 4>;

Places placesIn(const QString& text)
{
    const qsizetype caret = text.indexOf(QLatin1Char(' '), text.size() / 2);
    const qsizetype top = text.indexOf(QLatin1Char('\n'), text.size() * 2 / 5) + 1;
    const qsizetype cell = text.indexOf(QStringLiteral("| "), text.size() * 3 / 5);
    return {caret, caret + 40, top, cell};
}

// How reloads compared the texts before the change map: the stretch between the common start
// and end of the two texts is replaced, and a place inside it keeps its distance from the start
// of the stretch as far as the replacement reaches.
struct CommonEnds {
    qsizetype prefix = 0;
    qsizetype removed = 0;
    qsizetype inserted = 0;

    CommonEnds(const QString& old, const QString& body)
    {
        const qsizetype most = std::min(old.size(), body.size());
        while (prefix < most && old[prefix] == body[prefix])
            ++prefix;
        if (prefix > 0 && old[prefix - 1].isHighSurrogate())
            --prefix;
        qsizetype suffix = 0;
        while (suffix < most - prefix && old[old.size() - 1 - suffix] == body[body.size() - 1 - suffix])
            ++suffix;
        if (suffix > 0 && old[old.size() - suffix].isLowSurrogate())
            --suffix;
        removed = old.size() - prefix - suffix;
        inserted = body.size() - prefix - suffix;
    }

    qsizetype follow(qsizetype at) const
    {
        if (at <= prefix)
            return at;
        if (at >= prefix + removed)
            return at - removed + inserted;
        return std::min(at, prefix + inserted);
    }
};

// Each iteration compares the note with its changed copy and carries the places over.
template <class Compare>
void reload(benchmark::State& state, Change change, const Compare& compare)
{
    const QString& old = bench::longNote(state.range(0));
    const QString body = changed(old, change);
    const Places places = placesIn(old);
    Places moved{};
    for (auto _ : state) {
        moved = compare(old, body, places);
        benchmark::DoNotOptimize(moved);
    }
    // What the time buys: the places that still stand before the text they stood before.
    int kept = 0;
    for (std::size_t i = 0; i < places.size(); ++i)
        kept += QStringView(old).mid(places[i], 16) == QStringView(body).mid(moved[i], 16) ? 1 : 0;
    state.counters["places_kept"] = kept;
}

void BM_ReloadChangeMap(benchmark::State& state, Change change)
{
    std::size_t stretches = 0;
    reload(state, change, [&](const QString& old, const QString& body, const Places& places) {
        const TextChangeMap changes(old, body);
        Places moved;
        for (std::size_t i = 0; i < places.size(); ++i)
            moved[i] = changes.map(places[i]);
        stretches = changes.sameStretches().size();
        return moved;
    });
    // One for each run of text the two share; when the map gave up, only their common start and
    // end, if any.
    state.counters["same_stretches"] = double(stretches);
}

void BM_ReloadCommonEnds(benchmark::State& state, Change change)
{
    qsizetype replaced = 0;
    reload(state, change, [&](const QString& old, const QString& body, const Places& places) {
        const CommonEnds ends(old, body);
        Places moved;
        for (std::size_t i = 0; i < places.size(); ++i)
            moved[i] = ends.follow(places[i]);
        replaced = ends.removed;
        return moved;
    });
    // The stretch of the old text the reload replaced whole.
    state.counters["replaced_units"] = double(replaced);
}

void sizes(benchmark::internal::Benchmark* b)
{
    b->Arg(100 * 1024)->Arg(1 << 20)->Arg(5 << 20)->UseRealTime()->Unit(benchmark::kMillisecond);
}

// Microseconds: the common ends of two texts that differ near their ends take a few.
void reloadSizes(benchmark::internal::Benchmark* b)
{
    b->Arg(100 * 1024)->Arg(1 << 20)->Arg(5 << 20)->Unit(benchmark::kMicrosecond);
}

BENCHMARK_CAPTURE(BM_Save, write, false, false)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Save, stampAndWrite, true, false)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Save, writeCrlf, false, true)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Save, stampAndWriteCrlf, true, true)->Apply(sizes);

BENCHMARK_CAPTURE(BM_ReloadChangeMap, lineGrownAndAppended, Change::lineGrownAndAppended)->Apply(reloadSizes);
BENCHMARK_CAPTURE(BM_ReloadCommonEnds, lineGrownAndAppended, Change::lineGrownAndAppended)->Apply(reloadSizes);
BENCHMARK_CAPTURE(BM_ReloadChangeMap, scatteredLines, Change::scatteredLines)->Apply(reloadSizes);
BENCHMARK_CAPTURE(BM_ReloadCommonEnds, scatteredLines, Change::scatteredLines)->Apply(reloadSizes);
BENCHMARK_CAPTURE(BM_ReloadChangeMap, everyLine, Change::everyLine)->Apply(reloadSizes);
BENCHMARK_CAPTURE(BM_ReloadCommonEnds, everyLine, Change::everyLine)->Apply(reloadSizes);

} // namespace
