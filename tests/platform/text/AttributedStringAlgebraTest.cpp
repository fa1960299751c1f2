/*
 * Checks the run list of AttributedString: edits over ranges, equality, lookup, paragraph fixing,
 * batches of changes, and copies that share attribute records. Colour serves as the visible
 * attribute: one helper builds a string from a row of letters, another reads the letters back, and
 * a third checks that the runs cover the text without gaps or equal neighbours. Tables trace
 * single edits, while two tests with seeded random edits compare the result with a per-character
 * model or with the same changes made one at a time. Where sharing matters, the tests compare
 * record addresses, since equal values alone would not show it.
 */
#include "platform/text/AttributedString.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

using namespace zav;

namespace {

using Attrs = AttributedString::Attributes;

Attrs colour(const QColor& c)
{
    Attrs a;
    a.color = c;
    return a;
}

// A compact picture of runs: one letter per unit ('.' no colour, r red, b blue, g green).
QString picture(const AttributedString& text)
{
    QString result;
    for (qsizetype i = 0; i < text.length(); ++i) {
        const auto c = text.attributes(i).color;
        // Green is the fallback, so any colour other than red or blue also reads as 'g'; a test
        // that brings in a fourth colour needs its own letter here.
        result += !c ? u'.' : *c == QColor(Qt::red) ? u'r' : *c == QColor(Qt::blue) ? u'b' : u'g';
    }
    return result;
}

// Builds a string from a picture, one run per letter so that fragmentation is maximal.
AttributedString fromPicture(const QString& text, const QString& colours)
{
    AttributedString result;
    // The loop runs over the text and indexes the colours alongside it, so colours must have at
    // least as many letters as text. A letter other than r, b or g leaves the unit without a
    // colour.
    for (qsizetype i = 0; i < text.size(); ++i) {
        Attrs a;
        if (colours[i] == u'r')
            a.color = QColor(Qt::red);
        else if (colours[i] == u'b')
            a.color = QColor(Qt::blue);
        else if (colours[i] == u'g')
            a.color = QColor(Qt::green);
        result.append(AttributedString(text.mid(i, 1), a));
    }
    return result;
}

// Walks the runs with the offset where the next one must start. A gap, an overlap, an empty run or
// two equal neighbours fails at once, and the last run must end at the text's length. An empty
// string passes only with no runs at all.
bool runsAreMaximal(const AttributedString& text)
{
    qsizetype at = 0;
    for (std::size_t i = 0; i < text.runs().size(); ++i) {
        const auto& run = text.runs()[i];
        if (run.range.location != at || run.range.length <= 0)
            return false;
        if (i > 0 && text.runs()[i - 1].attributes == run.attributes)
            return false;
        at = run.range.end();
    }
    return at == text.length();
}

} // namespace

