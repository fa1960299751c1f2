#include "authorship/AuthorMarksTarget.h"
#include "authorship/AuthorshipPainter.h"

#include "platform/UserDefaults.h"
#include "platform/text/TextView.h"
#include "shared/PerfSignposter.h"
#include "shared/RangeFunctions.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QRandomGenerator>

namespace zav {
namespace {

using Stroke = AuthorshipPainter::Stroke;

const Author anyAi{Author::Kind::ai, std::nullopt, std::nullopt};
const Author anyReference{Author::Kind::reference, std::nullopt, std::nullopt};

AuthorRun paintedRun(std::int64_t location, std::int64_t length, const Author& author) { return {{location, length}, author}; }
Author humanNamed(const QString& name) { return {Author::Kind::human, name, std::nullopt}; }

const QColor red(255, 0, 0), blue(0, 0, 255), green(0, 160, 0);

AuthorshipPainter::Palette testPalette(std::vector<QColor> aiColors = {red, blue})
{
    return {std::move(aiColors), green, QColor(0, 0, 120), {QColor(90, 90, 90), QColor(90, 90, 90, 204)}};
}

struct PainterFixture : ::testing::Test {
    PainterFixture()
    {
        UserDefaults::standard().setValue(QStringLiteral("authorName"), QStringLiteral("Ann"));
        view.resize(400, 200);
        view.show();
        painter.isEnabled = true;
    }
    ~PainterFixture() override { UserDefaults::standard().remove(QStringLiteral("authorName")); }

    QColor colorAt(qsizetype offset) const
    {
        return view.layoutManager().renderingAttribute(AttributeName::foregroundColor, offset).value<QColor>();
    }

