/*
 * Checks a loader that renders embedded notes on demand and keeps the results. A request for a
 * note not yet rendered answers nothing and starts a read on a worker thread; when that ends,
 * onLoad runs on the main thread and the same request, made again, gets the content. Tests that
 * need content therefore ask, let the event loop run until the fixture's load counter rises, and
 * ask again. The fixture also wraps the loader's reader to count reads, which tells an answer from
 * the cache from one that went to disk.
 */
#include "preview/WikiEmbedLoader.h"

#include "PreviewTestSupport.h"
#include "preview/PreviewText.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace zav;

namespace {

// A loader over a temporary note folder whose targets are the file names there ("a" is
// "a.md"); "nowhere" resolves to nothing. Reads are counted.
struct LoaderFixture {
    // Declared before the loader and so destroyed after it: the notes stay on disk as long as the
    // loader exists.
    QTemporaryDir folder;
    std::unique_ptr<WikiEmbedLoader> loader;
    // Shared and atomic because the reader raises it on a worker thread, possibly after the
    // fixture is gone.
    std::shared_ptr<std::atomic<int>> reads = std::make_shared<std::atomic<int>>(0);
    // A plain number is enough, since onLoad runs on the thread that runs the tests. Failed loads
    // count as well.
    int loads = 0;
    Theme theme = Theme::defaultTheme();

    LoaderFixture()
    {
        loader = std::make_unique<WikiEmbedLoader>(QUrl::fromLocalFile(folder.path()));
        const QString path = folder.path();
        // Holds a copy of the path and not the fixture. It does not look whether the file exists,
        // so a missing note still resolves and fails later, when it is read.
        loader->resolve = [path](const QString& target) -> std::optional<QUrl> {
            if (target == QLatin1String("nowhere"))
                return std::nullopt;
            return QUrl::fromLocalFile(path + QLatin1Char('/') + target + QStringLiteral(".md"));
        };
        // The loader's own reader has to be taken before it is replaced. A wrapper that looked up
        // loader->reader when called would call itself without end.
        WikiEmbedLoader::Reader read = loader->reader;
        // Captures the shared counter instead of the fixture, as a read may still be running when
        // the fixture is destroyed.
        loader->reader = [read, reads = reads](const QUrl& url) {
            ++*reads;
            return read(url);
        };
        // Captures the fixture's address, so a fixture has to stay where it was built.
        loader->onLoad = [this] { ++loads; };
    }

    QString write(const QString& name, const QByteArray& bytes)
    {
        return test::writeNote(folder.path(), name + QStringLiteral(".md"), bytes);
    }

    static WikiEmbed embed(const QString& target, WikiLink::Anchor anchor = WikiLink::Anchor::none())
    {
        return WikiEmbed{target, std::move(anchor), target + QStringLiteral(" title")};
    }

    std::optional<WikiEmbedLoader::Content> request(const WikiEmbed& embed, double width = 400, bool dark = false)
    {
        return loader->content(embed, theme, dark, width);
    }

    // Requests until a load finishes, then answers the request again.
    std::optional<WikiEmbedLoader::Content> loaded(const WikiEmbed& embed, double width = 400, bool dark = false)
    {
        // Taken before the request, so the load which that request starts is sure to count as new.
        // When the content is cached the function returns at once and no load is awaited. A failed
        // load also ends the wait, and the second request then answers nothing.
        const int before = loads;
        if (auto content = request(embed, width, dark))
            return content;
        EXPECT_TRUE(test::waitUntil([&] { return loads > before; })) << embed.target.toStdString();
        return request(embed, width, dark);
    }

    bool isLoading(const WikiEmbed& embed, double width = 400, bool dark = false) const
    {
        // A target that does not resolve has no key, and then nothing can be loading.
        const auto key = loader->key(embed, theme, dark, width);
        return key && loader->isLoading(*key);
    }
    bool hasFailed(const WikiEmbed& embed, double width = 400) const
    {
        // Looks up the light appearance in every case, so a failure of a dark rendering cannot be
        // asked for here.
        const auto key = loader->key(embed, theme, false, width);
        return key && loader->hasFailed(*key);
    }
};

void setModified(const QString& path, const QDateTime& date)
{
    // Setting a file time needs an open file. ReadWrite keeps the contents, where WriteOnly would
    // empty the note. A failed assertion leaves just this helper, and the calling test goes on.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(date, QFileDevice::FileModificationTime));
}

} // namespace