TEST(AttributedStringAlgebra, SetAddRemoveReplaceAcrossRunBoundaries)
{
    // One edit on "abcdefgh" with the text and colours it must leave. The expected picture has one
    // letter per unit of the resulting text, so its length follows insertions and deletions.
    struct Case {
        const char* name;
        QString colours; // start picture over "abcdefgh"
        std::function<void(AttributedString&)> change;
        QString text;
        QString expected;
    };
    // Ranges are a location and a length, not a start and an end: {2, 4} on "rrrrbbbb" covers
    // units 2 to 5, so green takes the last two reds and the first two blues and gives "rrggggbb".
    const std::vector<Case> cases = {
        {"set across two runs", "rrrrbbbb", [](AttributedString& s) { s.setColor({2, 4}, Qt::green); },
            "abcdefgh", "rrggggbb"},
        {"set equal to the neighbour merges", "rrrrbbbb", [](AttributedString& s) { s.setColor({4, 2}, Qt::red); },
            "abcdefgh", "rrrrrrbb"},
        {"remove colour across runs", "rrbbggrr", [](AttributedString& s) { s.removeAttribute({1, 6}, AttributeName::foregroundColor); },
            "abcdefgh", "r......r"},
        {"insert takes the attributes before", "rrrrbbbb", [](AttributedString& s) { s.replaceCharacters({4, 0}, "XY"); },
            "abcdXYefgh", "rrrrrrbbbb"},
        {"insert at start takes the attributes after", "bbrrrrrr", [](AttributedString& s) { s.replaceCharacters({0, 0}, "XY"); },
            "XYabcdefgh", "bbbbrrrrrr"},
        {"replace across runs with plain text", "rrbbbbgg", [](AttributedString& s) { s.replaceCharacters({1, 6}, "Z"); },
            "aZh", "rrg"},
        {"replace with attributed text keeps its runs", "rrrrrrrr", [](AttributedString& s) {
             // Three units replace the two at 2 and 3, so the text grows to nine: two reds, the
             // three blues that came with the insertion, then the four reds that followed.
             s.replaceCharacters({2, 2}, AttributedString("QQQ", colour(Qt::blue)));
         }, "abQQQefgh", "rrbbbrrrr"},
        {"attributed insert equal to its neighbours merges", "rrrrrrrr", [](AttributedString& s) {
             // The inserted Q has the colour of both sides, so the nine units must end up as a
             // single run; a leftover boundary would fail the maximality check below.
             s.replaceCharacters({2, 0}, AttributedString("Q", colour(Qt::red)));
         }, "abQcdefgh", "rrrrrrrrr"},
        {"delete joins equal runs", "rrbbrrrr", [](AttributedString& s) { s.deleteCharacters({2, 2}); },
            "abefgh", "rrrrrr"},
        {"delete everything", "rrbbrrrr", [](AttributedString& s) { s.deleteCharacters({0, 8}); }, "", ""},
        {"ranges past the end are clamped", "........", [](AttributedString& s) { s.setColor({6, 100}, Qt::red); },
            "abcdefgh", "......rr"},
    };
    for (const Case& c : cases) {
        AttributedString text = fromPicture("abcdefgh", c.colours);
        c.change(text);
        EXPECT_EQ(text.string(), c.text) << c.name;
        EXPECT_EQ(picture(text), c.expected) << c.name;
        EXPECT_TRUE(runsAreMaximal(text)) << c.name;
        // The expected string is built letter by letter, along a different path from the edit, so
        // a match shows that only text and attributes count.
        EXPECT_EQ(text, fromPicture(c.text, c.expected))
            << c.name << ": equality must not depend on how the runs were built";
    }

    // A second attribute laid across the colour boundary at 4 must split runs without touching the
    // colours. The underline covers units 2 to 5, which gives four runs: red, red underlined,
    // plain underlined, plain.
    AttributedString underlined = fromPicture("abcdefgh", "rrrr....");
    underlined.addAttribute({2, 4}, AttributeName::underlineStyle, LineStyle::single);
    EXPECT_EQ(picture(underlined), "rrrr....");
    EXPECT_EQ(underlined.runs().size(), 4u);
    EXPECT_EQ(underlined.attributes(3).underlineStyle, LineStyle::single);
    EXPECT_EQ(underlined.attributes(6).underlineStyle, std::nullopt);
}

