// zav-edit's save of a note of 100 KB, 1 MB and 5 MB, wall-clock (the file is flushed to disk):
// the write alone (UTF-8 in slices into a new file renamed over the old one), the stamp of what
// is on disk followed by the write (what a save does, to see whether another program changed the
// note first), and both for a note whose lines end in CR LF.
#include "NoteFile.h"

#include "support/LongNote.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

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

void sizes(benchmark::internal::Benchmark* b)
{
    b->Arg(100 * 1024)->Arg(1 << 20)->Arg(5 << 20)->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK_CAPTURE(BM_Save, write, false, false)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Save, stampAndWrite, true, false)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Save, writeCrlf, false, true)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Save, stampAndWriteCrlf, true, true)->Apply(sizes);

} // namespace