TEST(WikiEmbedLoader, KeysGroupWidthsInStepsOfTwenty)
{
    // The bucket is the width divided by 20 and rounded to the nearest whole number, halves away
    // from zero. 409.99 gives 20.4995 and so 20, 410 gives 20.5 and so 21, and -10 gives -0.5 and
    // so -1.
    const struct {
        double width;
        qint64 bucket;
    } cases[] = {{400, 20}, {409, 20}, {409.99, 20}, {410, 21}, {411, 21}, {389.9, 19}, {390, 20}, {-10, -1}, {0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(WikiEmbedLoader::widthBucket(c.width), c.bucket) << c.width;

    // The key spells the anchor as a link does, with # for a heading and #^ for a block, so a
    // heading and a block of the same name stay apart.
    EXPECT_EQ(WikiEmbedLoader::anchorKey(WikiLink::Anchor::heading(QStringLiteral("Plan"))), QStringLiteral("#Plan"));
    EXPECT_EQ(WikiEmbedLoader::anchorKey(WikiLink::Anchor::block(QStringLiteral("p1"))), QStringLiteral("#^p1"));
    EXPECT_EQ(WikiEmbedLoader::anchorKey(WikiLink::Anchor::none()), QString());

    LoaderFixture f;
    f.write(QStringLiteral("a"), "Alpha text\n");
    const auto first = f.loaded(LoaderFixture::embed(QStringLiteral("a")), 400);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->title, QStringLiteral("a title"));
    EXPECT_EQ(first->url, QUrl::fromLocalFile(f.folder.path() + QStringLiteral("/a.md")));
    EXPECT_TRUE(first->body.string().contains(QStringLiteral("Alpha text")));
    EXPECT_EQ(f.reads->load(), 1);

    // 409 shares the rendering; 410 is a second one; so is the other appearance.
    EXPECT_TRUE(f.request(LoaderFixture::embed(QStringLiteral("a")), 409));
    EXPECT_FALSE(f.request(LoaderFixture::embed(QStringLiteral("a")), 410));
    EXPECT_TRUE(f.isLoading(LoaderFixture::embed(QStringLiteral("a")), 410));
    EXPECT_FALSE(f.request(LoaderFixture::embed(QStringLiteral("a")), 400, true));
    // One load came from the first request, and the two requests that answered nothing started one
    // each. Each rendering reads the file for itself, so the number of reads is three as well.
    EXPECT_TRUE(test::waitUntil([&] { return f.loads == 3; }));
    EXPECT_EQ(f.reads->load(), 3);
    EXPECT_TRUE(f.request(LoaderFixture::embed(QStringLiteral("a")), 410));
}

TEST(WikiEmbedLoader, TheAppearancePicksTheThemesVariant)
{
    LoaderFixture f;
    // With the system appearance the dark argument of the request decides which colours are used.
    f.theme.appearance = Theme::Appearance::system;
    f.write(QStringLiteral("a"), "Alpha\n");
    const auto light = f.loaded(LoaderFixture::embed(QStringLiteral("a")), 400, false);
    const auto dark = f.loaded(LoaderFixture::embed(QStringLiteral("a")), 400, true);
    ASSERT_TRUE(light && dark);
    // The colour of the first character stands for the text. Lightness runs from 0 to 255, so 128
    // parts dark text from light text.
    const auto lightColour = light->body.attributes(0).color;
    const auto darkColour = dark->body.attributes(0).color;
    ASSERT_TRUE(lightColour && darkColour);
    // Dark text in a dark editor would be unreadable.
    EXPECT_GT(darkColour->lightness(), 128);
    EXPECT_LT(lightColour->lightness(), 128);
}

TEST(WikiEmbedLoader, ACachedRenderingLastsUntilTheFileDateChanges)
{
    LoaderFixture f;
    const WikiEmbed a = LoaderFixture::embed(QStringLiteral("a"));
    const QString path = f.write(QStringLiteral("a"), "first\n");
    // A fixed moment in the past can be set again exactly after the second write, and ten seconds
    // more is a clear change that still lies in the past.
    const QDateTime date = QDateTime::currentDateTimeUtc().addSecs(-100);
    setModified(path, date);
    ASSERT_TRUE(f.loaded(a));

    // New bytes under the same date: the cache answers without reading.
    f.write(QStringLiteral("a"), "second\n");
    // The write moved the date to now, so it is put back. The new text is one byte longer than the
    // old, which shows that a change of size alone does not count.
    setModified(path, date);
    const auto same = f.request(a);
    ASSERT_TRUE(same);
    EXPECT_TRUE(same->body.string().contains(QStringLiteral("first")));
    EXPECT_EQ(f.reads->load(), 1);

    // A new date: the first request starts a reload and answers nothing, requests during it get
    // the older rendering, and then the new one.
    setModified(path, date.addSecs(10));
    EXPECT_FALSE(f.request(a));
    EXPECT_TRUE(f.isLoading(a));
    const auto during = f.request(a);
    ASSERT_TRUE(during);
    EXPECT_TRUE(during->body.string().contains(QStringLiteral("first")));
    // Waits for the loading state to end and does not use loaded, which would return at once with
    // the older rendering.
    ASSERT_TRUE(test::waitUntil([&] { return !f.isLoading(a); }));
    const auto after = f.request(a);
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->body.string().contains(QStringLiteral("second")));
    EXPECT_EQ(f.reads->load(), 2);
}

