/*
 * Colours code by running highlight.js in a script engine and turning its HTML output back into
 * plain text with colour ranges. create() loads the library and a small helper script, setTheme()
 * reads a stylesheet into a Theme, and highlight() walks the returned markup with a stack of open
 * spans, asking the Theme for the colour of each stretch of text. Without a theme the text comes
 * back uncoloured. A failure at any stage of highlight() that would leave the text in doubt gives
 * no result, so a returned string equals the code passed in.
 */
#include "platform/highlight/CodeSyntaxHighlighter.h"

#include "platform/AppPaths.h"
#include "platform/js/JSEngine.h"
#include "themes/ObsidianTheme.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include <vector>

namespace zav {

namespace {

// Throws for unknown languages so the caller gets no result rather than uncoloured text.
constexpr const char* helperScript = R"(
function zavHighlight(code, language) {
    if (!hljs.getLanguage(language))
        throw new Error('unknown language ' + language);
    return hljs.highlight(code, { language: language, ignoreIllegals: true }).value;
}
function zavKnowsLanguage(language) {
    return hljs.getLanguage(language) ? 'yes' : '';
}
)";

std::optional<QColor> colorOf(const QString& value)
{
    const auto hex = ObsidianTheme::colorValue(value);
    if (!hex)
        return std::nullopt;
    // CSS puts alpha last, while QColor reads eight digits as alpha first, so the two parts are
    // taken separately: "#11223380" becomes #112233 with alpha 128.
    QString digits = hex->mid(1);
    QColor color(QStringLiteral("#") + digits.left(6));
    if (!color.isValid())
        return std::nullopt;
    if (digits.size() == 8)
        color.setAlpha(digits.mid(6, 2).toInt(nullptr, 16));
    return color;
}

// Theme names reach a file path: letters, digits, "-", "_", "." and inner "/" only, no "..".
bool isSafeThemeName(const QString& name)
{
    // Each slash needs a name on both sides, so "base16/dracula" passes while "/x" and "a//b" do
    // not. Dots are allowed by the pattern, hence the separate test for "..".
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_.-]+(/[A-Za-z0-9_.-]+)*$"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern.match(name).hasMatch() && !name.contains(QStringLiteral(".."));
}

} // namespace

// The colours of a highlight.js stylesheet: for each class selector (descendant selectors of
// classes included) the colour it sets, and the ".hljs" background and default colour.
struct CodeSyntaxHighlighter::Theme {
    struct Selector {
        std::vector<QStringList> compounds; // each the classes of one compound, without dots
        // The number of classes in all compounds; among selectors matching the same span the
        // higher number wins.
        int specificity = 0;
        // Position among the kept selectors of the stylesheet, which settles ties in specificity.
        int order = 0;
        QColor color;
    };
    QString name;
    std::optional<QColor> background;
    std::optional<QColor> foreground;
    std::vector<Selector> selectors;
    // Results of color() by span stack, including those with no colour. Entries stay valid because
    // the selectors do not change once the theme is loaded.
    QHash<QString, std::optional<QColor>> colorByStack;

