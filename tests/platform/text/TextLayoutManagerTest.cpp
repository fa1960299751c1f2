#include "platform/text/BasicTextStorage.h"
#include "platform/text/TextLayoutManager.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QTextCharFormat>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace zav;

namespace {

QFont testFont()
{
    QFont font("DejaVu Sans");
    font.setPixelSize(14);
    return font;
}

QString lines(int count)
{
    QString text;
    text.reserve(count * 8);
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("line %1\n").arg(i);
    return text;
}

struct Fixture {
    BasicTextStorage storage;
    TextLayoutManager layout{storage};
    explicit Fixture(const QString& text, double width = 400)
        : storage(AttributedString(text))
    {
        layout.setDefaultFont(testFont());
        layout.setContainerWidth(width);
    }
};

void expectConsistentHeights(TextLayoutManager& layout)
{
    double sum = 0;
    for (qsizetype i = 0; i < layout.paragraphCount(); ++i) {
        ASSERT_DOUBLE_EQ(layout.paragraphTop(i), sum) << "paragraph " << i;
        if (layout.isLaidOut(i)) {
            ASSERT_DOUBLE_EQ(layout.paragraphHeight(i), layout.layoutFragment(i)->frame().height());
        }
        sum += layout.paragraphHeight(i);
    }
    EXPECT_DOUBLE_EQ(layout.documentHeight(), sum);
}

} // namespace

TEST(TextLayoutManager, LaysOutOnlyWhatIsSeen)
{
    Fixture f(lines(200000));
    ASSERT_EQ(f.layout.paragraphCount(), 200001); // the empty paragraph after the last newline
    const QRectF screen(0, 0, 400, 800);
    f.layout.ensureLayout(screen);
    const qsizetype firstScreen = f.layout.layoutCount();
    EXPECT_GT(firstScreen, 20);
    EXPECT_LT(firstScreen, 120); // a screen plus the overscan, never the document

    const double end = f.layout.documentHeight();
    f.layout.ensureLayout(screen.translated(0, end - 800));
    EXPECT_LT(f.layout.layoutCount() - firstScreen, 120);
    EXPECT_TRUE(f.layout.isLaidOut(f.layout.paragraphCount() - 1));
    EXPECT_FALSE(f.layout.isLaidOut(100000));
    const TextRange viewport = f.layout.viewportRange();
    EXPECT_EQ(viewport.end(), f.storage.length());

    // Back to the top: heights and tops still add up.
    f.layout.ensureLayout(screen);
    expectConsistentHeights(f.layout);
}

TEST(TextLayoutManager, EditsResplitOnlyTheTouchedParagraphs)
{
    struct Case {
        const char* name;
        TextRange range;
        QString replacement;
        QStringList paragraphs;
    };
    const std::vector<Case> cases = {
        {"typing inside a paragraph", {1, 0}, "X", {"aXa\n", "bb\n", "cc"}},
        {"a newline splits", {4, 0}, "\n", {"aa\n", "b\n", "b\n", "cc"}},
        {"deleting a separator joins", {2, 1}, "", {"aabb\n", "cc"}},
        {"crlf stays one separator", {2, 1}, "\r\n", {"aa\r\n", "bb\n", "cc"}},
        {"replacing across paragraphs", {1, 6}, "Z", {"aZc"}},
        {"a trailing newline adds an empty paragraph", {8, 0}, "\n", {"aa\n", "bb\n", "cc\n", ""}},
        {"deleting everything", {0, 8}, "", {""}},
    };
    for (const Case& c : cases) {
        Fixture f("aa\nbb\ncc");
        f.layout.ensureLayout(QRectF(0, 0, 400, 400));
        f.storage.replaceCharacters(c.range, c.replacement);
        QStringList paragraphs;
        for (qsizetype i = 0; i < f.layout.paragraphCount(); ++i) {
            const TextRange r = f.layout.paragraphRange(i);
            paragraphs << f.storage.string().mid(r.location, r.length);
        }
        EXPECT_EQ(paragraphs, c.paragraphs) << c.name;
        expectConsistentHeights(f.layout);
    }

    // A far edit keeps the layouts it does not touch.
    Fixture f(lines(1000));
    f.layout.ensureLayout(QRectF(0, 0, 400, 400));
    ASSERT_TRUE(f.layout.isLaidOut(0));
    const qsizetype before = f.layout.layoutCount();
    f.storage.replaceCharacters({f.storage.length() - 3, 0}, "!");
    f.layout.ensureLayout(QRectF(0, 0, 400, 400));
    EXPECT_EQ(f.layout.layoutCount(), before);
}

