#include "VirtualCodeColours.h"

#include "markdown/CodeHighlighter.h"
#include "editor/text/styling/LiveCodeColours.h"

#include <gtest/gtest.h>

using namespace zav;
using namespace zav::test;

namespace {

const QColor seeded("#112233");
const QColor landedColour("#aa0000");

// One live block being typed into: the document's copy of the block content, seeded into the
// shared highlight cache so the first edit finds colours.
struct Typing {
    explicit Typing(const QString& name, qsizetype location = 100)
        : location(location)
        , content(QStringLiteral("let %1 = 1\nprint(%1)\n").arg(name))
    {
        CodeHighlighter::highlightCache().insert(FakeHighlighter::coloured(content, seeded),
            CodeHighlighter::makeKey(QStringLiteral("xcode"), QStringLiteral("swift"), content));
    }
    bool edit(LiveCodeColours& live, qsizetype at, qsizetype removed, const QString& inserted)
    {
        const QString old = content;
        content.replace(at, removed, inserted);
        const bool accepted = live.update(location, old.size(), revision, [old] { return old; }, at, removed, inserted,
            QStringLiteral("swift"), QStringLiteral("xcode"), revision + 1);
        ++revision;
        return accepted;
    }
    qsizetype location;
    QString content;
    qint64 revision = 1;
};

struct ColoursFixture {
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    FakeHighlighter highlighter{clock};
    LiveCodeColours live{clock, highlighter.function()};
};

std::vector<std::chrono::milliseconds> requestTimes(const FakeHighlighter& highlighter)
{
    std::vector<std::chrono::milliseconds> times;
    for (const auto& request : highlighter.requests)
        times.push_back(request.at);
    return times;
}

} // namespace

TEST(LiveCodeColours, QuietTimeSendsOneRequestAfterTheLastEdit)
{
    struct Case {
        const char* name;
        std::vector<std::chrono::milliseconds> edits;
        std::vector<std::chrono::milliseconds> requests; // each answered 5 ms after it is made
    };
    const Case cases[] = {
        {"one edit", {0ms}, {40ms}},
        {"five edits 10 ms apart", {0ms, 10ms, 20ms, 30ms, 40ms}, {80ms}},
        {"an edit 39 ms after the first", {0ms, 39ms}, {79ms}},
        {"a pause of 40 ms between two edits", {0ms, 40ms}, {40ms, 80ms}},
        {"an edit while the first request is out", {0ms, 42ms}, {40ms, 82ms}},
    };
    for (const Case& c : cases) {
        ColoursFixture f;
        Typing typing(QString::fromLatin1(c.name).replace(u' ', u'_'));
        std::size_t answered = 0;
        for (auto at : c.edits) {
            f.clock->advanceTo(at);
            ASSERT_TRUE(typing.edit(f.live, 4, 0, QStringLiteral("x"))) << c.name;
            while (answered < f.highlighter.requests.size() && f.clock->now >= f.highlighter.requests[answered].at + 5ms)
                f.highlighter.answerColoured(answered++, landedColour);
        }
        for (int step = 0; step < 200; ++step) {
            f.clock->advance(1ms);
            while (answered < f.highlighter.requests.size() && f.clock->now >= f.highlighter.requests[answered].at + 5ms)
                f.highlighter.answerColoured(answered++, landedColour);
        }
        EXPECT_EQ(requestTimes(f.highlighter), c.requests) << c.name;
        ASSERT_FALSE(f.highlighter.requests.empty());
        EXPECT_EQ(f.highlighter.requests.back().code, typing.content) << c.name;
    }
}

