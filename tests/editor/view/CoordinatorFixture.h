#pragma once

// A real Markdown text view, shown offscreen, with its coordinator installed as the editor's
// program installs it: delegate hooks, storage observer, styler theme, bound text. Deferred work
// goes to a queue the test runs by hand, so every turn is counted and none runs by surprise.

#include "editor/view/MarkdownEditorView.h"
#include "platform/ui/Scheduler.h"
#include "shared/PerfSignposter.h"
#include "themes/Theme.h"

#include <QApplication>
#include <QScrollBar>
#include <QTest>

#include <deque>
#include <functional>

namespace zav::test {

// Posted work waits here until the test runs it.
class ManualScheduler : public Scheduler {
public:
    void after(std::chrono::milliseconds, std::function<void()> work) override { queue.push_back(std::move(work)); }
    // Runs queued work, including work it queues, up to `limit` turns; gives the turns run.
    int runAll(int limit = 1000)
    {
        int turns = 0;
        while (!queue.empty() && turns < limit) {
            auto work = std::move(queue.front());
            queue.pop_front();
            work();
            ++turns;
        }
        return turns;
    }
    // Runs only the work queued now.
    int runQueued()
    {
        std::deque<std::function<void()>> now;
        now.swap(queue);
        for (auto& work : now)
            work();
        return int(now.size());
    }
    std::deque<std::function<void()>> queue;
};

struct CoordinatorFixture {
    MarkdownTextView view;
    MarkdownEditorView::Coordinator coordinator;
    ManualScheduler scheduler;
    QString bound;         // the owner's copy of the text
    int bindingWrites = 0; // writes into the owner's copy
    std::vector<TextRange> fragmentLog; // paragraphs laid out, in order

    explicit CoordinatorFixture(EditorMode mode = EditorMode::preview, QSize size = QSize(600, 400))
    {
        coordinator.scheduler = &scheduler;
        coordinator.mode = mode;
        coordinator.theme = Theme::defaultTheme();
        coordinator.styler.theme = coordinator.theme;
        coordinator.text.get = [this] { return bound; };
        coordinator.text.set = [this](const QString& text) {
            bound = text;
            ++bindingWrites;
        };
        coordinator.install(view);
        coordinator.observeStorage();
        view.layoutManager().setFragmentFactory([this](TextRange paragraph) {
            fragmentLog.push_back(paragraph);
            return coordinator.textLayoutFragment(paragraph);
        });
        view.resize(size);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    // Replaces the text as the owner does (no fan-out), styles it and lays out the viewport.
    void load(const QString& text, qsizetype caret = 0)
    {
        coordinator.isUpdatingFromCode = true;
        view.setPlainText(text);
        view.setSelectedRange({caret, 0});
        coordinator.isUpdatingFromCode = false;
        coordinator.restyle(false);
        scheduler.runAll();
        settle();
    }

    // Lets the view lay out and paint, and the painters run their turns.
    void settle()
    {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }

    void caret(qsizetype location, qsizetype length = 0) { view.setSelectedRange({location, length}); }

    // Types through the key events a person makes.
    void type(const QString& keys)
    {
        view.setFocus();
        for (const QChar c : keys) {
            if (c == u'\n')
                QTest::keyClick(&view, Qt::Key_Return);
            else
                QTest::keyClicks(&view, QString(c));
        }
    }

    // Paragraphs laid out again so far ("fragment" signposts).
    static qint64 fragments() { return perfSignposter().totals(QStringLiteral("fragment")).count; }
    static qint64 restyles() { return perfSignposter().totals(QStringLiteral("restyle")).count; }
    int scrollY() const { return view.verticalScrollBar()->value(); }
};

} // namespace zav::test
