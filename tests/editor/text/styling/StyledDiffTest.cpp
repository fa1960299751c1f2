#include "editor/text/styling/StyledDiff.h"
#include "editor/text/ZavTextStorage.h"

#include <gtest/gtest.h>

#include <vector>

using namespace zav;

namespace {

TextAttributes coloured(Qt::GlobalColor c)
{
    TextAttributes a;
    a.color = QColor(c);
    return a;
}

// Counts the storage's processed edits; every primitive outside a batch is one edit.
struct EditCounter {
    std::vector<TextStorageEdit> edits;
    ObserverHandle handle;
    explicit EditCounter(TextStorage& storage)
        : handle(storage.observeEdits([this](const TextStorageEdit& e) { edits.push_back(e); }))
    {
    }
};

// A text of `length` units in alternating black and blue runs of 100 units.
AttributedString striped(qsizetype length)
{
    AttributedString s(QString(length, QChar('a')), coloured(Qt::black));
    for (qsizetype p = 100; p < length; p += 200)
        s.setAttributes({p, std::min<qsizetype>(100, length - p)}, coloured(Qt::blue));
    return s;
}

} // namespace

TEST(StyledDiff, EqualCopyWritesNothingAndEveryDifferenceIsCarriedOver)
{
    const AttributedString styled = striped(10000);
    ZavTextStorage storage(styled);
    EditCounter counter(storage);
    StyledDiff::apply(styled, storage, {}, true, false);
    StyledDiff::apply(styled, storage, {}, true, false);
    EXPECT_TRUE(counter.edits.empty());

    // A change in the middle touches only runs of the one chunk holding it.
    AttributedString changed = styled;
    changed.setAttributes({5000, 7}, coloured(Qt::red));
    StyledDiff::apply(changed, storage, {}, true, false);
    EXPECT_EQ(storage.attributedString(), changed);
    ASSERT_EQ(counter.edits.size(), 1u);
    EXPECT_EQ(counter.edits[0].range, (TextRange{5000, 7}));
}

TEST(StyledDiff, RangesOutsideOrEmptyWriteNothingAndRangesAreClipped)
{
    AttributedString styled = striped(500);
    ZavTextStorage storage(AttributedString(styled.string()));
    EditCounter counter(storage);
    struct Case {
        TextRange range;
        bool writes;
    };
    for (const Case& c : {Case{{500, 10}, false}, Case{{200, 0}, false}, Case{{-50, 40}, false},
             Case{{900, 5}, false}}) {
        StyledDiff::apply(styled, storage, c.range, false, false);
        EXPECT_TRUE(counter.edits.empty()) << c.range.location << "," << c.range.length;
    }
    // Only the intersection with the text is brought up to date.
    StyledDiff::apply(styled, storage, {-50, 100}, false, false);
    EXPECT_EQ(storage.attributedSubstring({0, 50}), styled.substring({0, 50}));
    EXPECT_TRUE(storage.attributes(50).isEmpty());
}

TEST(StyledDiff, ChunksOf4096)
{
    // One difference on each side of the 4096 edge: each chunk is compared on its own, and a
    // difference in the one-unit last chunk of a 4097-unit text is still found.
    for (qsizetype length : {4096, 4097}) {
        const AttributedString styled(QString(length, QChar('x')), coloured(Qt::black));
        AttributedString stale = styled;
        stale.setAttributes({length - 1, 1}, coloured(Qt::red));
        ZavTextStorage storage(stale);
        EditCounter counter(storage);
        StyledDiff::apply(styled, storage, {}, true, false);
        EXPECT_EQ(storage.attributedString(), styled) << length;
        EXPECT_EQ(counter.edits.size(), 1u) << length;
    }
}

TEST(StyledDiff, ForceWritesEveryRunEvenWhenEqual)
{
    const AttributedString styled = striped(1000);
    ZavTextStorage storage(styled);
    EditCounter counter(storage);
    StyledDiff::apply(styled, storage, {0, 1000}, false, true);
    // Written in one batch over the whole range, although nothing differs.
    ASSERT_EQ(counter.edits.size(), 1u);
    EXPECT_EQ(counter.edits[0].range, (TextRange{0, 1000}));
    EXPECT_EQ(storage.attributedString(), styled);
}

TEST(StyledDiff, UnequalLengthsClearAndLayRunsThatFitAndAreCounted)
{
    AttributedString styled(QStringLiteral("abcdef"), coloured(Qt::black));
    styled.setAttributes({4, 2}, coloured(Qt::red)); // reaches past a 5-unit storage
    AttributedString old(QStringLiteral("abcde"), coloured(Qt::green));
    ZavTextStorage storage(old);
    const qint64 before = StyledDiff::unequalLengthFallbacks();
    StyledDiff::apply(styled, storage, {0, 2}, false, false);
    EXPECT_EQ(StyledDiff::unequalLengthFallbacks(), before + 1);
    EXPECT_EQ(storage.attributes(0).color, QColor(Qt::black));
    EXPECT_EQ(storage.attributes(3).color, QColor(Qt::black));
    EXPECT_TRUE(storage.attributes(4).isEmpty());

    // Equal lengths never take the last resort.
    ZavTextStorage same(AttributedString(styled.string()));
    StyledDiff::apply(styled, same, {}, true, false);
    EXPECT_EQ(StyledDiff::unequalLengthFallbacks(), before + 1);
}
