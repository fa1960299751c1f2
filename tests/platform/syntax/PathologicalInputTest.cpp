#include "SyntaxFixtures.h"

#include <gtest/gtest.h>

namespace zav {
namespace {

QString repeated(const QString& piece, int count)
{
    QString out;
    out.reserve(piece.size() * count);
    for (int i = 0; i < count; ++i)
        out += piece;
    return out;
}

// Inputs that make naive Markdown parsers quadratic or recursive. Each must parse, keep every
// range inside the text and its parent, and walk without exhausting the stack; the benchmark
// keeps an eye on the time they take.
TEST(PathologicalInput, parsesWithConsistentRanges)
{
    const int n = 20000;
    QString deepList;
    for (int i = 0; i < 2000; ++i)
        deepList += QString(i * 2, u' ') + QStringLiteral("- a\n");
    const std::pair<const char*, QString> inputs[] = {
        {"nested quotes", repeated(">", n) + "x\n"},
        {"nested quotes per line", repeated("> ", 3000) + "x\n" + repeated("> ", 3000) + "y\n"},
        {"nested brackets", repeated("[", n) + "a" + repeated("]", n)},
        {"unclosed links", repeated("[a](", n)},
        {"unclosed link texts", repeated("[a", n)},
        {"nested strong and emphasis", repeated("*a **a ", n) + repeated(" a** a*", n)},
        {"many emphasis closers", repeated("a_ ", n)},
        {"many emphasis openers", repeated("_a", n)},
        {"backticks", repeated("`a``", n)},
        {"images in brackets", repeated("![[]()", n)},
        {"angle brackets", repeated("<", n) + "a"},
        {"backslashes before brackets", repeated("[\\", n)},
        {"deep list", deepList},
        {"table with many columns", repeated("|a", 3000) + "\n" + repeated("|-", 3000) + "\n" + repeated("|b", 3000) + "\n"},
        {"invalid surrogates and NUL", repeated(QString(QChar(0xD800)) + QChar(u'\0') + "*x*" + QChar(0xDC00), 5000)},
    };
    for (const auto& [name, text] : inputs) {
        const auto document = SyntaxDocument::parse(text);
        EXPECT_EQ(test::rangeProblems(document), QString()) << name;
        SyntaxVisitor<> visitor;
        visitor.visit(document.root());
        document.root().plainText();
    }
}

} // namespace
} // namespace zav
