#include "platform/text/AttributedString.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace zav;

namespace {

// A text's attributes as one letter per unit: '.' none, r red, b blue, g green. Replacing
// characters in such a picture is the plainest statement of what an edit does, so every path
// through replaceCharacters (a run that only grows or shrinks, or runs rebuilt and merged) is
// held to it.
AttributedString::Attributes replaceTestColour(QChar letter)
{
    AttributedString::Attributes attributes;
    if (letter == u'r')
        attributes.color = QColor(Qt::red);
    else if (letter == u'b')
        attributes.color = QColor(Qt::blue);
    else if (letter == u'g')
        attributes.color = QColor(Qt::green);
    return attributes;
}

QChar replaceTestLetter(const AttributedString::Attributes& attributes)
{
    const auto& c = attributes.color;
    return !c ? u'.' : *c == QColor(Qt::red) ? u'r' : *c == QColor(Qt::blue) ? u'b' : u'g';
}

// Built run by run from the picture's maximal stretches, through the constructor alone.
AttributedString replaceTestString(const QString& text, const QString& colours)
{
    AttributedString result(text);
    qsizetype start = 0;
    for (qsizetype i = 1; i <= colours.size(); ++i)
        if (i == colours.size() || colours[i] != colours[start]) {
            result.setAttributes({start, i - start}, replaceTestColour(colours[start]));
            start = i;
        }
    return result;
}

// What the picture must be after replacing `range` with plain text (colours empty: it takes the
// colour before the range, else the one at its start) or with attributed text.
QString replaceTestExpected(const QString& before, TextRange range, qsizetype length, const QString& colours)
{
    QString inserted = colours;
    if (inserted.isEmpty() && length > 0) {
        const QChar source = before.isEmpty() ? u'.' : before[range.location > 0 ? range.location - 1 : 0];
        inserted = QString(length, source);
    }
    return QString(before).replace(range.location, range.length, inserted);
}

// The runs must be exactly the maximal stretches of the picture, each with its letter's colour.
void expectRunsOf(const AttributedString& text, const QString& colours, const std::string& name)
{
    std::vector<std::pair<TextRange, QChar>> expected;
    for (qsizetype i = 0; i < colours.size(); ++i) {
        if (!expected.empty() && expected.back().second == colours[i])
            ++expected.back().first.length;
        else
            expected.push_back({{i, 1}, colours[i]});
    }
    std::vector<std::pair<TextRange, QChar>> actual;
    for (const auto& run : text.runs())
        actual.push_back({run.range, replaceTestLetter(run.attributes)});
    EXPECT_EQ(actual, expected) << name;
}

struct ReplaceCase {
    const char* name;
    QString colours; // over "abcdefgh..." as long as the picture, or empty for an empty string
    TextRange range;
    QString text;
    QString textColours; // empty: plain text
};

void checkReplaceCase(const ReplaceCase& c)
{
    QString before;
    for (qsizetype i = 0; i < c.colours.size(); ++i)
        before.append(QChar(char16_t(u'a' + i % 26)));
    AttributedString string = replaceTestString(before, c.colours);
    if (c.textColours.isEmpty())
        string.replaceCharacters(c.range, c.text);
    else
        string.replaceCharacters(c.range, replaceTestString(c.text, c.textColours));
    const QString expectedColours = replaceTestExpected(c.colours, c.range, c.text.size(), c.textColours);
    EXPECT_EQ(string.string(), QString(before).replace(c.range.location, c.range.length, c.text)) << c.name;
    expectRunsOf(string, expectedColours, c.name);
    EXPECT_EQ(string, replaceTestString(string.string(), expectedColours)) << c.name;
}

} // namespace

