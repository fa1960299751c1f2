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

private:
    struct State;
    std::shared_ptr<SerialQueue> queue_;
    std::shared_ptr<State> state_;
};

} // namespace zav