TEST(WikiEmbedLoader, MissingNotesAndUnresolvableTargets)
{
    LoaderFixture f;
    // A target that does not resolve leaves no trace and reads nothing.
    const WikiEmbed nowhere = LoaderFixture::embed(QStringLiteral("nowhere"));
    EXPECT_FALSE(f.request(nowhere));
    EXPECT_FALSE(f.loader->key(nowhere, f.theme, false, 400));
    // Leaves time for a load that should not have been started to show itself before the counters
    // are read.
    test::processEvents(std::chrono::milliseconds(50));
    EXPECT_EQ(f.reads->load(), 0);
    EXPECT_EQ(f.loads, 0);
    // A loader without a resolver must answer like one whose resolver finds nothing, and must not
    // call the empty function.
    f.loader->resolve = nullptr;
    EXPECT_FALSE(f.request(LoaderFixture::embed(QStringLiteral("a"))));

    // A missing note fails once; while it stays missing, requests answer nothing without reading.
    LoaderFixture g;
    const WikiEmbed later = LoaderFixture::embed(QStringLiteral("later"));
    EXPECT_FALSE(g.loaded(later));
    EXPECT_TRUE(g.hasFailed(later));
    EXPECT_FALSE(g.request(later));
    EXPECT_FALSE(g.isLoading(later));
    // By now the note has been asked for three times, twice inside loaded and once directly, and
    // was read a single time.
    EXPECT_EQ(g.reads->load(), 1);
    // It loads as soon as it exists.
    g.write(QStringLiteral("later"), "Now here\n");
    const auto found = g.loaded(later);
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->body.string().contains(QStringLiteral("Now here")));
    EXPECT_FALSE(g.hasFailed(later));

    // An anchor naming nothing in the note fails the same way.
    const WikiEmbed noHeading = LoaderFixture::embed(QStringLiteral("later"), WikiLink::Anchor::heading(QStringLiteral("Gone")));
    EXPECT_FALSE(g.loaded(noHeading));
    EXPECT_TRUE(g.hasFailed(noHeading));
}

TEST(WikiEmbedLoader, ShowsTheAnchoredSectionWithNestedReferencesAsText)
{
    LoaderFixture f;
    // The section "Plan" ends where the next heading of its level begins, so "Later" is left out.
    // Inside it the embed turns into its target's name and the link into its alias.
    f.write(QStringLiteral("a"),
        "# A\n## Plan\nSee ![[other]] and [[x|the alias]].\n## Later\nnot shown\n\nintro\n\nblock text ^b1\nafter\n");
    const auto plan = f.loaded(LoaderFixture::embed(QStringLiteral("a"), WikiLink::Anchor::heading(QStringLiteral("Plan"))));
    ASSERT_TRUE(plan);
    const QString text = plan->body.string();
    EXPECT_TRUE(text.contains(QStringLiteral("See other and the alias."))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("[["))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("not shown"))) << text.toStdString();
    // The nested embed's note was never read: one level only.
    EXPECT_EQ(f.reads->load(), 1);

    const auto block = f.loaded(LoaderFixture::embed(QStringLiteral("a"), WikiLink::Anchor::block(QStringLiteral("b1"))));
    ASSERT_TRUE(block);
    // Compared whole: neither the ^b1 marker nor the line after it belongs to the block.
    EXPECT_EQ(block->body.string().trimmed(), QStringLiteral("block text"));
}