TEST(AttributedStringAlgebra, EqualityComparesEveryAttributeNotFragmentation)
{
    Attrs link;
    link.link = QUrl("https://example.org");
    Attrs custom;
    custom.custom["zavFocusStashedColor"] = QColor(Qt::red);
    ParagraphStyle spaced;
    spaced.paragraphSpacing = 6;

    // Both strings end with link and custom value on units 0 to 2 and the custom value alone on 3
    // to 6, but the attributes arrive in opposite order and b gets its link in two pieces.
    AttributedString a("one two");
    a.addAttributes({0, 3}, link);
    a.addAttributes({0, 7}, custom);
    AttributedString b("one two");
    b.addAttributes({0, 7}, custom);
    b.addAttributes({0, 1}, link);
    b.addAttributes({1, 2}, link);
    EXPECT_EQ(a, b);

    // Each entry alters one thing in a copy of b, which equals a, so a comparison that overlooked
    // that attribute would still report equality and fail here.
    const std::vector<std::pair<const char*, std::function<void(AttributedString&)>>> differences = {
        {"custom value", [](AttributedString& s) { s.addAttribute({4, 1}, "zavFocusStashedColor", QColor(Qt::blue)); }},
        {"paragraph style", [&](AttributedString& s) { s.setParagraphStyle({0, 7}, spaced); }},
        {"baseline offset", [](AttributedString& s) { s.addAttribute({6, 1}, AttributeName::baselineOffset, 2.0); }},
        {"strikethrough", [](AttributedString& s) { s.addAttribute({6, 1}, AttributeName::strikethroughStyle, LineStyle::single); }},
        {"text", [](AttributedString& s) { s.replaceCharacters({0, 1}, "O"); }},
    };
    for (const auto& [name, change] : differences) {
        AttributedString changed = b;
        change(changed);
        EXPECT_NE(a, changed) << name;
    }
}

TEST(AttributedStringAlgebra, ReadsEffectiveRangesAndEnumerates)
{
    // The two edits leave four runs: {0, 2} red with key 1, {2, 3} blue with key 1, {5, 1} blue
    // with key 2 and {6, 2} red with key 2. The ranges expected below follow from these.
    AttributedString text = fromPicture("abcdefgh", "rrbbbbrr");
    text.addAttribute({0, 8}, "key", 1);
    text.addAttribute({5, 3}, "key", 2);

    TextRange range;
    EXPECT_EQ(text.attributes(3, &range).color, QColor(Qt::blue));
    EXPECT_EQ(range, (TextRange{2, 3})); // the "key" change at 5 splits the blue run
    // The limit cuts the effective range on both sides: the run {2, 3} ends at 5, so within a
    // limit starting at 3 only units 3 and 4 remain.
    text.attributes(3, &range, TextRange{3, 10});
    EXPECT_EQ(range, (TextRange{3, 2}));
    EXPECT_EQ(text.attribute("key", 1, &range), QVariant(1));
    EXPECT_EQ(range, (TextRange{0, 5})); // longest range of equal value, across colour runs
    EXPECT_EQ(text.attribute(AttributeName::foregroundColor, 6, &range).value<QColor>(), QColor(Qt::red));
    EXPECT_EQ(range, (TextRange{6, 2}));
    // A missing attribute has a range too: the stretch over which it stays missing, here the whole
    // text.
    EXPECT_FALSE(text.attribute("missing", 2, &range).isValid());
    EXPECT_EQ(range, (TextRange{0, 8}));
    // Index 8 is one past the last unit, and reading there gives an invalid value.
    EXPECT_FALSE(text.attribute("key", 8).isValid());

    std::vector<TextRange> pieces;
    // The search range clips the pieces: key 1 holds over 0 to 4 and key 2 over 5 to 7, so {1, 6}
    // yields {1, 4} and {5, 2}. Colour changes do not split them, because only the named attribute
    // is compared.
    text.enumerateAttribute("key", {1, 6}, [&](const QVariant&, TextRange r) {
        pieces.push_back(r);
        return true;
    });
    EXPECT_EQ(pieces, (std::vector<TextRange>{{1, 4}, {5, 2}}));
    pieces.clear();
    // The final argument makes the walk go backwards, starting with the last run. Returning false
    // ends it, so after the second piece the two earlier runs are not reported.
    text.enumerateAttributes({0, 8}, [&](const Attrs&, TextRange r) {
        pieces.push_back(r);
        return pieces.size() < 2;
    }, true);
    EXPECT_EQ(pieces, (std::vector<TextRange>{{6, 2}, {5, 1}}));
    // The substring has to bring its attributes along and count from zero again: units 1 to 3 are
    // one red and two blues, all before key turns to 2 at unit 5.
    AttributedString expected = fromPicture("bcd", "rbb");
    expected.addAttribute({0, 3}, "key", 1);
    EXPECT_EQ(text.substring({1, 3}), expected);
}