TEST(LiveCodeColours, AnEditInFlightAsksForExactlyOneFollowUp)
{
    ColoursFixture f;
    Typing typing(QStringLiteral("inFlight"));
    int landings = 0;
    f.live.onLanded = [&] { ++landings; };
    ASSERT_TRUE(typing.edit(f.live, 4, 0, QStringLiteral("a")));
    f.clock->advance(40ms);
    ASSERT_EQ(f.highlighter.requests.size(), 1u);

    // Two edits while the request is out: the second quiet time only marks a request as wanted.
    ASSERT_TRUE(typing.edit(f.live, 5, 0, QStringLiteral("b")));
    ASSERT_TRUE(typing.edit(f.live, 0, 0, QStringLiteral("c")));
    f.clock->advance(100ms);
    EXPECT_EQ(f.highlighter.requests.size(), 1u);
    EXPECT_TRUE(f.live.blocks.front().wanted);

    // The first lands: one follow-up for the current text, sent at once.
    f.highlighter.answerColoured(0, landedColour);
    EXPECT_EQ(landings, 1);
    ASSERT_EQ(f.highlighter.requests.size(), 2u);
    EXPECT_EQ(f.highlighter.requests[1].code, typing.content);

    // Its result, brought through the two later edits, keeps the block equal to the document;
    // the edits' characters carry their neighbours' colours.
    const auto landed = f.live.landedColours();
    ASSERT_EQ(landed.size(), 1u);
    const LiveCodeColours::Block& block = *landed.front();
    EXPECT_EQ(block.colours.string(), typing.content);
    EXPECT_EQ(block.fresh, (TextRange{0, typing.content.size()}));
    EXPECT_EQ(block.colours.attributes(0).color, landedColour); // "c" at 0 takes the colour after it
    EXPECT_EQ(block.colours.attributes(6).color, landedColour); // "b"
    EXPECT_TRUE(block.log.empty()); // the follow-up went out after every edit so far

    // The follow-up lands with no edit in between: no further request.
    f.highlighter.answerColoured(1, landedColour);
    f.clock->advance(100ms);
    EXPECT_EQ(f.highlighter.requests.size(), 2u);
    EXPECT_EQ(landings, 2);
    ASSERT_EQ(f.live.landedColours().size(), 1u);
    EXPECT_TRUE(f.live.blocks.front().log.empty());
}

TEST(LiveCodeColours, ALandingWithNothingNeitherStoresNorAsksAgain)
{
    ColoursFixture f;
    Typing typing(QStringLiteral("nothing"));
    ASSERT_TRUE(typing.edit(f.live, 4, 0, QStringLiteral("a")));
    f.clock->advance(40ms);
    f.highlighter.answerNothing(0);
    EXPECT_FALSE(f.live.blocks.front().running);
    EXPECT_TRUE(f.live.landedColours().empty());
    EXPECT_EQ(f.live.blocks.front().colours.string(), typing.content);
}

TEST(LiveCodeColours, UnknownColoursAreNotTracked)
{
    ColoursFixture f;
    LiveCodeColours& live = f.live;
    const QString old = QStringLiteral("never highlighted before 4417");
    EXPECT_FALSE(live.update(0, old.size(), 1, [old] { return old; }, 0, 0, QStringLiteral("x"),
        QStringLiteral("swift"), QStringLiteral("xcode"), 2));
    EXPECT_TRUE(live.blocks.empty());
}

TEST(LiveCodeColours, AFifthBlockPushesOutTheOldestAndCancelsItsTimer)
{
    ColoursFixture f;
    std::vector<Typing> typings;
    for (int i = 0; i < 5; ++i)
        typings.emplace_back(QStringLiteral("evicted%1").arg(i), 1000 * i);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(typings[i].edit(f.live, 4, 0, QStringLiteral("z")));
    ASSERT_EQ(f.live.blocks.size(), 4u);
    EXPECT_EQ(f.live.blocks.front().location, 1000);
    EXPECT_EQ(f.clock->pendingCount(), 4u);
    f.clock->advance(40ms);
    ASSERT_EQ(f.highlighter.requests.size(), 4u);
    for (const auto& request : f.highlighter.requests)
        EXPECT_NE(request.code, typings[0].content);

    // A late result of a pushed-out block changes nothing.
    ColoursFixture g;
    Typing first(QStringLiteral("lateFirst"), 0);
    ASSERT_TRUE(first.edit(g.live, 4, 0, QStringLiteral("q")));
    g.clock->advance(40ms);
    for (int i = 1; i < 5; ++i) {
        Typing other(QStringLiteral("lateOther%1").arg(i), 1000 * i);
        ASSERT_TRUE(other.edit(g.live, 4, 0, QStringLiteral("q")));
    }
    g.highlighter.answerColoured(0, landedColour);
    EXPECT_TRUE(g.live.landedColours().empty());
}

