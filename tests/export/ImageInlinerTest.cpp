/*
 * Checks which local files turn into base64 data URLs, how often a file is read and how the page
 * budget is charged. The first test fills a temporary folder with real, damaged and disguised
 * files and with links, then asks one inliner for each name and expects the one PNG URL or
 * nullopt. The second shows that stored images and used bytes belong to the inliner object. The
 * last passes bytes straight to imageMimeType().
 */
#include "export/ImageInliner.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zav;

namespace {

// WriteOnly truncates an existing file, so a second call with the same name replaces its content.
QString write(const QString& folder, const char* name, const QByteArray& bytes)
{
    const QString path = QDir(folder).filePath(QString::fromUtf8(name));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

} // namespace

TEST(ImageInliner, OnlyRegularImageFilesWithinTheLimitAreInlined)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    const QByteArray png = test::encodedImage("PNG");
    const QString real = write(folder, "real.png", png);
    write(folder, "photo.jpg", png);
    write(folder, "text.png", "hello, not an image");
    write(folder, "truncated.png", png.left(png.size() / 2));
    write(folder, "notes.txt", png);
    const QString huge = write(folder, "huge.png", png);
    ASSERT_TRUE(QFile(huge).resize(65LL * 1024 * 1024)); // sparse, over 64 MiB
    QDir(folder).mkdir(QStringLiteral("folder.png"));
    const auto link = [&](const QString& target, const char* name) {
        ASSERT_TRUE(QFile::link(target, QDir(folder).filePath(QString::fromUtf8(name)))) << name;
    };
    // Image names on things that are not images. The reported size can't rule them all out: proc
    // files report 0 bytes whatever a read returns, and /dev/zero never ends.
    link(QStringLiteral("/etc/os-release"), "os.jpg");
    link(QStringLiteral("/proc/self/status"), "status.png");
    link(QStringLiteral("/proc/self/pagemap"), "pagemap.png");
    link(QStringLiteral("/dev/zero"), "zero.png");
    link(real, "alias.png");

    const QString pngURL = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
    const struct {
        const char* name;
        std::optional<QString> url;
    } cases[] = {
        {"real.png", pngURL},
        {"photo.jpg", pngURL},        // the type comes from the bytes
        {"alias.png", pngURL},        // a link to a real image is fine
        {"text.png", std::nullopt},   // a name is not enough
        {"truncated.png", std::nullopt},
        {"notes.txt", std::nullopt},  // not named as an image: not opened
        {"huge.png", std::nullopt},
        {"folder.png", std::nullopt},
        {"os.jpg", std::nullopt},
        {"status.png", std::nullopt},
        {"pagemap.png", std::nullopt},
        {"zero.png", std::nullopt},
        {"missing.png", std::nullopt},
    };
    ImageInliner inliner;
    for (const auto& c : cases) {
        const QUrl url = QUrl::fromLocalFile(QDir(folder).filePath(QString::fromUtf8(c.name)));
        EXPECT_EQ(inliner.fileDataURL(url), c.url) << c.name;
    }
    // /proc/self/root leads back to the root directory, so this path ends at the same regular
    // file: what it reaches counts, not how it is spelled.
    EXPECT_EQ(inliner.fileDataURL(QUrl::fromLocalFile(QStringLiteral("/proc/self/root") + real)), pngURL);
    EXPECT_EQ(inliner.fileDataURL(QUrl(QStringLiteral("https://x.org/a.png"))), std::nullopt);
}

TEST(ImageInliner, EachFileIsReadOnceAndTheBudgetCountsEveryUse)
{
    QTemporaryDir dir;
    const QString path = write(dir.path(), "a.png", test::encodedImage("PNG"));
    // The page budget is 0 here, yet the read succeeds: admit() charges the budget, fileDataURL()
    // does not.
    ImageInliner inliner(ImageInliner::Limits{1024 * 1024, 0});
    const auto first = inliner.fileDataURL(QUrl::fromLocalFile(path));
    ASSERT_TRUE(first.has_value());
    // Changed on disk after the first read: the page keeps the image it read.
    write(dir.path(), "a.png", "changed");
    EXPECT_EQ(inliner.fileDataURL(QUrl::fromLocalFile(path)), first);

    // Room for exactly two uses: reaching the limit is allowed, a third would need 3 * size. The
    // refused use adds nothing, and an empty string costs 0, so it passes even when the budget is
    // full.
    ImageInliner budget(ImageInliner::Limits{1024 * 1024, 2 * first->size()});
    EXPECT_TRUE(budget.admit(*first));
    EXPECT_TRUE(budget.admit(*first));
    EXPECT_FALSE(budget.admit(*first));
    EXPECT_TRUE(budget.admit(QString()));
    EXPECT_EQ(budget.usedPageBytes(), 2 * first->size());
}

TEST(ImageInliner, MimeTypesComeFromTheBytes)
{
    EXPECT_EQ(ImageInliner::imageMimeType(test::encodedImage("PNG")), QStringLiteral("image/png"));
    EXPECT_EQ(ImageInliner::imageMimeType(test::encodedImage("JPEG")), QStringLiteral("image/jpeg"));
    EXPECT_EQ(ImageInliner::imageMimeType(test::encodedImage("BMP")), QStringLiteral("image/bmp"));
    EXPECT_EQ(ImageInliner::imageMimeType("<html>not found</html>"), std::nullopt);
    EXPECT_EQ(ImageInliner::imageMimeType(QByteArray()), std::nullopt);
    // 40 bytes hold the PNG signature (8) and the whole IHDR chunk (25), so an intact header is
    // not enough.
    EXPECT_EQ(ImageInliner::imageMimeType(test::encodedImage("PNG").left(40)), std::nullopt);
}
