#include "support/FullPassAgreement.h"

#include "editor/text/styling/MarkdownSyntaxStyler.h"
#include "editor/text/ZavTextStorage.h"
#include "platform/text/TextView.h"

#include <gtest/gtest.h>

using namespace zav;

namespace {

// A table of `rows` rows (about 30 units each) between two paragraphs, or alone.
QString tableNote(int rows, bool alone, const QString& extra = {})
{
    QString text = alone ? QString() : QStringLiteral("Before the *table*.\n\n");
    text += QStringLiteral("| id | name | amount | note |\n|---|---|---:|---|\n");
    for (int i = 1; i <= rows; ++i)
        text += QStringLiteral("| %1 | item %2 | %3.5 | *n* %4 |\n").arg(i).arg(i * 7).arg(i % 97).arg(i % 13);
    if (!alone)
        text += QStringLiteral("\nAfter the table.\n");
    return text + extra;
}

} // namespace

// A key in one cell of a long table restyles that row alone, and the note then styles as a full
// pass styles it; whatever could reach past the cell (or a table too short to be worth it) takes
// the old way, a restyle of the whole table (here a full pass).
TEST(StylerTableCellEdit, AKeyInACellStylesItsRowAsAFullPassWould)
{
    MarkdownSyntaxStyler::setVerificationEnabled(true);
    struct Case {
        const char* name;
        QString text;
        QString inside; // the edit goes right after the first match of this
        qsizetype removed;
        QString inserted;
        EditorMode mode;
        bool inCell;
    };
    const QString note = tableNote(700, false);
    const QString alone = tableNote(700, true);
    QString withMath = note;
    withMath.replace(QStringLiteral("| item 350 |"), QStringLiteral("| item $350$ |"));
    const QString row34 = QStringLiteral("| 34 | item 238 | 34.5 | *n* 8 |");
    // A last line without edges is a row of one cell; typed at the note's end, it is a row added.
    const QString row700 = QStringLiteral("| 700 | item 4900 | 21.5 | *n* 11 |\n");
    const QString added = alone + QStringLiteral("ab");
    const Case cases[] = {
        {"a letter in an inner row", note, QStringLiteral("| item 35"), 0, QStringLiteral("x"), EditorMode::preview, true},
        {"a letter in the header's first cell", alone, QStringLiteral("| "), 0, QStringLiteral("x"), EditorMode::preview, true},
        {"a letter in the header beside a paragraph", note, QStringLiteral("| id"), 0, QStringLiteral("x"), EditorMode::preview, true},
        {"emphasis typed in a cell", note, QStringLiteral("| item 70"), 0, QStringLiteral(" *b*"), EditorMode::preview, true},
        {"a code span typed in a cell", note, QStringLiteral("| item 77"), 0, QStringLiteral(" `c`"), EditorMode::preview, true},
        {"a letter deleted", note, QStringLiteral("| item 4"), 1, QString(), EditorMode::preview, true},
        {"a cell emptied", note, QStringLiteral("| 12 | "), 7, QString(), EditorMode::preview, true},
        {"a letter in the last row", note, QStringLiteral("| 700 | item"), 0, QStringLiteral("x"), EditorMode::preview, false},
        {"a letter in the last row that ends the note", alone, QStringLiteral("| 700 | item"), 0, QStringLiteral("x"), EditorMode::preview, true},
        {"a letter in a row added at the end", added, row700 + u'a', 0, QStringLiteral("x"), EditorMode::preview, true},
        {"a letter deleted from a row added at the end", added, row700 + u'a', 1, QString(), EditorMode::preview, true},
        {"a row added at the end emptied", added, row700, 2, QString(), EditorMode::preview, false},
        {"a heading begun in a row added at the end", added, row700, 0, QStringLiteral("# "), EditorMode::preview, false},
        {"a letter in a last row with a paragraph after it", added + QStringLiteral("\n\nAfter\n"), row700 + u'a', 0,
            QStringLiteral("x"), EditorMode::preview, false},
        {"a cell edge typed", note, QStringLiteral("| item 35"), 0, QStringLiteral("|"), EditorMode::preview, false},
        {"an escape typed", note, QStringLiteral("| item 35"), 0, QStringLiteral("\\"), EditorMode::preview, false},
        {"a link typed", note, QStringLiteral("| item 35"), 0, QStringLiteral("[a]"), EditorMode::preview, false},
        {"a line break typed", note, QStringLiteral("| item 35"), 0, QStringLiteral("\n"), EditorMode::preview, false},
        {"a letter in the delimiter row", note, QStringLiteral("|---"), 0, QStringLiteral("-"), EditorMode::preview, false},
        {"a letter before the first edge", note, row34 + u'\n', 0, QStringLiteral("x"), EditorMode::preview, false},
        {"a letter after the last edge", note, row34, 0, QStringLiteral("x"), EditorMode::preview, false},
        {"a short table", tableNote(100, false), QStringLiteral("| item 35"), 0, QStringLiteral("x"), EditorMode::preview, false},
        {"math elsewhere in the table", withMath, QStringLiteral("| item 35"), 0, QStringLiteral("x"), EditorMode::preview, false},
        {"source mode", note, QStringLiteral("| item 35"), 0, QStringLiteral("x"), EditorMode::source, false},
        {"a table comment after the table", tableNote(700, true, QStringLiteral("<!-- zav:table {} -->\n")),
            QStringLiteral("| item 35"), 0, QStringLiteral("x"), EditorMode::preview, false},
    };
    for (const Case& c : cases) {
        TextView view{std::make_unique<ZavTextStorage>()};
        view.setPlainText(c.text);
        MarkdownSyntaxStyler styler;
        view.setSelectedRange({0, 0});
        styler.style(view, c.mode, false, std::nullopt, 1);
        ASSERT_TRUE(styler.unstyled().empty()) << c.name;
        const qint64 disagreements = MarkdownSyntaxStyler::disagreementCount();

        const qsizetype at = c.text.indexOf(c.inside) + c.inside.size();
        ASSERT_GE(at, c.inside.size()) << c.name;
        view.textStorage().replaceCharacters({at, c.removed}, AttributedString(c.inserted, styler.baseAttributes()));
        view.setSelectedRange({at + c.inserted.size(), 0});
        styler.pendingEdit = PendingEdit{at, at + c.removed, at + c.inserted.size()};
        styler.pendingRevision = 2;
        styler.style(view, c.mode, false, std::nullopt, 2);

        EXPECT_EQ(styler.tableCellEdits(), c.inCell ? 1 : 0) << c.name;
        // The row's way styles no more than the row: no pass over the whole note or table.
        if (c.inCell) {
            EXPECT_EQ(styler.fullPasses(), 1) << c.name;
        }
        EXPECT_EQ(MarkdownSyntaxStyler::disagreementCount(), disagreements) << c.name;
        EXPECT_EQ(test::disagreementsWithAFullPass(styler, view, c.mode), std::vector<QString>{}) << c.name;
    }
    MarkdownSyntaxStyler::setVerificationEnabled(false);
}

