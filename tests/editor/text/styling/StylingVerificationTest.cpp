/*
 * Checks the styler's self-check, which compares the state left by earlier styling with a fresh
 * full pass. The first three tests switch verification on, style a document once through Styled,
 * call verify() and read counters or the captured log; to force a disagreement, they spoil the
 * storage's attributes or the styler's own records in between. The last two work as a pair: one
 * starts this program again with a chosen environment, the other runs inside that child.
 */
#include "editor/text/styling/MarkdownSyntaxStyler.h"
#include "MarkdownSyntaxStylerTestAccess.h"
#include "editor/text/ZavTextStorage.h"
#include "platform/text/TextView.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <memory>

using namespace zav;

namespace {

// A global, because a Qt message handler is a plain function pointer and can carry no state of its
// own.
QStringList capturedMessages;

void capture(QtMsgType, const QMessageLogContext&, const QString& message)
{
    capturedMessages << message;
}

// Verification on, log messages captured, for the life of a test.
struct VerificationOn {
    QtMessageHandler previous;
    VerificationOn()
    {
        // The switch is process-wide, so tests declare this guard before their Styled and it
        // outlives the styler.
        MarkdownSyntaxStyler::setVerificationEnabled(true);
        capturedMessages.clear();
        previous = qInstallMessageHandler(capture);
    }
    ~VerificationOn()
    {
        qInstallMessageHandler(previous);
        MarkdownSyntaxStyler::setVerificationEnabled(false);
    }
};

struct Styled {
    TextView view{std::make_unique<ZavTextStorage>()};
    MarkdownSyntaxStyler styler;
    explicit Styled(const QString& text)
    {
        view.setPlainText(text);
        styler.style(view, EditorMode::preview, false, std::nullopt, 1);
    }
    void verify() { styler.verifyAgainstFullPass(view.string(), EditorMode::preview, 0, view, 1); }
};

const QString verifiedDocument = QStringLiteral("# Title\n\nSome *emphasis* here.\n\nAnother paragraph.\n");

} // namespace

TEST(StylingVerification, AgreementChangesOnlyTheCount)
{
    VerificationOn on;
    Styled s(verifiedDocument);
    // The count belongs to the whole process and other tests raise it, so it is compared with a
    // baseline.
    const qint64 disagreements = MarkdownSyntaxStyler::disagreementCount();
    s.verify();
    EXPECT_EQ(s.styler.verifiedPasses(), 1);
    // The one full pass is the first styling in Styled; an agreeing comparison does not add to it.
    EXPECT_EQ(s.styler.fullPasses(), 1);
    EXPECT_EQ(MarkdownSyntaxStyler::disagreementCount(), disagreements);
    EXPECT_TRUE(capturedMessages.isEmpty()) << capturedMessages.join(u'\n').toStdString();

    // Pending catch-up ranges: skipped silently.
    MarkdownSyntaxStylerTestAccess::unstyled(s.styler) = {{0, 3}};
    s.verify();
    // Still 1 from the first call: a skipped check does not count as verified.
    EXPECT_EQ(s.styler.verifiedPasses(), 1);
}

