#pragma once

// Opens the links a reader clicks in a note. Web and mail addresses open at once; a file, a
// folder or an address of any other scheme opens only after the reader said yes to a question
// that names it, and a program is never started: the folder that holds it is shown instead. A
// click in a document can therefore never run something the reader did not ask for.
// One shared instance serves the editor's text view, its coordinator and its controller, so
// they all follow these rules; tests answer the question through `setConfirmation`.
// Main thread only.

#include <QString>
#include <QUrl>

#include <functional>

namespace zav {

class LinkOpener {
public:
    // Asked before anything but a web or mail address opens; the question names the target.
    // True lets it open.
    using Confirmation = std::function<bool(const QString& question)>;

    enum class Outcome {
        opened,    // handed to the system (for a program: its folder)
        declined,  // the reader said no
        failed,    // nothing to open (an empty address, a file that is not there) or the system refused
    };

    // Asks with a message box over the active window.
    LinkOpener();
    explicit LinkOpener(Confirmation confirmation);

    static LinkOpener& shared();

    // An empty confirmation puts the message box back.
    void setConfirmation(Confirmation confirmation);
    const Confirmation& confirmation() const { return confirmation_; }

    Outcome open(const QUrl& url);

    // http, https and mailto: addresses that open without a question.
    static bool opensAtOnce(const QUrl& url);
    // A file the system would run rather than show: marked executable, or of a kind that
    // launches something when opened (scripts, installers, desktop entries, application bundles).
    static bool isProgram(const QString& path);

private:
    bool confirm(const QString& question) const;

    Confirmation confirmation_;
};

// Replaces the shared opener's question for the life of the scope (tests, and callers that
// already asked the reader), then puts the earlier one back.
class LinkConfirmationScope {
public:
    explicit LinkConfirmationScope(LinkOpener::Confirmation confirmation, LinkOpener& opener = LinkOpener::shared());
    LinkConfirmationScope(const LinkConfirmationScope&) = delete;
    LinkConfirmationScope& operator=(const LinkConfirmationScope&) = delete;
    ~LinkConfirmationScope();

private:
    LinkOpener& opener_;
    LinkOpener::Confirmation saved_;
};

} // namespace zav
