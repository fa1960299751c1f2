// A click on a footnote reference in zav-edit's window takes the caret to the footnote's
// definition, whatever shape of label cmark-gfm accepts.
#include "EditorWindow.h"
#include "ShownEditorWindow.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace zav;

namespace {

// The note written into `dir` and shown in a preview-mode window.
std::unique_ptr<EditorWindow> footnoteNoteInPreview(const QTemporaryDir& dir, const QString& note)
{
    const QString path = dir.filePath(QStringLiteral("note.md"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return nullptr;
    file.write(note.toUtf8());
    file.close();
    auto window = test::shownEditorWindow(path, QSize(700, 900));
    window->setMode(EditorMode::preview);
    return window;
}

// A plain click on the unit at `at`, the caret first taken away to the start.
void clickOnUnit(MarkdownTextView& view, qsizetype at)
{
    view.setSelectedRange({0, 0});
    test::processEvents();
    view.scrollRangeToVisible({at, 1});
    view.layoutManager().ensureLayout(TextRange{at, 1});
    const QRectF segment = view.layoutManager().textSegments({at, 1}).front();
    // Text container positions less the document offset are viewport positions.
    const QPoint point = (segment.center() - view.documentOffset()).toPoint();
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, point);
    test::processEvents();
}

} // namespace

TEST(EditorWindowFootnotes, AClickOnAReferenceGoesToItsDefinitionForEveryLabelShape)
{
    struct Row {
        const char* name;
        QString label;
    };
    const Row rows[] = {
        {"a number", QStringLiteral("1")},
        {"a number of two digits", QStringLiteral("12")},
        {"a hexadecimal-looking label", QStringLiteral("0x10")},
        {"capitals", QStringLiteral("Source")},
        {"a colon", QStringLiteral("x:y")},
        {"letters outside ASCII", QStringLiteral("\u00FCber")},
        {"an underscore", QStringLiteral("a_b")},
        {"a hyphen", QStringLiteral("a-b")},
    };
    QString note = QStringLiteral("# Notes\n\n");
    for (const Row& row : rows)
        note += QStringLiteral("A claim[^%1] here.\n\n").arg(row.label);
    for (const Row& row : rows)
        note += QStringLiteral("[^%1]: What %1 says.\n\n").arg(row.label);

    QTemporaryDir dir;
    const auto window = footnoteNoteInPreview(dir, note);
    ASSERT_TRUE(window);
    MarkdownTextView& view = window->textView();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A click on the middle of the label of the reference.
        const qsizetype reference = note.indexOf(QStringLiteral("[^%1] here").arg(row.label));
        ASSERT_GE(reference, 0);
        clickOnUnit(view, reference + 2 + row.label.size() / 2);
        EXPECT_EQ(view.selectedRange(), (TextRange{note.indexOf(QStringLiteral("[^%1]:").arg(row.label)), 0}))
            << row.label.toStdString();
    }
}

// "[^id]:" in the middle of a sentence is a reference followed by a colon: it is a link like any
// other, and no click lands on it. Every click goes to the definition that begins its line, in
// a quote or a list item as well.
TEST(EditorWindowFootnotes, AClickGoesToTheDefinitionThatBeginsALineNotToAColonAfterAReference)
{
    const QString note = QStringLiteral(
        "# Notes\n\n"
        "Each release[^1]: they take a week.\n\n"
        "Later[^1] again, and a quote[^q]: see.\n\n"
        "> [^q]: The quoted definition.\n\n"
        "- item\n"
        "  [^1]: The definition in a list item.\n");
    struct Row {
        const char* name;
        QString clicked;  // text that starts with the reference clicked
        QString definition;
    };
    const Row rows[] = {
        {"a reference followed by a colon", QStringLiteral("[^1]: they"), QStringLiteral("[^1]: The definition")},
        {"a later reference", QStringLiteral("[^1] again"), QStringLiteral("[^1]: The definition")},
        {"a reference whose definition is quoted", QStringLiteral("[^q]: see"), QStringLiteral("[^q]: The quoted")},
    };

    QTemporaryDir dir;
    const auto window = footnoteNoteInPreview(dir, note);
    ASSERT_TRUE(window);
    MarkdownTextView& view = window->textView();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const qsizetype reference = note.indexOf(row.clicked);
        ASSERT_GE(reference, 0);
        clickOnUnit(view, reference + 2); // the label
        EXPECT_EQ(view.selectedRange().location, note.indexOf(row.definition));
        EXPECT_EQ(view.selectedRange().length, 0);
    }
}
