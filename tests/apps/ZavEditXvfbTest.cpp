// Starts zav-edit under a virtual X server on a copy of the tour's welcome note, types a line with
// real X key events (xdotool), saves with Ctrl+S and checks the file and the window's picture.
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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

} // namespace

TEST(ZavEdit, TypesSavesAndDrawsUnderXvfb)
{
    const QString xvfbRun = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
    if (xvfbRun.isEmpty())
        GTEST_SKIP() << "xvfb-run is not installed (scripts/install-deps.sh installs it)";
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        << "xdotool is not installed (scripts/install-deps.sh installs it)";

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

    // The window is found by its title, focused, sent Ctrl+End, Return, the line and Ctrl+S; the
    // program writes its picture after saving, and the script waits for it.
    const QString script = QStringLiteral(R"(
set -u
export QT_QPA_PLATFORM=xcb
"$ZAV_EDIT" --screenshot-on-save "$SHOT" "$NOTE" &
app=$!
wid=""
for i in $(seq 1 300); do
  wid=$(xdotool search --onlyvisible --name "Welcome.md" 2>/dev/null | head -n 1)
  [ -n "$wid" ] && break
  sleep 0.1
done
if [ -z "$wid" ]; then echo "no window" >&2; kill $app; exit 3; fi
xdotool windowfocus --sync "$wid"
sleep 1
xdotool key --clearmodifiers ctrl+End Return
xdotool type --delay 15 "$TYPED"
xdotool key --clearmodifiers ctrl+s
for i in $(seq 1 300); do
  [ -s "$SHOT" ] && break
  sleep 0.1
done
sleep 0.2
kill $app
wait $app
exit 0
)");
    const QString scriptPath = dir.filePath(QStringLiteral("drive.sh"));
    ASSERT_TRUE(writeAll(scriptPath, script));

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZAV_EDIT"), QStringLiteral(ZAV_EDIT_PROGRAM));
    env.insert(QStringLiteral("NOTE"), note);
    env.insert(QStringLiteral("SHOT"), shot);
    env.insert(QStringLiteral("TYPED"), typed);
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    process.setProcessEnvironment(env);
    process.start(xvfbRun, {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1280x900x24"),
                               QStringLiteral("sh"), scriptPath});
    ASSERT_TRUE(process.waitForFinished(120000)) << "the driver did not finish";
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();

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