TEST(AttributedStringAlgebra, NamedValuesRoundTripAndRejectWrongTypes)
{
    Attrs a;
    TextAttachment attachment{QImage(4, 4, QImage::Format_ARGB32), QRectF(0, -4, 4, 4)};
    EXPECT_TRUE(a.setValue(AttributeName::attachment, QVariant::fromValue(attachment)));
    EXPECT_TRUE(a.setValue(AttributeName::link, QUrl("x:y")));
    EXPECT_TRUE(a.setValue(AttributeName::glyphInfo, QVariant::fromValue(GlyphInfo{"bullet", 7, "*"})));
    // A value of the wrong type is refused through the return value, and the names listed below
    // show that it left no paragraph style behind.
    EXPECT_FALSE(a.setValue(AttributeName::paragraphStyle, QVariant::fromValue(QUrl("x:y"))));
    EXPECT_EQ(a.value(AttributeName::attachment).value<TextAttachment>(), attachment);
    // The attachment was set first but comes last, so the order of names does not follow the order
    // of insertion.
    EXPECT_EQ(a.names(), (std::vector<QString>{AttributeName::link, AttributeName::glyphInfo, AttributeName::attachment}));
    a.remove(AttributeName::link);
    EXPECT_FALSE(a.link);
}

TEST(AttributedStringAlgebra, FixAttributesSpreadsTheFirstParagraphStyle)
{
    ParagraphStyle wide;
    wide.headIndent = 20;
    ParagraphStyle narrow;
    narrow.headIndent = 2;
    // The styles are applied in order, then the fix range is fixed; expected pairs a position with
    // the style it must have, where nullopt means none.
    struct Case {
        const char* name;
        QString text;
        std::vector<std::pair<TextRange, ParagraphStyle>> styles;
        TextRange fix;
        std::vector<std::pair<qsizetype, std::optional<ParagraphStyle>>> expected;
    };
    // The fix range selects whole paragraphs. In the first case it is empty at 3, yet all of
    // "abcd\n" takes the wide style found first, including its line break at 4, while the next
    // paragraph stays bare. In the third only "cd" is fixed, so "ab\n" keeps its style on just the
    // first unit.
    const std::vector<Case> cases = {
        {"second style in a paragraph is replaced", "abcd\nef", {{{0, 2}, wide}, {{2, 2}, narrow}}, {3, 0},
            {{0, wide}, {3, wide}, {4, wide}, {5, std::nullopt}}},
        {"characters before the first style receive it", "abcd\nef", {{{2, 1}, narrow}}, {0, 1},
            {{0, narrow}, {4, narrow}, {5, std::nullopt}}},
        {"a paragraph without a style keeps none", "ab\ncd", {{{0, 1}, wide}}, {4, 1},
            {{0, wide}, {1, std::nullopt}, {3, std::nullopt}}},
        {"crlf ends one paragraph", "ab\r\ncd", {{{0, 1}, wide}, {{4, 1}, narrow}}, {0, 6},
            {{3, wide}, {5, narrow}}},
    };
    for (const Case& c : cases) {
        AttributedString text(c.text);
        for (const auto& [range, style] : c.styles)
            text.setParagraphStyle(range, style);
        // Copied before the fix, so that the idempotence check works on the whole text from the
        // same starting point, whatever part c.fix covers.
        AttributedString again = text;
        text.fixAttributes(c.fix);
        for (const auto& [at, style] : c.expected)
            EXPECT_EQ(text.attributes(at).paragraphStyle, style) << c.name << " at " << at;
        // The second pass must find nothing to do, and paragraphStyleFixes then reports no
        // remaining changes.
        again.fixAttributes({0, again.length()});
        again.fixAttributes({0, again.length()});
        EXPECT_TRUE(again.paragraphStyleFixes({0, again.length()}).empty()) << c.name << ": fixing is idempotent";
    }
    // A paragraph includes its line break, so position 4 lies in "cd\n", which is {3, 3}. The
    // range {1, 2} ends right after the first break and does not pull in the next paragraph, and
    // an empty range at the very end belongs to the last one.
    EXPECT_EQ(AttributedString::paragraphRange("ab\ncd\nef", {4, 0}), (TextRange{3, 3}));
    EXPECT_EQ(AttributedString::paragraphRange("ab\ncd\nef", {1, 2}), (TextRange{0, 3}));
    EXPECT_EQ(AttributedString::paragraphRange("ab\ncd\nef", {8, 0}), (TextRange{6, 2}));
}