TEST(TextLayoutManager, HitTestingAndCaretsAcrossWrappedLines)
{
    // A narrow container wraps one paragraph into several lines.
    Fixture f("alpha beta gamma delta epsilon zeta eta theta\nnext", 90);
    TextLayoutFragment* fragment = f.layout.layoutFragment(0);
    ASSERT_GE(fragment->lineFragments().size(), 3u);
    const TextLineFragment& second = fragment->lineFragments()[1];

    // A point at the left edge of the second line hits its first character.
    const QPointF start(0.5, second.typographicBounds.center().y());
    EXPECT_EQ(f.layout.characterIndexForPoint(start), second.characterRange.location);
    // The caret at that offset stands on the second line, at its left.
    const QRectF caret = f.layout.caretRect(second.characterRange.location);
    EXPECT_NEAR(caret.top(), second.typographicBounds.top(), 0.5);
    EXPECT_LT(caret.left(), 2);
    // The last line owns the separator; the next paragraph starts below.
    EXPECT_EQ(fragment->lineFragments().back().characterRange.end(), 46);
    EXPECT_EQ(f.layout.characterIndexForPoint(QPointF(1, f.layout.documentHeight() - 1)), 46);
    EXPECT_EQ(f.layout.characterIndexForPoint(QPointF(1, -10)), 0);
    EXPECT_EQ(f.layout.characterIndexForPoint(QPointF(1, f.layout.documentHeight() + 50)), f.storage.length());

    // A range over two lines gives one segment per line; an empty range gives the caret.
    const auto segments = f.layout.textSegments({second.characterRange.location - 2, 4});
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_LT(segments[0].top(), segments[1].top());
    EXPECT_EQ(f.layout.textSegments({3, 0}).size(), 1u);
}

TEST(TextLayoutManager, HitTestingNeverSplitsAClusterOrASurrogatePair)
{
    // "a", a surrogate pair (U+1F600), "e" + combining acute, "b".
    const QString text = QString("a") + QString::fromUcs4(U"\U0001F600") + QString("e\u0301b");
    Fixture f(text);
    TextLayoutFragment* fragment = f.layout.layoutFragment(0);
    const double y = fragment->lineFragments()[0].typographicBounds.center().y();
    for (double x = 0; x < fragment->lineFragments()[0].typographicBounds.right() + 5; x += 0.5) {
        const qsizetype index = f.layout.characterIndexForPoint(QPointF(x, y));
        EXPECT_NE(index, 2) << "inside the surrogate pair at x " << x;
        EXPECT_NE(index, 4) << "between a letter and its combining mark at x " << x;
    }
}

TEST(TextLayoutManager, RenderingAttributesNeverTouchTheStorage)
{
    Fixture f("one two three");
    const AttributedString before = f.storage.attributedString();
    int edits = 0;
    ObserverHandle watch = f.storage.observeEdits([&](const TextStorageEdit&) { ++edits; });
    f.layout.addRenderingAttribute({4, 3}, AttributeName::foregroundColor, QColor(Qt::red));
    f.layout.addRenderingAttribute({0, 3}, "ZavCritiqueStrike", QColor(Qt::blue));
    EXPECT_EQ(f.storage.attributedString(), before);
    EXPECT_EQ(edits, 0);

    TextRange range;
    EXPECT_EQ(f.layout.renderingAttribute(AttributeName::foregroundColor, 5, &range).value<QColor>(), QColor(Qt::red));
    EXPECT_EQ(range, (TextRange{4, 3}));
    std::vector<TextRange> runs;
    f.layout.enumerateRenderingAttributes(0, [&](const AttributedString::Attributes&, TextRange r) {
        runs.push_back(r);
        return true;
    });
    EXPECT_EQ(runs, (std::vector<TextRange>{{0, 3}, {4, 3}}));
    ASSERT_EQ(f.layout.renderingFormats({0, 13}).size(), 1u); // only the colour is drawn by the base

    // Edits carry the overlay with the text; inserted text has none.
    f.storage.replaceCharacters({0, 0}, "zero ");
    EXPECT_EQ(f.layout.renderingAttribute(AttributeName::foregroundColor, 10, &range).value<QColor>(), QColor(Qt::red));
    EXPECT_EQ(range, (TextRange{9, 3}));
    EXPECT_FALSE(f.layout.renderingAttribute("ZavCritiqueStrike", 2).isValid());
    f.layout.removeRenderingAttribute({0, f.storage.length()}, AttributeName::foregroundColor);
    EXPECT_FALSE(f.layout.renderingAttribute(AttributeName::foregroundColor, 10).isValid());
    EXPECT_EQ(edits, 1);
}

