// Starts zav-edit under a virtual X server, types with real X key events (xdotool), saves with
// Ctrl+S and checks the file and the window's picture; and the program's refusals.
#include "support/XvfbSession.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace {

QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool writeAll(const QString& path, const QString& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) >= 0;
}

// Runs `script` (sh) under a virtual X server with ZAV_EDIT, NOTE, SHOT and TYPED set; its exit
// code and error output.
struct DriverResult {
    int exitCode = -1;
    QString errors;
};

DriverResult runUnderXvfb(const QTemporaryDir& dir, const QString& script, const QString& note, const QString& shot,
    const QString& typed)
{
    const QString scriptPath = dir.filePath(QStringLiteral("drive.sh"));
    EXPECT_TRUE(writeAll(scriptPath, script));
    // A server of the test's own, started and stopped in process: xvfb-run's clean-up could fail
    // on a busy machine and replace the script's exit code with its own.
    zav::test::XvfbSession session;
    QString error;
    if (!session.start(&error))
        return {-1, error};
    QProcess process;
    QProcessEnvironment env = session.environment();
    env.insert(QStringLiteral("ZAV_EDIT"), QStringLiteral(ZAV_EDIT_PROGRAM));
    env.insert(QStringLiteral("NOTE"), note);
    env.insert(QStringLiteral("SHOT"), shot);
    env.insert(QStringLiteral("TYPED"), typed);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral("sh"), {scriptPath});
    if (!process.waitForFinished(420000)) {
        process.kill();
        process.waitForFinished();
        return {-1, QStringLiteral("the driver did not finish")};
    }
    return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardError())};
}

// Every wait is on a condition with a deadline far beyond what a loaded machine needs: the
// window is found by its title and focused; Ctrl+S is pressed until the first picture shows
// that the program handles keys (saving the unchanged note); then the keys of `keys`, Ctrl+S and
// Ctrl+Q, and the program's exit says it has saved and drawn.
QString editingScript(const QString& windowName, const QString& keys)
{
    return QStringLiteral(R"SH(
set -u
export QT_QPA_PLATFORM=xcb
"$ZAV_EDIT" --screenshot-on-save "$SHOT" "$NOTE" &
app=$!
give_up() { echo "$1" >&2; kill $app 2>/dev/null; exit 3; }
deadline=$(( $(date +%s) + 120 ))
wid=""
while [ -z "$wid" ]; do
  [ "$(date +%s)" -lt "$deadline" ] || give_up "no window"
  kill -0 $app 2>/dev/null || give_up "the program ended before showing its window"
  wid=$(xdotool search --onlyvisible --name "WINDOW" 2>/dev/null | head -n 1)
  [ -n "$wid" ] || sleep 0.2
done
xdotool windowfocus --sync "$wid"
deadline=$(( $(date +%s) + 120 ))
while [ ! -s "$SHOT" ]; do
  [ "$(date +%s)" -lt "$deadline" ] || give_up "no answer to Ctrl+S"
  kill -0 $app 2>/dev/null || give_up "the program ended before saving"
  xdotool key --clearmodifiers ctrl+s
  for i in $(seq 1 25); do [ -s "$SHOT" ] && break; sleep 0.2; done
done
KEYS
xdotool key --clearmodifiers ctrl+s ctrl+q
deadline=$(( $(date +%s) + 120 ))
while kill -0 $app 2>/dev/null; do
  [ "$(date +%s)" -lt "$deadline" ] || give_up "the program did not quit"
  sleep 0.2
done
wait $app
)SH")
        .replace(QStringLiteral("WINDOW"), windowName)
        .replace(QStringLiteral("KEYS"), keys);
}

bool haveXvfbTools()
{
    return !zav::test::XvfbSession::missingTool();
}

} // namespace