TEST(AttributedStringReplace, EveryEditAgreesWithTheEditOfItsPicture)
{
    const std::vector<ReplaceCase> cases = {
        // Plain text: takes the colour before the range, else the one at its start.
        {"plain insert in a run's middle", "rrrrbbbb", {2, 0}, "XY", ""},
        {"plain insert at a run's start extends the run before", "rrrrbbbb", {4, 0}, "XY", ""},
        {"plain insert at the text's start", "bbrrrrrr", {0, 0}, "XY", ""},
        {"plain insert at the text's end", "rrrrbbbb", {8, 0}, "XY", ""},
        {"plain insert into an empty string", "", {0, 0}, "XY", ""},
        {"plain replace inside a run", "rrrrbbbb", {1, 2}, "XYZ", ""},
        {"plain replace of a run's tail", "rrrrbbbb", {6, 2}, "Q", ""},
        {"plain replace at a run's start", "rrrrbbbb", {4, 2}, "Q", ""},
        {"plain replace across runs", "rrbbbbgg", {1, 6}, "Z", ""},
        {"plain replace of the whole text", "rrrrrrrr", {0, 8}, "Z", ""},
        {"delete inside a run", "rrrrbbbb", {1, 1}, "", ""},
        {"delete at the text's start", "rrbbbbbb", {0, 1}, "", ""},
        {"delete a whole run joins its equal neighbours", "rrbbrrrr", {2, 2}, "", ""},
        {"delete the first run", "rrbbgggg", {0, 2}, "", ""},
        {"delete the last run", "rrbbbbgg", {6, 2}, "", ""},
        {"delete across runs", "rrbbggrr", {1, 6}, "", ""},
        {"delete everything", "rrbbrrrr", {0, 8}, "", ""},
        // Attributed text: keeps its own runs, merged with equal neighbours.
        {"attributed insert equal to its run", "rrrrbbbb", {2, 0}, "Q", "r"},
        {"attributed insert equal to the run before a boundary", "rrrrbbbb", {4, 0}, "Q", "r"},
        {"attributed insert equal to the run after a boundary", "rrrrbbbb", {4, 0}, "Q", "b"},
        {"attributed insert at a boundary of two other runs", "rrrrbbbb", {4, 0}, "Q", "g"},
        {"attributed insert differing inside a run", "rrrrbbbb", {1, 0}, "QQ", "bb"},
        {"attributed insert at the text's start, equal", "rrrrbbbb", {0, 0}, "Q", "r"},
        {"attributed insert at the text's start, differing", "rrrrbbbb", {0, 0}, "Q", "g"},
        {"attributed insert at the text's end, equal", "rrrrbbbb", {8, 0}, "Q", "b"},
        {"attributed insert at the text's end, differing", "rrrrbbbb", {8, 0}, "Q", "."},
        {"attributed insert into an empty string", "", {0, 0}, "Q", "g"},
        {"attributed replace inside a run", "rrrrbbbb", {5, 2}, "QQQ", "bbb"},
        {"attributed replace starting a run before", "rrrrbbbb", {3, 2}, "Q", "b"},
        {"attributed replace across runs", "rrbbggrr", {1, 6}, "QQ", "rr"},
        {"attributed replace of a whole run", "rrbbrrrr", {2, 2}, "Q", "r"},
        {"attributed replace with several runs", "rrrrrrrr", {2, 2}, "QQQ", "brb"},
        {"attributed replace of the whole text", "rrbbbbgg", {0, 8}, "Q", "."},
        // Many runs: an edit moves the runs on its shorter side (those before it, with the base
        // they count from, or those after it).
        {"plain insert inside the second of many runs", "rrbbggrrbbggrrbbgg", {3, 0}, "XY", ""},
        {"plain insert inside the second last of many runs", "rrbbggrrbbggrrbbgg", {15, 0}, "XY", ""},
        {"delete near the start of many runs", "rrbbggrrbbggrrbbgg", {1, 2}, "", ""},
        {"delete near the end of many runs", "rrbbggrrbbggrrbbgg", {15, 2}, "", ""},
        {"delete joining runs near the start", "rrbbrrggbbggrrbbgg", {2, 2}, "", ""},
        {"delete joining runs near the end", "rrbbggrrbbggrrbbrr", {14, 2}, "", ""},
        {"attributed insert splitting a run near the start", "rrbbggrrbbggrrbbgg", {1, 0}, "QQ", "gb"},
        {"attributed insert splitting a run near the end", "rrbbggrrbbggrrbbgg", {17, 0}, "QQ", "rb"},
        {"attributed replace across runs near the start", "rrbbggrrbbggrrbbgg", {1, 4}, "Q", "."},
        {"attributed replace across runs near the end", "rrbbggrrbbggrrbbgg", {13, 4}, "QQQ", "grg"},
    };
    for (const ReplaceCase& c : cases)
        checkReplaceCase(c);
}

TEST(AttributedStringReplace, LongSequencesOfEditsKeepAgreeingWithTheirPicture)
{
    std::mt19937 random(39);
    const auto below = [&](qsizetype n) { return std::uniform_int_distribution<qsizetype>(0, n - 1)(random); };
    const QString letters = QStringLiteral(".rbg");
    QString text = QStringLiteral("abcdefgh");
    QString colours = QStringLiteral("rrrrbbgg");
    AttributedString string = replaceTestString(text, colours);
    for (int step = 0; step < 2000; ++step) {
        const qsizetype location = below(text.size() + 1);
        const TextRange range{location, below(std::min<qsizetype>(text.size() - location, 3) + 1)};
        QString inserted(below(4), u'x');
        QString insertedColours;
        if (!inserted.isEmpty() && below(2) == 0) {
            // Mostly one colour (the keystroke), now and then two runs.
            insertedColours = QString(inserted.size(), letters[below(4)]);
            if (below(3) == 0)
                insertedColours.back() = letters[below(4)];
        }
        if (insertedColours.isEmpty())
            string.replaceCharacters(range, inserted);
        else
            string.replaceCharacters(range, replaceTestString(inserted, insertedColours));
        colours = replaceTestExpected(colours, range, inserted.size(), insertedColours);
        text.replace(range.location, range.length, inserted);
        if (below(4) == 0 && !text.isEmpty()) {
            // Attribute writes after edits that moved either side of the runs.
            const qsizetype at = below(text.size());
            const TextRange painted{at, 1 + below(std::min<qsizetype>(text.size() - at, 4))};
            const QChar letter = letters[below(4)];
            if (below(2) == 0)
                string.setAttributes(painted, replaceTestColour(letter));
            else
                string.applyChanges({{painted, replaceTestColour(letter), letter == u'.' ? std::vector<QString>{AttributeName::foregroundColor} : std::vector<QString>{}}});
            colours.replace(painted.location, painted.length, QString(painted.length, letter));
        }
        const std::string name = "step " + std::to_string(step);
        ASSERT_EQ(string.string(), text) << name;
        expectRunsOf(string, colours, name);
        // Equal to the same picture built afresh, and cut the same way.
        EXPECT_EQ(string, replaceTestString(text, colours)) << name;
        const qsizetype cut = below(text.size() + 1);
        const TextRange piece{cut, below(text.size() - cut + 1)};
        expectRunsOf(string.substring(piece), colours.mid(piece.location, piece.length), name + " substring");
        if (::testing::Test::HasFailure())
            return;
    }
}