    TextView view;
    AuthorshipPainter painter;
};

TEST(AuthorshipPainter, gradientSteps)
{
    const auto palette = testPalette();
    struct Case {
        QString text;
        TextRange piece;
        std::vector<QColor> colours; // of each stroke, in order
    } cases[] = {
        {"a", {0, 1}, {red}},
        {"ab", {0, 2}, {red, blue}},
        {"ab \n", {0, 4}, {red, blue}}, // trailing blanks get no colour
        {"  ", {0, 2}, {}},
    };
    for (const Case& c : cases) {
        TextView view;
        view.setPlainText(c.text);
        std::vector<Stroke> strokes;
        AuthorshipPainter::gradientStrokes(view.textStorage(), c.piece, {0, c.text.size()}, palette, strokes);
        std::vector<QColor> colours;
        for (const Stroke& s : strokes)
            colours.push_back(s.color);
        EXPECT_EQ(colours, c.colours) << c.text.toStdString();
    }
    // Four colours: step 0 is the first, step 47 exactly the last.
    const std::vector<QColor> four = Theme::defaultTheme().aiColors();
    ASSERT_EQ(four.size(), 4u);
    EXPECT_EQ(AuthorshipPainter::gradientColor(four, 0.0).rgba64(), four.front().toRgb().rgba64());
    EXPECT_EQ(AuthorshipPainter::gradientColor(four, 47.0 / 47.0).rgba64(), four.back().toRgb().rgba64());
    EXPECT_EQ(AuthorshipPainter::gradientColor({}, 0.5).isValid(), true);
    EXPECT_EQ(AuthorshipPainter::gradientColor({blue}, 0.5), blue);
    // A colour that cannot be converted leaves its lower neighbour unchanged.
    EXPECT_EQ(AuthorshipPainter::gradientColor({red, QColor()}, 0.5), red);
}

TEST(AuthorshipPainter, chunksEndAtTheFirstSpaceAfter88Characters)
{
    QString paragraph;
    while (paragraph.size() < 200)
        paragraph += "word ";
    const std::vector<TextRange> chunks = AuthorshipPainter::chunkRanges(paragraph, {0, paragraph.size()});
    ASSERT_GE(chunks.size(), 2u);
    // Characters 0..87 are counted; the first space at or after index 88 closes the chunk.
    const qsizetype firstSpace = paragraph.indexOf(' ', 88);
    EXPECT_EQ(chunks[0], (TextRange{0, firstSpace + 1}));
    EXPECT_EQ(chunks[1].location, firstSpace + 1);
    EXPECT_EQ(chunks.back().end(), paragraph.size());

    // The character after that space starts a new sweep at the first colour.
    TextView view;
    view.setPlainText(paragraph);
    const auto strokes = AuthorshipPainter::runStrokes({paintedRun(0, paragraph.size(), anyAi)}, view.textStorage(),
                                                       {0, paragraph.size()}, testPalette(), humanNamed("Ann"));
    const auto second = std::find_if(strokes.begin(), strokes.end(), [&](const Stroke& s) { return s.range.location == firstSpace + 1; });
    ASSERT_NE(second, strokes.end());
    EXPECT_EQ(second->color, red);
}

// Chunks count composed character sequences, not units: accents, emoji with joiners and flags
// each count once, and CR LF ends a paragraph as one break.
TEST(AuthorshipPainter, chunksCountComposedSequences)
{
    struct Case {
        const char* name;
        QString unit; // one composed character sequence
    } cases[] = {
        {"combining accent", QString("e") + QChar(0x0301)},
        {"emoji with a joiner", QString::fromUtf8("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB")},
        {"flag", QString::fromUtf8("\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7")},
        {"copyright sign with a joiner", QString(QChar(0x00A9)) + QChar(0x200D) + QString::fromUtf8("\xF0\x9F\x98\x80")},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        QString paragraph;
        for (int i = 0; i < 88; ++i)
            paragraph += k.unit;
        paragraph += " tail";
        const auto chunks = AuthorshipPainter::chunkRanges(paragraph, {0, paragraph.size()});
        ASSERT_EQ(chunks.size(), 2u);
        EXPECT_EQ(chunks[0], (TextRange{0, 88 * k.unit.size() + 1}));
    }
    const QString crlf = "first\r\nsecond";
    TextView view;
    view.setPlainText(crlf);
    const auto strokes = AuthorshipPainter::runStrokes({paintedRun(5, crlf.size() - 5, anyAi)}, view.textStorage(), {0, crlf.size()},
                                                       testPalette(), humanNamed("Ann"));
    ASSERT_FALSE(strokes.empty());
    EXPECT_EQ(strokes.front().range.location, 7); // the break paints nothing, the next line starts red
    EXPECT_EQ(strokes.front().color, red);
}

// Only what lies in the window is painted, in the colours a paint of the whole text gives there:
// the sweep is counted over the whole piece, whatever part of it the window shows.
TEST(AuthorshipPainter, aWindowShowsTheColoursOfTheWholePaint)
{
    QString text;
    for (int i = 0; text.size() < 6000; ++i)
        text += QString("Cafe") + QChar(0x0301) + QString(" %1 runs on ").arg(i) + (i % 7 == 0 ? QString::fromUtf8("\xF0\x9F\x98\x80 ") : QString());
    text += "\nsecond paragraph, short.";
    TextView view;
    view.setPlainText(text);
    const Author me = humanNamed("Ann");
    const std::vector<AuthorRun> runs{paintedRun(3, text.size() - 3, anyAi)};
    const auto whole = AuthorshipPainter::runStrokes(runs, view.textStorage(), {0, text.size()}, testPalette(), me);
    for (const TextRange window : {TextRange{0, 50}, TextRange{2501, 777}, TextRange{5990, 30}, TextRange{text.size() - 10, 10}}) {
        SCOPED_TRACE(window.location);
        std::vector<Stroke> expected;
        for (const Stroke& s : whole)
            if (const TextRange part = intersection(s.range, window); part.length > 0)
                expected.push_back({part, s.color});
        EXPECT_EQ(AuthorshipPainter::runStrokes(runs, view.textStorage(), window, testPalette(), me), expected);
    }
}

TEST(AuthorshipPainter, whichRunsArePainted)
{
    const QString decomposed = QString("Jose") + QChar(0x0301);
    const QString composed = QString("Jos") + QChar(0x00E9);
    struct Case {
        const char* name;
        Author author;
        std::optional<QString> me;
        bool painted;
    } cases[] = {
        {"the user's own text", humanNamed("Ann"), QString("Ann"), false},
        {"the user's own name decomposed", humanNamed(decomposed), composed, false},
        {"another person", humanNamed("Bob"), QString("Ann"), true},
        {"a nameless person", Author{Author::Kind::human, std::nullopt, std::nullopt}, QString("Ann"), false},
        {"anyone named, user nameless", humanNamed("Bob"), std::nullopt, true},
        {"reference", anyReference, QString("Ann"), true},
    };
    TextView view;
    view.setPlainText("some text");
    for (const Case& c : cases) {
        const Author me{Author::Kind::human, c.me, std::nullopt};
        const auto strokes = AuthorshipPainter::runStrokes({paintedRun(0, 4, c.author)}, view.textStorage(), {0, 9}, testPalette(), me);
        EXPECT_EQ(!strokes.empty(), c.painted) << c.name;
    }
    // Runs past the text are skipped.
    EXPECT_TRUE(AuthorshipPainter::runStrokes({paintedRun(5, 10, anyReference)}, view.textStorage(), {0, 9}, testPalette(), humanNamed("Ann")).empty());
}

TEST(AuthorshipPainter, attributeRunsKeepHiddenTextMarkersAndDimming)
{
    TextView view;
    view.setPlainText("**bold** faded hidden");
    TextStorage& storage = view.textStorage();
    const auto palette = testPalette();
    storage.addAttribute({0, 2}, AttributeName::foregroundColor, palette.markers[0]);
    storage.addAttribute({6, 2}, AttributeName::foregroundColor, palette.markers[1]);
    QColor faded(10, 20, 30);
    faded.setAlphaF(0.28f);
    storage.addAttribute({9, 5}, AttributeName::foregroundColor, faded);
    storage.addAttribute({9, 5}, AuthorshipPainter::stashedColorKey, QColor(10, 20, 30));
    storage.addAttribute({15, 6}, AttributeName::foregroundColor, QColor(0, 0, 0, 0));
    std::vector<Stroke> strokes;
    AuthorshipPainter::appendStroke(storage, {0, 21}, green, palette, strokes);
    QColor dimmedGreen = green;
    dimmedGreen.setAlphaF(0.28f);
    ASSERT_EQ(strokes.size(), 4u);
    EXPECT_EQ(strokes[0], (Stroke{{2, 4}, green}));
    EXPECT_EQ(strokes[1], (Stroke{{8, 1}, green}));
    EXPECT_EQ(strokes[2].range, (TextRange{9, 5}));
    EXPECT_NEAR(strokes[2].color.alphaF(), 0.28, 0.01);
    EXPECT_EQ(strokes[3], (Stroke{{14, 1}, green}));
}

TEST(AuthorshipPainter, strokeAlgebra)
{
    const std::vector<Stroke> authorship{{{0, 10}, red}};
    // Underpaint never replaces an authorship stroke and is clipped to the text.
    EXPECT_EQ(AuthorshipPainter::underlay(authorship, {{{5, 20}, blue}}, 15),
              (std::vector<Stroke>{{{0, 10}, red}, {{10, 5}, blue}}));
    // Dim halves what it covers and shows its own colour elsewhere.
    QColor half = red;
    half.setAlphaF(0.5f);
    EXPECT_EQ(AuthorshipPainter::applyingDim(authorship, {{{8, 6}, blue}}, 12),
              (std::vector<Stroke>{{{0, 8}, red}, {{8, 2}, half}, {{10, 2}, blue}}));
    EXPECT_EQ(AuthorshipPainter::removingCode(authorship, {{2, 3}, {7, 1}}),
              (std::vector<Stroke>{{{0, 2}, red}, {{5, 2}, red}, {{8, 2}, red}}));
    // Change detection: equal strokes cancel; changes outside the viewport do not count.
    EXPECT_EQ(AuthorshipPainter::changedRange(authorship, authorship, {0, 100}), std::nullopt);
    EXPECT_EQ(AuthorshipPainter::changedRange(authorship, {{{0, 10}, blue}}, {4, 3}), (TextRange{4, 3}));
    EXPECT_EQ(AuthorshipPainter::changedRange({{{50, 5}, red}}, {}, {0, 20}), std::nullopt);
}

TEST_F(PainterFixture, twoSchedulesGiveOnePaintWithTheRunsOfThatMoment)
{
    view.setPlainText("plain and machine text");
    int calls = 0;
    std::vector<AuthorRun> runs{paintedRun(0, 5, anyReference)};
    auto source = [&] { ++calls; return runs; };
    painter.schedule(view, source);
    painter.schedule(view, source);
    EXPECT_TRUE(painter.isScheduled());
    runs = {paintedRun(10, 7, anyReference)};
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(painter.isScheduled());
    EXPECT_FALSE(colorAt(0).isValid());
    EXPECT_EQ(colorAt(10), Theme::defaultTheme().referenceColor());

    // Off after a paint: the next paint clears every colour.
    painter.isEnabled = false;
    painter.schedule(view, source);
    QCoreApplication::processEvents();
    EXPECT_FALSE(painter.hasPainted());
    EXPECT_FALSE(colorAt(10).isValid());
    // Off with nothing painted and nothing to underpaint: scheduling does nothing.
    painter.schedule(view, source);
    EXPECT_FALSE(painter.isScheduled());
}

TEST_F(PainterFixture, eachPaintIsOneSignpostInterval)
{
    view.setPlainText("text");
    const auto paints = [] { return perfSignposter().totals(QStringLiteral("AuthorshipPainter.paint")).count; };
    const auto before = paints();
    painter.paint(view, {paintedRun(0, 4, anyReference)});
    painter.isEnabled = false;
    painter.paint(view, {});
    EXPECT_EQ(paints(), before + 2);
}

TEST_F(PainterFixture, aPainterGoneBeforeItsPaintRunsDoesNothing)
{
    view.setPlainText("text");
    auto gone = std::make_unique<AuthorshipPainter>();
    gone->isEnabled = true;
    gone->schedule(view, [] { return std::vector<AuthorRun>{paintedRun(0, 4, anyReference)}; });
    gone.reset();
    QCoreApplication::processEvents();
    EXPECT_FALSE(colorAt(0).isValid());
}

// A view that draws authorship marks itself, as the editor's view does.
struct MarkedTextView : TextView, AuthorMarksTarget {};

TEST_F(PainterFixture, fencedBlocksInAnAiRunGetMarksNotColours)
{
    const QString text = "intro `inline` text\n```\ncode\n```\nafter";
    MarkedTextView marked;
    marked.resize(400, 200);
    marked.show();
    marked.setPlainText(text);
    view.setPlainText(text);
    const qsizetype fence = text.indexOf("```");
    painter.code = {{6, 8}, {fence, text.size() - fence - 6}};
    const std::vector<Stroke> expected{{{fence, text.size() - fence - 6}, Theme::defaultTheme().aiColors().front()}};
    painter.paint(marked, {paintedRun(0, text.size(), anyAi)});
    const auto markedColour = [&](qsizetype offset) {
        return marked.layoutManager().renderingAttribute(AttributeName::foregroundColor, offset).value<QColor>();
    };
    EXPECT_FALSE(markedColour(fence + 4).isValid());
    EXPECT_TRUE(markedColour(8).isValid()); // inline code is coloured like prose
    EXPECT_EQ(marked.authorMarks, expected);
    painter.paint(marked, {paintedRun(0, text.size(), anyAi)});
    EXPECT_EQ(marked.authorMarks, expected);

    // A view that does not draw marks gets the colours alone; the marks it would get are the same.
    AuthorshipPainter plain;
    plain.isEnabled = true;
    plain.code = painter.code;
    plain.paint(view, {paintedRun(0, text.size(), anyAi)});
    EXPECT_FALSE(colorAt(fence + 4).isValid());
    EXPECT_EQ(plain.marks(), expected);

    // Switched off, the view's marks go with the colours.
    painter.isEnabled = false;
    painter.paint(marked, {paintedRun(0, text.size(), anyAi)});
    EXPECT_TRUE(marked.authorMarks.empty());
    EXPECT_FALSE(markedColour(8).isValid());
}

// Colours are drawn: after an edit that changes the length, the recoloured text shows the new
// colour in a grab of the view.
TEST_F(PainterFixture, recolouredTextIsRedrawnAfterALengthChangingEdit)
{
    QFont font = view.font();
    font.setPixelSize(24);
    view.setFont(font);
    view.layoutManager().setDefaultFont(font);
    view.setPlainText("MMMM MMMM");
    QCoreApplication::processEvents();
    painter.theme.colors.authorship = Theme::AuthorshipColors{QStringList{"#FF0000"}, QString("#0000FF"), QString("#00A000")};
    painter.paint(view, {paintedRun(0, 4, anyReference)});
    view.setSelectedRange({9, 0});
    view.insertText("M");
    painter.paint(view, {paintedRun(0, 4, anyAi), paintedRun(5, 5, anyReference)});
    QCoreApplication::processEvents();
    const QImage image = view.viewport()->grab().toImage();
    int reddish = 0, bluish = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            reddish += c.red() > 150 && c.green() < 90 && c.blue() < 90;
            bluish += c.blue() > 150 && c.red() < 90 && c.green() < 90;
        }
    EXPECT_GT(reddish, 20);
    EXPECT_GT(bluish, 20);
}

// A paint after a key drops the layout of the lines whose colours it changed, and only those:
// typed text holds no colour, and strokes that merely moved with the text draw as before. Each
// key laid the typed line out again though nothing on it changed colour.
TEST_F(PainterFixture, aPaintAfterAKeyLaysOutAgainOnlyLinesWhoseColoursChanged)
{
    const QString text = QStringLiteral("Plain words typed here. Reference words.\nNext line.\n");
    const qsizetype reference = text.indexOf(QStringLiteral("Reference"));
    struct PaintAfterKeyCase {
        const char* name;
        std::vector<AuthorRun> before; // runs painted before the key (typed at 3)
        std::vector<AuthorRun> after;  // and after it
        bool laidOutAgain;
    };
    const PaintAfterKeyCase cases[] = {
        {"uncoloured text", {}, {}, false},
        {"a stroke after the key on its line", {paintedRun(reference, 16, anyReference)},
            {paintedRun(reference + 1, 16, anyReference)}, false},
        {"a gradient the key lengthened", {paintedRun(0, reference, anyAi)}, {paintedRun(0, reference + 1, anyAi)}, true},
    };
    painter.theme.colors.authorship
        = Theme::AuthorshipColors{QStringList{"#FF0000", "#0000FF"}, QString("#0000FF"), QString("#00A000")};
    for (const PaintAfterKeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        AuthorshipPainter fresh;
        fresh.isEnabled = true;
        fresh.theme = painter.theme;
        view.setPlainText(text);
        QCoreApplication::processEvents();
        TextLayoutManager& layout = view.layoutManager();
        fresh.paint(view, c.before);
        view.textStorage().replaceCharacters({3, 0}, QStringLiteral("x"));
        // Laid out again as the restyle after the key does.
        layout.ensureLayout(TextRange{0, view.string().size()});
        const qsizetype laidOut = layout.layoutCount();
        fresh.paint(view, c.after);
        layout.ensureLayout(TextRange{0, view.string().size()});
        EXPECT_EQ(layout.layoutCount() > laidOut, c.laidOutAgain);
        if (!c.after.empty()) {
            EXPECT_TRUE(colorAt(qsizetype(c.after.front().range.location) + 1).isValid());
        }
    }
}

TEST_F(PainterFixture, aPaintSetsColoursOnlyAroundTheViewport)
{
    QString text;
    for (int i = 0; i < 4000; ++i)
        text += "line of text\n";
    view.setPlainText(text);
    QCoreApplication::processEvents();
    const auto viewport = AuthorshipPainter::viewportRange(view);
    ASSERT_TRUE(viewport.has_value());
    painter.paint(view, {paintedRun(0, text.size(), anyReference)});
    const TextRange window = AuthorshipPainter::paintRange(view, text.size());
    EXPECT_LT(window.length, text.size());
    EXPECT_TRUE(colorAt(viewport->location).isValid());
    EXPECT_FALSE(colorAt(text.size() - 2).isValid());
}

// One paragraph that fills the note is laid out whole, yet a paint colours only around the lines
// the view shows: its cost follows the screen, not the paragraph.
TEST_F(PainterFixture, aLongParagraphIsPaintedOnlyAroundTheLinesShown)
{
    QString text;
    while (text.size() < 60000)
        text += "words of one long paragraph ";
    view.setPlainText(text);
    QCoreApplication::processEvents();
    view.scrollRangeToVisible({text.size() / 2, 0});
    QCoreApplication::processEvents();
    const auto viewport = AuthorshipPainter::viewportRange(view);
    ASSERT_TRUE(viewport.has_value());
    EXPECT_LT(viewport->length, 5000);
    EXPECT_TRUE(viewport->contains(view.layoutManager().characterIndexForPoint(view.documentOffset() + QPointF(10, 100))));
    for (const Author& author : {anyAi, anyReference}) {
        painter.paint(view, {paintedRun(0, text.size(), author)});
        ASSERT_FALSE(painter.painted().empty());
        EXPECT_LT(painter.painted().back().range.end() - painter.painted().front().range.location, 20000);
        EXPECT_TRUE(colorAt(viewport->location).isValid());
        EXPECT_FALSE(colorAt(10).isValid());
        EXPECT_FALSE(colorAt(text.size() - 10).isValid());
    }
}

// Repaints change only the strokes that differ from what edits left on screen: after any mix of
// edits and paints, the drawn colours are exactly the last paint's strokes.
TEST_F(PainterFixture, incrementalRepaintsLeaveExactlyThePaintedColours)
{
    QRandomGenerator random(7);
    view.setPlainText("Some words by someone.\nMore words from a machine, and a reference here.\n\nEnd.");
    std::vector<AuthorRun> runs;
    for (int step = 0; step < 150; ++step) {
        const qsizetype length = view.string().size();
        const qsizetype at = random.bounded(int(length) + 1);
        const qsizetype removed = random.bounded(int(std::min<qsizetype>(length - at, 4)) + 1);
        const QString inserted = QString(" ab\nc").left(random.bounded(5));
        view.textStorage().replaceCharacters({at, removed}, inserted);
        if (step % 3 == 0)
            view.textStorage().replaceCharacters({0, 0}, QStringLiteral("x")); // two edits between paints
        const qsizetype now = view.string().size();
        runs.clear();
        for (qsizetype p = random.bounded(5); p < now; p += 6 + random.bounded(10)) {
            const qsizetype runLength = std::min<qsizetype>(1 + random.bounded(8), now - p);
            const Author& author = random.bounded(2) ? anyAi : anyReference;
            runs.push_back(paintedRun(p, runLength, author));
            p += runLength;
        }
        if (step % 5 == 0)
            painter.dim = {{{random.bounded(int(now)), 3}, blue}};
        painter.paint(view, runs);
        std::vector<QColor> expected(now);
        for (const Stroke& s : painter.painted())
            for (qsizetype i = s.range.location; i < s.range.end(); ++i)
                expected[i] = s.color;
        for (qsizetype i = 0; i < now; ++i)
            ASSERT_EQ(colorAt(i), expected[i]) << "step " << step << " offset " << i;
    }
}

} // namespace
} // namespace zav