TEST(ZavEdit, TypesSavesAndDrawsUnderXvfb)
{
    if (!haveXvfbTools())
        GTEST_SKIP() << "Xvfb, xdotool or xwd is not installed (scripts/install-deps.sh installs them)";

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString note = dir.filePath(QStringLiteral("Welcome.md"));
    const QString shot = dir.filePath(QStringLiteral("shot.png"));
    const QString original = readAll(zav::test::sourcePath(QStringLiteral("examples/tour/Welcome.md")));
    ASSERT_FALSE(original.isEmpty());
    // A trailing annotation block, which the editor does not show and must write back untouched.
    const QString block = QStringLiteral("---\n@ Ann: 0,4\n...\n");
    ASSERT_TRUE(writeAll(note, original + "\n\n" + block));
    const QString typed = QStringLiteral("Typed under Xvfb");

    const DriverResult result = runUnderXvfb(dir,
        editingScript(QStringLiteral("Welcome.md"),
            QStringLiteral("xdotool key --clearmodifiers ctrl+End Return\nxdotool type --delay 15 \"$TYPED\"")),
        note, shot, typed);
    EXPECT_EQ(result.exitCode, 0) << result.errors.toStdString();

    // The line went in at the end of the note's body (which ends before the line break that
    // leads into the block); the block and that break are written back as they were.
    const QString saved = readAll(note);
    EXPECT_EQ(saved.toStdString(), (original + "\n\n" + typed + "\n" + block).toStdString());

    const QImage image(shot);
    if (qEnvironmentVariableIsSet("ZAV_KEEP_SHOT"))
        image.save(qEnvironmentVariable("ZAV_KEEP_SHOT"));
    ASSERT_FALSE(image.isNull()) << "no screenshot";
    EXPECT_GE(image.width(), 400);
    // Not blank: text and background give many colours.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 10);
}

// Naming a note that does not exist yet starts it: the program opens an empty note, and the
// first save creates the file.
TEST(ZavEdit, StartsANewNoteUnderXvfb)
{
    if (!haveXvfbTools())
        GTEST_SKIP() << "Xvfb, xdotool or xwd is not installed (scripts/install-deps.sh installs them)";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString note = dir.filePath(QStringLiteral("New.md"));
    const DriverResult result = runUnderXvfb(dir,
        editingScript(QStringLiteral("New.md"), QStringLiteral("xdotool type --delay 15 \"$TYPED\"")), note,
        dir.filePath(QStringLiteral("shot.png")), QStringLiteral("A new note"));
    EXPECT_EQ(result.exitCode, 0) << result.errors.toStdString();
    EXPECT_EQ(readAll(note).toStdString(), "A new note");
}

// Real Down key presses from the start of a note with a list reach the line after the list:
// what is typed there lands in "After"'s line.
TEST(ZavEdit, DownPassesListItemsUnderXvfb)
{
    if (!haveXvfbTools())
        GTEST_SKIP() << "Xvfb, xdotool or xwd is not installed (scripts/install-deps.sh installs them)";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString note = dir.filePath(QStringLiteral("Lists.md"));
    ASSERT_TRUE(writeAll(note, QStringLiteral("Para\n\n* plain item\n* second item\n\nAfter\n")));
    const DriverResult result = runUnderXvfb(dir,
        editingScript(QStringLiteral("Lists.md"),
            QStringLiteral("xdotool key --clearmodifiers Down Down Down Down Down\nxdotool type --delay 15 \"$TYPED\"")),
        note, dir.filePath(QStringLiteral("shot.png")), QStringLiteral("Typed "));
    EXPECT_EQ(result.exitCode, 0) << result.errors.toStdString();
    EXPECT_EQ(readAll(note).toStdString(), "Para\n\n* plain item\n* second item\n\nTyped After\n");
}

