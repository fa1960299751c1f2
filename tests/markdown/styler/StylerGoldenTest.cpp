/*
 * Turns a whole styling result into plain text and compares it with a stored listing, once for
 * each editor mode. The listing is built section by section in a fixed order, with small helpers
 * that put previews, decorations and alignments into words and quote the text each range covers.
 * Hidden, clear and code-font text has no list of its own in the result, so those ranges are
 * worked out from the attribute runs. In write mode the test stores the listing and skips the
 * comparison.
 */
#include "StylerTestSupport.h"
#include "markdown/styler/MarkdownStyling.h"
#include "support/TestSupport.h"
#include "tables/TableHighlightColor.h"

#include <QFile>
#include <QFontDatabase>

#include <gtest/gtest.h>

// The tour note styled end to end, in both modes, against a checked-in listing of what the
// styler found: every list of the result, plus the ranges hidden from view. A change shows up as
// a readable diff. To write the listings afresh after a deliberate change, run the test with
// ZAV_WRITE_GOLDEN=1 and read the diff before committing it.

namespace zav {
namespace {

using MarkdownParser::StylingResult;

// Collects the output and quotes ranges from the styled text. It keeps only a reference to that
// text, which must outlive it.
class Listing {
public:
    explicit Listing(const QString& text)
        : text_(text)
    {
    }

    // The line break in front puts a blank line before each section, so the listing itself begins
    // with one.
    void section(const char* name) { out_ += QStringLiteral("\n# %1\n").arg(QLatin1String(name)); }
    void line(const QString& line) { out_ += line + u'\n'; }

    // "location+length" and the covered text, line breaks shown as "⏎", long texts cut.
    QString range(TextRange r) const
    {
        // An excerpt over 48 units keeps its first 36 and last 11 around one ellipsis, which makes
        // 48 again. The "+length" printed beside it is still the full length.
        QString excerpt = text_.mid(r.location, r.length);
        if (excerpt.size() > 48)
            excerpt = excerpt.left(36) + QStringLiteral("…") + excerpt.right(11);
        // Done after the cut, so the limits count source units. It also keeps a range on one
        // output line, which the line-by-line comparison relies on.
        excerpt.replace(u'\n', QStringLiteral("⏎"));
        // The excerpt goes in last, so a "%1" within the note's own text is not taken for a
        // placeholder.
        return QStringLiteral("%1+%2 \"%3\"").arg(r.location).arg(r.length).arg(excerpt);
    }
    QString ranges(const std::vector<TextRange>& list) const
    {
        QStringList parts;
        for (const TextRange& r : list)
            parts << range(r);
        return parts.join(QStringLiteral(", "));
    }

