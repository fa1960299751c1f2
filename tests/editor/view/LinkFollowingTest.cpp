/*
 * Checks where a followed link leads: to a place in the note, to the owner's callbacks for notes
 * and wiki links, or to the system. Two tests make a real mouse click, which travels from the
 * viewport through the view's clickedOnLink to the coordinator; the third hands link values to the
 * coordinator directly. LinkEditor gathers the outcomes in opened, questions, notesOpened and
 * wikiFollowed, and each case builds a fresh one, so nothing carries over. The expectations also
 * cover what must stay empty, so a link that takes two routes at once is caught.
 */
#include "CoordinatorFixture.h"

#include "platform/ui/LinkOpener.h"
#include "support/OpenedUrls.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using namespace zav;
using namespace zav::test;

namespace {

// An editor on a note in a folder that also holds another note, a document and a program.
// Every opening is recorded instead of made, and the reader's answer to the opener's question
// is the test's to give.
struct LinkEditor : CoordinatorFixture {
    QTemporaryDir folder;
    OpenedUrls opened;
    QStringList questions;
    bool answer = true;
    // The callback reads answer when the question is asked, so a test can still set it after
    // construction, as long as it does so before the click.
    LinkConfirmationScope confirmation{[this](const QString& question) {
        questions << question;
        return answer;
    }};
    std::vector<QUrl> notesOpened;
    std::vector<WikiLink::Reference> wikiFollowed;

    LinkEditor()
    {
        for (const char* name : {"note.md", "paper.pdf", "run.sh"}) {
            QFile file(path(QString::fromUtf8(name)));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        }
        coordinator.documentBaseURL = QUrl::fromLocalFile(folder.path());
        coordinator.onOpenNote = [this](const QUrl& note) { notesOpened.push_back(note); };
        coordinator.onFollowWikiLink = [this](const WikiLink::Reference& reference) { wikiFollowed.push_back(reference); };
    }

    QString path(const QString& name) const { return QDir(folder.path()).filePath(name); }

    // A plain click in the middle of the first occurrence of `label`, as a person makes it; the
    // view must offer it to the coordinator exactly once.
    void click(const QString& label)
    {
        int offered = 0;
        // The coordinator's handler is kept and called from the counting one, so the link is still
        // followed. It is put back at the end because the counter refers to locals of this method.
        const auto follow = view.clickedOnLink;
        view.clickedOnLink = [&](const QVariant& link, qsizetype index) {
            ++offered;
            return follow(link, index);
        };
        // Without a match indexOf gives -1 and the sum falls below half the label's length, which
        // the assertion catches. For "the web" half of 7 is 3, so the click aims at its fourth
        // character.
        const qsizetype at = view.string().indexOf(label) + label.size() / 2;
        ASSERT_GE(at, label.size() / 2) << label.toStdString();
        view.layoutManager().ensureLayout(TextRange{at, 1});
        const QRectF segment = view.layoutManager().textSegments({at, 1}).front();
        // The segment is in the text container's coordinates; adding the container's origin and
        // taking off the document offset gives the viewport's, which the mouse event needs.
        const QPoint point = (segment.center() + view.textContainerOrigin() - view.documentOffset()).toPoint();
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, point);
        settle();
        view.clickedOnLink = follow;
        EXPECT_EQ(offered, 1) << label.toStdString();
    }
};

