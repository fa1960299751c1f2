#include "markdown/CodeHighlighter.h"
#include "markdown/CodeHighlighterStartup.h"

#include "platform/MainActor.h"
#include "platform/highlight/CodeSyntaxHighlighter.h"
#include "shared/PerfSignposter.h"

#include <QGuiApplication>
#include <QHash>
#include <QPalette>

#include <algorithm>
#include <memory>
#include <utility>

namespace zav::CodeHighlighter {

namespace {

struct State {
    std::unique_ptr<CodeSyntaxHighlighter> highlighter;
    bool created = false;
    QString lastTheme;
    Cache cache{cacheCapacity};
    QHash<QString, std::optional<QColor>> backgrounds;
    QHash<QString, std::optional<QColor>> foregrounds;
    // Whether the highlighter has a grammar for a language: a block in a language it lacks is
    // then answered at once on every later pass instead of going through the script again.
    QHash<QString, bool> languages;
    void (*cacheFiller)() = nullptr;
    bool defersMisses = false;
    qsizetype deferredMinimum = 0;
    std::vector<Miss> misses;
    bool startHeld = false;
    std::vector<Miss> heldMisses;
};

// Lives for the process and is never torn down: the JavaScript context is not destroyed
// during exit, after the libraries it needs may already be gone.
State& state()
{
    static State* instance = new State;
    return *instance;
}

void selectIfChanged(State& s, const QString& themeName)
{
    if (themeName != s.lastTheme) {
        s.highlighter->setTheme(themeName);
        s.lastTheme = themeName;
    }
}

bool knowsLanguage(State& s, CodeSyntaxHighlighter& highlighter, const QString& language)
{
    auto it = s.languages.constFind(language);
    if (it == s.languages.constEnd())
        it = s.languages.insert(language, highlighter.knowsLanguage(language));
    return *it;
}

const AttributedString* matching(Cache& cache, const Key& key, const QString& code)
{
    const AttributedString* hit = cache.find(key);
    return hit && hit->string() == code ? hit : nullptr;
}

} // namespace

void setCacheFiller(void (*filler)())
{
    assertMainActor("CodeHighlighter::setCacheFiller");
    state().cacheFiller = filler;
}

void setDefersMisses(bool on, qsizetype minimumLength)
{
    assertMainActor("CodeHighlighter::setDefersMisses");
    state().defersMisses = on;
    state().deferredMinimum = minimumLength;
}

bool defersMisses() { return state().defersMisses; }

std::vector<Miss> takeMisses()
{
    assertMainActor("CodeHighlighter::takeMisses");
    return std::exchange(state().misses, {});
}

bool isStarted() { return state().created; }

void holdStart(bool held)
{
    assertMainActor("CodeHighlighter::holdStart");
    state().startHeld = held;
}

bool isStartHeld() { return state().startHeld && !state().created; }

std::vector<Miss> takeHeldMisses()
{
    assertMainActor("CodeHighlighter::takeHeldMisses");
    return std::exchange(state().heldMisses, {});
}

CodeSyntaxHighlighter* sharedHighlighter()
{
    State& s = state();
    if (!s.created) {
        s.created = true;
        s.highlighter = CodeSyntaxHighlighter::create();
    }
    return s.highlighter.get();
}

void warmUp()
{
    assertMainActor("CodeHighlighter::warmUp");
    if (CodeSyntaxHighlighter* highlighter = sharedHighlighter())
        (void)highlighter->highlight(QStringLiteral("int x = 1;"), QStringLiteral("c"));
}

Cache& highlightCache() { return state().cache; }

Key makeKey(const QString& themeName, const QString& language, const QString& code)
{
    return Key{themeName, language, qHash(code), code.size()};
}

std::optional<QString> language(const std::optional<QString>& infoString)
{
    if (!infoString)
        return std::nullopt;
    const QStringList pieces = infoString->split(u' ', Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return std::nullopt;
    const QString first = pieces.first().toLower();
    if (first.isEmpty())
        return std::nullopt;
    return first;
}

QString themeName(const Theme& theme)
{
    if (theme.codeTheme)
        return *theme.codeTheme;
    const auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (app && QGuiApplication::palette().color(QPalette::Window).lightness() < 128)
        return QString::fromLatin1(darkThemeName);
    return QString::fromLatin1(lightThemeName);
}

namespace {

// While the highlighter's start is held, code not in the cache is noted (once) for the embedder
// to style again once it starts.
void noteWhileHeld(State& s, const QString& code, const QString& language, const QString& themeName)
{
    const bool noted = std::any_of(s.heldMisses.begin(), s.heldMisses.end(), [&](const Miss& miss) {
        return miss.themeName == themeName && miss.language == language && miss.code == code;
    });
    if (!noted)
        s.heldMisses.push_back({themeName, language, code});
}

const AttributedString* cachedOrFilled(State& s, const Key& key, const QString& code)
{
    if (const auto* hit = matching(s.cache, key, code))
        return hit;
    if (s.cacheFiller) {
        s.cacheFiller();
        if (const auto* hit = matching(s.cache, key, code))
            return hit;
    }
    return nullptr;
}

const AttributedString* lookUpOrHighlight(const QString& code, const std::optional<QString>& infoString,
                                          const QString& themeName, bool heedHold)
{
    // Code without a language is never coloured: it starts no highlighter (a script engine).
    const auto lang = language(infoString);
    if (code.isEmpty() || !lang)
        return nullptr;
    State& s = state();
    // Whether the language has a grammar is known only to a started highlighter.
    if (heedHold && s.startHeld && !s.created) {
        if (const auto* hit = cachedOrFilled(s, makeKey(themeName, *lang, code), code))
            return hit;
        noteWhileHeld(s, code, *lang, themeName);
        return nullptr;
    }
    CodeSyntaxHighlighter* highlighter = sharedHighlighter();
    if (!highlighter)
        return nullptr;
    if (!knowsLanguage(s, *highlighter, *lang))
        return nullptr;
    const Key key = makeKey(themeName, *lang, code);
    if (const auto* hit = cachedOrFilled(s, key, code))
        return hit;
    if (s.defersMisses && code.size() >= s.deferredMinimum) {
        const bool noted = std::any_of(s.misses.begin(), s.misses.end(), [&](const Miss& miss) {
            return miss.themeName == themeName && miss.language == *lang && miss.code == code;
        });
        if (!noted)
            s.misses.push_back({themeName, *lang, code});
        return nullptr;
    }
    selectIfChanged(s, themeName);
    std::optional<AttributedString> result;
    {
        PerfInterval interval(QStringLiteral("highlight"));
        result = highlighter->highlight(code, *lang);
    }
    if (!result || result->string() != code)
        return nullptr;
    s.cache.insert(std::move(*result), key);
    return s.cache.find(key);
}

} // namespace

const AttributedString* highlightInCache(const QString& code, const std::optional<QString>& infoString,
                                         const QString& themeName)
{
    assertMainActor("CodeHighlighter::highlightInCache");
    return lookUpOrHighlight(code, infoString, themeName, true);
}

std::optional<AttributedString> highlight(const QString& code, const std::optional<QString>& infoString,
                                          const QString& themeName)
{
    assertMainActor("CodeHighlighter::highlight");
    // A copy of the colours is asked for by what writes them out (an export), which must not
    // come out uncoloured because an editor holds the highlighter's start.
    if (const AttributedString* colours = lookUpOrHighlight(code, infoString, themeName, false))
        return *colours;
    return std::nullopt;
}

std::optional<QColor> backgroundColor(const QString& themeName)
{
    assertMainActor("CodeHighlighter::backgroundColor");
    State& s = state();
    if (const auto it = s.backgrounds.constFind(themeName); it != s.backgrounds.constEnd())
        return *it;
    // Only the stylesheet is needed: the preview asks for backgrounds without highlighting any code.
    const std::optional<QColor> result = CodeSyntaxHighlighter::themeBackgroundColor(themeName);
    s.backgrounds.insert(themeName, result);
    return result;
}

std::optional<QColor> defaultForegroundColor(const QString& language, const QString& themeName)
{
    assertMainActor("CodeHighlighter::defaultForegroundColor");
    State& s = state();
    const QString key = themeName + QChar(u'\0') + language;
    if (const auto it = s.foregrounds.constFind(key); it != s.foregrounds.constEnd())
        return *it;
    // Not remembered: the colour is known once the highlighter starts.
    if (s.startHeld && !s.created)
        return std::nullopt;
    CodeSyntaxHighlighter* highlighter = sharedHighlighter();
    if (!highlighter)
        return std::nullopt;
    selectIfChanged(s, themeName);
    const auto line = highlighter->highlight(QStringLiteral("\n"), language);
    const std::optional<QColor> result = line ? foregroundColorAtStart(*line) : std::nullopt;
    s.foregrounds.insert(key, result);
    return result;
}

std::optional<QColor> foregroundColorAtStart(const AttributedString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    return text.attributes(0).color;
}

} // namespace zav::CodeHighlighter