TEST(AttributedStringAlgebra, AgreesWithACharacterByCharacterModel)
{
    // Random edits applied both to the run list and to one colour per character; after each,
    // the two must agree and the runs must stay maximal. A fixed seed keeps failures repeatable.
    std::mt19937 random(18);
    const QColor palette[] = {Qt::red, Qt::blue, Qt::green};
    AttributedString text;
    QString model;             // the characters
    std::vector<int> colours;  // -1 for none
    // Copies taken along the way share records with the string being edited; none may change.
    std::vector<std::pair<AttributedString, QString>> saved;
    // Both bounds are included, so pick(3) gives 0 to 3. That lets start reach the end of the text
    // and count reach zero, and edits at the end and empty edits are covered as well.
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n)(random); };
    for (int step = 0; step < 2000; ++step) {
        // Taken every 100 steps, which makes 20 copies, the first of them empty. The picture is
        // stored as plain letters, so it cannot change along with a shared record.
        if (step % 100 == 0)
            saved.emplace_back(text, picture(text));
        const int length = static_cast<int>(model.size());
        const int start = pick(length);
        const int count = pick(length - start);
        // Ranges from -1 to 2: -1 stands for no colour, the others index the palette.
        const int colour = pick(3) - 1;
        // Four outcomes for three branches: 2 and 3 both reach the default, so attributed
        // replacements come up twice as often as either other edit.
        switch (pick(3)) {
        case 0: { // set colour
            if (colour < 0)
                text.removeAttribute({start, count}, AttributeName::foregroundColor);
            else
                text.setColor({start, count}, palette[colour]);
            for (int i = start; i < start + count; ++i)
                colours[static_cast<std::size_t>(i)] = colour;
            break;
        }
        case 1: { // replace with plain text: inherits the character before, else the one at start
            const QString inserted = QString(pick(3), QChar(u'a' + pick(25)));
            // Must be read before the erase below, because at start 0 the colour comes from the
            // first character even when that character is being replaced. An empty text has
            // nothing to inherit from, so the insertion stays plain.
            const int inherited = length == 0 ? -1 : colours[static_cast<std::size_t>(start > 0 ? start - 1 : std::min(start, length - 1))];
            text.replaceCharacters({start, count}, inserted);
            model.replace(start, count, inserted);
            colours.erase(colours.begin() + start, colours.begin() + start + count);
            colours.insert(colours.begin() + start, static_cast<std::size_t>(inserted.size()), inserted.isEmpty() ? -1 : inherited);
            break;
        }
        default: { // replace with attributed text of one colour
            AttributedString::Attributes a;
            if (colour >= 0)
                a.color = palette[colour];
            const QString inserted = QString(pick(4), u'x');
            text.replaceCharacters({start, count}, AttributedString(inserted, a));
            model.replace(start, count, inserted);
            colours.erase(colours.begin() + start, colours.begin() + start + count);
            colours.insert(colours.begin() + start, static_cast<std::size_t>(inserted.size()), colour);
            break;
        }
        }
        // Stops at the first mismatch, since each later step builds on the state of this one and
        // would only repeat the error.
        ASSERT_EQ(text.string(), model) << "step " << step;
        ASSERT_TRUE(runsAreMaximal(text)) << "step " << step;
        for (int i = 0; i < static_cast<int>(model.size()); ++i) {
            const auto c = text.attributes(i).color;
            const int expected = colours[static_cast<std::size_t>(i)];
            // Checked before the palette is indexed: once it holds, a present colour means
            // expected is not -1.
            ASSERT_EQ(c.has_value(), expected >= 0) << "step " << step << " at " << i;
            if (c) {
                ASSERT_EQ(*c, palette[expected]) << "step " << step << " at " << i;
            }
        }
    }
    // Compared only after all 2000 steps, so that an edit at any point after a copy was taken has
    // had its chance to show.
    for (const auto& [copy, colouring] : saved)
        EXPECT_EQ(picture(copy), colouring);
}