    const QString& text() const { return out_; }

private:
    const QString& text_;
    QString out_;
};

// Only the plain text of the cells is listed, so a change in a cell's styling alone does not show
// here.
QString cells(const TableData::Row& row)
{
    QStringList texts;
    for (const AttributedString& cell : row)
        texts << cell.string();
    return texts.join(QStringLiteral(" | "));
}

// There is no default case, which lets a compiler warn when an enumerator is added. Natural leaves
// the switch and shares the final return.
QString alignmentName(TextAlignment alignment)
{
    switch (alignment) {
    case TextAlignment::left: return QStringLiteral("left");
    case TextAlignment::right: return QStringLiteral("right");
    case TextAlignment::center: return QStringLiteral("center");
    case TextAlignment::justified: return QStringLiteral("justified");
    case TextAlignment::natural: break;
    }
    return QStringLiteral("natural");
}

// Picks the wording at compile time from the kind held in the variant. A kind with no branch here
// prints nothing, so a new preview kind needs its own branch to appear in the listing.
void listPreview(Listing& out, const BlockPreview& preview)
{
    // Reads as the block's range, then "under", then the range the preview is anchored to.
    const QString where = out.range(preview.blockRange) + QStringLiteral(" under ") + out.range(preview.anchorRange);
    std::visit(
        [&](const auto& kind) {
            using T = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<T, ImagePreview>) {
                // A dash stands for an image without a set width. All three values are filled in
                // by one call, so placeholder-like text in the source path is left alone.
                out.line(QStringLiteral("image %1 width %2 at %3")
                             .arg(kind.source, kind.width ? QString::number(*kind.width) : QStringLiteral("-"), where));
            } else if constexpr (std::is_same_v<T, TableData>) {
                out.line(QStringLiteral("table at %1").arg(where));
                out.line(QStringLiteral("  header: %1").arg(cells(kind.header)));
                for (const auto& row : kind.rows)
                    out.line(QStringLiteral("  row: %1").arg(cells(row)));
                QStringList alignments;
                for (const TextAlignment a : kind.alignments)
                    alignments << alignmentName(a);
                out.line(QStringLiteral("  alignments: %1").arg(alignments.join(u' ')));
                QStringList widths;
                // A table without stored widths still prints the line, with nothing after the
                // colon.
                for (const qint64 w : kind.columnWidths.value_or(std::vector<qint64>{}))
                    widths << QString::number(w);
                out.line(QStringLiteral("  stored widths: %1").arg(widths.join(u' ')));
                // Copied into a sorted map so the fills are listed in the order of their
                // positions, whatever order the table holds them in.
                std::map<CellPosition, TableHighlight::Fill> fills(kind.fills.begin(), kind.fills.end());
                for (const auto& [position, fill] : fills) {
                    const auto* solid = std::get_if<TableHighlight::Fill::Solid>(&fill.value);
                    // A solid fill is listed by its colour's name, and any other fill as "blend",
                    // without its colours.
                    out.line(QStringLiteral("  fill row %1 column %2: %3")
                                 .arg(position.row)
                                 .arg(position.column)
                                 .arg(solid ? TableHighlight::colorName(solid->color) : QStringLiteral("blend")));
                }
            } else if constexpr (std::is_same_v<T, TocData>) {
                out.line(QStringLiteral("contents (%1 entries) at %2").arg(kind.entries.size()).arg(where));
            } else if constexpr (std::is_same_v<T, MathPreview>) {
                out.line(QStringLiteral("math \"%1\" at %2").arg(kind.latex, where));
            } else if constexpr (std::is_same_v<T, MermaidPreview>) {
                // Gives the length of the diagram's source and not its text, so an edit that keeps
                // the length does not change this line.
                out.line(QStringLiteral("mermaid (%1 units) at %2").arg(kind.source.size()).arg(where));
            } else if constexpr (std::is_same_v<T, WikiEmbed>) {
                out.line(QStringLiteral("embed %1 anchor \"%2\" title \"%3\" at %4")
                             .arg(kind.target, kind.anchor.value, kind.title, where));
            }
        },
        preview.kind);
}

QString alertName(AlertType type)
{
    switch (type) {
    case AlertType::note: return QStringLiteral("note");
    case AlertType::tip: return QStringLiteral("tip");
    case AlertType::important: return QStringLiteral("important");
    case AlertType::warning: return QStringLiteral("warning");
    case AlertType::caution: return QStringLiteral("caution");
    }
    // Reached only for a value outside the listed enumerators.
    return QStringLiteral("?");
}

QString decorationName(const BlockDecoration& decoration)
{
    // The return type is spelled out because std::visit needs the same one for every kind.
    return std::visit(
        [](const auto& kind) -> QString {
            using T = std::decay_t<decltype(kind)>;
            // The final branch takes every kind not named before it, so a new decoration would be
            // listed as "rule" until it has a branch of its own.
            if constexpr (std::is_same_v<T, BlockDecoration::Alert>)
                return QStringLiteral("alert %1").arg(alertName(kind.type));
            else if constexpr (std::is_same_v<T, CodeBlockChrome>)
                return QStringLiteral("code chrome language %1, %2 content lines")
                    .arg(kind.language.value_or(QStringLiteral("-")))
                    .arg(kind.contentLineOffsets.size());
            else if constexpr (std::is_same_v<T, BlockDecoration::Bullet>)
                return QStringLiteral("bullet \"%1\"").arg(kind.text);
            else if constexpr (std::is_same_v<T, BlockDecoration::Checkbox>)
                return kind.checked ? QStringLiteral("checkbox checked") : QStringLiteral("checkbox open");
            else if constexpr (std::is_same_v<T, BlockDecoration::Blockquote>)
                return QStringLiteral("quote bar");
            else
                return QStringLiteral("rule");
        },
        decoration.kind);
}

// Maximal ranges of the runs that pass `test`.
template <typename Test>
std::vector<TextRange> rangesWhere(const AttributedString& text, Test test)
{
    // Runs split wherever some attribute changes, even one the test ignores, so passing runs that
    // meet are joined: 0+4 and 4+3 become 0+7. A failing run between two passing ones keeps them
    // apart. This relies on the runs coming in text order.
    std::vector<TextRange> found;
    for (const auto& run : text.runs()) {
        if (!test(run.attributes))
            continue;
        if (!found.empty() && found.back().end() == run.range.location)
            found.back().length += run.range.length;
        else
            found.push_back(run.range);
    }
    return found;
}

// Writes each section's heading even when its list is empty, so a list that becomes empty shows up
// as missing lines under a heading that stays. Reordering sections or rewording a line changes
// both stored listings.
QString listing(const QString& text, const StylingResult& result)
{
    Listing out(text);
    out.section("headings");
    for (const OutlineItem& heading : result.headings)
        out.line(QStringLiteral("%1 \"%2\" %3").arg(heading.level).arg(heading.text, out.range(heading.range)));
    out.section("top-level blocks");
    for (const TextRange& block : result.topLevelBlocks)
        out.line(out.range(block));
    out.section("paragraphs");
    for (const TextRange& paragraph : result.paragraphRanges)
        out.line(out.range(paragraph));
    out.section("prose");
    for (const TextRange& prose : result.proseRanges)
        out.line(out.range(prose));
    out.section("code");
    for (const TextRange& code : result.codeRanges)
        out.line(out.range(code));
    out.section("display math");
    for (const TextRange& math : result.blockMathRanges)
        out.line(out.range(math));
    out.section("wiki links");
    // An embed is marked by a prefix, and an ordinary link gets an empty one.
    for (const WikiLink& link : result.wikiLinks)
        out.line(QStringLiteral("%1%2 label %3").arg(link.isEmbed ? QStringLiteral("embed ") : QString(),
                                                     out.range(link.range), out.range(link.labelRange)));
    out.section("previews");
    for (const BlockPreview& preview : result.blockPreviews)
        listPreview(out, preview);
    out.section("decorations");
    for (const BlockDecoration& decoration : result.blockDecorations)
        out.line(QStringLiteral("%1 at %2 indent %3").arg(decorationName(decoration), out.range(decoration.range)).arg(decoration.indent));
    out.section("syntax elements (markers)");
    // The element's whole range comes first, then its markers after the colon. An element without
    // markers ends at the colon.
    for (const SyntaxElement& element : result.syntaxElements)
        out.line(out.range(element.elementRange) + QStringLiteral(": ") + out.ranges(element.markerRanges()));
    // Drawn invisibly: the hidden-marker font; clear: kept in width (for a decoration drawn
    // over it) but not drawn; code font: set in the monospaced family.
    const auto isHidden = [](const TextAttributes& a) { return a.font && a.font->pointSizeF() < 0.1; };
    out.section("hidden");
    for (const TextRange& range : rangesWhere(result.attributedString, isHidden))
        out.line(out.range(range));
    out.section("clear, not hidden");
    // Hidden text is left out even when its colour is transparent, so no range falls under both
    // headings.
    for (const TextRange& range : rangesWhere(result.attributedString, [&](const TextAttributes& a) {
             return !isHidden(a) && a.color && a.color->alpha() == 0;
         }))
        out.line(out.range(range));
    // Asked of the system at run time and used only for comparing, so the family's name, which
    // varies between machines, stays out of the listing.
    const QString fixedFamily = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    out.section("code font");
    for (const TextRange& range : rangesWhere(result.attributedString, [&](const TextAttributes& a) {
             return a.font && a.font->family() == fixedFamily;
         }))
        out.line(out.range(range));
    return out.text();
}

// Returns an empty string for a file that cannot be opened as well as for an empty one, so callers
// check for emptiness before using the text.
QString readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

class TourGolden : public ::testing::TestWithParam<EditorMode> {};

TEST_P(TourGolden, ListsMatchTheCheckedInListing)
{
    const EditorMode mode = GetParam();
    const QString text = readFile(test::sourcePath(QStringLiteral("examples/tour/Welcome.md")));
    // Stops before an unreadable note could be styled as empty text and, in write mode, replace
    // the stored listing.
    ASSERT_FALSE(text.isEmpty());
    MarkdownStyler::Settings settings = test::stylerSettings(mode);
    // Names the notes that wiki links can point to, as the test has no real collection of notes to
    // take them from.
    settings.wikiTargets = {QStringLiteral("Projects"), QStringLiteral("Glossary")};
    const StylingResult result = MarkdownParser::styleDocument(text, settings);
    const QString actual = listing(text, result);

    const QString name = mode == EditorMode::preview ? QStringLiteral("Welcome.preview.txt") : QStringLiteral("Welcome.source.txt");
    const QString path = test::sourcePath(QStringLiteral("tests/markdown/styler/golden/") + name);
    // Comes before the stored listing is read, so a listing that does not exist yet can be
    // created. The skip ends the test here, and the run is reported as skipped and not as passed.
    if (qEnvironmentVariableIsSet("ZAV_WRITE_GOLDEN")) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(actual.toUtf8());
        GTEST_SKIP() << "wrote " << path.toStdString();
    }
    const QString expected = readFile(path);
    ASSERT_FALSE(expected.isEmpty()) << "no listing at " << path.toStdString();
    // Line by line, so a failure names the first differing line.
    const QStringList want = expected.split(u'\n');
    const QStringList got = actual.split(u'\n');
    // Stops at the shorter listing so neither index runs past its end. Lines are numbered from 1
    // in the message, as editors show them.
    for (qsizetype i = 0; i < std::min(want.size(), got.size()); ++i)
        ASSERT_EQ(got[i].toStdString(), want[i].toStdString()) << "line " << i + 1 << " of " << name.toStdString();
    // Catches the case where one listing is just the start of the other, which the loop lets
    // through.
    EXPECT_EQ(got.size(), want.size());
}

INSTANTIATE_TEST_SUITE_P(Modes, TourGolden, ::testing::Values(EditorMode::preview, EditorMode::source),
                         [](const auto& info) {
                             // The returned word becomes the last part of the test's name, as in
                             // Modes/TourGolden.ListsMatchTheCheckedInListing/preview. It must be
                             // unique for each mode and hold only characters GoogleTest allows in
                             // names.
                             return std::string(info.param == EditorMode::preview ? "preview" : "source");
                         });

} // namespace
} // namespace zav
