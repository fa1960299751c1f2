/*
 * Drives the painter and the strike drawing against an in-memory surface, so that strikes, touched
 * ranges and drawn pixels can be checked without an editor view. Flags go straight into paint() or
 * reach it through the source callback of schedule(); the painter reads colour runs from the
 * surface, writes strike attributes back and keeps dim and tint runs itself. The surface logs
 * writes and invalidations, which tells a minimal repaint from a full one. The last tests turn
 * strike attributes into pieces per paragraph and measure the pixels.
 */
#include "critique/CritiqueChecker.h"
#include "critique/CritiqueLayoutFragment.h"
#include "critique/CritiquePainter.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QTextLayout>

#include <gtest/gtest.h>

using namespace zav;

namespace {

// The text system in memory: storage colour runs, a per-unit overlay of the strike attribute.
class MemorySurface final : public CritiqueTextSurface {
public:
    // Starts with one uncoloured run over the whole text, so a test that sets no runs still gets
    // full-strength strikes. text_ is declared before strikes_ and is filled first; strikes_ must
    // take its size from text_, because the parameter has already been moved from.
    explicit MemorySurface(QString text) : text_(std::move(text)), strikes_(static_cast<std::size_t>(text_.size())) { runs.push_back({{0, text_.size()}, {}, {}}); }

    bool hasTextSystem() const override { return true; }
    qsizetype textLength() const override { return text_.size(); }
    QString text() const override { return text_; }
    // Cuts each stored run to the asked range: a run {13, 2} asked for with {14, 10} comes back as
    // {14, 1}. Runs that merely touch the range are dropped, so no empty run is returned.
    std::vector<ColourRun> colourRuns(TextRange range) const override
    {
        std::vector<ColourRun> result;
        for (const ColourRun& run : runs) {
            const qsizetype start = std::max(run.range.location, range.location);
            const qsizetype end = std::min(run.range.end(), range.end());
            if (end > start)
                result.push_back({{start, end - start}, run.foreground, run.stashed});
        }
        return result;
    }
    std::optional<TextRange> viewportRange() const override { return viewport; }
    void addRenderingAttribute(TextRange range, const QString& name, const QVariant& value) override
    {
        EXPECT_EQ(name, CritiquePainter::strikeKey());
        written.push_back(range);
        for (qsizetype i = range.location; i < range.end(); ++i)
            strikes_[static_cast<std::size_t>(i)] = value.value<QColor>();
    }
    void removeRenderingAttribute(TextRange range, const QString&) override
    {
        written.push_back(range);
        for (qsizetype i = range.location; i < range.end(); ++i)
            strikes_[static_cast<std::size_t>(i)].reset();
    }
    // Rebuilds runs from the slots: j walks on while the colour equals that of unit i, and
    // unstruck stretches are skipped. Neighbouring strikes of one colour come back as a single
    // run, however many calls wrote them, while a change of alpha alone splits them.
    std::vector<std::pair<TextRange, QVariant>> renderingAttributeRuns(const QString&, TextRange range) const override
    {
        std::vector<std::pair<TextRange, QVariant>> result;
        for (qsizetype i = range.location; i < range.end();) {
            qsizetype j = i + 1;
            while (j < range.end() && strikes_[static_cast<std::size_t>(j)] == strikes_[static_cast<std::size_t>(i)])
                ++j;
            if (strikes_[static_cast<std::size_t>(i)])
                result.push_back({{i, j - i}, *strikes_[static_cast<std::size_t>(i)]});
            i = j;
        }
        return result;
    }
    void invalidateLayout(TextRange range) override { invalidated.push_back(range); }

    // "text:#colour" for each struck stretch.
    QStringList struck() const
    {
        QStringList result;
        for (const auto& [range, value] : renderingAttributeRuns({}, {0, text_.size()}))
            result.append(text_.mid(range.location, range.length) + u':' + value.value<QColor>().name(QColor::HexArgb));
        return result;
    }