TEST(AttributedStringAlgebra, BatchOfChangesMatchesTheChangesMadeOneByOne)
{
    // Overlapping, unordered changes (some reaching outside the text, some empty) laid over a
    // fragmented string in one batch must give the same string as making them in turn.
    std::mt19937 random(7);
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n)(random); };
    const QColor palette[] = {Qt::red, Qt::blue, Qt::green};
    for (int round = 0; round < 200; ++round) {
        QString colours;
        // The bound n is drawn once, in the loop's initialiser; a draw in the condition would
        // change the limit on each pass.
        for (int i = 0, n = pick(40); i < n; ++i)
            colours += QStringLiteral(".rbg")[pick(3)];
        const AttributedString start = fromPicture(QString(colours.size(), u'x'), colours);
        AttributedString batch = start;
        AttributedString oneByOne = start;
        std::vector<AttributedString::AttributeChange> changes;
        for (int c = 0, n = pick(12); c < n; ++c) {
            AttributedString::AttributeChange change;
            // The location runs from -1 to one past the length and the length from -2 to 18, so
            // some ranges start before the text, some run beyond it, and some are empty or
            // negative.
            change.range = {pick(static_cast<int>(colours.size()) + 2) - 1, pick(20) - 2};
            Attrs added;
            if (pick(2) > 0)
                added.color = palette[pick(2)];
            if (pick(1) > 0)
                added.backgroundColor = palette[pick(2)];
            change.added = added;
            if (pick(3) == 0)
                change.removed.push_back(AttributeName::foregroundColor);
            if (pick(3) == 0)
                change.removed.push_back(AttributeName::backgroundColor);
            changes.push_back(change);
        }
        // Defines the order that the batch has to reproduce: changes in sequence, and within one
        // change the additions before the removals. If a change both adds and removes the
        // foreground colour, the colour ends up gone.
        for (const auto& change : changes) {
            oneByOne.addAttributes(change.range, *change.added);
            for (const QString& name : change.removed)
                oneByOne.removeAttribute(change.range, name);
        }
        batch.applyChanges(changes);
        ASSERT_EQ(batch, oneByOne) << "round " << round;
        ASSERT_TRUE(runsAreMaximal(batch)) << "round " << round;
        ASSERT_EQ(picture(start), colours) << "round " << round; // shared with both, changed by neither
    }
}

// Pieces a batch gives equal attributes share one record, however far apart and whichever
// change (each with a record of its own, as the styler writes them) made them: a styled note
// writes the same few attribute sets all over, and a record for each run was most of a long
// note's memory. Pieces left as they were keep theirs.
TEST(AttributedStringAlgebra, PiecesABatchMakesEqualShareOneRecord)
{
    // Eight single units and the pair "gg" make nine runs. The batch underlines units 0, 2, 4 and
    // 6, that is red, blue, red, blue, so two distinct records should serve those four runs.
    AttributedString text = fromPicture(QStringLiteral("abcdefghij"), QStringLiteral("r.b.r.b.gg"));
    const AttributedString before = text;
    std::vector<AttributedString::AttributeChange> changes;
    for (const qsizetype at : {0, 2, 4, 6}) {
        Attrs underlined;
        underlined.underlineStyle = LineStyle::single;
        changes.push_back({{at, 1}, underlined, {}});
    }
    text.applyChanges(changes);
    const auto runs = text.runs();
    ASSERT_EQ(runs.size(), 9u);
    // Comparing addresses tells one shared record from two that merely hold equal values. The red
    // runs must share and so must the blue ones, but red and blue must stay apart.
    EXPECT_EQ(&runs[0].attributes, &runs[4].attributes);
    EXPECT_EQ(&runs[2].attributes, &runs[6].attributes);
    EXPECT_NE(&runs[0].attributes, &runs[2].attributes);
    EXPECT_EQ(runs[4].attributes.underlineStyle, LineStyle::single);
    EXPECT_EQ(&runs[8].attributes, &before.runs()[8].attributes); // untouched: its own record still
    EXPECT_EQ(picture(before), QStringLiteral("r.b.r.b.gg"));
    EXPECT_FALSE(before.runs()[0].attributes.underlineStyle);
}