TEST(WikiEmbedLoader, ReadsOnlyRegularFilesInsideTheNoteFolder)
{
    QTemporaryDir outside;
    const QString secret = test::writeNote(outside.path(), QStringLiteral("secret.md"), "secret\n");
    LoaderFixture f;
    const QString folder = f.folder.path();
    f.write(QStringLiteral("plain"), "plain\n");
    // By their text these paths all lie in the note folder. The alias also leads to a file there,
    // while the other two links lead outside, so the outcome must depend on where a path really
    // ends.
    QFile::link(secret, folder + QStringLiteral("/escape.md"));
    QFile::link(folder + QStringLiteral("/plain.md"), folder + QStringLiteral("/alias.md"));
    QFile::link(outside.path(), folder + QStringLiteral("/out"));
    // A folder with a note's name, so the ending .md is not enough to make something readable.
    QDir(folder).mkpath(QStringLiteral("dir.md"));
    // The path that goes up and out does reach the secret note, because both temporary folders
    // have the same parent. The device would supply bytes without end if it were read.
    const struct {
        const char* name;
        QString path;
        bool read;
    } cases[] = {
        {"a note in the folder", folder + QStringLiteral("/plain.md"), true},
        {"a link to a note in the folder", folder + QStringLiteral("/alias.md"), true},
        {"a link to a note outside", folder + QStringLiteral("/escape.md"), false},
        {"through a linked folder", folder + QStringLiteral("/out/secret.md"), false},
        {"up and out", folder + QStringLiteral("/../") + QFileInfo(outside.path()).fileName() + QStringLiteral("/secret.md"), false},
        {"a folder", folder + QStringLiteral("/dir.md"), false},
        {"a device", QStringLiteral("/dev/zero"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WikiEmbedLoader::readNote(QUrl::fromLocalFile(c.path), QUrl::fromLocalFile(folder)).has_value(), c.read)
            << c.name;

    // Through the loader: the escaping link fails like a missing note.
    const WikiEmbed escape = LoaderFixture::embed(QStringLiteral("escape"));
    EXPECT_FALSE(f.loaded(escape));
    EXPECT_TRUE(f.hasFailed(escape));
}

TEST(WikiEmbedLoader, ReadsOnlyTheFirstPartOfABigNote)
{
    LoaderFixture f;
    // Four bytes are left below the limit, which the line break and "TAI" fill. Reading one byte
    // more would complete "TAIL". The text is ASCII, so its length in characters equals the number
    // of bytes read.
    QByteArray bytes(PreviewText::maxBytes - 4, 'a');
    bytes += "\nTAIL-MARKER\n";
    const QString path = f.write(QStringLiteral("big"), bytes);
    const auto text = WikiEmbedLoader::readNote(QUrl::fromLocalFile(path), QUrl::fromLocalFile(f.folder.path()));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->size(), PreviewText::maxBytes);
    EXPECT_FALSE(text->contains(QStringLiteral("TAIL")));
}

TEST(WikiEmbedLoader, ReadsOnAWorkerAndRecordsOnTheMainThread)
{
    LoaderFixture f;
    f.write(QStringLiteral("a"), "Alpha\n");
    // Written on the worker thread and read on the main one, hence atomic, and shared with the
    // reader so that it lives as long as the reader does.
    auto readThread = std::make_shared<std::atomic<QThread*>>(nullptr);
    const WikiEmbedLoader::Reader read = f.loader->reader;
    f.loader->reader = [read, readThread](const QUrl& url) {
        readThread->store(QThread::currentThread());
        return read(url);
    };
    QThread* loadThread = nullptr;
    // This replaces the fixture's callback, so it has to raise the counter itself; loaded waits
    // for that.
    f.loader->onLoad = [&] {
        loadThread = QThread::currentThread();
        ++f.loads;
    };
    ASSERT_TRUE(f.loaded(LoaderFixture::embed(QStringLiteral("a"))));
    EXPECT_NE(readThread->load(), nullptr);
    EXPECT_NE(readThread->load(), QCoreApplication::instance()->thread());
    EXPECT_EQ(loadThread, QCoreApplication::instance()->thread());
}

TEST(WikiEmbedLoader, ALoadFinishingAfterItsLoaderIsGoneIsDropped)
{
    LoaderFixture f;
    f.write(QStringLiteral("a"), "Alpha\n");
    EXPECT_FALSE(f.request(LoaderFixture::embed(QStringLiteral("a"))));
    // The event loop has not run since the request, so the result of the load can arrive only
    // after the loader is gone. The callback would then have raised the counter during the wait
    // below.
    f.loader.reset();
    test::processEvents(std::chrono::milliseconds(200));
    EXPECT_EQ(f.loads, 0);
}