// A second key in the same table looks only around its edit for what the first key found absent
// from the table and the note: what that edit joins (a highlight, a table comment's marker) still
// takes the old way.
TEST(StylerTableCellEdit, ASecondKeyTakesTheOldWayWhenItsEditJoinsFarReachingText)
{
    MarkdownSyntaxStyler::setVerificationEnabled(true);
    struct Edit {
        QString after; // the edit goes right after the first match of this
        qsizetype removed;
        QString inserted;
    };
    struct Case {
        const char* name;
        QString text;
        Edit second;
        bool secondInCell;
    };
    const auto withCell = [](const QString& cell) {
        QString text = tableNote(700, false);
        text.replace(QStringLiteral("| item 350 |"), QStringLiteral("| %1 |").arg(cell));
        return text;
    };
    const Case cases[] = {
        {"another letter", tableNote(700, false), {QStringLiteral("| item 42"), 0, QStringLiteral("z")}, true},
        {"a highlight joined by a deletion", withCell(QStringLiteral("a=x=b")), {QStringLiteral("a="), 1, QString()}, false},
        {"a table comment's marker completed", withCell(QStringLiteral("zav:tabl")), {QStringLiteral("zav:tabl"), 0, QStringLiteral("e")},
            false},
    };
    for (const Case& c : cases) {
        TextView view{std::make_unique<ZavTextStorage>()};
        view.setPlainText(c.text);
        MarkdownSyntaxStyler styler;
        view.setSelectedRange({0, 0});
        styler.style(view, EditorMode::preview, false, std::nullopt, 1);
        const qint64 disagreements = MarkdownSyntaxStyler::disagreementCount();
        const Edit first{QStringLiteral("| item 35"), 0, QStringLiteral("y")};
        qint64 revision = 1;
        for (const Edit& edit : {first, c.second}) {
            const QString text = view.string();
            const qsizetype at = text.indexOf(edit.after) + edit.after.size();
            ASSERT_GE(at, edit.after.size()) << c.name;
            view.textStorage().replaceCharacters({at, edit.removed}, AttributedString(edit.inserted, styler.baseAttributes()));
            view.setSelectedRange({at + edit.inserted.size(), 0});
            styler.pendingEdit = PendingEdit{at, at + edit.removed, at + edit.inserted.size()};
            styler.pendingRevision = ++revision;
            styler.style(view, EditorMode::preview, false, std::nullopt, revision);
            EXPECT_EQ(test::disagreementsWithAFullPass(styler, view, EditorMode::preview), std::vector<QString>{}) << c.name;
        }
        EXPECT_EQ(styler.tableCellEdits(), c.secondInCell ? 2 : 1) << c.name;
        EXPECT_EQ(MarkdownSyntaxStyler::disagreementCount(), disagreements) << c.name;
    }
    MarkdownSyntaxStyler::setVerificationEnabled(false);
}