// A long note is styled in many batches side by side: a batch's pieces share the records of
// equal runs around it instead of making their own.
TEST(AttributedStringAlgebra, BatchesSideBySideShareTheirRecords)
{
    AttributedString text(QString(20, u'x'));
    Attrs underlined;
    underlined.underlineStyle = LineStyle::single;
    text.applyChanges({{{0, 2}, underlined, {}}});
    text.applyChanges({{{4, 2}, colour(Qt::red), {}}});
    // Leaves eight runs, with plain stretches between the styled ones: underlined at index 0 and
    // 4, red at 2 and 6. The new pieces at 10 and 14 must reuse the records that the two earlier
    // batches made.
    text.applyChanges({{{10, 2}, underlined, {}}, {{14, 2}, colour(Qt::red), {}}});
    const auto runs = text.runs();
    ASSERT_EQ(runs.size(), 8u);
    EXPECT_EQ(&runs[4].attributes, &runs[0].attributes);
    EXPECT_EQ(&runs[6].attributes, &runs[2].attributes);
    EXPECT_EQ(runs[6].attributes.color, QColor(Qt::red));
}

TEST(AttributedStringAlgebra, AChangeThroughOneCopyNeverShowsInAnother)
{
    // Copies, substrings and inserted text share attribute records with their source; every
    // kind of change to one of them must leave the others as they were.
    struct Case {
        const char* name;
        std::function<void(AttributedString&)> change;
    };
    ParagraphStyle centred;
    centred.alignment = TextAlignment::center;
    Attrs many = colour(Qt::green);
    many.font = QFont(QStringLiteral("Serif"), 20);
    many.custom["zavFocusStashedColor"] = QColor(Qt::blue);
    const std::vector<Case> cases = {
        {"set", [&](AttributedString& s) { s.setAttributes({1, 5}, many); }},
        {"add", [&](AttributedString& s) { s.addAttributes({0, 8}, many); }},
        {"add one", [](AttributedString& s) { s.addAttribute({2, 3}, AttributeName::underlineStyle, LineStyle::single); }},
        {"remove", [](AttributedString& s) { s.removeAttribute({0, 8}, AttributeName::foregroundColor); }},
        {"font", [](AttributedString& s) { s.setFont({3, 4}, QFont(QStringLiteral("Mono"), 9)); }},
        {"colour", [](AttributedString& s) { s.setColor({0, 2}, Qt::green); }},
        {"paragraph", [&](AttributedString& s) { s.setParagraphStyle({0, 3}, centred); }},
        {"fix", [&](AttributedString& s) { s.setParagraphStyle({1, 1}, centred); s.fixAttributes({0, 8}); }},
        {"batch", [&](AttributedString& s) {
             // The two changes overlap on units 2 and 3, which gain the green of the first and
             // lose it to the second while keeping its font and custom value.
             s.applyChanges({{{0, 4}, many, {}}, {{2, 6}, {}, {AttributeName::foregroundColor}}});
         }},
        {"replace", [](AttributedString& s) { s.replaceCharacters({2, 2}, QStringLiteral("zz")); }},
        {"replace with runs", [&](AttributedString& s) { s.replaceCharacters({0, 1}, AttributedString("q", many)); }},
    };
    const QString colours = QStringLiteral("rrbb..gr");
    for (const Case& c : cases) {
        const AttributedString original = fromPicture(QStringLiteral("abcdefgh"), colours);
        // Built separately from original, so the two share no records, as the assertion below
        // confirms. A change leaking into original would therefore show up as a difference.
        const AttributedString untouched = fromPicture(QStringLiteral("abcdefgh"), colours);
        ASSERT_NE(&original.runs()[0].attributes, &untouched.runs()[0].attributes);

        AttributedString copy = original;
        ASSERT_EQ(&copy.runs()[0].attributes, &original.runs()[0].attributes) << c.name; // one shared record
        c.change(copy);
        // Guards the case itself: an edit that changed nothing would pass the next check without
        // proving anything.
        EXPECT_NE(copy, original) << c.name;
        EXPECT_EQ(original, untouched) << c.name;

        // The other way round: the changed string is the source of the shared records.
        AttributedString source = fromPicture(QStringLiteral("abcdefgh"), colours);
        // Both strings derived from source exist before it is edited: part holds units 1 to 6, and
        // holder wraps the whole text between two plain dashes.
        const AttributedString part = source.substring({1, 6});
        AttributedString holder(QStringLiteral("--"));
        holder.insert(1, source);
        const AttributedString holderBefore = holder;
        c.change(source);
        EXPECT_EQ(part, fromPicture(QStringLiteral("bcdefg"), colours.mid(1, 6))) << c.name;
        EXPECT_EQ(holder, holderBefore) << c.name;
        // Needed besides the check above: holderBefore is a copy and may share records with
        // holder, so a leak could alter both alike. The letters are an independent record of the
        // colours, ".rrbb..gr." here.
        EXPECT_EQ(picture(holder), QStringLiteral(".") + colours + QStringLiteral(".")) << c.name;
    }
}

