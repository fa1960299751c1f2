/*
 * Turns a request for a note into an immediate open or a chain of timed checks that ends in one.
 * For a missing file openDocument asks the cloud store to download it, then scheduleCheck and
 * check take turns until it exists or the attempts run out. They return to openDocument with
 * afterDownload set, which skips the existence test and so cannot start a second wait. The host
 * window is looked up after any wait, just before the open request.
 */
#include "app/DocumentOpener.h"

#include "platform/MainActor.h"
#include "platform/ui/CloudFiles.h"
#include "platform/ui/DocumentController.h"
#include "platform/ui/Scheduler.h"
#include "platform/ui/Window.h"

#include <QFileInfo>
#include <QPointer>

namespace zav {

namespace {
bool fileExists(const QUrl& url) { return QFileInfo::exists(url.toLocalFile()); }
} // namespace

DocumentOpener::DocumentOpener(DocumentController& documents, CloudFiles& cloud, Scheduler& scheduler)
    : documents_(documents)
    , cloud_(cloud)
    , scheduler_(scheduler)
{
}

DocumentOpener::DocumentOpener()
    : DocumentOpener(DocumentController::shared(), CloudFiles::shared(), Scheduler::main())
{
}

void DocumentOpener::openDocument(const QUrl& url, bool afterDownload)
{
    assertMainActor("DocumentOpener::openDocument");
    if (!afterDownload && !fileExists(url)) {
        // The second existence test catches a file that arrived while the download was being
        // requested.
        if (cloud_.startDownloading(url.toLocalFile()).has_value() || fileExists(url)) {
            openDocument(url, true); // a failed request is not reported: open at once
            return;
        }
        scheduleCheck(url, 1);
        return;
    }
    // The host is the window in front when the user asked, found before the open request.
    QPointer<Window> host = frontDocumentWindow();
    // The QPointer turns null if the host is destroyed before the completion runs, and
    // addWindowAsTab then does nothing. A document that was already open keeps its window where it
    // is.
    documents_.openDocument(url, true, [host](Document* document, bool wasAlreadyOpen, std::optional<QString>) {
        assertMainActor("DocumentOpener completion");
        if (wasAlreadyOpen || document == nullptr || document->windowControllers().empty())
            return;
        if (Window* window = document->windowControllers().front()->window())
            addWindowAsTab(window, host.data());
    });
}

void DocumentOpener::scheduleCheck(const QUrl& url, int attempt)
{
    // The chain holds its own copy of the opener, so a wait outlives the object that started it.
    scheduler_.after(pauseBetweenChecks, [opener = *this, url, attempt]() mutable { opener.check(url, attempt); });
}

void DocumentOpener::check(const QUrl& url, int attempt)
{
    // Attempts run from 1 to 150, one every 100 ms, so after about 15 seconds the open is tried
    // even with the file still missing.
    if (fileExists(url) || attempt >= lastAttempt) {
        openDocument(url, true);
        return;
    }
    scheduleCheck(url, attempt + 1);
}

Window* DocumentOpener::frontDocumentWindow() const
{
    // Order is priority: key window, main window, then the rest as ordered. A window may be listed
    // twice, which is harmless because the first match wins.
    std::vector<Window*> candidates;
    if (Window* key = Window::keyWindow())
        candidates.push_back(key);
    if (Window* main = Window::mainWindow())
        candidates.push_back(main);
    for (Window* window : Window::orderedWindows())
        candidates.push_back(window);
    const auto documents = documents_.documents();
    for (Window* candidate : candidates) {
        for (Document* document : documents) {
            for (const auto& controller : document->windowControllers()) {
                if (controller->window() == candidate)
                    return candidate;
            }
        }
    }
    return nullptr;
}

void DocumentOpener::addWindowAsTab(Window* window, Window* host)
{
    if (host == nullptr || host == window || !host->isVisible())
        return;
    // Two windows without a tab group would compare equal as null, hence the test for a group
    // first.
    if (window->tabGroup() && window->tabGroup() == host->tabGroup())
        return;
    host->addTabbedWindow(window, Window::Ordering::above);
    window->makeKeyAndOrderFront();
}

} // namespace zav
