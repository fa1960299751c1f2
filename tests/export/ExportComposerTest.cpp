/*
 * Composes short notes and checks the resulting characters, attributes, headings and picture
 * sizes, with downloads, formulas and diagrams answered by fakes. The compose helper waits for a
 * composition under a fixed theme; other helpers reduce the result to its string, look up the
 * attributes at a word, or list the attachments in order. Expected strings are exact down to the
 * closing line breaks, so a change in how blocks end shows up in many tests at once. The
 * typesetter is state shared by the whole process, so tests that replace it put the former one
 * back when they finish.
 */
#include "export/ExportComposer.h"

#include "render/MathRenderer.h"
#include "render/MermaidRenderer.h"
#include "support/QtPrinters.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

using namespace zav;
using ExportComposer::Result;

namespace {

// The numbers expected below follow from these values: base size 16, heading scales 2.0 and 1.5,
// spacing 10. Each role has its own colour, so a check can tell which rule coloured a run.
Theme testTheme()
{
    Theme theme = Theme::defaultTheme();
    theme.baseFontSize = 16;
    theme.headingScales = {2.0, 1.5};
    theme.paragraphSpacing = 10;
    theme.colors.text = QStringLiteral("#111111");
    theme.colors.link = QStringLiteral("#0000ee");
    theme.colors.blockquote = QStringLiteral("#123456");
    theme.colors.listMarker = QStringLiteral("#aa0000");
    theme.colors.math = QStringLiteral("#008080");
    theme.bullet.reset();
    theme.bullets.reset();
    return theme;
}

// Encodes a plain picture of the given size, so that a test knows which size decoding must give
// back.
QByteArray pngBytes(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Downloads answered from memory, counted per URL: no test touches the network.
struct FakeNetwork {
    std::map<QString, QByteArray> answers;
    std::map<QString, int> requests;
    // The time and byte limits that came with each request, in the order of the requests.
    std::vector<std::pair<std::chrono::milliseconds, qint64>> limits;

    std::shared_ptr<RemoteImageDownloader> downloader()
    {
        auto made = std::make_shared<RemoteImageDownloader>();
        // The lambda holds a pointer to this object, so the FakeNetwork must outlive each
        // composition that uses its downloader.
        made->fetch = [this](QUrl url, std::chrono::milliseconds timeLimit,
                          qint64 maxBytes) -> QCoro::Task<std::optional<QByteArray>> {
            // Counted before the lookup, so a request without an answer is counted too.
            ++requests[url.toString()];
            limits.emplace_back(timeLimit, maxBytes);
            const auto found = answers.find(url.toString());
            co_return found == answers.end() ? std::nullopt : std::optional(found->second);
        };
        return made;
    }
};

Result compose(const QString& text, const Theme& theme = testTheme(), double width = 500,
    std::optional<QUrl> base = std::nullopt, MermaidRenderer* mermaid = nullptr, FakeNetwork* network = nullptr)
{
    // Without a given network, an empty one answers nothing. It lives until waitFor has returned,
    // which covers the whole composition that uses it.
    FakeNetwork none;
    FakeNetwork& used = network ? *network : none;
    return QCoro::waitFor(ExportComposer::compose(text, theme, width, std::move(base), mermaid, used.downloader()));
}

QString text(const QString& markdown, const Theme& theme = testTheme())
{
    return compose(markdown, theme).text.string();
}

// The sizes of the attachments, in text order.
std::vector<QSizeF> attachmentSizes(const AttributedString& text)
{
    std::vector<QSizeF> sizes;
    // Looks at runs and not at characters, so it relies on each attachment having a run of its
    // own.
    for (const auto& run : text.runs()) {
        if (run.attributes.attachment)
            sizes.push_back(run.attributes.attachment->bounds.size());
    }
    return sizes;
}

// Gives the attributes at the first occurrence of `needle`, so the word must not appear earlier in
// the text. `offset` moves from there and may be negative: -2 from the text of a list item reaches
// its bullet.
TextAttributes at(const Result& result, const QString& needle, qsizetype offset = 0)
{
    const qsizetype position = result.text.string().indexOf(needle);
    EXPECT_GE(position, 0) << needle.toStdString() << " in " << result.text.string().toStdString();
    return result.text.attributes(position + offset);
}

// Math typeset by a fake: the formula's name says its size.
class FakeMath {
public:
    FakeMath()
    {
        // The images are created without setting their pixels, which is enough because the tests
        // using this fake read sizes only.
        previous_ = MathRenderer::setTypesetter([](const QString& latex, double, const QColor&) -> std::optional<QImage> {
            if (latex.contains(QLatin1String("wide")))
                return QImage(1000, 50, QImage::Format_ARGB32_Premultiplied);
            if (latex.contains(QLatin1String("small")))
                return QImage(100, 20, QImage::Format_ARGB32_Premultiplied);
            // Any other formula fails to typeset, which leads the composer to its fallback text.
            return std::nullopt;
        });
    }
    // As a destructor this also runs when a failed assertion leaves the test early, so the fake
    // does not reach later tests.
    ~FakeMath() { MathRenderer::setTypesetter(previous_); }

private:
    MathRenderer::Typesetter previous_;
};

TEST(ExportComposerDocumentTest, BlocksEndInOneLineBreakWithTheBaseStyle)
{
    EXPECT_TRUE(compose(QString()).text.isEmpty());
    EXPECT_TRUE(compose(QString()).headings.empty());
    EXPECT_TRUE(compose(QStringLiteral("---\ntitle: x\n---\n")).text.isEmpty());

    const Result two = compose(QStringLiteral("one\n\ntwo"));
    EXPECT_EQ(two.text.string(), QStringLiteral("one\ntwo\n"));
    // Positions 3 and 7 are the line breaks after the two paragraphs, which must carry the
    // paragraph style just as the letters at 0 and 4 do.
    for (const qsizetype position : {0, 3, 4, 7}) {
        const auto style = two.text.attributes(position).paragraphStyle;
        ASSERT_TRUE(style) << position;
        EXPECT_EQ(style->paragraphSpacing, 10);
    }

    const Result html = compose(QStringLiteral("<div class=\"x\">\n<b>hi</b>\n</div>\n"));
    // The HTML block keeps its own last line break and the end of the block adds one, hence the
    // two at the end.
    EXPECT_EQ(html.text.string(), QStringLiteral("<div class=\"x\">\n<b>hi</b>\n</div>\n\n"));
    EXPECT_EQ(html.text.runs().size(), 1u) << "one run in the base attributes";
    EXPECT_EQ(at(html, QStringLiteral("<b>")).color, QColor(QStringLiteral("#111111")));
    EXPECT_EQ(at(html, QStringLiteral("<b>")).font->pointSizeF(), 16);

    // A table's metadata comment is the system's own: hidden, as on the page; other comments show.
    EXPECT_EQ(text(QStringLiteral("<!-- zav:table\nname: T\n-->\n\n<!-- mine -->\n")), QStringLiteral("<!-- mine -->\n\n"));
}

TEST(ExportComposerDocumentTest, DisplayMathIsFittedToTheWidthButNeverEnlarged)
{
    FakeMath math;
    const Result result = compose(QStringLiteral("$$\\wide$$\n\n$$\\small$$\n\n$$$$\n\n$$\\unknown$$"));
    // The wide formula is 1000 by 50 and is halved to fit the column of 500, giving 500 by 25. The
    // small one is 100 by 20 and stays so. The empty and the unknown formula leave no attachment:
    // the first keeps its dollar signs, the second shows its source without them.
    EXPECT_EQ(attachmentSizes(result.text), (std::vector<QSizeF>{QSizeF(500, 25), QSizeF(100, 20)}));
    EXPECT_EQ(result.text.string(),
        QString(AttachmentCharacter) + QStringLiteral("\n") + QString(AttachmentCharacter)
            + QStringLiteral("\n$$$$\n\\unknown\n"));
    // A formula that cannot be typeset shows its source in the math colour.
    EXPECT_EQ(at(result, QStringLiteral("\\unknown")).color, QColor(QStringLiteral("#008080")));
}

TEST(ExportComposerDocumentTest, MermaidDiagramsAreDrawnOnlyByAGivenRenderer)
{
    int draws = 0;
    // The fake calls `done` before it returns, so the diagram is ready within the call.
    MermaidRenderer renderer([&draws](const QString&, bool, MermaidRenderer::DrawCompletion done) {
        ++draws;
        done(QImage(2000, 100, QImage::Format_ARGB32_Premultiplied));
    });
    // The first fence checks that the language is its first word, in any case. The second is blank
    // and yields the placeholder even when a renderer is given.
    const QString markdown = QStringLiteral("```MERMAID extra\ngraph TD; A-->B\n```\n\n```mermaid\n\n```\n");

    const Result without = compose(markdown);
    EXPECT_EQ(draws, 0);
    EXPECT_EQ(without.text.string(), QStringLiteral("[diagram]\n[diagram]\n"));

    const Result with = compose(markdown, testTheme(), 500, std::nullopt, &renderer);
    EXPECT_EQ(draws, 1) << "the blank diagram is never drawn";
    // 2000 by 100 fitted to a width of 500 is a quarter of each side, 500 by 25.
    EXPECT_EQ(attachmentSizes(with.text), (std::vector<QSizeF>{QSizeF(500, 25)}));
    EXPECT_TRUE(with.text.string().endsWith(QStringLiteral("[diagram]\n")));
}

TEST(ExportComposerDocumentTest, RemoteImagesAreFetchedOncePerURLWithinThePreviewLimits)
{
    FakeNetwork network;
    const QString url = QStringLiteral("http://example.org/a.png");
    network.answers[url] = pngBytes(40, 20);
    // One MiB over the 32 MiB limit, and no picture either. The fake hands it over whatever limit
    // it is given.
    network.answers[QStringLiteral("http://example.org/big.png")] = QByteArray(33 * 1024 * 1024, 'x');
    const QString markdown = QStringLiteral(
        "![a](http://example.org/a.png) ![b](http://example.org/a.png) ![c](HTTP://example.org/a.png) "
        "![d](ftp://example.org/a.png) ![e](http://example.org/big.png)");
    const Result result = compose(markdown, testTheme(), 500, std::nullopt, nullptr, &network);

    EXPECT_EQ(network.requests[url], 1);
    EXPECT_EQ(network.requests.count(QStringLiteral("HTTP://example.org/a.png")), 0u);
    EXPECT_EQ(network.requests.count(QStringLiteral("ftp://example.org/a.png")), 0u);
    // Both uses of the same URL show the picture although it was requested once; the other three
    // images leave their alternative text.
    EXPECT_EQ(attachmentSizes(result.text), (std::vector<QSizeF>{QSizeF(40, 20), QSizeF(40, 20)}));
    EXPECT_TRUE(result.text.string().endsWith(QStringLiteral(" [c] [d] [e]\n"))) << result.text.string().toStdString();
    for (const auto& [time, bytes] : network.limits) {
        EXPECT_LE(time.count(), 15000);
        EXPECT_EQ(bytes, 32 * 1024 * 1024);
    }
}

TEST(ExportComposerBlocksTest, HeadingsTakeTheThemeScales)
{
    const Result result = compose(QStringLiteral("para\n\n# One\n\n## Two **bold**\n\n###### Six"));
    // Sizes are the base size times the scale of the level: 16 * 2.0 = 32 and 16 * 1.5 = 24. The
    // theme has two scales, so level 6 takes the last one and is 24 as well.
    const struct {
        const char* needle;
        double size;
    } cases[] = {{"One", 32}, {"Two", 24}, {"bold", 24}, {"Six", 24}};
    for (const auto& c : cases) {
        const auto font = at(result, QString::fromUtf8(c.needle)).font;
        ASSERT_TRUE(font) << c.needle;
        EXPECT_EQ(font->pointSizeF(), c.size) << c.needle;
        EXPECT_TRUE(font->bold()) << c.needle;
    }
    const auto style = at(result, QStringLiteral("Two")).paragraphStyle;
    EXPECT_EQ(style->paragraphSpacing, 10);
    EXPECT_EQ(style->paragraphSpacingBefore, 7.5);
    // Locations are offsets into the composed text: "para" and its break take 0 to 4, so "One"
    // starts at 5, "Two bold" at 9 and "Six" at 18. The heading text is free of markup.
    EXPECT_EQ(result.headings,
        (std::vector<ExportComposer::Heading>{{1, QStringLiteral("One"), 5}, {2, QStringLiteral("Two bold"), 9},
            {6, QStringLiteral("Six"), 18}}));

    Theme flat = testTheme();
    // Without any scales a heading keeps the base size.
    flat.headingScales.clear();
    EXPECT_EQ(at(compose(QStringLiteral("## Two"), flat), QStringLiteral("Two")).font->pointSizeF(), 16);
}

TEST(ExportComposerBlocksTest, ContentsMarkersProduceNothing)
{
    // Case and surrounding spaces do not matter, but the marker has to be the whole paragraph. It
    // leaves no empty line behind, whereas a paragraph that goes on after it is ordinary text.
    for (const char* marker : {"[TOC]", "[toc]", "  [Toc]  "})
        EXPECT_EQ(text(QStringLiteral("a\n\n%1\n\nb").arg(QString::fromUtf8(marker))), QStringLiteral("a\nb\n")) << marker;
    EXPECT_EQ(text(QStringLiteral("[TOC] more")), QStringLiteral("[TOC] more\n"));
}

TEST(ExportComposerBlocksTest, CodeBlocksKeepTheirTextOnTheCodeBackground)
{
    Theme theme = testTheme();
    // With no code font in the theme, the composer turns to the system's fixed font, which is
    // compared below.
    theme.codeFontFamily.reset();
    const Result result = compose(QStringLiteral("```\n  let x = 1\n\n```\n"), theme);
    // The indentation of the first line and the blank line at the end are gone, and one line break
    // closes the block.
    EXPECT_EQ(result.text.string(), QStringLiteral("let x = 1\n"));
    const TextAttributes code = result.text.attributes(0);
    EXPECT_EQ(code.font->pointSizeF(), 15);
    // The system's fixed font, whatever the machine resolves it to: not every monospaced font
    // reports fixed pitch.
    EXPECT_EQ(code.font->family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    EXPECT_EQ(code.color, QColor(QStringLiteral("#111111")));
    EXPECT_TRUE(code.backgroundColor);
    EXPECT_FALSE(result.text.attributes(result.text.length() - 1).backgroundColor) << "the line end has no background";
}

TEST(ExportComposerBlocksTest, AlertsLoseOnlyTheirMarker)
{
    // The word in the marker becomes a title line of its own, in capitals. In the second case the
    // marker ends its source line; that line break counts as a space, so the marker is removed
    // there too.
    const struct {
        const char* markdown;
        const char* expected;
    } cases[] = {
        {"> [!warning] Careful", "WARNING\nCareful\n"},
        {"> [!NOTE]\n> Background.", "NOTE\nBackground.\n"},
        // No "] " follows the marker within its paragraph: it stays visible.
        {"> [!TIP]", "TIP\n[!TIP]\n"},
        // A later paragraph's own "[!x] " is the author's text.
        {"> [!NOTE] First\n>\n> then [!x] kept", "NOTE\nFirst\nthen [!x] kept\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text(QString::fromUtf8(c.markdown)), QString::fromUtf8(c.expected)) << c.markdown;

    const Result alert = compose(QStringLiteral("> [!warning] Careful [link](https://x.org)"));
    EXPECT_TRUE(at(alert, QStringLiteral("WARNING")).font->bold());
    EXPECT_EQ(at(alert, QStringLiteral("WARNING")).paragraphStyle->headIndent, 0) << "the title is not indented";
    EXPECT_EQ(at(alert, QStringLiteral("Careful")).paragraphStyle->headIndent, 16);
    EXPECT_EQ(at(alert, QStringLiteral("link")).color, QColor(QStringLiteral("#0000ee"))) << "alerts keep their colours";
}

TEST(ExportComposerBlocksTest, NestedQuotesAreIndentedPerLevelAndRecoloured)
{
    const Result result = compose(QStringLiteral("> outer\n>\n> > inner [link](https://x.org)"));
    EXPECT_EQ(result.text.string(), QStringLiteral("outer\ninner link\n"));
    const QColor quote(QStringLiteral("#123456"));
    // Each quote level adds 16 points: 16 for the outer text and 32 for the inner. First line and
    // following lines have the same indent, so wrapped text stays aligned.
    const struct {
        const char* needle;
        double indent;
    } cases[] = {{"outer", 16}, {"inner", 32}, {"link", 32}};
    for (const auto& c : cases) {
        const TextAttributes attributes = at(result, QString::fromUtf8(c.needle));
        EXPECT_EQ(attributes.paragraphStyle->firstLineHeadIndent, c.indent) << c.needle;
        EXPECT_EQ(attributes.paragraphStyle->headIndent, c.indent) << c.needle;
        EXPECT_EQ(attributes.color, quote) << c.needle;
    }
    // A quote replaces the link's colour but leaves its underline, which still marks it as a link.
    EXPECT_EQ(at(result, QStringLiteral("link")).underlineStyle, LineStyle::single);
}

TEST(ExportComposerListsTest, MarkersNumbersAndIndents)
{
    Theme bullets = testTheme();
    // Two bullets for three levels: the third level repeats the last one, the plus sign.
    bullets.bullets = QStringList{QStringLiteral("-"), QStringLiteral("+")};
    // Numbers count from 1, whatever number the source starts with. A task box takes the place of
    // the number but still uses it up, so the item after the first task is 2. An item without text
    // keeps its bullet. Where an item opens with a code block, its paragraph is placed beside the
    // bullet and the code follows.
    const struct {
        const char* markdown;
        const char* expected;
        Theme theme;
    } cases[] = {
        {"3. a\n4. b\n5. c", "1. a\n2. b\n3. c\n", testTheme()},
        {"1. [ ] task\n2. plain\n3. [x] done", "\u2610 task\n2. plain\n\u2611 done\n", testTheme()},
        {"- a\n  - b\n    - c", "- a\n+ b\n+ c\n", bullets},
        {"- a\n- b", "\u2022 a\n\u2022 b\n", testTheme()},
        {"-\n- b", "\u2022 \n\u2022 b\n", testTheme()},
        {"- ```\n  code\n  ```\n\n  para", "\u2022 para\ncode\n", testTheme()},
        {"- one\n\n  two", "\u2022 one\ntwo\n", testTheme()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text(QString::fromUtf8(c.markdown), c.theme), QString::fromUtf8(c.expected)) << c.markdown;

    Theme single = testTheme();
    // An empty string is a value, unlike the reset field of testTheme, so the item starts with the
    // space alone and not with the default bullet.
    single.bullet = QString();
    EXPECT_EQ(text(QStringLiteral("- a"), single), QStringLiteral(" a\n")) << "an empty bullet is still the theme's";

    const Result nested = compose(QStringLiteral("- a\n  - b\n    - c [x](https://x.org)\n- d\n\n  second"));
    // Each level moves the first line by 20 points, and the following lines stand 18 further in: 0
    // and 18, 20 and 38, 40 and 58. An item's second paragraph gets no indent at all.
    const struct {
        const char* needle;
        double first;
        double head;
    } indents[] = {{"a", 0, 18}, {"b", 20, 38}, {"c", 40, 58}, {"x", 40, 58}, {"second", 0, 0}};
    for (const auto& c : indents) {
        const auto style = at(nested, QString::fromUtf8(c.needle)).paragraphStyle;
        EXPECT_EQ(style->firstLineHeadIndent, c.first) << c.needle;
        EXPECT_EQ(style->headIndent, c.head) << c.needle;
    }
    EXPECT_EQ(at(nested, QStringLiteral("a"), -2).color, QColor(QStringLiteral("#aa0000"))) << "the marker colour";
    EXPECT_EQ(at(nested, QStringLiteral("a")).paragraphStyle->paragraphSpacing, 4);
    EXPECT_EQ(at(nested, QStringLiteral("x")).color, QColor(QStringLiteral("#0000ee")));
}

// Writes three pictures of known size into a temporary folder before each test, and the folder is
// removed along with the fixture.
class ExportComposerImagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        for (const auto& [name, w, h] : {std::tuple{"wide.png", 2000, 1000}, {"tall.png", 400, 1200}, {"small.png", 100, 50}}) {
            QFile file(folder.filePath(QString::fromUtf8(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(pngBytes(w, h));
        }
    }

    Result composeHere(const QString& markdown, double width = 500)
    {
        // The slash at the end makes the folder itself the base; without it a relative name would
        // be resolved next to the folder.
        return compose(markdown, testTheme(), width, QUrl::fromLocalFile(folder.path() + QLatin1Char('/')));
    }

    QTemporaryDir folder;
};

TEST_F(ExportComposerImagesTest, ImagesAreScaledToTheColumnAndTheirSizeSuffix)
{
    // The wide picture, 2000 by 1000, is fitted to the column as 500 by 250. The tall one, 400 by
    // 1200, is held to a height of 480, which makes it 160 wide. A size suffix may enlarge, so 100
    // by 50 becomes 200 by 100, but the column still wins: at a width of 150 the result is 150 by
    // 75.
    const struct {
        const char* markdown;
        double width;
        QSizeF size;
    } cases[] = {
        {"![a](wide.png)", 500, {500, 250}},
        {"![a](tall.png)", 500, {160, 480}},
        {"![a](small.png)", 500, {100, 50}},
        {"![a|200](small.png)", 500, {200, 100}},
        {"![a|200](wide.png)", 500, {200, 100}},
        {"![a|200](small.png)", 150, {150, 75}},
        // A width of 0 is no width: the image is fitted as if it had none.
        {"![a|0](wide.png)", 500, {500, 250}},
    };
    for (const auto& c : cases) {
        const Result result = composeHere(QString::fromUtf8(c.markdown), c.width);
        EXPECT_EQ(attachmentSizes(result.text), std::vector<QSizeF>{c.size}) << c.markdown;
        EXPECT_EQ(result.text.string(), QString(AttachmentCharacter) + QLatin1Char('\n')) << c.markdown;
    }
}

TEST_F(ExportComposerImagesTest, ImagesThatCannotBeShownGiveTheirAlternativeText)
{
    // An image without alternative text is called "image", a size suffix is not part of the name,
    // and markup inside the text is dropped. An empty address gives neither picture nor
    // placeholder, just the end of the paragraph.
    const struct {
        const char* markdown;
        const char* expected;
    } cases[] = {
        {"![](missing.png)", "[image]\n"},
        {"![a photo|200](missing.png)", "[a photo]\n"},
        {"see ![*it*](missing.png) here", "see [it] here\n"},
        {"![a](../outside/none.png)", "[a]\n"},
        {"![a]()", "\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(composeHere(QString::fromUtf8(c.markdown)).text.string(), QString::fromUtf8(c.expected)) << c.markdown;
}

TEST_F(ExportComposerImagesTest, LocalImagesPastTheLoaderCapAreNotRead)
{
    // A valid PNG followed by padding: decoders stop at its end, so only the size refuses it.
    QFile file(folder.filePath(QStringLiteral("huge.png")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(pngBytes(10, 10));
    // One byte over 64 MiB. resize extends the file behind the picture without the test having to
    // build that much data.
    ASSERT_TRUE(file.resize(64LL * 1024 * 1024 + 1));
    file.close();
    EXPECT_EQ(composeHere(QStringLiteral("![big](huge.png)")).text.string(), QStringLiteral("[big]\n"));
}

// Inline `data:` images are composed as file images are, with their checks; an image shown
// several times is decoded once; all images share one budget, past which they are placeholders.
TEST_F(ExportComposerImagesTest, DataImagesRepeatsAndTheImageBudget)
{
    const QString small = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(pngBytes(100, 50).toBase64());
    // In turn: a proper picture, base64 that does not decode to one, and a data URL whose type is
    // not an image.
    const struct {
        QString markdown;
        const char* expected;
    } cases[] = {
        {QStringLiteral("![a](%1)").arg(small), "\ufffc\n"},
        {QStringLiteral("![a](data:image/png;base64,%%%)"), "[a]\n"},
        {QStringLiteral("![a](data:text/plain;base64,%1)").arg(QString::fromLatin1(QByteArray("no image").toBase64())), "[a]\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(composeHere(c.markdown).text.string(), QString::fromUtf8(c.expected)) << c.markdown.left(60).toStdString();
    EXPECT_EQ(attachmentSizes(composeHere(QStringLiteral("![a](%1)").arg(small)).text), std::vector<QSizeF>{QSizeF(100, 50)});

    // The first two addresses are different spellings of one file, so sharing has to go by the
    // resolved file and not by the text of the link.
    const Result repeated = composeHere(QStringLiteral("![a](small.png) ![b](./small.png) ![c](%1) ![d](%1)").arg(small));
    // Copies of a QImage share its cache key until one of them is changed, so equal keys show that
    // the attachments hold the same decoded bitmap.
    std::vector<qint64> bitmaps;
    for (const auto& run : repeated.text.runs()) {
        if (run.attributes.attachment)
            bitmaps.push_back(run.attributes.attachment->image.cacheKey());
    }
    ASSERT_EQ(bitmaps.size(), 4u) << repeated.text.string().toStdString();
    EXPECT_EQ(bitmaps[0], bitmaps[1]) << "one file, one decoded bitmap";
    EXPECT_EQ(bitmaps[2], bitmaps[3]) << "one data URL, one decoded bitmap";

    // Room for one small image: its repeats are free, the next image is a placeholder.
    ExportComposer::Options options;
    // 100 * 50 pixels of 4 bytes are 20000 bytes, exactly one small picture. The wide one needs
    // 2000 * 1000 * 4 = 8000000 and is refused, yet the small one can still be shown again
    // afterwards.
    options.maxImageBytes = QImage(100, 50, QImage::Format_ARGB32).sizeInBytes();
    FakeNetwork none;
    const Result budgeted = QCoro::waitFor(ExportComposer::compose(
        QStringLiteral("![a](small.png) ![b](wide.png) ![c](small.png)"), testTheme(), 500,
        QUrl::fromLocalFile(folder.path() + QLatin1Char('/')), nullptr, none.downloader(), options));
    EXPECT_EQ(budgeted.text.string(), QStringLiteral("\ufffc [b] \ufffc\n"));
}

// The composition tells a document file what its paragraphs are: headings with their level,
// list items with their list, level, number and marker; a code block is one paragraph.
TEST(ExportComposerBlocksTest, ParagraphStylesCarryTheStructure)
{
    const Result result = compose(QStringLiteral("## Two\n\n1. a\n   - b\n2. [ ] c\n\n- d\n\n```\nx\ny\n```\n"));
    // The lines of the code block are joined by U+2028, a line separator, which breaks the line
    // without ending the paragraph.
    EXPECT_EQ(result.text.string(), QStringLiteral("Two\n1. a\n\u2022 b\n\u2610 c\n\u2022 d\nx\u2028y\n"));
    EXPECT_EQ(at(result, QStringLiteral("Two")).paragraphStyle->headerLevel, 2);
    EXPECT_FALSE(at(result, QStringLiteral("Two")).paragraphStyle->listItem);
    // The values are level, list, whether it is numbered, number and marker. Lists are numbered in
    // the order they begin: the nested one is 2, so the list of d is 3, while c is back in list 1.
    // The task box changes the marker of c but not its number 2.
    const struct {
        const char* needle;
        TextListItem item;
    } items[] = {
        {"a", {1, 1, true, 1, QStringLiteral("1.")}},
        {"b", {2, 2, false, 1, QStringLiteral("\u2022")}},
        {"c", {1, 1, true, 2, QStringLiteral("\u2610")}},
        {"d", {1, 3, false, 1, QStringLiteral("\u2022")}},
    };
    for (const auto& c : items) {
        const auto style = at(result, QString::fromUtf8(c.needle)).paragraphStyle;
        ASSERT_TRUE(style && style->listItem) << c.needle;
        EXPECT_EQ(*style->listItem, c.item) << c.needle;
        EXPECT_EQ(style->headerLevel, 0);
    }
    const auto code = at(result, QStringLiteral("x")).paragraphStyle;
    EXPECT_FALSE(code->listItem);
    EXPECT_EQ(code->paragraphSpacing, 10) << "spacing after the block, none between its lines";
}

// Display formulas go through the note's formula set: a note with more formulas than the
// process-wide formula cache holds is typeset once across its compositions (an embedded note is
// composed again at every width step), and none is typeset past the budget.
TEST(ExportComposerDocumentTest, FormulasAreKeptAcrossCompositionsWithinTheBudget)
{
    int typeset = 0;
    const MathRenderer::Typesetter previous = MathRenderer::setTypesetter(
        [&typeset](const QString&, double, const QColor&) -> std::optional<QImage> {
            ++typeset;
            return QImage(100, 20, QImage::Format_ARGB32_Premultiplied);
        });
    // One hundred more than the process-wide cache can hold, so that cache alone could not serve
    // the second composition in full.
    const int count = static_cast<int>(MathRenderer::cacheCapacity) + 100;
    QString note;
    // Each formula has its own number and a name that no other test here uses, so an image cached
    // earlier cannot lower the count.
    for (int i = 0; i < count; ++i)
        note += QStringLiteral("$$k_{kept%1}$$\n\n").arg(i);
    FakeNetwork none;
    ExportComposer::Options options;
    // Both compositions are given this one set, and the minute is the time allowed for
    // typesetting.
    options.formulas = std::make_shared<FormulaImages>(std::chrono::minutes(1));
    // The formulas are 100 wide and fit both widths, so the second composition needs no other
    // images than the first.
    for (const double width : {500.0, 480.0}) {
        const Result result = QCoro::waitFor(
            ExportComposer::compose(note, testTheme(), width, std::nullopt, nullptr, none.downloader(), options));
        EXPECT_EQ(attachmentSizes(result.text).size(), static_cast<std::size_t>(count));
    }
    EXPECT_EQ(typeset, count) << "each formula typeset once for both compositions";

    // A spent budget: formulas not typeset yet show as their source.
    options.formulas = std::make_shared<FormulaImages>(std::chrono::milliseconds(0));
    const Result spent = QCoro::waitFor(ExportComposer::compose(QStringLiteral("$$b_{fresh}$$"), testTheme(), 500,
        std::nullopt, nullptr, none.downloader(), options));
    EXPECT_EQ(spent.text.string(), QStringLiteral("b_{fresh}\n"));
    EXPECT_EQ(typeset, count);
    MathRenderer::setTypesetter(previous);
}

TEST(ExportComposerInlinesTest, RunsCarryTheirStyles)
{
    // Two spaces before a line break make it a hard one, kept as a break within the paragraph,
    // while the plain one after b turns into a space. Raw HTML stays visible as text, and the link
    // with a space in its address still shows its label.
    const Result result = compose(
        QStringLiteral("a  \nb\nc **bold *both*** `code` ~~gone~~ [link](https://x.org/p) [bad](<a b>) <span>x</span>"));
    EXPECT_EQ(result.text.string(), QStringLiteral("a\nb c bold both code gone link bad <span>x</span>\n"));
    EXPECT_TRUE(at(result, QStringLiteral("bold")).font->bold());
    EXPECT_FALSE(at(result, QStringLiteral("bold")).font->italic());
    // Bold inside emphasis keeps both.
    EXPECT_TRUE(at(result, QStringLiteral("both")).font->bold());
    EXPECT_TRUE(at(result, QStringLiteral("both")).font->italic());
    EXPECT_EQ(at(result, QStringLiteral("code")).font->pointSizeF(), 15);
    EXPECT_TRUE(at(result, QStringLiteral("code")).backgroundColor);
    EXPECT_EQ(at(result, QStringLiteral("gone")).strikethroughStyle, LineStyle::single);
    const TextAttributes link = at(result, QStringLiteral("link"));
    EXPECT_EQ(link.link, QUrl(QStringLiteral("https://x.org/p")));
    EXPECT_EQ(link.underlineStyle, LineStyle::single);
    EXPECT_EQ(link.color, QColor(QStringLiteral("#0000ee")));
    EXPECT_EQ(at(result, QStringLiteral("<span>")).color, QColor(QStringLiteral("#111111")));
}

} // namespace
