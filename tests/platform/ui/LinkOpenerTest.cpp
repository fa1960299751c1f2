/*
 * Tests which links are opened at once, which need the reader's yes, and which are refused
 * outright. Most tests go through the fixture's open(), which builds a LinkOpener whose
 * confirmation logs each question and returns a preset answer; the outcome, the logged questions
 * and the recorded URLs are then checked together. Both logs live as long as the fixture and keep
 * growing, so a test that counts per round has to clear them first. The last test uses the shared
 * opener and its scoped confirmations instead.
 */
#include "platform/ui/LinkOpener.h"

#include "support/OpenedUrls.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using namespace zav;

namespace {

// A folder with a document, a sub-folder and two programs: one marked executable, one an
// installer by its kind alone.
class LinkOpenerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        write(QStringLiteral("report.pdf"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        write(QStringLiteral("tool"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        write(QStringLiteral("setup.exe"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("attachments")));
    }

    // A failed ASSERT leaves only this helper, but googletest skips the test body after a fatal
    // failure during SetUp, so no test runs on a half-built folder.
    void write(const QString& name, QFileDevice::Permissions permissions)
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Every file gets the same script text, report.pdf included, so the files differ only in
        // name and permissions.
        file.write("#!/bin/sh\necho ran > ran.txt\n");
        file.close();
        ASSERT_TRUE(file.setPermissions(permissions));
    }

    QString path(const QString& name) const { return QDir(folder.path()).filePath(name); }
    QUrl fileUrl(const QString& name) const { return QUrl::fromLocalFile(path(name)); }

    // Opens `url` with a confirmation that answers `answer` and remembers what it was asked.
    LinkOpener::Outcome open(const QUrl& url, bool answer)
    {
        LinkOpener opener([&](const QString& question) {
            questions.push_back(question);
            return answer;
        });
        return opener.open(url);
    }

    QTemporaryDir folder;
    test::OpenedUrls opened;
    QStringList questions;
};

TEST_F(LinkOpenerTest, WebAndMailAddressesOpenWithoutAQuestion)
{
    // The confirmation would answer no here, so an opened outcome shows that the answer was not
    // consulted. QUrl lowercases the scheme while parsing, so the HTTPS entry is compared as
    // https.
    for (const QString& address : {QStringLiteral("https://example.org/a?b=1"), QStringLiteral("http://example.org"),
                                   QStringLiteral("mailto:someone@example.org"), QStringLiteral("HTTPS://example.org/upper")}) {
        SCOPED_TRACE(address.toStdString());
        opened.clear();
        EXPECT_EQ(open(QUrl(address), false), LinkOpener::Outcome::opened);
        ASSERT_EQ(opened.urls().size(), 1u);
        EXPECT_EQ(opened.urls().front(), QUrl(address));
    }
    // The questions are not cleared inside the loop, so this covers all four addresses.
    EXPECT_TRUE(questions.isEmpty());
}

TEST_F(LinkOpenerTest, FilesFoldersAndOtherSchemesOpenOnlyWhenTheReaderAgrees)
{
    struct Case {
        QUrl url;
        QString named; // what the question must name
    };
    const Case cases[] = {
        {fileUrl(QStringLiteral("report.pdf")), path(QStringLiteral("report.pdf"))},
        {fileUrl(QStringLiteral("attachments")), path(QStringLiteral("attachments"))},
        {QUrl(QStringLiteral("ftp://files.example.org/a.zip")), QStringLiteral("ftp://files.example.org/a.zip")},
        {QUrl(QStringLiteral("x-custom:do-something")), QStringLiteral("x-custom:do-something")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toString().toStdString());
        // Each link is refused first and then accepted, with both logs cleared in between, so a
        // URL opened in the refused round cannot be mistaken for the accepted one.
        for (const bool answer : {false, true}) {
            opened.clear();
            questions.clear();
            EXPECT_EQ(open(c.url, answer), answer ? LinkOpener::Outcome::opened : LinkOpener::Outcome::declined);
            ASSERT_EQ(questions.size(), 1);
            EXPECT_TRUE(questions.front().contains(c.named)) << questions.front().toStdString();
            if (answer) {
                ASSERT_EQ(opened.urls().size(), 1u);
                EXPECT_EQ(opened.urls().front(), c.url);
            } else {
                EXPECT_TRUE(opened.urls().empty());
            }
        }
    }
}

TEST_F(LinkOpenerTest, AProgramIsNeverRunItsFolderIsShownInstead)
{
    for (const QString& name : {QStringLiteral("tool"), QStringLiteral("setup.exe")}) {
        SCOPED_TRACE(name.toStdString());
        for (const bool answer : {false, true}) {
            opened.clear();
            questions.clear();
            open(fileUrl(name), answer);
            ASSERT_EQ(questions.size(), 1);
            EXPECT_TRUE(questions.front().contains(path(name)));
            EXPECT_TRUE(questions.front().contains(folder.path()));
            if (answer) {
                ASSERT_EQ(opened.urls().size(), 1u);
                // Agreeing to folder/tool must hand over the folder itself, not the program.
                EXPECT_EQ(opened.urls().front(), QUrl::fromLocalFile(folder.path()));
            } else {
                EXPECT_TRUE(opened.urls().empty());
            }
        }
    }
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("ran.txt"))));
}

TEST_F(LinkOpenerTest, NothingToOpenAsksNothing)
{
    // An empty URL, a file SetUp never wrote, and an address without a scheme. The answer would be
    // yes, so the failure cannot come from a refusal.
    for (const QUrl& url : {QUrl(), QUrl::fromLocalFile(path(QStringLiteral("gone.pdf"))), QUrl(QStringLiteral("no-scheme"))}) {
        SCOPED_TRACE(url.toString().toStdString());
        EXPECT_EQ(open(url, true), LinkOpener::Outcome::failed);
    }
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_TRUE(opened.urls().empty());
}

TEST_F(LinkOpenerTest, AConfirmationScopeAnswersForTheSharedOpenerAndPutsTheOldOneBack)
{
    int asked = 0;
    {
        // The comma expression counts the question and then answers false.
        const LinkConfirmationScope outer([&](const QString&) { return ++asked, false; });
        {
            // The inner scope hides the outer confirmation until its block ends, so the first open
            // succeeds and asked stays 0; the second open reaches the outer one again and raises
            // it to 1.
            const LinkConfirmationScope inner([](const QString&) { return true; });
            EXPECT_EQ(LinkOpener::shared().open(fileUrl(QStringLiteral("report.pdf"))), LinkOpener::Outcome::opened);
        }
        EXPECT_EQ(LinkOpener::shared().open(fileUrl(QStringLiteral("report.pdf"))), LinkOpener::Outcome::declined);
    }
    EXPECT_EQ(asked, 1);
    // With both scopes gone the shared opener holds no confirmation, the state it had before the
    // outer scope.
    EXPECT_FALSE(LinkOpener::shared().confirmation());
}

} // namespace