TEST(StylingVerification, DisagreementsAreNamedInOrderAndRepaired)
{
    VerificationOn on;
    Styled s(verifiedDocument);
    ASSERT_FALSE(s.styler.paragraphRanges().empty());

    // Only the storage changed behind the styler's back.
    s.view.textStorage().addAttribute({2, 3}, AttributeName::foregroundColor, QColor(Qt::red));
    s.verify();
    ASSERT_EQ(capturedMessages.size(), 1);
    EXPECT_EQ(capturedMessages[0], QStringLiteral("Partial restyle disagreed with a full pass: styling"));
    EXPECT_EQ(s.styler.fullPasses(), 2); // repaired by a real full pass
    // After the repair the styler is back at rest and still follows edits.
    EXPECT_FALSE(s.styler.isApplying());
    EXPECT_FALSE(s.styler.stylesSynchronously());
    EXPECT_TRUE(s.styler.tracksEdits());

    capturedMessages.clear();
    s.verify();
    EXPECT_TRUE(capturedMessages.isEmpty()) << "the repair left a disagreement";

    // Several parts: listed in the table's order.
    MarkdownSyntaxStylerTestAccess::paragraphRanges(s.styler).clear();
    MarkdownSyntaxStylerTestAccess::headings(s.styler).clear();
    MarkdownSyntaxStylerTestAccess::context(s.styler).blocks.pop_back();
    s.view.textStorage().addAttribute({0, 1}, AttributeName::foregroundColor, QColor(Qt::red));
    const qint64 disagreements = MarkdownSyntaxStyler::disagreementCount();
    s.verify();
    ASSERT_EQ(capturedMessages.size(), 1);
    // Paragraphs were spoiled before headings, yet headings are named first: the message does not
    // follow the order of the damage.
    EXPECT_EQ(capturedMessages[0],
        QStringLiteral("Partial restyle disagreed with a full pass: headings, paragraphs, blocks, styling"));
    // Four differing parts found by one check raise the count by one, not four.
    EXPECT_EQ(MarkdownSyntaxStyler::disagreementCount(), disagreements + 1);
}

TEST(StylingVerification, SizeLimit)
{
    VerificationOn on;
    // The limit is inclusive: its own length is verified, one character more is not.
    for (qsizetype length : {MarkdownSyntaxStyler::maxVerifiedLength, MarkdownSyntaxStyler::maxVerifiedLength + 1}) {
        Styled s(QString(length, QChar('a')));
        s.verify();
        EXPECT_EQ(s.styler.verifiedPasses(), length <= MarkdownSyntaxStyler::maxVerifiedLength ? 1 : 0) << length;
    }
}

// Run in a child process of this program: the switch is read once per process.
TEST(StylingVerificationSwitch, ReadFromTheEnvironment)
{
    const QByteArray expected = qgetenv("ZAV_TEST_EXPECT_VERIFICATION");
    // In an ordinary run the variable is unset and the test skips; the parent test sets it to "on"
    // or "off".
    if (expected.isEmpty())
        GTEST_SKIP() << "run by StylingVerification.EmptyEnvironmentValueTurnsVerificationOn";
    EXPECT_EQ(MarkdownSyntaxStyler::verificationEnabled(), expected == "on");
}

TEST(StylingVerification, EmptyEnvironmentValueTurnsVerificationOn)
{
    struct Case {
        const char* name;
        std::optional<QString> value; // ZAV_VERIFY_INCREMENTAL, absent when none
        const char* expected;
    };
    // QString() makes the optional hold an empty string, which is not the same as nullopt.
    // Presence decides, so even "0" turns the switch on.
    const Case cases[] = {
        {"empty value", QString(), "on"},
        {"any value", QStringLiteral("0"), "on"},
        {"absent", std::nullopt, "off"},
    };
    for (const Case& c : cases) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Removed first, since a value inherited from the surrounding shell would turn the
        // "absent" case on.
        environment.remove(QStringLiteral("ZAV_VERIFY_INCREMENTAL"));
        if (c.value)
            environment.insert(QStringLiteral("ZAV_VERIFY_INCREMENTAL"), *c.value);
        environment.insert(QStringLiteral("ZAV_TEST_EXPECT_VERIFICATION"), QString::fromLatin1(c.expected));
        QProcess child;
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--gtest_filter=StylingVerificationSwitch.ReadFromTheEnvironment")});
        ASSERT_TRUE(child.waitForFinished(60000)) << c.name;
        const QByteArray output = child.readAllStandardOutput();
        // GoogleTest also exits with 0 when a filter matches nothing or the test skips, so the
        // next two checks prove that one test really ran.
        EXPECT_EQ(child.exitCode(), 0) << c.name << "\n" << output.constData();
        EXPECT_TRUE(output.contains("1 test")) << c.name;
        EXPECT_FALSE(output.contains("SKIPPED ] 1")) << c.name;
    }
}
