#pragma once

#include "platform/text/AttributedString.h"

#include <QColor>
#include <QString>

#include <memory>
#include <optional>

namespace zav {

class JSEngine;

// The code syntax highlighter: highlight.js run synchronously in its own JavaScript context,
// coloured by a highlight.js theme stylesheet. An instance belongs to the thread that made it.
class CodeSyntaxHighlighter {
public:
    // With the shipped script and themes; none when the script is missing or does not load.
    static std::unique_ptr<CodeSyntaxHighlighter> create();
    // With a script file and a folder of theme stylesheets of the caller's.
    static std::unique_ptr<CodeSyntaxHighlighter> create(const QString& scriptPath, const QString& stylesFolder);
    ~CodeSyntaxHighlighter();

    // Selects a theme by its file name without extension ("xcode", "base16/dracula"); false
    // when there is no such readable stylesheet. The previous theme then stays.
    bool setTheme(const QString& name);
    const QString& themeName() const;

    // Whether `language` (a name or an alias) has a grammar; the answer never changes for an
    // instance, so callers may keep it.
    bool knowsLanguage(const QString& language);

    // The code coloured as `language`; the result's string equals the code. None for an
    // unknown language or when the script fails.
    std::optional<AttributedString> highlight(const QString& code, const QString& language);

    // The current theme's background colour, when it sets one.
    std::optional<QColor> backgroundColor() const;

    // The background colour a theme stylesheet sets, read without starting a script engine
    // (the shipped styles when `stylesFolder` is empty); none for an unknown theme.
    static std::optional<QColor> themeBackgroundColor(const QString& name, const QString& stylesFolder = {});

    struct Theme;

private:
    static std::unique_ptr<Theme> loadTheme(const QString& name, const QString& stylesFolder);
    CodeSyntaxHighlighter(std::unique_ptr<JSEngine> engine, QString stylesFolder);

    std::unique_ptr<JSEngine> engine_;
    QString stylesFolder_;
    std::unique_ptr<Theme> theme_;
};

} // namespace zav
