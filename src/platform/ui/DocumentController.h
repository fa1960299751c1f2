#pragma once

#include "platform/ui/Window.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zav {

class Document;

// Owns one window of a document.
class WindowController {
public:
    explicit WindowController(std::unique_ptr<Window> window) : window_(std::move(window)) {}
    Window* window() const { return window_.get(); }

private:
    std::unique_ptr<Window> window_;
};

// An open document with its window controllers.
class Document : public QObject {
    Q_OBJECT
public:
    explicit Document(QUrl url) : url_(std::move(url)) {}
    const QUrl& url() const { return url_; }
    const std::vector<std::unique_ptr<WindowController>>& windowControllers() const { return windowControllers_; }
    void addWindowController(std::unique_ptr<WindowController> controller) { windowControllers_.push_back(std::move(controller)); }

private:
    QUrl url_;
    std::vector<std::unique_ptr<WindowController>> windowControllers_;
};

// The application's open documents. Opening completes later, on the main thread, with the
// document, whether it was already open, and an error text when it failed.
class DocumentController {
public:
    using Completion = std::function<void(Document* document, bool wasAlreadyOpen, std::optional<QString> error)>;
    // Makes the document for a URL (with its windows); the default makes one empty window.
    using DocumentFactory = std::function<std::unique_ptr<Document>(const QUrl&)>;

    explicit DocumentController(DocumentFactory factory = {});
    virtual ~DocumentController();

    static DocumentController& shared();

    virtual void openDocument(const QUrl& url, bool display, Completion completion);
    std::vector<Document*> documents() const;
    // Takes the document out of the open documents and closes its windows; the document object
    // goes away on a later turn of the main loop (it may be closing from inside its own window).
    // A document is also closed when the last of its windows closes.
    void closeDocument(Document* document);

private:
    void windowClosed(Document* document);

    DocumentFactory factory_;
    std::vector<std::unique_ptr<Document>> documents_;
};

} // namespace zav
