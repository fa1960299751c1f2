// Turning an Obsidian CSS theme into a Theme.
#include "themes/ObsidianTheme.h"

#include "themes/ColorContrast.h"
#include "themes/HexColor.h"

#include "platform/MainActor.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace zav::ObsidianTheme {

namespace {

// Obsidian's default variables: accent, greys and the variables that derive from them.
const char* const baselineCss = R"css(body {
  --accent-h: 254;
  --accent-s: 80%;
  --accent-l: 68%;
  --color-accent: hsl(var(--accent-h), var(--accent-s), var(--accent-l));
  --color-accent-1: hsl(calc(var(--accent-h) - 3), calc(var(--accent-s) * 1.02), calc(var(--accent-l) * 1.15));
  --background-primary: var(--color-base-00);
  --background-primary-alt: var(--color-base-10);
  --background-secondary: var(--color-base-20);
  --background-modifier-border: var(--color-base-30);
  --text-normal: var(--color-base-100);
  --text-muted: var(--color-base-70);
  --text-faint: var(--color-base-50);
  --text-accent: var(--color-accent);
  --interactive-accent: var(--color-accent);
  --text-highlight-bg: rgba(255, 208, 0, 0.4);
  --link-color: var(--text-accent);
  --link-unresolved-color: var(--text-accent);
  --code-background: var(--background-primary-alt);
  --code-normal: var(--text-normal);
  --blockquote-border-color: var(--interactive-accent);
  --hr-color: var(--background-modifier-border);
  --table-border-color: var(--background-modifier-border);
  --list-marker-color: var(--text-faint);
}
.theme-light {
  --color-base-00: #ffffff;
  --color-base-05: #fcfcfc;
  --color-base-10: #fafafa;
  --color-base-20: #f6f6f6;
  --color-base-25: #e3e3e3;
  --color-base-30: #e0e0e0;
  --color-base-35: #d4d4d4;
  --color-base-40: #bdbdbd;
  --color-base-50: #ababab;
  --color-base-60: #707070;
  --color-base-70: #5c5c5c;
  --color-base-100: #222222;
}
.theme-dark {
  --color-base-00: #1e1e1e;
  --color-base-05: #212121;
  --color-base-10: #242424;
  --color-base-20: #262626;
  --color-base-25: #2a2a2a;
  --color-base-30: #363636;
  --color-base-35: #3f3f3f;
  --color-base-40: #555555;
  --color-base-50: #666666;
  --color-base-60: #999999;
  --color-base-70: #b3b3b3;
  --color-base-100: #dadada;
}
)css";

// The contrast below which a colour counts as not standing out from the page. Identical colours
// give 1, and #fafafa on white gives about 1.04, so as a text colour it would be dropped.
constexpr double minimumContrast = 1.25;

QStringList list(std::initializer_list<const char*> names)
{
    QStringList result;
    for (const char* n : names)
        result.append(QString::fromLatin1(n));
    return result;
}

std::optional<QString> pick(const VariableSet& variables, std::initializer_list<const char*> names)
{
    return firstColor(list(names), variables);
}

// What cannot be measured passes: a missing colour, a missing background or text that is not hex.
// Only a known ratio below the minimum rejects.
bool passesContrast(const std::optional<QString>& colour, const std::optional<QString>& background)
{
    if (!colour || !background)
        return true;
    const auto ratio = contrastRatio(*colour, *background);
    return !ratio || *ratio >= minimumContrast;
}

// Drops a colour only when it parses and is fully transparent, such as "#22222200". Text that does
// not parse comes back unchanged.
std::optional<QString> visible(std::optional<QString> colour)
{
    const auto parsed = colorFromHex(colour);
    if (parsed && parsed->alpha() == 0)
        return std::nullopt;
    return colour;
}

// The whole value as a colour, else its first word that is one ("1px solid #ccc").
std::optional<QString> colorWord(const QString& value)
{
    if (auto colour = colorValue(value))
        return colour;
    for (const QString& word : splitTopLevel(value, u' ')) {
        if (word.isEmpty())
            continue;
        if (auto colour = colorValue(word))
            return colour;
    }
    return std::nullopt;
}