    static std::optional<Theme> load(const QString& path, const QString& name)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        Theme theme;
        theme.name = name;
        int order = 0;
        // Rules are taken in file order, so a later ".hljs" rule overrides the colours of an
        // earlier one, and `order` grows as the cascade needs.
        for (const auto& rule : ObsidianTheme::parseStylesheet(QString::fromUtf8(file.readAll()))) {
            std::optional<QColor> color;
            std::optional<QColor> background;
            for (const auto& d : rule.declarations) {
                if (d.name == u"color")
                    color = colorOf(d.value);
                else if (d.name == u"background" || d.name == u"background-color")
                    background = colorOf(d.value);
            }
            for (const QString& selector : rule.selectors) {
                const QString trimmed = selector.trimmed();
                // Only the bare root selector sets the defaults; ".hljs-keyword" and the like go
                // on to be parsed below.
                if (trimmed == u".hljs") {
                    if (color)
                        theme.foreground = color;
                    if (background)
                        theme.background = background;
                    continue;
                }
                if (!color)
                    continue;
                Selector parsed;
                bool usable = true;
                for (const QString& compound : ObsidianTheme::compounds(trimmed)) {
                    // The child combinator is skipped, so "a > b" is matched as a descendant
                    // selector.
                    if (compound == u">")
                        continue;
                    // The span stack holds class names only, so a selector with an element name,
                    // pseudo-class or attribute cannot be tested and is dropped whole.
                    if (!compound.startsWith(u'.') || compound.contains(u':') || compound.contains(u'[')) {
                        usable = false;
                        break;
                    }
                    // ".hljs-title.function_" gives the two classes "hljs-title" and "function_"
                    // and adds 2 to the specificity.
                    const QStringList classes = compound.mid(1).split(u'.', Qt::SkipEmptyParts);
                    parsed.specificity += static_cast<int>(classes.size());
                    parsed.compounds.push_back(classes);
                }
                // color() reads the last compound of each selector, so one without compounds must
                // not be stored.
                if (!usable || parsed.compounds.empty())
                    continue;
                parsed.order = order++;
                parsed.color = *color;
                theme.selectors.push_back(std::move(parsed));
            }
        }
        return theme;
    }

    static bool matches(const QStringList& compound, const QStringList& classes)
    {
        // The span must carry each class of the compound; further classes on the span do not
        // matter.
        for (const QString& c : compound) {
            if (!classes.contains(c))
                return false;
        }
        return true;
    }

    // The colour of text inside the given spans (outermost first): the innermost span that a
    // selector colours, the most specific (then the latest) selector winning.
    std::optional<QColor> color(const std::vector<QStringList>& stack)
    {
        QString key;
        // The bar ends each span, so one span with classes a and b ("a b|") differs from a nested
        // in b's place ("a|b|").
        for (const QStringList& classes : stack)
            key += classes.join(u' ') + u'|';
        if (const auto it = colorByStack.constFind(key); it != colorByStack.constEnd())
            return *it;
        std::optional<QColor> result;
        // Goes from the innermost span outwards and stops at the first that gets a colour, so a
        // span without a rule of its own takes the colour of the span around it.
        for (auto span = stack.size(); span-- > 0 && !result;) {
            const Selector* best = nullptr;
            for (const Selector& selector : selectors) {
                // The last compound must match this very span; only the compounds before it may
                // match spans further out.
                if (!matches(selector.compounds.back(), stack[span]))
                    continue;
                // Earlier compounds must match outer spans, in order.
                std::size_t next = span;
                bool ok = true;
                for (auto c = selector.compounds.size() - 1; c-- > 0;) {
                    bool found = false;
                    // Takes the nearest outer span that matches, and the next compound goes on
                    // from outside it. For ".hljs-string .hljs-subst" with subst at index 1, the
                    // search for string starts at index 0. A failed search wraps `next` past zero,
                    // so the loop over compounds has to end right there.
                    while (next-- > 0) {
                        if (matches(selector.compounds[c], stack[next])) {
                            found = true;
                            break;
                        }
                    }
                    if (!found) {
                        ok = false;
                        break;
                    }
                }
                if (!ok)
                    continue;
                if (!best || selector.specificity > best->specificity
                    || (selector.specificity == best->specificity && selector.order > best->order))
                    best = &selector;
            }
            if (best)
                result = best->color;
        }
        // Reached when no span has a colour, and for text outside all spans, where the stack is
        // empty.
        if (!result)
            result = foreground;
        colorByStack.insert(key, result);
        return result;
    }
};

namespace {

// Decodes the name between "&" and ";". For an unknown name `ok` is false and the returned
// character means nothing.
QChar entity(QStringView name, bool& ok)
{
    ok = true;
    if (name == u"amp")
        return u'&';
    if (name == u"lt")
        return u'<';
    if (name == u"gt")
        return u'>';
    if (name == u"quot")
        return u'"';
    if (name == u"#x27" || name == u"#39")
        return u'\'';
    ok = false;
    return {};
}

} // namespace

std::unique_ptr<CodeSyntaxHighlighter> CodeSyntaxHighlighter::create()
{
    return create(AppPaths::resourcePath(QStringLiteral("highlight/highlight.min.js")),
                  AppPaths::resourcePath(QStringLiteral("highlight/styles")));
}

std::unique_ptr<CodeSyntaxHighlighter> CodeSyntaxHighlighter::create(const QString& scriptPath, const QString& stylesFolder)
{
    auto engine = std::make_unique<JSEngine>();
    // The helper functions call `hljs`, so they are of use only once the library has loaded; a
    // failure of either script gives no highlighter.
    if (!engine->loadScriptFile(scriptPath) || !engine->evaluateScript(helperScript, QStringLiteral("zav-highlight.js")))
        return nullptr;
    return std::unique_ptr<CodeSyntaxHighlighter>(new CodeSyntaxHighlighter(std::move(engine), stylesFolder));
}

CodeSyntaxHighlighter::CodeSyntaxHighlighter(std::unique_ptr<JSEngine> engine, QString stylesFolder)
    : engine_(std::move(engine))
    , stylesFolder_(std::move(stylesFolder))
{
}

CodeSyntaxHighlighter::~CodeSyntaxHighlighter() = default;

std::unique_ptr<CodeSyntaxHighlighter::Theme> CodeSyntaxHighlighter::loadTheme(const QString& name, const QString& stylesFolder)
{
    if (!isSafeThemeName(name))
        return nullptr;
    // The minified stylesheet is preferred when both exist.
    for (const QString& suffix : {QStringLiteral(".min.css"), QStringLiteral(".css")}) {
        if (auto theme = Theme::load(stylesFolder + u'/' + name + suffix, name))
            return std::make_unique<Theme>(std::move(*theme));
    }
    return nullptr;
}

bool CodeSyntaxHighlighter::setTheme(const QString& name)
{
    // Loaded into a local first, so that a failure leaves the current theme in place.
    auto theme = loadTheme(name, stylesFolder_);
    if (!theme)
        return false;
    theme_ = std::move(theme);
    return true;
}

