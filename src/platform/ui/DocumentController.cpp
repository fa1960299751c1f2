#include "platform/ui/DocumentController.h"

#include "platform/MainActor.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>

namespace zav {

namespace {

std::unique_ptr<Document> makeDefaultDocument(const QUrl& url)
{
    auto document = std::make_unique<Document>(url);
    document->addWindowController(std::make_unique<WindowController>(std::make_unique<Window>()));
    return document;
}

} // namespace

DocumentController::DocumentController(DocumentFactory factory)
    : factory_(factory ? std::move(factory) : DocumentFactory(makeDefaultDocument))
{
}

DocumentController::~DocumentController()
{
    // The shared controller goes away after the application: widgets can no longer be destroyed
    // then, so documents still open at exit are left to the process's end.
    if (QCoreApplication::instance() == nullptr) {
        for (auto& document : documents_)
            static_cast<void>(document.release());
    }
}

DocumentController& DocumentController::shared()
{
    static DocumentController controller;
    return controller;
}

void DocumentController::openDocument(const QUrl& url, bool display, Completion completion)
{
    assertMainActor("DocumentController::openDocument");
    for (const auto& document : documents_) {
        if (document->url() == url) {
            postToMain([document = QPointer<Document>(document.get()), completion] { completion(document.data(), true, std::nullopt); });
            return;
        }
    }
    if (url.isLocalFile() && !QFileInfo(url.toLocalFile()).isFile()) {
        postToMain([completion, url] { completion(nullptr, false, QStringLiteral("The file %1 could not be opened.").arg(url.toLocalFile())); });
        return;
    }
    documents_.push_back(factory_(url));
    Document* document = documents_.back().get();
    for (const auto& controller : document->windowControllers()) {
        if (Window* window = controller->window())
            QObject::connect(window, &Window::closed, document, [this, document] { windowClosed(document); });
    }
    if (display) {
        for (const auto& controller : document->windowControllers()) {
            if (controller->window() != nullptr)
                controller->window()->makeKeyAndOrderFront();
        }
    }
    // The document may be closed before the completion runs: it then reports no document.
    postToMain([document = QPointer<Document>(document), completion] { completion(document.data(), false, std::nullopt); });
}

std::vector<Document*> DocumentController::documents() const
{
    std::vector<Document*> open;
    for (const auto& document : documents_)
        open.push_back(document.get());
    return open;
}

void DocumentController::windowClosed(Document* document)
{
    for (const auto& controller : document->windowControllers()) {
        if (controller->window() != nullptr && !controller->window()->isClosed())
            return;
    }
    closeDocument(document);
}

void DocumentController::closeDocument(Document* document)
{
    assertMainActor("DocumentController::closeDocument");
    const auto found = std::find_if(documents_.begin(), documents_.end(), [document](const auto& d) { return d.get() == document; });
    if (found == documents_.end())
        return;
    Document* closing = found->release();
    documents_.erase(found);
    for (const auto& controller : closing->windowControllers()) {
        if (Window* window = controller->window()) {
            QObject::disconnect(window, &Window::closed, closing, nullptr);
            window->close();
        }
    }
    // Deferred deletion: a posted call that still holds widgets when the application goes away
    // would take them down inside Qt's own clean-up, where that deadlocks.
    closing->deleteLater();
}

} // namespace zav