// The first "--bold-color"-style colour of a rule that stands out from the background.
std::optional<QString> spanColor(const std::vector<Declaration>& declarations, const char* customName,
                                 const VariableSet& variables, const std::optional<QString>& background)
{
    for (const char* name : {"color", customName}) {
        const auto colour = propertyColor(list({name}), declarations, variables);
        // A "color" too close to the background does not end the search; the custom property of
        // the same rule still gets its turn.
        if (colour && passesContrast(colour, background))
            return colour;
    }
    return std::nullopt;
}

std::optional<QString> resolved(const VariableSet& variables, const char* name)
{
    const auto it = variables.constFind(QString::fromLatin1(name));
    if (it == variables.constEnd())
        return std::nullopt;
    return resolveVar(*it, variables);
}

std::optional<double> number(const VariableSet& variables, const char* name)
{
    const auto value = resolved(variables, name);
    return value ? numberValue(*value) : std::nullopt;
}

// Unquoted and not empty; these values are taken as written, without "var(" substitution.
std::optional<QString> literal(const VariableSet& variables, const char* name)
{
    const auto it = variables.constFind(QString::fromLatin1(name));
    if (it == variables.constEnd())
        return std::nullopt;
    auto text = unquote(*it);
    if (!text || text->isEmpty())
        return std::nullopt;
    return text;
}

// Values in `from` replace those already present, so the order in which callers merge is the order
// of precedence.
void merge(VariableSet& into, const VariableSet& from)
{
    for (auto it = from.constBegin(); it != from.constEnd(); ++it)
        into.insert(it.key(), it.value());
}

bool hasClass(const QStringList& classes, const QString& name) { return classes.contains(name); }

// The plain weighted sum of the sRGB components, without linearising: the importer's darkness test.
std::optional<double> brightness(const std::optional<QString>& hex)
{
    const auto colour = colorFromHex(hex);
    if (!colour)
        return std::nullopt;
    return 0.2126 * colour->redF() + 0.7152 * colour->greenF() + 0.0722 * colour->blueF();
}

} // namespace

const std::vector<Rule>& baseline()
{
    // Parsed on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const std::vector<Rule> rules = parseStylesheet(QString::fromUtf8(baselineCss));
    return rules;
}

// Sorts custom properties by appearance and keeps the built-in defaults apart from the theme's
// own. The separation lets theme() ask for a default background alone, and lets variables() put
// the theme's values on top.
Scopes collectScopes(const std::vector<Rule>& rules)
{
    Scopes scopes;
    // The result is ignored here because the baseline names both theme classes itself; counting it
    // would make every stylesheet look as if it supported both appearances.
    for (const Rule& rule : baseline())
        addCustomProperties(rule.selectors, rule.declarations, scopes.defaultsBase, scopes.defaultsLight,
                            scopes.defaultsDark);
    for (const Rule& rule : rules) {
        const auto [light, dark] = addCustomProperties(rule.selectors, rule.declarations, scopes.base, scopes.light,
                                                       scopes.dark);
        scopes.namesLight = scopes.namesLight || light;
        scopes.namesDark = scopes.namesDark || dark;
    }
    // A rule that styles an element under a theme class names that class too.
    for (const Rule& rule : rules) {
        // One selector that lastCompoundTarget accepts is enough to make the rule's whole list
        // count: ".theme-dark code, .theme-light .x" sets both flags, although the second part
        // alone styles no known element.
        const bool targeted = std::any_of(rule.selectors.begin(), rule.selectors.end(), [](const QString& s) {
            const QStringList choices = expandedSelectors(s);
            return std::any_of(choices.begin(), choices.end(),
                               [](const QString& choice) { return lastCompoundTarget(choice).has_value(); });
        });
        if (!targeted)
            continue;
        for (const QString& selector : rule.selectors) {
            if (selector.contains(QLatin1String(".theme-dark")))
                scopes.namesDark = true;
            if (selector.contains(QLatin1String(".theme-light")))
                scopes.namesLight = true;
        }
    }
    return scopes;
}

