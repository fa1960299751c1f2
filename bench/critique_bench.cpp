// The writing critique on a long document: a cold check (fresh checker, empty caches), the check
// after a one-word edit (only the edited paragraph is examined again), a cached check of a long
// line cut by inline code, and the English tagger's throughput.
#include "critique/CritiqueChecker.h"
#include "platform/language/EnglishLexicalTagger.h"

#include <benchmark/benchmark.h>

using namespace zav;

namespace {

const char* const sentences[] = {
    "The report was written by the committee in order to explain the new rules.",
    "At the end of the day, I think we really need to make a decision about the budget.",
    "She walked to the station and caught the early train without a word.",
    "The windows were quickly cleaned before the guests arrived for dinner.",
    "Perhaps the plan was basically sound, but it seems that nobody read it carefully.",
    "\"As you know, the meeting is on Friday,\" he said, and he very nearly smiled.",
    "Due to the fact that the road was closed, the parcel was delivered a day late.",
    "We kept the secret for years and never spoke of the old mill again.",
    "The results will be announced tomorrow, and the winners will be told by letter.",
    "It goes without saying that the new bridge is being built across the river with great care and at considerable expense to everyone who lives in the valley and works in the town.",
};

struct Document {
    QString text;
    std::vector<TextRange> prose;
    std::vector<TextRange> paragraphs;
};

// About `units` UTF-16 units of prose: paragraphs of five sentences, each paragraph numbered so
// no two are equal (equal paragraphs would share cache entries and flatter the cold figure).
Document makeDocument(qsizetype units)
{
    Document document;
    int paragraph = 0;
    while (document.text.size() < units) {
        const qsizetype start = document.text.size();
        QString body = QStringLiteral("Part %1. ").arg(paragraph);
        for (int s = 0; s < 5; ++s)
            body += QString::fromUtf8(sentences[(paragraph * 3 + s) % std::size(sentences)]) + u' ';
        body.chop(1);
        document.text += body;
        document.prose.push_back({start, body.size()});
        document.paragraphs.push_back({start, body.size() + 1});
        document.text += u"\n\n"_qs;
        document.paragraphs.push_back({start + body.size() + 1, 1});
        ++paragraph;
    }
    return document;
}

CritiqueSetup fullSetup(bool sentencesToo)
{
    CritiqueSetup setup;
    setup.categories = {CritiqueCategory::filler, CritiqueCategory::cliche, CritiqueCategory::clutter, CritiqueCategory::hedge, CritiqueCategory::dialogue};
    if (sentencesToo) {
        setup.categories.insert(CritiqueCategory::passive);
        setup.categories.insert(CritiqueCategory::longSentence);
    }
    setup.longSentenceWords = 25;
    setup.sparesDialogue = true;
    return setup;
}

const CritiqueList& englishList()
{
    static const CritiqueList list = *CritiqueList::shipped(QStringLiteral("en"));
    return list;
}

std::unique_ptr<CritiqueChecker> makeChecker(bool sentencesToo)
{
    return std::make_unique<CritiqueChecker>(fullSetup(sentencesToo), [](const QString& language) -> std::optional<CritiqueList> {
        if (language == u"en")
            return englishList();
        return std::nullopt;
    }, 0.5, nullptr);
}

void coldCheck(benchmark::State& state, bool sentencesToo)
{
    const Document document = makeDocument(200000);
    makeChecker(true)->check(document.text, document.prose, document.paragraphs); // loads the lexicon once per process
    std::size_t flags = 0;
    for (auto _ : state) {
        auto checker = makeChecker(sentencesToo);
        const auto result = checker->check(document.text, document.prose, document.paragraphs);
        flags = result.size();
        benchmark::DoNotOptimize(result.data());
    }
    state.counters["flags"] = static_cast<double>(flags);
    state.counters["units"] = static_cast<double>(document.text.size());
}

void BM_CritiqueCheckCold(benchmark::State& state) { coldCheck(state, true); }
void BM_CritiqueCheckColdPhrasesOnly(benchmark::State& state) { coldCheck(state, false); }

void BM_CritiqueCheckAfterOneWordEdit(benchmark::State& state)
{
    Document document = makeDocument(200000);
    auto checker = makeChecker(true);
    checker->check(document.text, document.prose, document.paragraphs);
    // A word in a paragraph in the middle, swapped for one of the same length on every round,
    // so each check finds exactly one paragraph it has not seen in the last round.
    const qsizetype at = document.text.indexOf(u"walked"_qs, document.text.size() / 2);
    const QString words[] = {u"walked"_qs, u"strode"_qs};
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        document.text.replace(at, 6, words[++round % 2]);
        state.ResumeTiming();
        const auto result = checker->check(document.text, document.prose, document.paragraphs);
        benchmark::DoNotOptimize(result.data());
    }
}

// A cached check of one long line that inline code cuts into `groups` prose groups: every
// group lies in the same line, so the work per check should grow with the line, not with the
// line times the number of groups.
void BM_CritiqueCheckCachedLongLine(benchmark::State& state)
{
    Document document;
    const auto groups = state.range(0);
    for (qsizetype i = 0; i < groups; ++i) {
        const QString prose = QStringLiteral("the plan %1 was basically sound and very clear ").arg(i);
        document.prose.push_back({document.text.size(), prose.size()});
        document.text += prose + QStringLiteral("`code` ");
    }
    document.text += u'\n';
    document.paragraphs.push_back({0, document.text.size()});
    auto checker = makeChecker(true);
    checker->check(document.text, document.prose, document.paragraphs);
    for (auto _ : state) {
        const auto result = checker->check(document.text, document.prose, document.paragraphs);
        benchmark::DoNotOptimize(result.data());
    }
    state.counters["units"] = static_cast<double>(document.text.size());
}

void BM_EnglishTaggerWords(benchmark::State& state)
{
    const EnglishLexicalTagger tagger;
    QString text;
    for (int i = 0; i < 40; ++i)
        text += QString::fromUtf8(sentences[i % std::size(sentences)]) + u' ';
    const auto words = tagger.tag(text, QStringLiteral("en")).size();
    for (auto _ : state) {
        const auto tokens = tagger.tag(text, QStringLiteral("en"));
        benchmark::DoNotOptimize(tokens.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(words));
}

} // namespace

BENCHMARK(BM_CritiqueCheckCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CritiqueCheckColdPhrasesOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CritiqueCheckAfterOneWordEdit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CritiqueCheckCachedLongLine)->Arg(250)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnglishTaggerWords)->Unit(benchmark::kMicrosecond);
