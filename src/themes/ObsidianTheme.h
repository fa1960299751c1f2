#pragma once

#include "themes/Theme.h"

#include "platform/QtHash.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <utility>
#include <vector>

namespace zav {

// Reads Obsidian-style CSS themes. The first half is a small text-level CSS reader (rules,
// selectors, variable scopes, "var(" substitution, numbers with calc, colour values); it is no
// CSS engine: no cascade, at-rule blocks are skipped whole, nested rules are dropped. None of it
// fails: bad input gives fewer rules, fewer declarations or no value. The second half turns a
// stylesheet into a Theme.
namespace ObsidianTheme {

struct Declaration {
    QString name;  // a custom property ("--x") exactly as written, any other name lower-cased
    QString value; // trimmed, without "!important"
    bool operator==(const Declaration&) const = default;
};

struct Rule {
    QStringList selectors; // trimmed, none empty
    std::vector<Declaration> declarations;
    bool operator==(const Rule&) const = default;
};

// The variable scope a selector stands for.
enum class Scope { base, light, dark };

// Custom property name (with its "--") to its raw value as declared.
using VariableSet = QHash<QString, QString>;

struct Scopes {
    VariableSet defaultsBase;
    VariableSet defaultsLight;
    VariableSet defaultsDark;
    VariableSet base;
    VariableSet light;
    VariableSet dark;
    bool namesLight = false;
    bool namesDark = false;
};

// --- CSS reading ---

// The style rules of a stylesheet in source order; comments are dropped (an unterminated one
// drops the rest), at-rule blocks skipped, an unbalanced block runs to the end of the text.
std::vector<Rule> parseStylesheet(const QString& css);
std::vector<Declaration> declarations(const QString& block);
std::optional<Declaration> parseDeclaration(const QString& text);
// Splits at `separator` outside quotes, parentheses and brackets; every piece is kept.
QStringList splitTopLevel(QStringView text, QChar separator);

QStringList compounds(const QString& selector);
// The selectors a selector with ":is(...)" or ":where(...)" stands for, one per choice of
// their arguments ("A :is(B, C) D" is "A B D" and "A C D"); a selector without them is itself.
QStringList expandedSelectors(const QString& selector);
QStringList simpleSelectors(const QString& compound);
// base for selectors made only of body/html/:root/*/.css-settings-manager, light or dark when a
// theme class is present (the last wins), none for any other simple selector.
std::optional<Scope> scope(const QString& selector);
// Writes a rule's custom properties into the set of each scoped selector; returns whether a
// light-scoped and a dark-scoped selector contributed.
std::pair<bool, bool> addCustomProperties(const QStringList& selectors, const std::vector<Declaration>& declarations,
                                          VariableSet& base, VariableSet& light, VariableSet& dark);

// Substitutes every "var(--name[, fallback])"; none when a reference resolves neither through
// the set nor its fallback, or below 23 levels of nesting.
std::optional<QString> resolveVar(const std::optional<QString>& value, const VariableSet& variables, int depth = 0);
// Arithmetic over numbers with ignored units ("calc(100% - 20px)" is 80).
std::optional<double> numberValue(const QString& value);
// A CSS colour (hex, a few names, rgb()/rgba()/hsl()/hsla()) as "#RRGGBB" or "#RRGGBBAA".
std::optional<QString> colorValue(const std::optional<QString>& value);

std::optional<QString> unquote(const std::optional<QString>& text);
QStringList quotedStrings(const QString& text);
// The first installed family of a font-family list; none when a generic family comes first.
std::optional<QString> fontFamily(const std::optional<QString>& list);

// --- Theme import ---

// What a selector styles.
struct Target {
    enum class Kind { heading, bold, italic, code, highlight, link, blockquote, rule };
    // Which links a link rule styles: every link ("a"), links to notes or links to the web.
    enum class Links { all, internal, external };
    Kind kind = Kind::heading;
    int level = 0; // 1 to 6 for headings
    Links links = Links::all;
    bool operator==(const Target&) const = default;
};

// The editor's second family of header-line classes: this prefix followed by the level.
inline constexpr const char* editorHeaderClassPrefix = "cm-header-";

// Obsidian's default variables, parsed once.
const std::vector<Rule>& baseline();

Scopes collectScopes(const std::vector<Rule>& rules);
VariableSet variables(const Scopes& scopes, bool dark);
Theme::Colors colors(const VariableSet& variables);
std::optional<QString> firstColor(const QStringList& candidates, const VariableSet& variables);
std::vector<Target> target(const QStringList& simpleSelectors);
std::optional<Target> lastCompoundTarget(const QString& selector);
// Whether a targeted selector feeds the light and the dark colours.
std::pair<bool, bool> appliesTo(const QString& selector);
std::optional<QString> propertyColor(const QStringList& names, const std::vector<Declaration>& declarations,
                                     const VariableSet& variables);
void applyTargetColors(const std::vector<Declaration>& declarations, const Target& target,
                       const VariableSet& variables, Theme::Colors& colors);
// The WCAG 2.0 contrast ratio of two hex colours; none when either cannot be read.
std::optional<double> contrastRatio(const QString& a, const QString& b);
bool isDark(const std::optional<QString>& hex);

// Imports a stylesheet as a theme; `name` is used when the sheet declares no "--zav-name".
// Main thread only.
Theme theme(const QString& css, const QString& name);

} // namespace ObsidianTheme

} // namespace zav