// Builds the full set for one appearance, weakest first: shared defaults, defaults of the
// appearance, the theme's shared values, the theme's values for the appearance. Values keep their
// "var(" references until they are looked up, so a theme that sets only --color-base-00 also
// changes --background-primary, which the baseline defines through it.
VariableSet variables(const Scopes& scopes, bool dark)
{
    VariableSet set = scopes.defaultsBase;
    merge(set, dark ? scopes.defaultsDark : scopes.defaultsLight);
    merge(set, scopes.base);
    merge(set, dark ? scopes.dark : scopes.light);
    return set;
}

// Candidates come in order of preference. One that is undefined, or whose resolved value is not a
// colour, falls through to the next instead of ending the search.
std::optional<QString> firstColor(const QStringList& candidates, const VariableSet& variables)
{
    for (const QString& name : candidates) {
        const auto it = variables.constFind(name);
        if (it == variables.constEnd())
            continue;
        if (auto colour = colorValue(resolveVar(*it, variables)))
            return colour;
    }
    return std::nullopt;
}

// Reads the page-wide colours from one merged set; theme() lets element rules overwrite them
// afterwards. The baseline defines names such as --text-normal and --hr-color, so those fields
// fill even for a theme that says nothing, while --bold-color or --h1-color have no default and
// leave their fields empty.
Theme::Colors colors(const VariableSet& v)
{
    Theme::Colors c;
    // Text or a page that cannot be seen is no colour: the appearance's own stays.
    c.text = visible(pick(v, {"--text-normal"}));
    c.background = visible(pick(v, {"--background-primary"}));
    c.accent = pick(v, {"--interactive-accent", "--text-accent"});
    c.link = pick(v, {"--link-color", "--text-accent"});
    c.externalLink = pick(v, {"--link-external-color"});
    c.marker = pick(v, {"--text-faint"});
    c.codeBackground = pick(v, {"--code-background"});
    if (!c.codeBackground && v.contains(QStringLiteral("--code-background"))) {
        // An image or pattern behind code (url(...), a gradient): its colour if it names one,
        // else the page's background, so code text keeps the contrast the theme gave it there.
        const auto value = resolved(v, "--code-background");
        c.codeBackground = value ? colorWord(*value) : std::nullopt;
        // Relies on c.background having been read above. If the page had no visible colour either,
        // the field stays empty.
        if (!c.codeBackground)
            c.codeBackground = c.background;
    }
    c.blockquote = pick(v, {"--blockquote-color", "--text-muted"});
    c.highlight = pick(v, {"--text-highlight-bg"});
    c.math = pick(v, {"--zav-math-color", "--text-accent"});
    c.listMarker = pick(v, {"--list-marker-color"});
    c.blockquoteBar = pick(v, {"--blockquote-border-color"});
    c.blockquoteBackground = pick(v, {"--blockquote-background-color"});
    c.tableBorder = pick(v, {"--table-border-color"});
    c.tableHeaderBackground = pick(v, {"--table-header-background"});
    c.rule = pick(v, {"--hr-color"});
    c.wikiUnresolved = pick(v, {"--link-unresolved-color"});
    c.bold = pick(v, {"--bold-color"});
    c.italic = pick(v, {"--italic-color"});
    c.code = pick(v, {"--code-normal"});
    // The baseline defines --code-normal as --text-normal, so a theme that sets neither has equal
    // texts here and ends without a code colour.
    if (c.code == c.text)
        c.code.reset(); // code in the text colour needs no colour of its own

    std::optional<QString> levels[6];
    bool any = false;
    for (int level = 1; level <= 6; ++level) {
        levels[level - 1] = firstColor(QStringList{QStringLiteral("--h%1-color").arg(level)}, v);
        any = any || levels[level - 1].has_value();
    }
    if (any) {
        // A level without a colour takes the one of the level above, and level 1 takes the text
        // colour. With only --h2-color set to red, the list is the text colour followed by five
        // reds.
        QStringList headings;
        std::optional<QString> previous = c.text;
        for (const auto& level : levels) {
            if (level)
                previous = level;
            if (!previous)
                break; // level 1 has no colour and there is no text colour either
            headings.append(*previous);
        }
        // The loop can only break at level 1, because `previous` is set from then on, so the list
        // has six entries or none.
        if (headings.size() == 6)
            c.headings = headings;
    }
    return c;
}

