#pragma once

#include "platform/text/AttributedString.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace zav {

class SerialQueue;

// Highlights code off the main thread with its own highlighter instance, one request at a time
// on a serial queue its owner supplies; every completion is delivered on the main thread.
class BackgroundHighlighter {
public:
    using Completion = std::function<void(std::optional<AttributedString>)>;

    BackgroundHighlighter(std::shared_ptr<SerialQueue> queue, QString initialTheme);
    ~BackgroundHighlighter();

    void request(const QString& themeName, const QString& code, const std::optional<QString>& language,
                 Completion completion);

    // Highlighting this much code grows the script engine's heap far past the code's size, and the
    // heap keeps that size while the engine lives: the engine goes after such a request, and the
    // next request starts another (a start of some 60 ms, on the queue's thread).
    static constexpr qsizetype longCodeLength = 65536;

private:
    struct State;
    std::shared_ptr<SerialQueue> queue_;
    std::shared_ptr<State> state_;
};

} // namespace zav