TEST(TextLayoutManager, FragmentFactorySuppliesItsOwnFragments)
{
    // A fragment that reserves room under its paragraph, as block previews do.
    class Tall : public TextLayoutFragment {
    public:
        void layout(const TextLayoutContext& context) override
        {
            TextLayoutFragment::layout(context);
            setSize(QSizeF(frame().width(), frame().height() + 100));
        }
    };
    Fixture f("plain\npreview\nplain");
    std::vector<TextRange> asked;
    f.layout.setFragmentFactory([&](TextRange paragraph) -> std::unique_ptr<TextLayoutFragment> {
        asked.push_back(paragraph);
        if (f.storage.string().mid(paragraph.location, 7) == "preview")
            return std::make_unique<Tall>();
        return nullptr;
    });
    f.layout.ensureLayout(TextRange{0, f.storage.length()});
    EXPECT_EQ(asked, (std::vector<TextRange>{{0, 6}, {6, 8}, {14, 5}}));
    EXPECT_NE(dynamic_cast<Tall*>(f.layout.layoutFragment(1)), nullptr);
    EXPECT_EQ(f.layout.layoutFragment(1)->layoutManager(), &f.layout); // how a fragment reads rendering attributes
    EXPECT_GT(f.layout.paragraphHeight(1), f.layout.paragraphHeight(0) + 99);
    EXPECT_DOUBLE_EQ(f.layout.layoutFragment(2)->frame().top(), f.layout.paragraphHeight(0) + f.layout.paragraphHeight(1));
    EXPECT_DOUBLE_EQ(f.layout.usageBounds().height(), f.layout.documentHeight());

    // Invalidation drops a layout; the next request lays it out again through the factory.
    asked.clear();
    f.layout.invalidateLayout({7, 1});
    EXPECT_FALSE(f.layout.isLaidOut(1));
    f.layout.ensureLayout(TextRange{7, 0});
    EXPECT_EQ(asked, (std::vector<TextRange>{{6, 8}}));
}