TEST(LiveCodeColours, TheEditLogIsBoundedWhileTheHighlighterAnswersNothing)
{
    ColoursFixture f;
    Typing typing(QStringLiteral("bounded"));
    // A request goes out and never brings colours back; typing goes on with no pause.
    ASSERT_TRUE(typing.edit(f.live, 4, 0, QStringLiteral("a")));
    f.clock->advance(40ms);
    ASSERT_EQ(f.highlighter.requests.size(), 1u);
    f.highlighter.answerNothing(0);
    for (std::size_t i = 0; i < LiveCodeColours::maxLogEntries; ++i) {
        ASSERT_TRUE(typing.edit(f.live, 5, 0, QStringLiteral("b")));
        f.clock->advance(1ms);
        EXPECT_LE(f.live.blocks.front().log.size(), LiveCodeColours::maxLogEntries);
    }
    // Past the bound the log starts afresh and the whole block is asked for at once, without
    // waiting for the typing to pause.
    const LiveCodeColours::Block& block = f.live.blocks.front();
    EXPECT_TRUE(block.log.empty());
    EXPECT_EQ(block.logStart, block.edits);
    ASSERT_EQ(f.highlighter.requests.size(), 2u);
    EXPECT_EQ(f.highlighter.requests[1].code, typing.content);

    // A result asked for before the reset cannot be brought through the dropped edits: a new
    // request still out when the log resets again, then answered, is dropped; the block stays
    // equal to the document.
    for (std::size_t i = 0; i <= LiveCodeColours::maxLogEntries; ++i)
        ASSERT_TRUE(typing.edit(f.live, 0, 0, QStringLiteral("c")));
    EXPECT_TRUE(f.live.blocks.front().wanted);
    f.highlighter.answerColoured(1, landedColour);
    ASSERT_EQ(f.highlighter.requests.size(), 3u); // the wanted follow-up
    EXPECT_TRUE(f.live.landedColours().empty());
    EXPECT_EQ(f.live.blocks.front().colours.string(), typing.content);
    f.highlighter.answerColoured(2, landedColour);
    ASSERT_EQ(f.live.landedColours().size(), 1u);
    EXPECT_EQ(f.live.blocks.front().colours.attributes(0).color, landedColour);
}

TEST(LiveCodeColours, ApplyEditTakesTheNeighboursAttributes)
{
    struct Case {
        const char* name;
        TextRange range;
        QString replacement;
        QString text;
        std::optional<QColor> colourOfReplacement;
    };
    // "ab" red, "cd" blue.
    const QColor red("#ff0000"), blue("#0000ff");
    const Case cases[] = {
        {"insert inside takes the character before", {3, 0}, "x", "abcxd", blue},
        {"insert after the first run", {2, 0}, "x", "abxcd", red},
        {"insert at 0 takes the character after", {0, 0}, "x", "xabcd", red},
        {"replace at 0 takes the character after the range", {0, 2}, "x", "xcd", blue},
        {"replace everything", {0, 4}, "x", "x", std::nullopt},
        {"delete", {1, 2}, "", "ad", std::nullopt},
    };
    for (const Case& c : cases) {
        AttributedString colours(QStringLiteral("abcd"));
        colours.setColor({0, 2}, red);
        colours.setColor({2, 2}, blue);
        LiveCodeColours::applyEdit(c.range, c.replacement, colours);
        EXPECT_EQ(colours.string(), c.text) << c.name;
        if (!c.replacement.isEmpty()) {
            EXPECT_EQ(colours.attributes(c.range.location).color, c.colourOfReplacement) << c.name;
        }
    }
}