    std::vector<ColourRun> runs;
    std::optional<TextRange> viewport;
    std::vector<TextRange> invalidated;
    std::vector<TextRange> written; // every strike added or removed: each lays out and repaints its lines

private:
    QString text_;
    std::vector<std::optional<QColor>> strikes_;
};

// Flags the first occurrence of word. The word must occur in the text: indexOf() would otherwise
// give a location of -1.
CritiqueFlag flag(const QString& text, const QString& word, CritiqueCategory category = CritiqueCategory::filler)
{
    return {{text.indexOf(word), word.size()}, category, word.toLower(), 0};
}

const QString critiqueHex = u"#ffb4443c"_qs; // the light theme's critique colour

} // namespace

TEST(CritiquePainter, StrikesInTheCritiqueColourFadedLikeFocusMode)
{
    const QString text = u"It is really **very** late."_qs;
    MemorySurface surface(text);
    QColor faded(Qt::black);
    faded.setAlphaF(0.28f);
    // The run on "very" has a foreground at alpha 0.28 with opaque black stashed; the asterisks on
    // both sides are fully transparent. The second flag covers {13, 8}, yet its strike starts at
    // 15: hidden units do not open a strike, but once one is open they continue it, here up to 21.
    surface.runs = {{{0, 13}, {}, {}}, {{13, 2}, QColor(0, 0, 0, 0), {}}, {{15, 4}, faded, QColor(Qt::black)}, {{19, 2}, QColor(0, 0, 0, 0), {}}, {{21, 6}, {}, {}}};
    CritiquePainter painter;
    painter.isEnabled = true;
    painter.paint(surface, std::vector<CritiqueFlag>{flag(text, u"really"_qs), flag(text, u"**very**"_qs)});
    QColor expected(0xb4, 0x44, 0x3c);
    expected.setAlphaF(0.28f);
    EXPECT_EQ(surface.struck(), (QStringList{u"really:"_qs + critiqueHex, u"very**:"_qs + expected.name(QColor::HexArgb)}))
        << "hidden markup continues the open run of its flag";
    EXPECT_TRUE(painter.hasPainted());
    ASSERT_EQ(painter.dim().size(), 2u) << "invisible markup gets no dim run";
    EXPECT_EQ(painter.dim()[1].range, (TextRange{15, 4}));
    EXPECT_NEAR(painter.dim()[1].color.alphaF(), 0.14, 0.01);

    const QString emphasis = u"in **order** to"_qs;
    MemorySurface plain(emphasis);
    // Here the flag starts on visible text, so the strike is already open when the asterisks at 3
    // and 10 come, and it runs through all 15 units. Alpha 2 of 255 counts as hidden just like 0.
    plain.runs = {{{0, 3}, {}, {}}, {{3, 2}, QColor(0, 0, 0, 2), {}}, {{5, 5}, {}, {}}, {{10, 2}, QColor(0, 0, 0, 2), {}}, {{12, 3}, {}, {}}};
    painter.paint(plain, std::vector<CritiqueFlag>{flag(emphasis, emphasis)});
    EXPECT_EQ(plain.struck(), (QStringList{emphasis + u':' + critiqueHex})) << "one unbroken line across hidden markup";
}

TEST(CritiquePainter, TintsLongSentencesButNotTheirMarkers)
{
    const QString text = u"# A long sentence here"_qs;
    MemorySurface surface(text);
    Theme theme;
    // A foreground equal to the theme's marker colour keeps a run out of the tint, so the two must
    // be the same grey: the flag covers {0, 22}, the marker run takes {0, 2}, and {2, 20} is left.
    theme.colors.marker = u"#808080"_qs;
    surface.runs = {{{0, 2}, QColor(0x80, 0x80, 0x80), {}}, {{2, 20}, {}, {}}};
    CritiquePainter painter;
    painter.isEnabled = true;
    painter.theme = theme;
    int tints = 0;
    painter.onTint = [&] { ++tints; };
    CritiqueFlag longSentence{{0, text.size()}, CritiqueCategory::longSentence, {}, 30};
    painter.paint(surface, std::vector<CritiqueFlag>{longSentence});
    ASSERT_EQ(painter.tint().size(), 1u);
    EXPECT_EQ(painter.tint()[0].range, (TextRange{2, 20}));
    EXPECT_TRUE(surface.struck().isEmpty()) << "long sentences are tinted, never struck";
    EXPECT_EQ(tints, 1);
    painter.paint(surface, std::vector<CritiqueFlag>{longSentence});
    EXPECT_EQ(tints, 1) << "unchanged runs call nobody";
}