// Finds the element kinds that one compound selector names, by HTML element or by editor class:
// "h2" and ".HyperMD-header-2" both give heading 2. An empty result means no known kind, and
// several, as for "code.cm-strong", mean an ambiguous one; lastCompoundTarget refuses both.
std::vector<Target> target(const QStringList& simple)
{
    QString element;
    QStringList classes;
    bool haveElement = false;
    for (const QString& s : simple) {
        if (s.startsWith(u'.'))
            classes.append(s.mid(1));
        else if (!haveElement && !s.startsWith(u'#') && !s.startsWith(u'[')) {
            // Element names match in any case, as in HTML, while class names are compared exactly.
            // Only the first part that is no class, id or attribute is taken as the element.
            element = s.toLower();
            haveElement = true;
        }
    }
    using Kind = Target::Kind;
    std::vector<Target> targets;
    for (int level = 1; level <= 6; ++level) {
        const QString n = QString::number(level);
        if (element == QLatin1Char('h') + n || hasClass(classes, QStringLiteral("HyperMD-header-") + n)
            || hasClass(classes, QString::fromLatin1(editorHeaderClassPrefix) + n))
            targets.push_back({Kind::heading, level});
    }
    const auto any = [&](std::initializer_list<const char*> elements, std::initializer_list<const char*> classNames) {
        for (const char* e : elements)
            if (element == QLatin1String(e))
                return true;
        for (const char* c : classNames)
            if (hasClass(classes, QString::fromLatin1(c)))
                return true;
        return false;
    };
    if (any({"strong", "b"}, {"cm-strong"}))
        targets.push_back({Kind::bold, 0});
    if (any({"em", "i"}, {"cm-em"}))
        targets.push_back({Kind::italic, 0});
    if (any({"code"}, {"cm-inline-code"}))
        targets.push_back({Kind::code, 0});
    if (any({"mark"}, {"cm-highlight"}))
        targets.push_back({Kind::highlight, 0});
    const bool internal = any({}, {"internal-link", "cm-hmd-internal-link"});
    const bool external = any({}, {"external-link"});
    // Exactly one of the two link classes narrows the target. With both, or with plain "a" or
    // ".cm-link", `links` is left at its default.
    if (internal != external)
        targets.push_back({Kind::link, 0, internal ? Target::Links::internal : Target::Links::external});
    else if (any({"a"}, {"cm-link", "internal-link", "external-link", "cm-hmd-internal-link"}))
        targets.push_back({Kind::link, 0});
    if (any({"blockquote"}, {}))
        targets.push_back({Kind::blockquote, 0});
    if (any({"hr"}, {}))
        targets.push_back({Kind::rule, 0});
    return targets;
}

namespace {

// The views and editor lines that theme rules are scoped to, and the theme classes. Such a class,
// on an ancestor or beside the element, does not narrow what a rule styles.
bool isViewClass(const QString& simple)
{
    // Names carry their leading dot because simple selectors arrive with it; target() strips it
    // before comparing its own class names.
    static const QSet<QString> classes{
        ".theme-light", ".theme-dark", ".css-settings-manager", ".markdown-preview-view", ".markdown-rendered",
        ".markdown-preview-section", ".markdown-preview-sizer", ".markdown-reading-view", ".markdown-source-view",
        ".mod-cm6", ".is-live-preview", ".cm-s-obsidian", ".cm-editor", ".cm-scroller", ".cm-content", ".cm-line",
        ".cm-header", ".view-content", ".workspace", ".workspace-leaf", ".workspace-leaf-content", ".app-container",
        ".is-readable-line-width",
    };
    return classes.contains(simple);
}

bool isNeutralElement(const QString& simple)
{
    return simple == u"body" || simple == u"html" || simple == u":root" || simple == u"*";
}

// Plain wrappers say nothing about what is styled. As ancestors they are accepted only beside a
// view class, so "div.cm-line" is a known scope and "div" alone is not.
bool isGenericElement(const QString& simple)
{
    return simple.compare(QLatin1String("span"), Qt::CaseInsensitive) == 0
        || simple.compare(QLatin1String("div"), Qt::CaseInsensitive) == 0;
}

bool hasThemeClass(const QStringList& simples)
{
    return simples.contains(QStringLiteral(".theme-light")) || simples.contains(QStringLiteral(".theme-dark"));
}

// An ancestor compound that only places the rule in a known view (".theme-dark:not(.x)" and
// "body:not(.x)" included: a negation beside the page or a view only narrows which pages use it).
bool isKnownScope(const QStringList& simples)
{
    // These are worked out over the whole compound first, because whether one part is acceptable
    // depends on its neighbours, in whatever order they are written: "body:not(.x)" is a known
    // scope, while ":not(.x)" alone is not.
    const bool themed = hasThemeClass(simples);
    const bool inView = std::any_of(simples.begin(), simples.end(), isViewClass);
    const bool onPage = std::any_of(simples.begin(), simples.end(), isNeutralElement);
    return std::all_of(simples.begin(), simples.end(), [&](const QString& s) {
        return isNeutralElement(s) || isViewClass(s)
            || ((themed || inView || onPage) && s.startsWith(QLatin1String(":not(")))
            || (inView && isGenericElement(s));
    });
}

// Links are not compared, so in "a.internal-link" the part "a", which names no link type, still
// counts as the same target as the whole.
bool sameTarget(const Target& a, const Target& b) { return a.kind == b.kind && a.level == b.level; }

} // namespace

