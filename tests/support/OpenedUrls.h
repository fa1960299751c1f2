#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>

#include <vector>

namespace zav::test {

// Takes over the system's opening of URLs of the given schemes for its lifetime and records
// them instead, so a test sees what would have opened and nothing really starts.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    explicit OpenedUrls(QStringList schemes = {QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("mailto"),
                                               QStringLiteral("file"), QStringLiteral("ftp"), QStringLiteral("zav-wiki"),
                                               QStringLiteral("zav-footnote"), QStringLiteral("x-custom")});
    ~OpenedUrls() override;

    const std::vector<QUrl>& urls() const { return urls_; }
    void clear() { urls_.clear(); }

public slots:
    void open(const QUrl& url) { urls_.push_back(url); }

private:
    QStringList schemes_;
    std::vector<QUrl> urls_;
};

} // namespace zav::test