TEST(TextStorage, TextRangeConversion)
{
    BasicTextStorage storage(AttributedString("hello"));
    struct Case {
        qsizetype location, length;
        std::optional<TextRange> expected;
    };
    const std::vector<Case> cases = {
        {0, 0, TextRange{0, 0}}, {1, 3, TextRange{1, 3}}, {5, 0, TextRange{5, 0}},
        {6, 0, std::nullopt}, {2, 4, std::nullopt}, {-1, 1, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(storage.textRange(c.location, c.length), c.expected) << c.location << "," << c.length;
}

TEST(TextLayoutManager, AttachmentsTakeTheirRoomOnTheLine)
{
    AttributedString text(QStringLiteral("a"));
    TextAttributes image;
    image.attachment = TextAttachment{QImage(100, 60, QImage::Format_ARGB32), QRectF(0, -60, 100, 60)};
    text.append(AttributedString(QString(AttachmentCharacter), image));
    text.append(AttributedString(QStringLiteral("b\nplain")));
    BasicTextStorage storage(text);
    TextLayoutManager layout(storage);
    layout.setDefaultFont(testFont());
    layout.setContainerWidth(400);

    TextLayoutFragment* fragment = layout.layoutFragment(0);
    ASSERT_NE(fragment, nullptr);
    ASSERT_EQ(fragment->lineFragments().size(), 1u);
    EXPECT_GE(fragment->lineFragments()[0].typographicBounds.height(), 60);
    // "b" starts after the image's full width.
    const double imageX = fragment->locationForCharacter(1).x();
    EXPECT_GE(fragment->locationForCharacter(2).x() - imageX, 100);
    EXPECT_LT(layout.layoutFragment(1)->frame().height(), 40) << "a line without an image keeps its height";
}

// An empty paragraph has no first character to take its paragraph style from: it takes its line
// break's, so a blank line inside an indented block lines up with its neighbours. Its line keeps
// the view's font. The empty paragraph after a final line break has no line break and keeps the
// defaults.
TEST(TextLayoutManager, AnEmptyParagraphTakesItsLineBreaksParagraphStyle)
{
    ParagraphStyle indented;
    indented.firstLineHeadIndent = 25;
    indented.lineHeightMultiple = 1.5;
    TextAttributes styled;
    styled.paragraphStyle = indented;
    BasicTextStorage storage(AttributedString(QStringLiteral("code\n\ncode\n"), styled));
    TextLayoutManager layout(storage);
    layout.setDefaultFont(testFont());
    layout.setContainerWidth(400);

    const TextLineFragment& full = layout.layoutFragment(0)->lineFragments().front();
    const TextLineFragment& empty = layout.layoutFragment(1)->lineFragments().front();
    const TextLineFragment& last = layout.layoutFragment(3)->lineFragments().front();
    EXPECT_EQ(empty.characterRange, (TextRange{5, 1}));
    EXPECT_DOUBLE_EQ(empty.typographicBounds.left(), full.typographicBounds.left());
    EXPECT_DOUBLE_EQ(empty.typographicBounds.left(), 25);
    EXPECT_DOUBLE_EQ(empty.typographicBounds.height(), full.typographicBounds.height());
    EXPECT_DOUBLE_EQ(last.typographicBounds.left(), 0);
    EXPECT_DOUBLE_EQ(last.typographicBounds.height() * 1.5, full.typographicBounds.height());
}

// Hidden markup (transparent text) keeps no shaped glyphs and skips drawing: carets, hits and
// segments must still match the same text shown, and a selection over it must still be drawn.
TEST(TextLayoutManager, TransparentTextAnswersLikeShownTextAndDrawsOnlyItsOverlays)
{
    const QString line = QStringLiteral("| 12 | item 84 | 7.25 | *n* 3 |\nafter");
    TextAttributes shown;
    shown.color = QColor(Qt::black);
    TextAttributes hidden;
    hidden.color = QColor(Qt::transparent);
    BasicTextStorage shownStorage{AttributedString(line, shown)};
    BasicTextStorage hiddenStorage{AttributedString(line, hidden)};
    TextLayoutManager shownLayout(shownStorage);
    TextLayoutManager hiddenLayout(hiddenStorage);
    for (TextLayoutManager* layout : {&shownLayout, &hiddenLayout}) {
        layout->setDefaultFont(testFont());
        layout->setContainerWidth(400);
    }
    TextLayoutFragment* shownLine = shownLayout.layoutFragment(0);
    TextLayoutFragment* hiddenLine = hiddenLayout.layoutFragment(0);
    ASSERT_EQ(hiddenLine->lineFragments().size(), shownLine->lineFragments().size());
    EXPECT_EQ(hiddenLine->frame(), shownLine->frame());
    for (qsizetype offset = 0; offset <= 31; ++offset) {
        EXPECT_EQ(hiddenLayout.caretRect(offset), shownLayout.caretRect(offset)) << "offset " << offset;
        const QPointF point(hiddenLine->locationForCharacter(offset).x() + 2, 5);
        EXPECT_EQ(hiddenLayout.characterIndexForPoint(point), shownLayout.characterIndexForPoint(point)) << "offset " << offset;
    }
    EXPECT_EQ(hiddenLayout.textSegments({3, 10}), shownLayout.textSegments({3, 10}));

    const auto drawn = [&](const std::vector<QTextLayout::FormatRange>& overlays) {
        QImage image(400, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        TextDrawContext context;
        context.dirtyRect = QRectF(0, 0, 400, 40);
        context.overlays = overlays;
        hiddenLine->draw(painter, context);
        painter.end();
        return image;
    };
    QImage blank(400, 40, QImage::Format_ARGB32_Premultiplied);
    blank.fill(Qt::white);
    EXPECT_EQ(drawn({}), blank);
    QTextCharFormat selection;
    selection.setBackground(QColor(Qt::blue));
    EXPECT_NE(drawn({{2, 6, selection}}), blank) << "a selection over hidden text still shows";
}

// An edit drops the layouts of the paragraphs it changed, and only those: the line before it
// (split again in case its separator joins the edit's text) and the line after a restyled line
// with its separator keep theirs, unless the edit joined them.
TEST(TextLayoutManager, AnEditDropsOnlyTheLayoutsOfTheLinesItChanged)
{
    struct DropCase {
        const char* name;
        QString text;
        std::function<void(BasicTextStorage&)> edit;
        std::vector<bool> laidOut; // after the edit, per paragraph
    };
    const auto restyled = [](TextRange range) {
        return [range](BasicTextStorage& s) {
            s.beginEditing();
            s.edited(EditedAttributes, range, 0);
            s.endEditing();
        };
    };
    const DropCase cases[] = {
        {"a letter typed at a line's start", "one\ntwo\nthree\n",
            [](BasicTextStorage& s) { s.replaceCharacters({4, 0}, QStringLiteral("x")); }, {true, false, true, true}},
        {"a letter typed inside a line", "one\ntwo\nthree\n",
            [](BasicTextStorage& s) { s.replaceCharacters({5, 0}, QStringLiteral("x")); }, {true, false, true, true}},
        {"a line restyled with its separator", "one\ntwo\nthree\n", restyled({4, 4}), {true, false, true, true}},
        {"a restyle ending inside the next line", "one\ntwo\nthree\n", restyled({4, 5}), {true, false, false, true}},
        {"a line feed after a carriage return joins the lines' separators", "one\rtwo\nend",
            [](BasicTextStorage& s) { s.replaceCharacters({4, 0}, QStringLiteral("\n")); }, {false, false, true}},
        {"a letter typed into the line before the empty last one", "one\ntwo\n",
            [](BasicTextStorage& s) { s.replaceCharacters({5, 0}, QStringLiteral("x")); }, {true, false, true}},
        {"a line break splitting a line", "one\ntwo\nthree\n",
            [](BasicTextStorage& s) { s.replaceCharacters({5, 0}, QStringLiteral("\n")); }, {true, false, false, true, true}},
    };
    for (const DropCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(c.text);
        f.layout.ensureLayout(TextRange{0, f.storage.length()});
        c.edit(f.storage);
        ASSERT_EQ(f.layout.paragraphCount(), qsizetype(c.laidOut.size()));
        for (qsizetype i = 0; i < f.layout.paragraphCount(); ++i)
            EXPECT_EQ(f.layout.isLaidOut(i), c.laidOut[std::size_t(i)]) << "paragraph " << i;
        expectConsistentHeights(f.layout);
    }
}

// A paragraph an edit above moves keeps its layout; its lines move with it, so each still covers
// its own part of the paragraph, one after the other from its start to its end.
TEST(TextLayoutManager, KeptLayoutsMoveTheirLinesWithTheirParagraph)
{
    struct MoveCase {
        const char* name;
        TextRange range;
        QString replacement;
    };
    const MoveCase cases[] = {
        {"one character deleted", {6, 1}, ""},
        {"three characters deleted", {4, 3}, ""},
        {"a separator deleted", {10, 1}, ""},
        {"a selection replaced by a shorter text", {1, 5}, "xy"},
        {"characters inserted", {10, 0}, " crlf"},
        {"a line break inserted", {3, 0}, "\n"},
    };
    // The third paragraph wraps into several lines at the narrow width.
    const QString text = QStringLiteral("Alpha line\n\nBravo words that wrap over more than one line here\nCharlie\n");
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(text, 120);
        f.layout.ensureLayout(TextRange{0, f.storage.length()});
        f.storage.replaceCharacters(c.range, c.replacement);
        for (qsizetype i = 0; i < f.layout.paragraphCount(); ++i) {
            const bool kept = f.layout.isLaidOut(i);
            const TextLayoutFragment* fragment = f.layout.layoutFragment(i);
            const TextRange paragraph = f.layout.paragraphRange(i);
            qsizetype next = paragraph.location;
            for (const TextLineFragment& line : fragment->lineFragments()) {
                EXPECT_EQ(line.characterRange.location, next) << "paragraph " << i << (kept ? ", kept" : "");
                next = line.characterRange.end();
            }
            EXPECT_EQ(next, paragraph.end()) << "paragraph " << i << (kept ? ", kept" : "");
        }
        const qsizetype wrapped = f.layout.paragraphIndexForOffset(f.storage.string().indexOf(u'B'));
        EXPECT_GT(f.layout.layoutFragment(wrapped)->lineFragments().size(), 1u);
    }
}