TEST(CritiquePainter, DisablingClearsOnceAndAnUnreadySourceChangesNothing)
{
    const QString text = u"It is really late."_qs;
    // Held by shared_ptr because schedule() paints later, whereas paint() works on a reference at
    // once. The first source lambdas capture locals by reference, so the test has to wait for the
    // pending paint before those locals go away.
    auto surface = std::make_shared<MemorySurface>(text);
    CritiquePainter painter;
    painter.isEnabled = true;
    int tintCalls = 0;
    int flagCalls = 0;
    painter.onTint = [&] { ++tintCalls; };
    painter.onFlags = [&] { ++flagCalls; };
    int sourceCalls = 0;
    painter.schedule(surface, [&]() -> std::optional<std::vector<CritiqueFlag>> { ++sourceCalls; return std::vector<CritiqueFlag>{flag(text, u"really"_qs)}; });
    // This source would report nothing ready. The strike found afterwards shows that the pending
    // request kept its own source and the second request was merged into it.
    painter.schedule(surface, [&]() -> std::optional<std::vector<CritiqueFlag>> { ++sourceCalls; return std::nullopt; });
    EXPECT_TRUE(painter.isScheduled());
    test::waitUntil([&] { return !painter.isScheduled(); });
    EXPECT_EQ(sourceCalls, 1) << "two requests, one paint";
    EXPECT_EQ(surface->struck().size(), 1);
    EXPECT_EQ(flagCalls, 1);
    EXPECT_EQ(tintCalls, 1);

    // An empty optional means the flags are not known yet, which differs from an empty vector,
    // meaning there are none: the former keeps the marks, the latter removes them.
    painter.schedule(surface, [] { return std::optional<std::vector<CritiqueFlag>>{}; });
    test::waitUntil([&] { return !painter.isScheduled(); });
    EXPECT_EQ(surface->struck().size(), 1) << "a busy styler leaves the marks";
    EXPECT_EQ(painter.flags().size(), 1u);

    // With the painter off, the scheduled block clears strikes and dim runs without needing flags
    // from the source, which returns none here. Each callback fires once more, bringing both
    // counts to 2.
    painter.isEnabled = false;
    painter.schedule(surface, [] { return std::optional<std::vector<CritiqueFlag>>{}; });
    test::waitUntil([&] { return !painter.isScheduled(); });
    EXPECT_TRUE(surface->struck().isEmpty());
    EXPECT_TRUE(painter.dim().empty());
    EXPECT_FALSE(painter.hasPainted());
    EXPECT_EQ(flagCalls, 2);
    EXPECT_EQ(tintCalls, 2);
    painter.schedule(surface, [] { return std::optional<std::vector<CritiqueFlag>>{}; });
    EXPECT_FALSE(painter.isScheduled()) << "nothing left to clear: the painter stays idle";

    std::weak_ptr<MemorySurface> gone;
    painter.isEnabled = true;
    {
        // The test's owning pointer ends with this block, while the paint is still pending, so the
        // scheduled work has to cope with a surface that may be destroyed before it runs.
        auto temporary = std::make_shared<MemorySurface>(text);
        gone = temporary;
        painter.schedule(temporary, [] { return std::optional<std::vector<CritiqueFlag>>{std::vector<CritiqueFlag>{}}; });
    }
    test::waitUntil([&] { return !painter.isScheduled(); });
    EXPECT_FALSE(painter.isScheduled()) << "a view that is gone ends the block quietly";
}