namespace {

// The end of a driving script: K typed into the window that should have the keys, then Ctrl+S,
// which must write it; `after` says when, in the message of a run that gives up.
QString typeKAndSave(const char* after)
{
    return QStringLiteral(R"SH(sleep 1
xdotool type --delay 15 K
xdotool key --clearmodifiers ctrl+s
deadline=$(( $(date +%s) + 20 ))
until grep -q K "$NOTE"; do
  [ "$(date +%s)" -lt "$deadline" ] || give_up "Ctrl+S wrote nothing AFTER"
  sleep 0.2
done
)SH")
        .replace(QStringLiteral("AFTER"), QString::fromUtf8(after));
}

// The note a small table note becomes once the keys of `keys` (an xdotool script) went to it
// under a display, starting with the caret at the note's start.
std::string tableNoteAfterRealKeys(const QString& keys)
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return "no folder";
    const QString note = dir.filePath(QStringLiteral("Table.md"));
    if (!writeAll(note, QStringLiteral("Note\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nEnd.\n")))
        return "not written";
    const DriverResult result = runUnderXvfb(dir, editingScript(QStringLiteral("Table.md"), keys), note,
        dir.filePath(QStringLiteral("shot.png")), QString());
    EXPECT_EQ(result.exitCode, 0) << result.errors.toStdString();
    return readAll(note).toStdString();
}

} // namespace

// Real keys into a table's cell, then Ctrl+E: with the platform's own key bindings a cell's
// editor has Ctrl+E for the end of its line, yet the window's command wins; what was typed in the
// cell is written, and the letter typed in source mode lands after it.
TEST(ZavEdit, CtrlESwitchesToSourceFromACellBeingEditedUnderXvfb)
{
    if (!haveXvfbTools())
        GTEST_SKIP() << "Xvfb, xdotool or xwd is not installed (scripts/install-deps.sh installs them)";
    // Down twice: to the blank line, then into the table's header cell.
    EXPECT_EQ(tableNoteAfterRealKeys(QStringLiteral("xdotool key --clearmodifiers Down Down\nxdotool type --delay 15 XY\n"
                                                    "xdotool key --clearmodifiers ctrl+e\nxdotool type --delay 15 K")),
        "Note\n\n| XYK | b |\n|----|---|\n| 1  | 2 |\n\nEnd.\n");
}

// View > Source Mode chosen with real keys (Alt+V, then S) while a table's cell is selected: the
// menu bar takes the keys on the way, yet the caret goes to the end of that cell's text, where
// the letter typed next lands.
TEST(ZavEdit, SourceModeFromTheMenuBarFindsTheSelectedCellUnderXvfb)
{
    if (!haveXvfbTools())
        GTEST_SKIP() << "Xvfb, xdotool or xwd is not installed (scripts/install-deps.sh installs them)";
    EXPECT_EQ(tableNoteAfterRealKeys(QStringLiteral("xdotool key --clearmodifiers Down Down\nsleep 0.5\n"
                                                    "xdotool key --clearmodifiers alt+v\nsleep 0.5\n"
                                                    "xdotool key --clearmodifiers s\nsleep 0.5\nxdotool type --delay 15 K")),
        "Note\n\n| aK | b |\n|---|---|\n| 1 | 2 |\n\nEnd.\n");
}

