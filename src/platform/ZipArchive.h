#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace zav {

// A zip archive made in memory, its members in the order they are added (the OpenDocument
// container needs its "mimetype" first and stored). Backed by libzip. Any thread; one owner.
class ZipArchive {
public:
    enum class Compression { stored, deflated };

    void add(QString name, QByteArray bytes, Compression compression = Compression::deflated);

    // The archive's bytes; none when libzip fails.
    std::optional<QByteArray> bytes() const;

private:
    struct Member {
        QString name;
        QByteArray bytes;
        Compression compression;
    };
    std::vector<Member> members_;
};

} // namespace zav
