// The live styler under arbitrary editing scripts: the input picks a seed document (the mixed
// constructs, the generated construct documents, CommonMark's example suite) and a
// script of typing, deleting, pasting, caret moves and mode switches. Every partial restyle is
// verified against a full pass; any disagreement, or a diff that takes the unequal-length
// fallback, aborts.

#include "../tests/support/StylingCorpus.h"
#include "editor/text/ZavTextStorage.h"

#include <QApplication>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace zav;
using namespace zav::corpus;

namespace {

const std::vector<QString>& seedDocuments()
{
    static const std::vector<QString> documents = [] {
        std::vector<QString> all{mixedSection(), mixedSection() + codeBlock(40) + mixedSection()};
        const auto& constructs = constructDocuments();
        all.insert(all.end(), constructs.begin(), constructs.end());
        const std::vector<QString> spec = specDocuments(2000);
        all.insert(all.end(), spec.begin(), spec.end());
        return all;
    }();
    return documents;
}

} // namespace

// The system's JavaScript engine (formula previews) and font configuration keep caches for the
// life of the process; they are not this program's leaks.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libjavascriptcoregtk\nleak:libfontconfig\n";
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The text view is a widget. The application lives until the process ends: destroying it
    // from static destructors, after Qt's own thread data is gone, crashes.
    static QApplication* app = new QApplication(*argc, *argv);
    Q_UNUSED(app);
    MarkdownSyntaxStyler::setVerificationEnabled(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const std::vector<QString>& documents = seedDocuments();
    const std::size_t documentIndex = input.ConsumeIntegralInRange<std::size_t>(0, documents.size() - 1);
    const QString& document = documents[documentIndex];
    const EditorMode mode = input.ConsumeBool() ? EditorMode::preview : EditorMode::source;

    TextView view{std::make_unique<ZavTextStorage>()};
    MarkdownSyntaxStyler styler;
    ScriptRunner runner(view, styler, mode);
    runner.load(document);

    const qint64 disagreements = MarkdownSyntaxStyler::disagreementCount();
    const qint64 fallbacks = StyledDiff::unequalLengthFallbacks();
    auto pick = [&](qsizetype n) { return input.ConsumeIntegralInRange<qsizetype>(0, std::max<qsizetype>(n, 1) - 1); };
    QStringList script; // what reproduces a failure, printed with it
    for (int step = 0; step < 32 && input.remaining_bytes() > 0; ++step) {
        const QString before = view.string();
        const Step next = randomStep(pick, before, document);
        script << QStringLiteral("{%1, %2, %3, %4, \"%5\"} in %6 mode")
                      .arg(step)
                      .arg(int(next.kind))
                      .arg(next.at)
                      .arg(next.removed)
                      .arg(QString(next.inserted).replace(u'\\', QStringLiteral("\\\\")).replace(u'\n', QStringLiteral("\\n")).replace(u'"', QStringLiteral("\\\"")))
                      .arg(runner.mode() == EditorMode::source ? QStringLiteral("source") : QStringLiteral("preview"));
        runner.run(next);
        if (MarkdownSyntaxStyler::disagreementCount() != disagreements
            || StyledDiff::unequalLengthFallbacks() != fallbacks) {
            std::fprintf(stderr, "Seed document %zu, steps (index, kind, at, removed, inserted):\n%s\n"
                "Text before the last step:\n%s\n", documentIndex, qPrintable(script.join(u'\n')),
                qPrintable(before));
            std::abort();
        }
    }
    return 0;
}