TEST(LinkFollowing, ClicksFollowFootnotesHeadingsWikiLinksNotesAndAddresses)
{
    const QString note = QStringLiteral("# Start\n\n"
                                        "Read [the web](https://example.org/page), [the note](note.md), "
                                        "[the heading](#My-Heading), [[#Second]] and [[Other note]].\n\n"
                                        "Footnote[^Note] here.\n\n"
                                        "# My Heading\n\n## Second\n\n[^Note]: The footnote.\n");
    struct Case {
        const char* name;
        QString label;
        std::optional<QString> caretAt; // where the caret lands: the start of this text
        std::optional<QUrl> systemOpened;
        bool noteOpened;
        bool wikiFollowed;
    };
    // Each label has to be found first inside its link. The search is case-sensitive, so "Note]"
    // passes over "the note", and the brackets in "Second]]" keep it from matching the heading.
    const Case cases[] = {
        {"a web address opens at once", "the web", std::nullopt, QUrl("https://example.org/page"), false, false},
        {"a relative note opens in the editor", "the note", std::nullopt, std::nullopt, true, false},
        {"a heading link finds its heading", "the heading", "# My Heading", std::nullopt, false, false},
        {"a wiki link without a target jumps in the note", "Second]]", "## Second", std::nullopt, false, false},
        {"a wiki link to another note goes to the owner", "Other note", std::nullopt, std::nullopt, false, true},
        {"a footnote finds its definition", "Note]", "[^Note]:", std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkEditor editor;
        editor.load(note, 0);
        editor.click(c.label);
        if (c.caretAt) {
            // The targets stand below the links, so the last occurrence is the right one. Length 0
            // means a bare caret, with nothing selected.
            EXPECT_EQ(editor.view.selectedRange(), (TextRange{note.lastIndexOf(*c.caretAt), 0}));
        }
        ASSERT_EQ(editor.opened.urls().size(), c.systemOpened ? 1u : 0u);
        if (c.systemOpened) {
            EXPECT_EQ(editor.opened.urls().front(), *c.systemOpened);
        }
        ASSERT_EQ(editor.notesOpened.size(), c.noteOpened ? 1u : 0u);
        if (c.noteOpened) {
            EXPECT_EQ(editor.notesOpened.front(), QUrl::fromLocalFile(editor.path("note.md")));
        }
        ASSERT_EQ(editor.wikiFollowed.size(), c.wikiFollowed ? 1u : 0u);
        if (c.wikiFollowed) {
            EXPECT_EQ(editor.wikiFollowed.front().target, QStringLiteral("Other note"));
        }
        EXPECT_TRUE(editor.questions.isEmpty());
    }
}

TEST(LinkFollowing, FilesAskFirstProgramsNeverRunAndBrokenWikiAddressesOpenNothing)
{
    struct Case {
        const char* name;
        QString destination;
        bool answer;
        bool asked;
        std::optional<QString> systemOpened; // a path in the note's folder ("" for the folder)
    };
    // No value means that nothing is opened, an empty path that the folder is, and a name that
    // this file is. The program opens just its folder even though the reader accepts, and the
    // missing file does not even raise a question.
    const Case cases[] = {
        {"a file the reader declines", "paper.pdf", false, true, std::nullopt},
        {"a file the reader accepts", "paper.pdf", true, true, QStringLiteral("paper.pdf")},
        {"a file address asks too", "FILE", true, true, QStringLiteral("paper.pdf")},
        {"a program shows its folder", "run.sh", true, true, QString()},
        {"a missing file opens nothing", "gone.pdf", true, false, std::nullopt},
        {"a broken wiki address is handled", "zav-wiki://", true, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkEditor editor;
        editor.answer = c.answer;
        // "FILE" is swapped for the address of paper.pdf, which is not known until the editor has
        // made its folder. Full encoding keeps characters such as spaces from breaking the
        // Markdown destination.
        const QString destination = c.destination == u"FILE"
            ? QUrl::fromLocalFile(editor.path("paper.pdf")).toString(QUrl::FullyEncoded)
            : c.destination;
        editor.load(QStringLiteral("Open [this link](%1) now.\n").arg(destination), 0);
        editor.click(QStringLiteral("this link"));
        ASSERT_EQ(!editor.questions.isEmpty(), c.asked);
        if (c.asked) {
            // The question has to name the full path of the link's own target, for run.sh too,
            // although the folder is what opens.
            EXPECT_TRUE(editor.questions.front().contains(editor.path(c.destination == u"FILE" ? "paper.pdf" : c.destination)))
                << editor.questions.front().toStdString();
        }
        ASSERT_EQ(editor.opened.urls().size(), c.systemOpened ? 1u : 0u);
        if (c.systemOpened) {
            const QString expected = c.systemOpened->isEmpty() ? editor.folder.path() : editor.path(*c.systemOpened);
            EXPECT_EQ(editor.opened.urls().front(), QUrl::fromLocalFile(expected));
        }
        EXPECT_TRUE(editor.notesOpened.empty());
        EXPECT_TRUE(editor.wikiFollowed.empty());
    }
}

TEST(LinkFollowing, LinkValuesFindTheirTargetsAndUnknownOnesAreLeftAlone)
{
    const QString note = QStringLiteral("# My Heading\n\nText[^a b] here. ^block-1\n\n[^a b]: Spaced id.\n");
    struct Case {
        const char* name;
        QVariant value;
        bool handled;
        std::optional<qsizetype> caret;
    };
    // The colon in the search text picks the definition, as the reference would match first
    // without it. %20 is a space and %23%5E are # and ^, so the block case ends at the ^ of the
    // anchor itself.
    const Case cases[] = {
        {"a percent-encoded footnote id", QStringLiteral("zav-footnote:a%20b"), true, note.indexOf(u"[^a b]:")},
        {"a footnote with no definition is still handled", QStringLiteral("zav-footnote:missing"), true, std::nullopt},
        {"an upper-case heading fragment", QUrl(QStringLiteral("#MY-HEADING")), true, 0},
        {"a block anchor of a wiki link", QStringLiteral("zav-wiki://x/%23%5Eblock-1"), true, note.indexOf(u"^block-1")},
        {"an unknown heading is handled and moves nothing", QStringLiteral("#nowhere"), true, std::nullopt},
        {"a value that is no link", QVariant(42), false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkEditor editor;
        // The caret starts just before the final line break, away from the targets above, so a
        // jump to 0 shows as a move and a value that leads nowhere must leave it there.
        const qsizetype start = note.size() - 1;
        editor.load(note, start);
        EXPECT_EQ(editor.coordinator.clickedOnLink(c.value, 0), c.handled);
        EXPECT_EQ(editor.view.selectedRange(), (TextRange{c.caret.value_or(start), 0}));
        EXPECT_TRUE(editor.opened.urls().empty());
    }
}

} // namespace