TEST(CritiquePainter, InvalidatesOnlyWhereStrikesChanged)
{
    const QString text = u"Some really long text that goes on."_qs;
    MemorySurface surface(text);
    surface.viewport = TextRange{0, text.size()};
    CritiquePainter painter;
    painter.isEnabled = true;
    painter.paint(surface, std::vector<CritiqueFlag>{flag(text, u"really"_qs)});
    ASSERT_EQ(surface.invalidated.size(), 1u);
    EXPECT_EQ(surface.invalidated[0], (TextRange{5, 6}));

    // dirtyRange() takes the old runs with the old length, the new runs with the new length, and
    // last the range to look at. The length difference gives the shift: 38 - 35 = 3 moves the old
    // run from 5 to 8, where the new one sits.
    const QColor colour(0xb4, 0x44, 0x3c);
    // Typing three units before the struck word moves its run; that alone invalidates nothing.
    EXPECT_FALSE(CritiquePainter::dirtyRange({{{5, 6}, colour}}, 35, {{{8, 6}, colour}}, 38, {0, 38}));
    EXPECT_EQ(CritiquePainter::dirtyRange({{{5, 6}, colour}}, 35, {{{5, 6}, colour}, {{20, 4}, colour}}, 35, {0, 35}), (TextRange{20, 4}));
    // The length fell by 1, so the lost run at {20, 4} also counts at {19, 4}; together they span
    // 19 to 24, hence {19, 5}. The run at 5 matches in place and stays out, although its shifted
    // copy would be at 4.
    EXPECT_EQ(CritiquePainter::dirtyRange({{{5, 6}, colour}, {{20, 4}, colour}}, 35, {{{5, 6}, colour}}, 34, {0, 34}), (TextRange{19, 5}))
        << "a removed run is dirty where it was, and where its shifted copy would be";
    // In this case the painted range reaches 2000 units past each end of the viewport: 10000 -
    // 2000 = 8000 and 500 + 4000 = 4500. Without a viewport the whole text is taken.
    EXPECT_EQ(AuthorshipPainter::paintRange(TextRange{10000, 500}, 30000), (TextRange{8000, 4500}));
    EXPECT_EQ(AuthorshipPainter::paintRange(std::nullopt, 300), (TextRange{0, 300}));
}

// Every write of the strike attribute lays out and repaints its lines: a repaint after a keystroke
// that removed every strike from the whole text and put them back repainted the whole window.
TEST(CritiquePainter, RepaintingWritesOnlyTheStrikesThatChanged)
{
    const QString text = u"Some really long text that goes on and very much on."_qs;
    struct PainterRepaintCase {
        const char* name;
        std::vector<CritiqueFlag> next;
        std::vector<TextRange> written;
        QStringList struck;
    };
    const CritiqueFlag really = flag(text, u"really"_qs);
    const CritiqueFlag very = flag(text, u"very"_qs);
    // Each case starts from strikes at {5, 6} and {39, 4}, so written holds only the difference:
    // adding "long" writes {12, 4} alone, dropping "really" writes {5, 6} alone.
    const PainterRepaintCase cases[] = {
        {"the same strikes", {really, very}, {}, {u"really:"_qs + critiqueHex, u"very:"_qs + critiqueHex}},
        {"a strike more", {really, flag(text, u"long"_qs), very}, {{12, 4}},
            {u"really:"_qs + critiqueHex, u"long:"_qs + critiqueHex, u"very:"_qs + critiqueHex}},
        {"a strike less", {very}, {{5, 6}}, {u"very:"_qs + critiqueHex}},
        {"none left", {}, {{5, 6}, {39, 4}}, {}},
    };
    for (const PainterRepaintCase& c : cases) {
        SCOPED_TRACE(c.name);
        MemorySurface surface(text);
        surface.viewport = TextRange{0, text.size()};
        CritiquePainter painter;
        painter.isEnabled = true;
        painter.paint(surface, std::vector<CritiqueFlag>{really, very});
        surface.written.clear();
        painter.paint(surface, c.next);
        EXPECT_EQ(surface.written, c.written);
        EXPECT_EQ(surface.struck(), c.struck);
    }
}