std::optional<QColor> CodeSyntaxHighlighter::themeBackgroundColor(const QString& name, const QString& stylesFolder)
{
    const auto theme = loadTheme(name, stylesFolder.isEmpty() ? AppPaths::resourcePath(QStringLiteral("highlight/styles")) : stylesFolder);
    return theme ? theme->background : std::nullopt;
}

const QString& CodeSyntaxHighlighter::themeName() const
{
    // The function returns a reference, so the empty name needs storage that outlives the call.
    static const QString none;
    return theme_ ? theme_->name : none;
}

std::optional<QColor> CodeSyntaxHighlighter::backgroundColor() const
{
    return theme_ ? theme_->background : std::nullopt;
}

bool CodeSyntaxHighlighter::knowsLanguage(const QString& language)
{
    const auto answer = engine_->call(QStringLiteral("zavKnowsLanguage"), {language});
    // The helper answers with an empty string for an unknown language; a failed call counts as
    // unknown too.
    return answer && !answer->isEmpty();
}

std::optional<AttributedString> CodeSyntaxHighlighter::highlight(const QString& code, const QString& language)
{
    const auto html = engine_->call(QStringLiteral("zavHighlight"), {code, language});
    if (!html)
        return std::nullopt;
    // The markup holds only <span class="..."> and </span> around escaped text.
    QString text;
    text.reserve(code.size());
    struct Piece {
        qsizetype start;
        qsizetype length;
        std::optional<QColor> color;
    };
    std::vector<Piece> pieces;
    std::vector<QStringList> stack;
    qsizetype pieceStart = 0;
    // Ends the current stretch of text and colours it by the spans open at that moment. Nothing is
    // added when no text came since the last flush, as between two adjacent tags.
    const auto flush = [&] {
        if (text.size() > pieceStart)
            pieces.push_back({pieceStart, text.size() - pieceStart, theme_ ? theme_->color(stack) : std::nullopt});
        pieceStart = text.size();
    };
    const QString& h = *html;
    for (qsizetype i = 0; i < h.size();) {
        const QChar c = h[i];
        if (c == u'<') {
            const qsizetype close = h.indexOf(u'>', i);
            if (close < 0)
                return std::nullopt;
            const QStringView tag = QStringView(h).sliced(i + 1, close - i - 1);
            // Must come before the stack changes, since the text so far belongs to the old spans.
            // For `<span class="hljs-keyword">if</span> x` the pieces are {0, 2} as keyword and
            // {2, 2} with no span.
            flush();
            if (tag.startsWith(u'/')) {
                if (!stack.empty())
                    stack.pop_back();
            } else {
                const qsizetype q1 = tag.indexOf(u'"');
                const qsizetype q2 = q1 >= 0 ? tag.indexOf(u'"', q1 + 1) : -1;
                // A tag without a quoted value still pushes an empty entry, so that its closing
                // tag does not pop the span around it.
                stack.push_back(q2 > q1 ? tag.sliced(q1 + 1, q2 - q1 - 1).toString().split(u' ', Qt::SkipEmptyParts)
                                        : QStringList());
            }
            i = close + 1;
        } else if (c == u'&') {
            const qsizetype semicolon = h.indexOf(u';', i);
            bool ok = false;
            const QChar decoded = semicolon > i ? entity(QStringView(h).sliced(i + 1, semicolon - i - 1), ok) : QChar();
            // An ampersand that starts no known entity is kept as text, and the scan goes on with
            // the character after it.
            if (!ok) {
                text += c;
                ++i;
            } else {
                text += decoded;
                i = semicolon + 1;
            }
        } else {
            text += c;
            ++i;
        }
    }
    // The text after the last tag has no tag to flush it.
    flush();
    // The ranges are offsets into the decoded text, so they fit the caller's code only if both are
    // equal.
    if (text != code)
        return std::nullopt;
    // One batch: the pieces of one colour share one attribute record. Long code has hundreds of
    // thousands of pieces in a few colours, and a record for each was most of its colours' memory.
    std::vector<std::pair<QColor, AttributedString::SharedAttributes>> records;
    // Returns the record by value, so later growth of `records` does not affect those already
    // handed out. The linear search is cheap because a theme has few colours.
    const auto recordOf = [&records](const QColor& colour) {
        for (const auto& [known, record] : records)
            if (known == colour)
                return record;
        AttributedString::Attributes coloured;
        coloured.color = colour;
        return records.emplace_back(colour, std::move(coloured)).second;
    };
    std::vector<AttributedString::AttributeChange> changes;
    changes.reserve(pieces.size());
    for (const Piece& piece : pieces) {
        // Pieces without a colour get no change and keep the plain attributes.
        if (piece.color)
            changes.push_back({TextRange{piece.start, piece.length}, recordOf(*piece.color), {}});
    }
    AttributedString result(text);
    result.applyChanges(changes);
    return result;
}

} // namespace zav