// A click on a wiki link opens its note in a window over this one: that window has the keys, so
// B lands in the note the person sees. Ctrl+S and Ctrl+Q save and close it; or Ctrl+Q alone asks
// about the unsaved B, and Discard closes it. Either way the keys go back to the note the link is
// in: K lands there, and Ctrl+S writes it.
TEST(ZavEdit, ALinkedNotesWindowHasTheKeysUntilItClosesUnderXvfb)
{
    if (!haveXvfbTools())
        GTEST_SKIP() << "Xvfb, xdotool or xwd is not installed (scripts/install-deps.sh installs them)";
    const struct {
        const char* name;
        const char* close;
        const char* other;
    } cases[] = {
        {"saved, then closed", "xdotool key --clearmodifiers ctrl+s ctrl+q", "B# Other\n"},
        // The question's default button saves; Tab moves to Discard.
        {"closed, B discarded at the question", R"SH(xdotool key --clearmodifiers ctrl+q
deadline=$(( $(date +%s) + 120 ))
box=""
while [ -z "$box" ]; do
  [ "$(date +%s)" -lt "$deadline" ] || give_up "no question about the unsaved change"
  box=$(xdotool search --onlyvisible --name '^zav-edit$' 2>/dev/null | head -n 1)
  [ -n "$box" ] || sleep 0.2
done
xdotool windowfocus --sync "$box"
xdotool key --clearmodifiers Tab Return)SH",
            "# Other\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString note = dir.filePath(QStringLiteral("Note.md"));
        const QString other = dir.filePath(QStringLiteral("Other.md"));
        ASSERT_TRUE(writeAll(note, QStringLiteral("[[Other]] is the other note.\n")));
        ASSERT_TRUE(writeAll(other, QStringLiteral("# Other\n")));
        // The link is the first word of the first line, at the window's top left (no window manager
        // moves it).
        const QString keys = QString(QStringLiteral(R"SH(
xdotool mousemove 70 62 click 1
deadline=$(( $(date +%s) + 120 ))
while [ -z "$(xdotool search --onlyvisible --name 'Other.md' 2>/dev/null)" ]; do
  [ "$(date +%s)" -lt "$deadline" ] || give_up "no window for the linked note"
  sleep 0.2
done
sleep 1
xdotool type --delay 15 B
CLOSE
deadline=$(( $(date +%s) + 120 ))
while [ -n "$(xdotool search --onlyvisible --name 'Other.md' 2>/dev/null)" ]; do
  [ "$(date +%s)" -lt "$deadline" ] || give_up "the linked note's window did not close"
  sleep 0.2
done
)SH") + typeKAndSave("after the linked note's window closed"))
                                 .replace(QStringLiteral("CLOSE"), QString::fromUtf8(c.close));
        const DriverResult result = runUnderXvfb(dir, editingScript(QStringLiteral("Note.md"), keys), note,
            dir.filePath(QStringLiteral("shot.png")), QString());
        EXPECT_EQ(result.exitCode, 0) << result.errors.toStdString();
        EXPECT_EQ(readAll(other).toStdString(), c.other);
        const QString written = readAll(note);
        EXPECT_TRUE(written.contains(u'K') && !written.contains(u'B')) << written.toStdString();
    }
}

// The window asks a question about its unsaved "Mine ", answered with keys: the reload question
// when another program changes the note (Reload), Save's "Write over it?" for a Ctrl+S pressed
// during the short wait before the window reads the changed note (Save), or the question on
// closing (Cancel). No second question comes over the first. Once it has closed, the window has the
// keys without a click: K lands in it, Ctrl+S writes it and Ctrl+Q ends the program.
TEST(ZavEdit, TheWindowsShortcutsWorkRightAfterAQuestionUnderXvfb)
{
    if (!haveXvfbTools())
        GTEST_SKIP() << "Xvfb, xdotool or xwd is not installed (scripts/install-deps.sh installs them)";
    // The reload question's default button keeps the window's text, Save's keeps the note on disk;
    // Tab moves to the other one.
    const struct {
        const char* name;
        const char* ask;
        const char* answer;
        const char* written;
    } cases[] = {
        {"the reload question, answered Reload", "printf 'Theirs\\n' > \"$NOTE\"", "Tab Return", "KTheirs\n"},
        {"Ctrl+S during the wait, answered Save", "printf 'Theirs\\n' > \"$NOTE\"\nxdotool key --clearmodifiers ctrl+s",
            "Tab Return", "Mine KText\n"},
        {"the question on closing, cancelled", "xdotool key --clearmodifiers ctrl+q", "Escape", "Mine KText\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString note = dir.filePath(QStringLiteral("Note.md"));
        ASSERT_TRUE(writeAll(note, QStringLiteral("Text\n")));
        // The question's window is named after the program alone. The second count comes after the
        // note has been still far longer than the window waits before it reads it.
        const QString keys = QString(QStringLiteral(R"SH(
xdotool type --delay 15 'Mine '
ASK
deadline=$(( $(date +%s) + 120 ))
box=""
while [ -z "$box" ]; do
  [ "$(date +%s)" -lt "$deadline" ] || give_up "no question"
  box=$(xdotool search --onlyvisible --name '^zav-edit$' 2>/dev/null | head -n 1)
  [ -n "$box" ] || sleep 0.2
done
sleep 3
[ "$(xdotool search --onlyvisible --name '^zav-edit$' 2>/dev/null | wc -l)" -eq 1 ] || give_up "a second question came over the first"
xdotool windowfocus --sync "$box"
xdotool key --clearmodifiers ANSWER
deadline=$(( $(date +%s) + 120 ))
while [ -n "$(xdotool search --onlyvisible --name '^zav-edit$' 2>/dev/null)" ]; do
  [ "$(date +%s)" -lt "$deadline" ] || give_up "the question did not close"
  sleep 0.2
done
)SH") + typeKAndSave("after the question closed"))
                                 .replace(QStringLiteral("ASK"), QString::fromUtf8(c.ask))
                                 .replace(QStringLiteral("ANSWER"), QString::fromUtf8(c.answer));
        const DriverResult result = runUnderXvfb(dir, editingScript(QStringLiteral("Note.md"), keys), note,
            dir.filePath(QStringLiteral("shot.png")), QString());
        EXPECT_EQ(result.exitCode, 0) << result.errors.toStdString();
        EXPECT_EQ(readAll(note).toStdString(), c.written);
    }
}

// With a display, a note that is not UTF-8 is refused in a dialog a person sees; the program
// ends when it is closed and the note is left as it was.
TEST(ZavEdit, RefusesANoteThatIsNotUTF8InADialog)
{
    if (!haveXvfbTools())
        GTEST_SKIP() << "Xvfb, xdotool or xwd is not installed (scripts/install-deps.sh installs them)";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString note = dir.filePath(QStringLiteral("Latin.md"));
    const QByteArray latin1("caf\xE9 au lait\n");
    {
        QFile file(note);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(latin1);
    }
    const QString script = QStringLiteral(R"SH(
set -u
export QT_QPA_PLATFORM=xcb
"$ZAV_EDIT" "$NOTE" 2>/dev/null &
app=$!
give_up() { echo "$1" >&2; kill $app 2>/dev/null; exit 3; }
deadline=$(( $(date +%s) + 120 ))
wid=""
while [ -z "$wid" ]; do
  [ "$(date +%s)" -lt "$deadline" ] || give_up "no dialog"
  kill -0 $app 2>/dev/null || give_up "the program ended without a dialog"
  wid=$(xdotool search --onlyvisible --name "^zav-edit$" 2>/dev/null | head -n 1)
  [ -n "$wid" ] || sleep 0.2
done
xdotool windowfocus --sync "$wid"
deadline=$(( $(date +%s) + 120 ))
while kill -0 $app 2>/dev/null; do
  [ "$(date +%s)" -lt "$deadline" ] || give_up "the dialog did not close"
  xdotool key --clearmodifiers Return
  sleep 0.5
done
wait $app
)SH");
    const DriverResult result = runUnderXvfb(dir, script, note, QString(), QString());
    EXPECT_EQ(result.exitCode, 1) << result.errors.toStdString();
    QFile file(note);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), latin1);
}

// A note that cannot be opened as it is gets a message and an exit code, and is left untouched.
TEST(ZavEdit, RefusesNotesItCannotOpenAsTheyAre)
{
    struct Case {
        const char* name;
        std::optional<QByteArray> content; // none: neither the note nor its folder exists
        int exitCode;
        const char* message;
    };
    const Case cases[] = {
        {"a note in a folder that does not exist", std::nullopt, 1, "cannot read"},
        {"Latin-1 bytes", QByteArray("caf\xE9 au lait\n"), 1, "not UTF-8"},
        {"a cut UTF-8 sequence", QByteArray("end \xE2\x82"), 1, "not UTF-8"},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString note = dir.filePath(c.content ? QStringLiteral("Note.md") : QStringLiteral("missing/Note.md"));
        if (c.content) {
            QFile file(note);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*c.content);
        }
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(ZAV_EDIT_PROGRAM), {note});
        // A program that opened the note would wait for its user: it is ended and the case fails.
        const bool ended = process.waitForFinished(60000);
        if (!ended) {
            process.kill();
            process.waitForFinished();
        }
        ASSERT_TRUE(ended) << c.name << ": the note was opened";
        EXPECT_EQ(process.exitCode(), c.exitCode) << c.name;
        EXPECT_TRUE(process.readAllStandardError().contains(c.message)) << c.name;
        if (c.content) {
            QFile file(note);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), *c.content) << c.name;
        }
    }
}