TEST(CritiquePainter, CritiqueRangesLeaveOutReferenceText)
{
    Author reference;
    reference.kind = Author::Kind::reference;
    Author human;
    const std::vector<AuthorRun> runs{{{10, 5}, reference}, {{20, 5}, human}};
    // The reference run {10, 5} is cut out and splits {0, 30} in two, the second part running from
    // 15 to 30. The human run at 20 cuts nothing. A range wholly inside reference text, or an
    // empty one, leaves nothing behind.
    EXPECT_EQ(critiqueRanges({{0, 30}}, runs), (std::vector<TextRange>{{0, 10}, {15, 15}}));
    EXPECT_EQ(critiqueRanges({{12, 2}, {0, 0}}, runs), (std::vector<TextRange>{}));
}

// Geometry on a real Qt layout: the strike is drawn into an image and measured.
TEST(CritiqueLayoutFragment, StrikeThicknessAndPositionFollowTheFontSize)
{
    struct Case {
        double points;
        int thickness;
    };
    for (const Case c : {Case{15, 1}, Case{30, 2}}) {
        QFont font(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
        font.setPointSizeF(c.points);
        const QString text = u"a very long word \n"_qs;
        QTextLayout layout(text, font);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(2000);
        layout.endLayout();

        QImage image(1200, 200, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            // Only the strike is drawn, not the text, so each opaque pixel found below belongs to
            // it. The piece covers units 2 to 18, which includes the space at 16 and the line
            // break at 17.
            QPainter painter(&image);
            CritiqueLayoutFragment::drawCritiqueStrikes(painter, QPointF(10, 20), layout, std::vector<CritiqueLayoutFragment::StrikePiece>{{{2, 16}, QColor(Qt::red)}});
        }
        std::vector<int> rows;
        int left = image.width();
        int right = -1;
        for (int y = 0; y < image.height(); ++y) {
            bool any = false;
            for (int x = 0; x < image.width(); ++x) {
                if (qAlpha(image.pixel(x, y)) > 200) {
                    any = true;
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
            if (any)
                rows.push_back(y);
        }
        ASSERT_EQ(static_cast<int>(rows.size()), c.thickness) << c.points << " pt";
        const double baseline = 20 + line.y() + line.ascent();
        // Row y covers y to y + 1, hence the added 1: a lone row 30 has its centre at 30.5, rows
        // 30 and 31 at 31. Aligning to whole pixels may move the line by up to half a pixel, which
        // the 0.51 below allows.
        const double centre = (rows.front() + rows.back() + 1) / 2.0;
        EXPECT_NEAR(centre, baseline - QFontMetricsF(font).xHeight() / 2, 0.51) << c.points << " pt";
        EXPECT_EQ(centre * 2 == std::floor(centre * 2), true);
        EXPECT_NEAR(left, 10 + line.cursorToX(2), 1.0);
        EXPECT_NEAR(right + 1, 10 + line.cursorToX(16), 1.0) << "the trailing space and line break are not struck";
    }
}

TEST(CritiqueLayoutFragment, ReadsPiecesFromTheStrikeAttribute)
{
    MemorySurface surface(u"one two three\nfour five"_qs);
    surface.addRenderingAttribute({4, 3}, CritiquePainter::strikeKey(), QColor(Qt::red));
    surface.addRenderingAttribute({14, 4}, CritiquePainter::strikeKey(), QColor(Qt::blue));
    // Pieces are counted from the start of the asked range, not of the text: "four" at {14, 4}
    // becomes {0, 4} for the paragraph at 14. Strikes outside the range are left out.
    EXPECT_EQ(CritiqueLayoutFragment::strikePieces(surface, {14, 9}), (std::vector<CritiqueLayoutFragment::StrikePiece>{{{0, 4}, QColor(Qt::blue)}}));
    EXPECT_EQ(CritiqueLayoutFragment::strikePieces(surface, {0, 14}), (std::vector<CritiqueLayoutFragment::StrikePiece>{{{4, 3}, QColor(Qt::red)}}));
}

// The real checker, shipped list and language layer feeding the painter, and the strikes drawn
// through a real paragraph layout: each flagged word carries a line, the words between do not,
// and the tally counts the flags by category.
TEST(CritiqueEndToEnd, TypicalProseIsStruckAtItsFlaggedWords)
{
    const QString text = u"At the end of the day, we really need to make a decision, and the report was written in haste."_qs;
    CritiqueSetup setup;
    setup.categories = {CritiqueCategory::filler, CritiqueCategory::cliche, CritiqueCategory::clutter, CritiqueCategory::hedge, CritiqueCategory::passive};
    CritiqueChecker checker(setup, [](const QString& language) { return CritiqueList::shipped(language); }, 0.5, nullptr);
    const auto flags = checker.check(text, {{0, text.size()}}, {{0, text.size()}});
    QStringList marked;
    CritiqueTally tally;
    for (const auto& flag : flags) {
        marked.append(text.mid(flag.range.location, flag.range.length));
        // operator[] adds a key only for a category that was seen. Hedge is enabled but has no
        // match, so the expected map lacks it rather than holding 0.
        ++tally.counts[flag.category];
    }
    EXPECT_EQ(marked, (QStringList{u"At the end of the day"_qs, u"really"_qs, u"make a decision"_qs, u"was written"_qs}));
    EXPECT_EQ(tally.counts, (std::map<CritiqueCategory, int>{{CritiqueCategory::filler, 1}, {CritiqueCategory::cliche, 1}, {CritiqueCategory::clutter, 1}, {CritiqueCategory::passive, 1}}));

    MemorySurface surface(text);
    CritiquePainter painter;
    painter.isEnabled = true;
    // No colour runs were set, so the strikes come out at full alpha. struckAt() depends on this,
    // since it looks for the exact critique colour.
    painter.paint(surface, flags);
    ASSERT_EQ(surface.struck().size(), 4);

    QFont font(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    font.setPointSizeF(15);
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(4000);
    layout.endLayout();
    QImage image(static_cast<int>(line.naturalTextWidth()) + 40, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter imagePainter(&image);
        layout.draw(&imagePainter, QPointF(10, 10));
        CritiqueLayoutFragment::drawCritiqueStrikes(imagePainter, QPointF(10, 10), layout, surface, {0, text.size()});
    }
    const QColor critique = Theme().critiqueColor();
    auto struckAt = [&](qsizetype position) {
        // Takes the middle of the character, away from its edges, and adds the same 10 that both
        // drawing calls use as their origin; without it the probed column would be off.
        const int x = static_cast<int>(10 + (line.cursorToX(static_cast<int>(position)) + line.cursorToX(static_cast<int>(position + 1))) / 2);
        for (int y = 0; y < image.height(); ++y) {
            if (QColor(image.pixel(x, y)) == critique)
                return true;
        }
        return false;
    };
    for (const auto& flag : flags) {
        // Probes the second and, below, the second to last character, so a strike that stops well
        // short is noticed while its blended ends are not hit.
        EXPECT_TRUE(struckAt(flag.range.location + 1)) << text.mid(flag.range.location, flag.range.length).toStdString();
        EXPECT_TRUE(struckAt(flag.range.end() - 2)) << text.mid(flag.range.location, flag.range.length).toStdString();
    }
    EXPECT_FALSE(struckAt(text.indexOf(u"need")));
    EXPECT_FALSE(struckAt(text.indexOf(u"report")));
}