// Gives the one element kind that a selector colours wherever it occurs, or none when it reaches
// only some of them. ".theme-dark .markdown-rendered strong" gives bold; "li strong" gives none,
// because "li" is not a known view and other bold text would be coloured wrongly.
std::optional<Target> lastCompoundTarget(const QString& selector)
{
    const QStringList parts = compounds(selector);
    if (parts.isEmpty())
        return std::nullopt;
    const auto isFormatting = [](const QString& s) { return s.startsWith(QLatin1String(".cm-formatting")); };
    const QStringList last = simpleSelectors(parts.back());
    // A pseudo-class or pseudo-element such as ":hover" or "::before" covers a state or a part of
    // the element, not its normal text, so the rule must not set the element's colour.
    for (const QString& s : last)
        if (s.startsWith(u':') || isFormatting(s))
            return std::nullopt;
    const auto targets = target(last);
    if (targets.size() != 1)
        return std::nullopt;
    // Only the element itself, in a known view, sets its colour: "code.language-cloze" or
    // ".internal-link.kanban-embed" style some of them, not all.
    for (const QString& s : last) {
        // Each part is tested alone: it must name the same target or be a view class, page element
        // or plain wrapper. "span.cm-strong" passes, because "span" adds no condition that
        // matters.
        const auto own = target(QStringList{s});
        if (!(own.size() == 1 && sameTarget(own.front(), targets.front())) && !isViewClass(s) && !isNeutralElement(s)
            && !isGenericElement(s))
            return std::nullopt;
    }
    // Checks the ancestors, leaving out the last compound. An ancestor that is itself a target
    // also refuses the selector: "blockquote a" is about links inside quotes, not links in
    // general.
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        const QStringList simple = simpleSelectors(parts.at(i));
        if (!target(simple).empty() || std::any_of(simple.begin(), simple.end(), isFormatting) || !isKnownScope(simple))
            return std::nullopt;
    }
    return targets.front();
}

// Returns {light, dark}. Naming exactly one theme class limits the selector to it: ".theme-dark
// code" gives {false, true}. Naming neither or both gives both. Only a whole simple selector
// counts, so ":not(.theme-dark)" does not make a selector dark.
std::pair<bool, bool> appliesTo(const QString& selector)
{
    bool light = false;
    bool dark = false;
    for (const QString& compound : compounds(selector)) {
        for (const QString& s : simpleSelectors(compound)) {
            light = light || s == u".theme-light";
            dark = dark || s == u".theme-dark";
        }
    }
    if (light != dark)
        return {light, dark};
    return {true, true};
}

// Names are listed weakest first and tried from the end, so {"background-color", "background"}
// looks at "background" before "background-color". A name that is absent, does not resolve or
// holds no colour gives way to the one before it, so "background: none" does not hide a usable
// "background-color".
std::optional<QString> propertyColor(const QStringList& names, const std::vector<Declaration>& declarations,
                                     const VariableSet& variables)
{
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        const Declaration* found = nullptr;
        // The scan goes on after a match, so the last declaration of a name wins, as it does
        // within a CSS rule.
        for (const Declaration& d : declarations)
            if (d.name == *name)
                found = &d;
        if (!found)
            continue;
        const auto value = resolveVar(found->value, variables);
        if (!value)
            continue;
        if (auto colour = colorWord(*value))
            return colour;
    }
    return std::nullopt;
}

