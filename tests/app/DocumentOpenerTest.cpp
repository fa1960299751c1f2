/*
 * Drives a document opener against a real document controller and real windows, while downloads
 * and time are faked. A file on disk reaches the controller at once; for a missing one a download
 * is requested, and the fake clock is stepped through the checks until the file arrives or the
 * wait ends. The window tests follow what comes after: a new document joins the front document
 * window as a tab, and activating or closing windows changes which one is front. They wait on the
 * real event loop, over which the fake clock has no hold.
 */
#include "app/DocumentOpener.h"

#include "platform/ui/CloudFiles.h"
#include "platform/ui/DocumentController.h"
#include "platform/ui/Scheduler.h"
#include "platform/ui/Window.h"
#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace zav;
using namespace std::chrono_literals;

namespace {

// A clock that moves only when the test advances it.
class FakeScheduler : public Scheduler {
public:
    // Keeps the due time as an absolute value: a pause of 100ms asked for at 300ms falls due at
    // 400ms.
    void after(std::chrono::milliseconds pause, std::function<void()> work) override
    {
        pending.push_back({now + pause, std::move(work)});
    }
    // Runs every task due up to `time`, in due order, including tasks they schedule.
    void advanceTo(std::chrono::milliseconds time)
    {
        // Searches afresh on every turn, since a task may add another that is also due by `time`.
        // Of tasks due together, min_element gives the first in the list, so they run in the order
        // they were added.
        for (;;) {
            auto next = std::min_element(pending.begin(), pending.end(), [](auto& a, auto& b) { return a.due < b.due; });
            if (next == pending.end() || next->due > time)
                break;
            // The clock stands at the task's own due time while it runs, so a task that schedules
            // its successor counts from there. Counting from `time` instead, one jump to 15000ms
            // would run the first task of a chain and leave the rest pending.
            now = next->due;
            // Moved out and erased before the call: the work may call after(), which can
            // reallocate the vector and leave `next` dangling.
            auto work = std::move(next->work);
            pending.erase(next);
            work();
        }
        now = time;
    }
    struct Task {
        std::chrono::milliseconds due;
        std::function<void()> work;
    };
    std::chrono::milliseconds now{0};
    std::vector<Task> pending;
};

// Accepts a request but never produces the file, so the test decides when it arrives by calling
// touch().
class PendingCloud : public CloudFiles {
public:
    std::optional<QString> startDownloading(const QString& path) override
    {
        requests.push_back(path);
        return std::nullopt; // accepted; the file arrives later
    }
    QStringList requests;
};

class RecordingController : public DocumentController {
public:
    // Notes the URL and still opens the document for real, so `opened` counts requests and not
    // documents.
    void openDocument(const QUrl& url, bool display, Completion completion) override
    {
        opened.push_back(url);
        DocumentController::openDocument(url, display, std::move(completion));
    }
    std::vector<QUrl> opened;
};

// Creates an empty file, or empties an existing one. A failed assertion leaves this function
// alone; the calling test goes on.
void touch(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

Window* windowOf(Document* document) { return document->windowControllers().front()->window(); }

struct OpenerFixture : ::testing::Test {
    QTemporaryDir dir;
    FakeScheduler clock;
    PendingCloud cloud;
    RecordingController documents;
    // Declared after the three objects it is built from, so it is constructed after them and
    // destroyed before them.
    DocumentOpener opener{documents, cloud, clock};
    QUrl url(const char* name) { return QUrl::fromLocalFile(dir.filePath(name)); }
    // Opens a document in a window of its own, as the application does for a file it is given.
    Window* openSeparately(const char* name)
    {
        touch(dir.filePath(name));
        Document* opened = nullptr;
        // Goes past the opener, which would make the new window a tab of the front one. The
        // completion may come later, hence the wait; without a document in time the result is
        // null.
        documents.openDocument(url(name), true, [&](Document* d, bool, std::optional<QString>) { opened = d; });
        test::waitUntil([&] { return opened != nullptr; });
        return opened != nullptr ? windowOf(opened) : nullptr;
    }
};

} // namespace

TEST_F(OpenerFixture, ExistingFileOpensAtOnceWithoutDownload)
{
    touch(dir.filePath("a.md"));
    opener.openDocument(url("a.md"));
    EXPECT_TRUE(cloud.requests.isEmpty());
    EXPECT_EQ(documents.opened.size(), 1u);
}

TEST_F(OpenerFixture, ArrivingFileOpensAtTheFirstCheckAfterIt)
{
    opener.openDocument(url("late.md"));
    EXPECT_EQ(cloud.requests.size(), 1);
    clock.advanceTo(350ms);
    EXPECT_TRUE(documents.opened.empty());
    // With the fourth check at 400ms, the checks lie 100ms apart: a file created at 350ms is still
    // unnoticed at 399ms.
    touch(dir.filePath("late.md"));
    clock.advanceTo(399ms);
    EXPECT_TRUE(documents.opened.empty());
    clock.advanceTo(400ms); // the fourth check
    EXPECT_EQ(documents.opened.size(), 1u);
}

TEST_F(OpenerFixture, MissingFileIsOpenedAfterTheLastCheck)
{
    opener.openDocument(url("never.md"));
    clock.advanceTo(14999ms);
    EXPECT_TRUE(documents.opened.empty());
    // The wait ends here: the controller gets the URL although there is no file, and no further
    // check stays scheduled.
    clock.advanceTo(15000ms);
    EXPECT_EQ(documents.opened.size(), 1u);
    EXPECT_TRUE(clock.pending.empty());
}

TEST_F(OpenerFixture, FailedDownloadRequestOpensAtOnce)
{
    CloudFiles linuxCloud; // nothing to download here: the request fails
    DocumentOpener plain(documents, linuxCloud, clock);
    plain.openDocument(url("gone.md"));
    EXPECT_EQ(documents.opened.size(), 1u);
    // Without an accepted request there is nothing to wait for, so no check may be left on the
    // clock.
    EXPECT_TRUE(clock.pending.empty());
}

TEST_F(OpenerFixture, NewDocumentBecomesATabOfTheFrontDocumentWindow)
{
    touch(dir.filePath("host.md"));
    touch(dir.filePath("next.md"));
    opener.openDocument(url("host.md"));
    Window* host = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        host = documents.documents().empty() ? nullptr : windowOf(documents.documents().front());
        return host != nullptr && Window::keyWindow() == host;
    }));
    EXPECT_EQ(opener.frontDocumentWindow(), host);

    Window panel(true); // a key panel that belongs to no document is passed over
    panel.makeKeyAndOrderFront();
    ASSERT_TRUE(test::waitUntil([&] { return Window::keyWindow() == &panel; }));
    EXPECT_EQ(opener.frontDocumentWindow(), host);

    opener.openDocument(url("next.md"));
    // The second document alone does not prove the tab, so the wait covers the tab group too.
    ASSERT_TRUE(test::waitUntil([&] { return documents.documents().size() == 2 && host->tabGroup(); }));
    Window* added = windowOf(documents.documents().back());
    EXPECT_EQ(host->tabGroup(), added->tabGroup());
    EXPECT_EQ(host->tabGroup()->windows.size(), 2u);
    EXPECT_EQ(added->topLevelWidget(), host->topLevelWidget()); // one frame holds both
    EXPECT_TRUE(test::waitUntil([&] { return Window::keyWindow() == added; }));

    opener.openDocument(url("next.md")); // already open: no further tab
    // Lets queued events run, so that a tab added late would show in the count.
    test::processEvents();
    EXPECT_EQ(host->tabGroup()->windows.size(), 2u);
}

