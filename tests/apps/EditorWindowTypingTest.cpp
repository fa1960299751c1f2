// What zav-edit's window saves of text typed with its typing services on: smart quotes and
// dashes leave code alone, also a code span whose closing backticks are not typed yet.
#include "EditorWindow.h"
#include "ShownEditorWindow.h"

#include <QAction>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace zav;

namespace {

QAction* windowActionNamed(EditorWindow& window, const QString& text)
{
    for (QAction* action : window.findChildren<QAction*>())
        if (action->text() == text)
            return action;
    ADD_FAILURE() << "no action " << text.toStdString();
    return nullptr;
}

QByteArray savedBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Each row is typed key by key at the end of a note, in both modes, with Smart Quotes and Dashes
// switched on from the Edit menu, then saved.
TEST(EditorWindowTyping, SmartPunctuationLeavesACodeSpanBeingTypedAlone)
{
    struct Row {
        const char* name;
        QString typed;
        QString saved;
    };
    const Row rows[] = {
        {"a code span being typed", QStringLiteral("`it's a -- b`"), QStringLiteral("`it's a -- b`")},
        {"after a closed span", QStringLiteral("`x` it's a -- b"), QStringLiteral("`x` it\u2019s a \u2013 b")},
        // The backtick still gets its automatic partner, after the caret.
        {"after an escaped backtick", QStringLiteral("\\`it's a -- b"), QStringLiteral("\\`it\u2019s a \u2013 b`")},
    };
    const QString intro = QStringLiteral("Intro\n\n");
    for (const EditorMode mode : {EditorMode::preview, EditorMode::source}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            SCOPED_TRACE(mode == EditorMode::source ? "source mode" : "preview mode");
            QTemporaryDir dir;
            const QString path = dir.filePath(QStringLiteral("note.md"));
            {
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write(intro.toUtf8());
            }
            const auto window = test::shownEditorWindow(path);
            window->setMode(mode);
            QAction* smart = windowActionNamed(*window, QStringLiteral("Smart &Quotes and Dashes"));
            ASSERT_TRUE(smart);
            ASSERT_FALSE(smart->isChecked());
            smart->trigger();
            MarkdownTextView& view = window->textView();
            view.setSelectedRange({intro.size(), 0});
            QTest::keyClicks(&view, row.typed);
            // The setting is the process's: leave it off for the next window.
            smart->trigger();
            QString error;
            ASSERT_TRUE(window->save(&error)) << error.toStdString();
            EXPECT_EQ(QString::fromUtf8(savedBytes(path)), intro + row.saved);
        }
    }
}