// Lays one rule over the colours gathered so far. A property that is missing or refused leaves its
// field as it was, so earlier rules and the page-wide variables keep showing through.
void applyTargetColors(const std::vector<Declaration>& declarations, const Target& target,
                       const VariableSet& inherited, Theme::Colors& colors)
{
    // Variables the rule sets on the element itself win over those it inherits, both for its own
    // "var(" references and as the colours the note application's base sheet gives that element
    // from them ("h1 { --h1-color: red }" colours level-1 headings).
    VariableSet variables = inherited;
    std::vector<Declaration> own;
    for (const Declaration& d : declarations) {
        if (d.name.startsWith(QLatin1String("--"))) {
            variables.insert(d.name, d.value);
            own.push_back(d);
        }
    }
    // Looks only at variables that this rule sets. Inherited ones have already been used by
    // colors(), and reading them again here would let a rule that says nothing about colour undo
    // an earlier rule.
    const auto ownColor = [&](const QString& name) -> std::optional<QString> {
        return own.empty() ? std::nullopt : propertyColor(QStringList{name}, own, variables);
    };
    // Measured against colors.background, which therefore has to be settled before any rule is
    // applied.
    const auto readable = [&](std::optional<QString> colour) {
        return passesContrast(colour, colors.background) ? visible(colour) : std::nullopt;
    };
    // The variable is tried both when "color" is absent and when it is refused as invisible or too
    // close to the page.
    const auto foregroundOr = [&](const QString& variable) {
        auto colour = readable(propertyColor(list({"color"}), declarations, variables));
        return colour ? colour : readable(ownColor(variable));
    };
    // Backgrounds skip the contrast test that text colours go through, so a #fafafa code box on a
    // white page, at a ratio of about 1.04, is kept.
    const auto backgroundOr = [&](const QString& variable) {
        const auto colour = propertyColor(list({"background-color", "background"}), declarations, variables);
        return colour ? colour : ownColor(variable);
    };
    const auto set = [](std::optional<QString>& field, const std::optional<QString>& colour) {
        if (colour)
            field = colour;
    };

    switch (target.kind) {
    case Target::Kind::heading: {
        const auto foreground = foregroundOr(QStringLiteral("--h%1-color").arg(target.level));
        // The range check protects the index below, which is level - 1 into a list of six.
        if (!foreground || target.level < 1 || target.level > 6)
            break;
        QStringList headings = colors.headings.value_or(QStringList{});
        // The first heading rule needs a full list to write into. The other levels get the text
        // colour, or this rule's own colour when there is no text colour.
        if (headings.isEmpty())
            headings = QStringList(6, colors.text.value_or(*foreground));
        // back() is valid because an empty list has just been filled.
        while (headings.size() < 6)
            headings.append(headings.back());
        // Only this level changes, unlike the variables in colors(), which carry down: "h2 {
        // color: red }" over black text gives black, red and four more blacks.
        headings[target.level - 1] = *foreground;
        colors.headings = headings;
        break;
    }
    case Target::Kind::bold: set(colors.bold, spanColor(declarations, "--bold-color", variables, colors.background)); break;
    case Target::Kind::italic:
        set(colors.italic, spanColor(declarations, "--italic-color", variables, colors.background));
        break;
    case Target::Kind::code:
        set(colors.code, foregroundOr(QStringLiteral("--code-normal")));
        set(colors.codeBackground, backgroundOr(QStringLiteral("--code-background")));
        break;
    case Target::Kind::highlight:
        set(colors.highlightText, readable(propertyColor(list({"color"}), declarations, variables)));
        set(colors.highlight, backgroundOr(QStringLiteral("--text-highlight-bg")));
        break;
    case Target::Kind::link:
        // A rule for internal links leaves external ones alone and the other way round; a target
        // with neither limit sets both fields.
        if (target.links != Target::Links::external)
            set(colors.link, foregroundOr(QStringLiteral("--link-color")));
        if (target.links != Target::Links::internal)
            set(colors.externalLink, foregroundOr(QStringLiteral("--link-external-color")));
        break;
    case Target::Kind::blockquote: {
        set(colors.blockquote, foregroundOr(QStringLiteral("--blockquote-color")));
        set(colors.blockquoteBackground, backgroundOr(QStringLiteral("--blockquote-background-color")));
        // Tried from the end: "border-left" first, and "border-inline-start" only when none of the
        // others gives a colour. A shorthand such as "3px solid #ccc" works too, because
        // propertyColor picks the colour word out of it.
        const auto bar = propertyColor(list({"border-inline-start", "border-color", "border-left-color", "border-left"}),
                                       declarations, variables);
        set(colors.blockquoteBar, bar ? bar : ownColor(QStringLiteral("--blockquote-border-color")));
        break;
    }
    case Target::Kind::rule: {
        // Tried from the end, so the border properties come before "background-color", and "color"
        // is the last resort.
        const auto colour = propertyColor(list({"color", "background-color", "border-top-color", "border-color", "border-top"}),
                                          declarations, variables);
        set(colors.rule, colour ? colour : ownColor(QStringLiteral("--hr-color")));
        break;
    }
    }
}