TEST(AttributedStringAlgebra, EqualRecordsCompareEqualWhetherSharedOrNot)
{
    using Shared = AttributedString::SharedAttributes;
    Attrs styled = colour(Qt::red);
    styled.font = QFont(QStringLiteral("Serif"), 12);
    // Two records made from equal values and one copy of the first: the copy shares its record,
    // the other does not, and all three must compare equal.
    const Shared one(styled);
    const Shared other(styled);
    const Shared copy = one;
    EXPECT_TRUE(copy.sharesRecordWith(one));
    EXPECT_FALSE(other.sharesRecordWith(one));
    EXPECT_EQ(one, other);
    EXPECT_EQ(one, copy);
    EXPECT_EQ(one, styled);
    EXPECT_NE(one, Shared(colour(Qt::red)));
    // An emptied record is the empty record.
    EXPECT_EQ(Shared(Attrs{}), Shared());
    Shared emptied = one;
    // Writes through a copy of one, so the update must leave one's own values in place, which the
    // last check of this part confirms.
    emptied.update([](Attrs& a) { a = Attrs{}; });
    EXPECT_EQ(emptied, Shared());
    EXPECT_EQ(*one, styled); // the copy it was made from is untouched

    // Equal values written separately merge into one run; so do values emptied by removal.
    AttributedString text(QStringLiteral("abcdef"));
    text.setAttributes({0, 3}, styled);
    text.setAttributes({3, 3}, styled);
    ASSERT_EQ(text.runs().size(), 1u);
    EXPECT_EQ(text, AttributedString(QStringLiteral("abcdef"), styled));
    // The custom value splits the single run in three. Taking it away, then the font and the
    // colour, must merge the pieces again and leave a string equal to one that was never styled.
    text.addAttribute({2, 2}, "zavFocusStashedColor", QColor(Qt::blue));
    text.removeAttribute({0, 6}, "zavFocusStashedColor");
    text.removeAttribute({0, 6}, AttributeName::font);
    text.removeAttribute({0, 6}, AttributeName::foregroundColor);
    EXPECT_EQ(text.runs().size(), 1u);
    EXPECT_EQ(text, AttributedString(QStringLiteral("abcdef")));
    EXPECT_TRUE(text.runs()[0].attributes.isEmpty());
}
