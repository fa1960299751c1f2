#include "markdown/BackgroundHighlighter.h"

#include "platform/MainActor.h"
#include "platform/highlight/CodeSyntaxHighlighter.h"
#include "platform/highlight/SerialQueue.h"
#include "shared/PerfSignposter.h"

namespace zav {

// Touched only on the queue's thread.
struct BackgroundHighlighter::State {
    std::unique_ptr<CodeSyntaxHighlighter> highlighter;
    bool started = false;
    QString theme;
};

BackgroundHighlighter::BackgroundHighlighter(std::shared_ptr<SerialQueue> queue, QString initialTheme)
    : queue_(std::move(queue))
    , state_(std::make_shared<State>())
{
    state_->theme = std::move(initialTheme);
}

#if defined(__SANITIZE_ADDRESS__)
#define ZAV_SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZAV_SANITIZED_BUILD 1
#endif
#endif

namespace {

// Called on the queue's thread: the JavaScript context must go on the thread that made it.
void letGo(std::unique_ptr<CodeSyntaxHighlighter>& highlighter)
{
#ifdef ZAV_SANITIZED_BUILD
    // JavaScriptCore's teardown on a secondary thread runs std::shared_ptr code that the
    // sanitizer build instruments; its vptr check cannot read JavaScriptCore's types (built
    // without RTTI) and stops the program. Sanitized builds let the instance go undestroyed.
    (void)highlighter.release();
#endif
    highlighter.reset();
}

} // namespace

BackgroundHighlighter::~BackgroundHighlighter()
{
    queue_->async([state = std::move(state_)]() mutable {
        letGo(state->highlighter);
        state.reset();
    });
}

void BackgroundHighlighter::request(const QString& themeName, const QString& code, const std::optional<QString>& language,
                                    Completion completion)
{
    queue_->async([state = state_, themeName, code, language, completion = std::move(completion)] {
        if (!state->started) {
            PerfInterval interval(QStringLiteral("start background highlighter"));
            state->started = true;
            state->highlighter = CodeSyntaxHighlighter::create();
            if (state->highlighter)
                state->highlighter->setTheme(state->theme);
        }
        std::optional<AttributedString> result;
        if (state->highlighter && language) {
            if (themeName != state->theme && state->highlighter->setTheme(themeName))
                state->theme = themeName;
            {
                PerfInterval interval(QStringLiteral("highlight in background"));
                result = state->highlighter->highlight(code, *language);
            }
            if (result && result->string() != code)
                result.reset();
            if (code.size() >= longCodeLength) {
                letGo(state->highlighter);
                state->started = false;
            }
        }
        postToMain([completion, result = std::move(result)] { completion(result); });
    });
}

} // namespace zav