TEST(LiveCodeColours, CaretWindow)
{
    const QColor plain("#000000");
    // n lines of "line\n", every character in the plain colour.
    auto lines = [&](int n) {
        QString text;
        for (int i = 0; i < n; ++i)
            text += QStringLiteral("line\n");
        return FakeHighlighter::coloured(text, plain);
    };
    const AttributedString long1000 = lines(1000);
    // A caret in the first 40 lines: the window starts at 0 and keeps 70 lines from the caret line.
    auto window = LiveCodeColours::caretWindow(5 * 10, long1000, plain);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->second, (TextRange{0, 5 * 80}));
    EXPECT_EQ(window->first, (TextRange{0, 5 * 100}));
    // Further in: 40 lines back to a plain line start.
    window = LiveCodeColours::caretWindow(5 * 500 + 2, long1000, plain);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->second, (TextRange{5 * 460, 5 * 110}));
    // Lines that never start in the plain colour: no window.
    AttributedString coloured = long1000;
    coloured.setColor({0, coloured.length()}, QColor("#123456"));
    EXPECT_FALSE(LiveCodeColours::caretWindow(5 * 500, coloured, plain));
    // A window covering half the text or more is no window.
    EXPECT_FALSE(LiveCodeColours::caretWindow(5 * 100, lines(200), plain));
    EXPECT_FALSE(LiveCodeColours::caretWindow(0, AttributedString(), plain));
}

TEST(LiveCodeColours, LongBlocksGetTheCaretWindowFirst)
{
    const QColor plain = CodeHighlighter::defaultForegroundColor(QStringLiteral("swift"), QStringLiteral("xcode"))
                             .value_or(QColor("#000000"));
    struct Case {
        qsizetype length;
        bool window;
    };
    for (const Case c : {Case{20000, false}, Case{20001, true}}) {
        ColoursFixture f;
        // Lines of 20 units in the plain colour; the last line takes the rest.
        QString content;
        for (int i = 0; content.size() + 40 < c.length; ++i)
            content += QStringLiteral("let w%1 = %1;").arg(i, 5, 10, QLatin1Char('0')).leftJustified(19, u' ') + u'\n';
        content += QString(c.length - content.size() - 1, u'x') + u'\n';
        ASSERT_EQ(content.size(), c.length);
        CodeHighlighter::highlightCache().insert(FakeHighlighter::coloured(content, plain),
            CodeHighlighter::makeKey(QStringLiteral("xcode"), QStringLiteral("swift"), content));
        const qsizetype at = 20 * 500 + 4;
        QString edited = content;
        edited.replace(at, 1, QStringLiteral("k")); // the block keeps its length
        ASSERT_TRUE(f.live.update(0, content.size(), 1, [content] { return content; }, at, 1, QStringLiteral("k"),
            QStringLiteral("swift"), QStringLiteral("xcode"), 2));
        f.clock->advance(40ms);
        ASSERT_EQ(f.highlighter.requests.size(), c.window ? 2u : 1u) << c.length;
        EXPECT_EQ(f.highlighter.requests.back().code, edited) << c.length; // the whole block, after the window
        if (!c.window)
            continue;
        const QString piece = f.highlighter.requests[0].code;
        EXPECT_LT(piece.size(), edited.size() / 2);
        EXPECT_TRUE(edited.contains(piece));

        // The window lands first and is merged around an edit made meanwhile before it.
        ASSERT_TRUE(f.live.update(0, edited.size(), 2, [edited] { return edited; }, 0, 0, QStringLiteral("zz"),
            QStringLiteral("swift"), QStringLiteral("xcode"), 3));
        edited.insert(0, QStringLiteral("zz"));
        f.highlighter.answerColoured(0, landedColour);
        const auto landed = f.live.landedColours();
        ASSERT_EQ(landed.size(), 1u);
        const LiveCodeColours::Block& block = *landed.front();
        EXPECT_EQ(block.colours.string(), edited);
        EXPECT_GT(block.fresh.length, 0);
        EXPECT_LT(block.fresh.length, piece.size() + 1);
        EXPECT_LE(block.fresh.location, at + 2);
        EXPECT_GE(block.fresh.end(), at + 3);
        EXPECT_EQ(block.colours.attributes(at + 2).color, landedColour);
        EXPECT_EQ(block.colours.attributes(0).color, plain); // outside the window
    }
}
