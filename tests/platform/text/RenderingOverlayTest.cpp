/*
 * Checks RenderingOverlay, which keeps attributes for ranges of a text without holding the text.
 * The first test drives it and an AttributedString of blanks through the same random calls and
 * compares runs, values and effective ranges after each step. The second uses a text of five
 * million characters to check that the overlay holds two runs for two attributes, and how they are
 * moved by an insertion and cut when enumerated.
 */
#include "platform/text/RenderingOverlay.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QRandomGenerator>

#include <vector>

namespace zav {
namespace {

// The ranges with attributes of an attributed string, the way the overlay lists them.
std::vector<std::pair<TextRange, TextAttributes>> overlayRunsOf(const AttributedString& reference)
{
    // An attributed string also has runs for its plain stretches, which the overlay does not list,
    // so they are left out here.
    std::vector<std::pair<TextRange, TextAttributes>> runs;
    for (const AttributedString::Run run : reference.runs())
        if (!run.attributes.isEmpty())
            runs.emplace_back(run.range, run.attributes);
    return runs;
}

// Nothing is filtered on this side: a run left behind without attributes shows up as an extra
// entry and fails the comparison. So does a split between equal neighbours that the attributed
// string does not have.
std::vector<std::pair<TextRange, TextAttributes>> overlayRunsOf(const RenderingOverlay& overlay)
{
    std::vector<std::pair<TextRange, TextAttributes>> runs;
    for (const RenderingOverlay::Run& run : overlay.runs())
        runs.emplace_back(run.range, *run.attributes);
    return runs;
}

// Random edits and attribute changes made to the overlay and to an attributed string of blanks
// (what the layout manager kept before): both hold the same attributes at every step, and give
// the same value and effective range at every position.
TEST(RenderingOverlay, AgreesWithAnAttributedStringOfBlanks)
{
    // The fixed seed repeats the same sequence in each run, so a step number from a failure can be
    // reached again.
    QRandomGenerator random(64);
    const QString names[] = {AttributeName::foregroundColor, AttributeName::backgroundColor, QStringLiteral("ZavCritiqueStrike")};
    const QColor colours[] = {QColor(Qt::red), QColor(Qt::blue)};
    AttributedString reference(QString(40, u' '));
    RenderingOverlay overlay(40);
    // Locations run from -1 to one past the end and lengths from 0 to 11. For 40 characters that
    // allows {-1, 5} or {41, 11}, so both sides must treat empty and overhanging ranges alike.
    const auto randomRange = [&] {
        const qsizetype length = reference.length();
        const qsizetype location = random.bounded(int(length) + 3) - 1; // sometimes outside
        return TextRange{location, random.bounded(12)};
    };
    for (int step = 0; step < 3000; ++step) {
        const QString& name = names[random.bounded(3)];
        const QColor& colour = colours[random.bounded(2)];
        switch (random.bounded(6)) {
        case 0:
        case 1: {
            const TextRange range = randomRange();
            reference.addAttribute(range, name, colour);
            overlay.addAttribute(range, name, colour);
            break;
        }
        case 2: {
            const TextRange range = randomRange();
            reference.removeAttribute(range, name);
            overlay.removeAttribute(range, name);
            break;
        }
        case 3: {
            TextAttributes attributes;
            // One time in three the attributes stay empty, and setting them then clears the range.
            if (random.bounded(3) > 0)
                attributes.setValue(name, colour);
            const TextRange range = randomRange();
            reference.setAttributes(range, attributes);
            overlay.setAttributes(range, attributes);
            break;
        }
        case 4: {
            std::vector<AttributedString::AttributeChange> changes;
            // One to five changes, as k counts down to 0 inclusive. Their ranges may overlap, and
            // one change may add and remove the same name, so the order of application has to
            // agree too.
            for (int k = random.bounded(5); k >= 0; --k) {
                TextAttributes added;
                if (random.bounded(2))
                    added.setValue(names[random.bounded(3)], colours[random.bounded(2)]);
                std::vector<QString> removed;
                if (random.bounded(3) == 0)
                    removed.push_back(names[random.bounded(3)]);
                changes.push_back({randomRange(), added, removed});
            }
            reference.applyChanges(changes);
            overlay.applyChanges(changes);
            break;
        }
        default: {
            const qsizetype length = reference.length();
            const qsizetype location = random.bounded(int(length) + 1);
            // Unlike the ranges above, an edit stays inside the text: it removes at most 6
            // characters and no more than are left after the location. In an empty text both
            // numbers are 0.
            const qsizetype removed = random.bounded(int(std::min<qsizetype>(length - location, 6)) + 1);
            const qsizetype inserted = random.bounded(5);
            // The new blanks carry no attributes, and the overlay is told just their count, so
            // inserted text must stay plain on both sides.
            reference.replaceCharacters({location, removed}, AttributedString(QString(inserted, u' ')));
            overlay.replaceCharacters({location, removed}, inserted);
            break;
        }
        }
        ASSERT_EQ(overlay.length(), reference.length()) << "step " << step;
        ASSERT_EQ(overlayRunsOf(overlay), overlayRunsOf(reference)) << "step " << step;
        // Starts before the text and ends one past its last character, to compare the answers
        // outside it as well. The two ranges are new at each position, so one left from the
        // position before cannot hide a missing result.
        for (qsizetype at = -1; at <= reference.length(); ++at) {
            TextRange expected;
            TextRange found;
            const QVariant want = reference.attribute(name, at, &expected);
            ASSERT_EQ(overlay.attribute(name, at, &found), want) << "step " << step << " at " << at;
            ASSERT_EQ(found, expected) << "step " << step << " at " << at;
        }
    }
}

// What the overlay holds follows its attributes, not the length of the text, and enumerating
// visits only the ranges that carry attributes, cut to the range asked, in either direction.
TEST(RenderingOverlay, HoldsOnlyItsAttributedRanges)
{
    RenderingOverlay overlay(5'000'000);
    overlay.addAttribute({10, 5}, AttributeName::foregroundColor, QColor(Qt::red));
    overlay.addAttribute({4'000'000, 20}, QStringLiteral("ZavCritiqueStrike"), QColor(Qt::blue));
    overlay.replaceCharacters({0, 0}, 1); // a typed key at the start moves both
    ASSERT_EQ(overlay.runs().size(), 2u);
    EXPECT_EQ(overlay.runs()[0].range, (TextRange{11, 5}));
    EXPECT_EQ(overlay.runs()[1].range, (TextRange{4'000'001, 20}));

    // The runs are now 11 to 16 and 4,000,001 to 4,000,021. The third case asks for 13 to
    // 4,000,013, which leaves 3 characters of the first and 12 of the second. The last starts
    // where the first run ends and stops where the second begins, so it touches both and visits
    // neither.
    struct EnumerateCase {
        TextRange range;
        bool reverse;
        std::vector<TextRange> visited;
    } cases[] = {
        {{0, 5'000'001}, false, {{11, 5}, {4'000'001, 20}}},
        {{0, 5'000'001}, true, {{4'000'001, 20}, {11, 5}}},
        {{13, 4'000'000}, false, {{13, 3}, {4'000'001, 12}}},
        {{16, 4'000'000 - 15}, false, {}},
    };
    for (const EnumerateCase& c : cases) {
        std::vector<TextRange> visited;
        overlay.enumerateAttributes(c.range, [&](const TextAttributes&, TextRange part) {
            visited.push_back(part);
            return true;
        }, c.reverse);
        EXPECT_EQ(visited, c.visited) << c.range.location << " " << c.reverse;
    }
}

} // namespace
} // namespace zav