TEST_F(OpenerFixture, FrontDocumentWindowFollowsTheWindowTheUserActivates)
{
    Window* a = openSeparately("a.md");
    Window* b = openSeparately("b.md");
    ASSERT_TRUE(test::waitUntil([&] { return Window::keyWindow() == b; }));
    EXPECT_EQ(opener.frontDocumentWindow(), b);
    a->widget()->activateWindow(); // a click on the other window
    ASSERT_TRUE(test::waitUntil([&] { return Window::keyWindow() == a; }));
    EXPECT_EQ(opener.frontDocumentWindow(), a);
}

TEST_F(OpenerFixture, ClosedWindowClosesItsDocumentAndNeverHostsTheNextOne)
{
    Window* a = openSeparately("a.md");
    Window* b = openSeparately("b.md");
    ASSERT_TRUE(test::waitUntil([&] { return Window::keyWindow() == b; }));
    QTest::mouseClick(b->standardWindowButton(Window::StandardButton::close), Qt::LeftButton);
    // Nothing is awaited after the click, so the document must be gone by the time the click
    // returns.
    ASSERT_EQ(documents.documents().size(), 1u);
    EXPECT_EQ(windowOf(documents.documents().front()), a);
    EXPECT_EQ(opener.frontDocumentWindow(), a);

    touch(dir.filePath("c.md"));
    opener.openDocument(url("c.md"));
    ASSERT_TRUE(test::waitUntil([&] { return documents.documents().size() == 2; }));
    Window* c = windowOf(documents.documents().back());
    ASSERT_TRUE(test::waitUntil([&] { return a->tabGroup() != nullptr; }));
    EXPECT_EQ(a->tabGroup(), c->tabGroup());

    // Closing the tab closes that document only.
    c->close();
    ASSERT_EQ(documents.documents().size(), 1u);
    // Two tabs less one leave a single window, which belongs to no tab group any more but stays on
    // screen.
    EXPECT_FALSE(a->tabGroup());
    EXPECT_TRUE(a->isVisible());
}

TEST(AddWindowAsTab, RefusesMissingHiddenOrSelfHosts)
{
    Window window;
    Window hidden;
    DocumentOpener::addWindowAsTab(&window, nullptr);
    DocumentOpener::addWindowAsTab(&window, &window);
    // The host was never shown, so it is refused like a missing one and neither window gets a tab
    // group.
    DocumentOpener::addWindowAsTab(&window, &hidden);
    EXPECT_FALSE(window.tabGroup());
    EXPECT_FALSE(hidden.tabGroup());
}
