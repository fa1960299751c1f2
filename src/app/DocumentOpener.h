#pragma once

#include <QUrl>

#include <chrono>

namespace zav {

class CloudFiles;
class DocumentController;
class Scheduler;
class Window;

// Opens a note as a new tab of the document window in front, first waiting (0.1 s polls, at
// most 150) for a cloud file that is not downloaded yet. Main thread only.
class DocumentOpener {
public:
    static constexpr std::chrono::milliseconds pauseBetweenChecks{100};
    static constexpr int lastAttempt = 150;

    DocumentOpener(DocumentController& documents, CloudFiles& cloud, Scheduler& scheduler);
    // The application's shared document controller, cloud store and main-thread scheduler.
    DocumentOpener();

    void openDocument(const QUrl& url, bool afterDownload = false);
    Window* frontDocumentWindow() const;
    static void addWindowAsTab(Window* window, Window* host);

private:
    void check(const QUrl& url, int attempt);
    void scheduleCheck(const QUrl& url, int attempt);

    DocumentController& documents_;
    CloudFiles& cloud_;
    Scheduler& scheduler_;
};

} // namespace zav