std::optional<double> contrastRatio(const QString& a, const QString& b)
{
    const auto ca = colorFromHex(a);
    const auto cb = colorFromHex(b);
    if (!ca || !cb)
        return std::nullopt;
    return ColorContrast::ratio(*ca, *cb);
}

// An unknown colour counts as not dark. The sum is taken on plain sRGB values: #1e1e1e gives about
// 0.12 and is dark, while #808080 gives about 0.502 and is not.
bool isDark(const std::optional<QString>& hex)
{
    const auto value = brightness(hex);
    return value && *value < 0.5;
}

// Builds the theme in a fixed order: variables for both appearances, their page-wide colours,
// backgrounds, element rules, then the choice of appearance and the values that depend on it. Both
// colour sets are always built, because that choice may compare their backgrounds. Asserts that it
// runs on the main actor.
Theme theme(const QString& css, const QString& fallbackName)
{
    assertMainActor("ObsidianTheme::theme");
    const std::vector<Rule> rules = parseStylesheet(css);
    const Scopes scopes = collectScopes(rules);
    const VariableSet lightSet = variables(scopes, false);
    const VariableSet darkSet = variables(scopes, true);
    Theme::Colors lightColors = colors(lightSet);
    Theme::Colors darkColors = colors(darkSet);
    // A theme class whose background the reader cannot read (a colour function it does not know)
    // still makes the theme light- or dark-capable: that appearance keeps its default background.
    const auto defaultBackground = [&](bool dark) {
        VariableSet defaults = scopes.defaultsBase;
        merge(defaults, dark ? scopes.defaultsDark : scopes.defaultsLight);
        return firstColor(QStringList{QStringLiteral("--background-primary")}, defaults);
    };
    if (!lightColors.background && scopes.namesLight)
        lightColors.background = defaultBackground(false);
    if (!darkColors.background && scopes.namesDark)
        darkColors.background = defaultBackground(true);

    // Runs after the backgrounds are filled in, because applyTargetColors measures contrast
    // against them. Rules go in stylesheet order and a later one overwrites an earlier one;
    // selector specificity is not weighed.
    for (const Rule& rule : rules) {
        if (rule.declarations.empty())
            continue;
        for (const QString& written : rule.selectors) {
            for (const QString& selector : expandedSelectors(written)) {
                const auto t = lastCompoundTarget(selector);
                if (!t)
                    continue;
                // A rule for both appearances is applied twice with different variable sets, so
                // the same "var(" reference can end as a different colour in each.
                const auto [light, dark] = appliesTo(selector);
                if (light)
                    applyTargetColors(rule.declarations, *t, lightSet, lightColors);
                if (dark)
                    applyTargetColors(rule.declarations, *t, darkSet, darkColors);
            }
        }
    }

    Theme theme;
    // A stylesheet that names just one theme class is taken at its word, however bright its
    // background is. Otherwise the backgrounds decide: with the baseline's #ffffff and #1e1e1e
    // they differ and the theme is automatic, while "body { --background-primary: #101010 }"
    // darkens both and makes it dark.
    if (scopes.namesDark && !scopes.namesLight) {
        theme.appearance = Theme::Appearance::dark;
    } else if (scopes.namesLight && !scopes.namesDark) {
        theme.appearance = Theme::Appearance::light;
    } else {
        const bool lightIsDark = isDark(lightColors.background);
        const bool darkIsDark = isDark(darkColors.background);
        theme.appearance = lightIsDark && darkIsDark ? Theme::Appearance::dark
            : !lightIsDark && !darkIsDark            ? Theme::Appearance::light
                                                     : Theme::Appearance::automatic;
    }
    const bool isDarkTheme = theme.appearance == Theme::Appearance::dark;
    // Name, fonts, sizes, spacing and bullets exist once per theme, so an automatic theme takes
    // them from the light set.
    const VariableSet& chosen = isDarkTheme ? darkSet : lightSet;

    theme.name = fallbackName;
    // A blank name counts as none, and one that cannot be unquoted also falls back.
    if (const auto raw = chosen.constFind(QStringLiteral("--zav-name"));
        raw != chosen.constEnd() && !raw->trimmed().isEmpty())
        theme.name = unquote(*raw).value_or(fallbackName);

    switch (theme.appearance) {
    case Theme::Appearance::light:
        theme.codeTheme = literal(lightSet, "--zav-code-theme");
        theme.colors = lightColors;
        break;
    case Theme::Appearance::dark: {
        // A dark-only theme may name its code theme under either variable; the dark one is
        // preferred.
        auto codeTheme = literal(darkSet, "--zav-code-theme-dark");
        theme.codeTheme = codeTheme ? codeTheme : literal(darkSet, "--zav-code-theme");
        theme.colors = darkColors;
        break;
    }
    default:
        theme.codeTheme = literal(lightSet, "--zav-code-theme");
        theme.colors = lightColors;
        // Here the dark variant reads only the dark variable, with no fallback to the general one,
        // so its code theme may be empty.
        theme.dark = Theme::DarkVariant{literal(darkSet, "--zav-code-theme-dark"), darkColors};
        break;
    }

    theme.baseFontSize = 16.0;
    // A size below 8 is ignored rather than raised to 8, which leaves 16.
    if (const auto size = number(chosen, "--font-text-size"); size && *size >= 8)
        theme.baseFontSize = *size;
    theme.fontFamily = fontFamily(resolved(chosen, "--font-text-theme"));
    theme.codeFontFamily = fontFamily(resolved(chosen, "--font-monospace-theme"));
    if (const auto scales = resolved(chosen, "--zav-heading-scales")) {
        std::vector<double> numbers;
        // Words that are not numbers are skipped, so "2 x 1.5" gives 2 and 1.5. With no number at
        // all the theme keeps its default scales.
        for (const QString& piece : scales->simplified().split(u' ', Qt::SkipEmptyParts)) {
            bool ok = false;
            const double n = piece.toDouble(&ok);
            if (ok)
                numbers.push_back(n);
        }
        if (!numbers.empty())
            theme.headingScales = numbers;
    }
    // Accepted even when it is zero, unlike the line height below, which has to be positive.
    if (const auto spacing = number(chosen, "--zav-paragraph-spacing"))
        theme.paragraphSpacing = *spacing;
    if (const auto lineHeight = number(chosen, "--zav-line-height"); lineHeight && *lineHeight > 0)
        theme.lineHeight = *lineHeight;
    // A width under 300 is ignored, and the default content width stays.
    if (const auto width = number(chosen, "--file-line-width"); width && *width >= 300)
        theme.contentWidth = *width;
    if (const auto bullets = resolved(chosen, "--zav-bullets")) {
        // Only quoted strings count as bullets; a value without any leaves the default ones.
        const QStringList list = quotedStrings(*bullets);
        if (!list.isEmpty())
            theme.bullets = list;
    }
    // Stays last so that it covers the numbers read from the stylesheet above.
    theme.clampNumbers();
    return theme;
}

} // namespace zav::ObsidianTheme
