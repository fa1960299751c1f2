#include "platform/quicklook/QuickLookHost.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zav;

namespace {

// Runs in a network namespace of its own: only loopback is up, and the one name server named in
// /etc/resolv.conf (bind-mounted, so the machine's own file is untouched) listens on 127.0.0.1,
// writes down every question it receives and never answers. After the program the script asks
// the resolver itself once, which shows that a name looked up would have reached the listener.
// The namespace has its own process tree, so the listener ends with the script whatever happens.
constexpr const char* offlineScript = R"sh(set -eu
dir=$1
program=$2
ip link set lo up
mount --bind "$dir/resolv.conf" /etc/resolv.conf
: > "$dir/queries"
socat -u UDP4-RECV:53,bind=127.0.0.1 OPEN:"$dir/queries",append &
listener=$!
trap 'kill $listener 2>/dev/null || true' EXIT
until [ -n "$(ss -Hlun 'sport = :53')" ]; do
    kill -0 $listener
    sleep 0.05
done
status=0
QT_QPA_PLATFORM=offscreen "$program" "$dir/note.md" -o "$dir/page.html" --odt "$dir/note.odt" || status=$?
cp "$dir/queries" "$dir/queries-during-program"
getent hosts control.example.org > /dev/null || true
exit $status
)sh";

bool writeOfflineFile(const QString& path, const QByteArray& contents)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

QByteArray readOfflineFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString unzippedContent(const QString& archive)
{
    QProcess unzip;
    unzip.start(QStandardPaths::findExecutable(QStringLiteral("unzip")),
        {QStringLiteral("-p"), archive, QStringLiteral("content.xml")});
    EXPECT_TRUE(unzip.waitForFinished(30000));
    return QString::fromUtf8(unzip.readAllStandardOutput());
}

} // namespace

// Without any network off the machine a remote picture fails at once: no name is looked up (a name
// server that never answers would hold each output for the resolver's whole timeout), and both
// outputs are written with the picture's fallback.
TEST(RemoteImagesOffline, NoNameIsLookedUpWithoutANetwork)
{
    for (const char* tool : {"unshare", "ip", "socat", "ss", "getent", "unzip"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is installed by scripts/install-deps.sh";
    }
    const QStringList namespaceOptions{QStringLiteral("--net"), QStringLiteral("--mount"), QStringLiteral("--pid"),
        QStringLiteral("--fork"), QStringLiteral("--kill-child")};
    QProcess probe;
    probe.start(QStringLiteral("unshare"), namespaceOptions + QStringList{QStringLiteral("true")});
    if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        GTEST_SKIP() << "new network, mount and process namespaces are not permitted here (needs root)";

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDir folder(dir.path());
    ASSERT_TRUE(writeOfflineFile(folder.filePath(QStringLiteral("note.md")),
        "# Offline\n\nBefore the picture.\n\n![a far picture](https://images.example.org/a.png)\n\nAfter it.\n"));
    // One short try per question: should a name be looked up, the run still ends soon.
    ASSERT_TRUE(writeOfflineFile(folder.filePath(QStringLiteral("resolv.conf")),
        "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n"));
    ASSERT_TRUE(writeOfflineFile(folder.filePath(QStringLiteral("offline.sh")), offlineScript));

    QProcess run;
    run.start(QStringLiteral("unshare"), namespaceOptions + QStringList{QStringLiteral("sh"),
        folder.filePath(QStringLiteral("offline.sh")), dir.path(), QStringLiteral(ZAV_PREVIEW_PROGRAM)});
    ASSERT_TRUE(run.waitForFinished(300000));
    const std::string output = (run.readAllStandardOutput() + run.readAllStandardError()).toStdString();
    ASSERT_EQ(run.exitStatus(), QProcess::NormalExit) << output;
    ASSERT_EQ(run.exitCode(), QuickLookHost::success) << output;

    // The listener hears a question when one is asked...
    EXPECT_TRUE(readOfflineFile(folder.filePath(QStringLiteral("queries"))).contains("control"))
        << "the silent name server did not hear the resolver; the check below would prove nothing";
    // ...and the program asked none.
    const QByteArray asked = readOfflineFile(folder.filePath(QStringLiteral("queries-during-program")));
    EXPECT_TRUE(asked.isEmpty()) << "names looked up: " << asked.toStdString();

    const QString page = QString::fromUtf8(readOfflineFile(folder.filePath(QStringLiteral("page.html"))));
    EXPECT_TRUE(page.contains(QStringLiteral("Before the picture."))) << page.toStdString();
    EXPECT_TRUE(page.contains(QStringLiteral("<img src=\"https://images.example.org/a.png\" alt=\"a far picture\">")))
        << page.toStdString();
    const QString content = unzippedContent(folder.filePath(QStringLiteral("note.odt")));
    EXPECT_TRUE(content.contains(QStringLiteral("After it."))) << content.toStdString();
    EXPECT_TRUE(content.contains(QStringLiteral(">[a far picture]<"))) << content.toStdString();
    EXPECT_FALSE(content.contains(QStringLiteral("<draw:image"))) << content.toStdString();
}
