#pragma once

#include "platform/QtHash.h"
#include "platform/text/AttributedString.h"
#include "shared/RecentCache.h"
#include "themes/Theme.h"

#include <QColor>
#include <QString>

#include <optional>
#include <vector>

namespace zav {

class CodeSyntaxHighlighter;

// The program's road to the code syntax highlighter: one shared instance, a cache of 400
// highlighted code texts and cached theme colours. Main thread only.
namespace CodeHighlighter {

inline constexpr std::int64_t cacheCapacity = 400;
inline constexpr const char* darkThemeName = "atom-one-dark";
inline constexpr const char* lightThemeName = "xcode";

struct Key {
    QString theme;
    QString language;
    size_t codeHash = 0;
    qsizetype length = 0;
    friend bool operator==(const Key&, const Key&) = default;
};

struct KeyHash {
    size_t operator()(const Key& key) const { return qHashMulti(0, key.theme, key.language, key.codeHash, key.length); }
};

using Cache = RecentCache<Key, AttributedString, KeyHash>;

// The first space-separated word of a fenced block's info string, lower-cased.
std::optional<QString> language(const std::optional<QString>& infoString);
// The theme's code theme, else "atom-one-dark" when the application looks dark, else "xcode".
QString themeName(const Theme& theme);
// The code coloured for the info string's language in the named theme; the result's string
// equals the code. None without a highlighter, for empty code or without a language.
std::optional<AttributedString> highlight(const QString& code, const std::optional<QString>& infoString,
                                          const QString& themeName);
// The same colours without copying them (a long listing's are a long run list): a pointer into
// the cache, valid until the next highlight; none where `highlight` gives none.
const AttributedString* highlightInCache(const QString& code, const std::optional<QString>& infoString,
                                         const QString& themeName);
std::optional<QColor> backgroundColor(const QString& themeName);
std::optional<QColor> defaultForegroundColor(const QString& language, const QString& themeName);
std::optional<QColor> foregroundColorAtStart(const AttributedString& text);

Key makeKey(const QString& themeName, const QString& language, const QString& code);
Cache& highlightCache();
// Colours held outside the cache (an editor's live code blocks) are put into it by `filler`
// before a miss is highlighted, so the same code is not highlighted twice.
void setCacheFiller(void (*filler)());
// Code the highlighter was asked for and did not have while misses were put off.
struct Miss {
    QString themeName;
    QString language;
    QString code;
};
// While on, a miss of at least `minimumLength` units gives no colours at once and is noted, for
// the caller to highlight off the main thread and put into the cache; shorter code is
// highlighted at once as always. Main thread only.
void setDefersMisses(bool on, qsizetype minimumLength = 0);
bool defersMisses();
// The misses noted since the last call, each code once, in the order met.
std::vector<Miss> takeMisses();
// The shared instance; null when the highlighter's scripts could not be loaded.
CodeSyntaxHighlighter* sharedHighlighter();
// Whether the shared instance was asked for yet (its start-up is dear).
bool isStarted();
// Starts the shared instance and runs its first highlight (the slow one: the script is loaded
// and compiled), so an embedder can pay for it at start-up rather than on the first keystroke.
void warmUp();

} // namespace CodeHighlighter

} // namespace zav
