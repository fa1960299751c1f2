#pragma once

#include "markdown/WikiLink.h"
#include "platform/TextRange.h"
#include "platform/ui/ObservableObject.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QUrl>

#include <map>
#include <optional>
#include <vector>

namespace zav {

// The index of the notes of a workspace and of the wiki links between them. Building it,
// resolving targets and cutting excerpts belong to the embedding application.
class WikiIndex : public ObservableObject {
    Q_OBJECT
public:
    struct FileEntry {
        QUrl url;
        QString relativePath; // below the workspace folder
        QString basename;     // file name without extension
        friend bool operator==(const FileEntry&, const FileEntry&) = default;
    };

    struct SourceLink {
        WikiLink link;
        qsizetype line = 0;
        QString excerpt;
        TextRange highlight; // the part of the excerpt to highlight
        friend bool operator==(const SourceLink&, const SourceLink&) = default;
    };

    struct FileRecord {
        QUrl url;
        QDateTime modified;
        std::vector<SourceLink> links;
        friend bool operator==(const FileRecord&, const FileRecord&) = default;
    };

    struct Mention {
        QUrl source;
        qsizetype line = 0;
        QString excerpt;
        TextRange highlight;
        WikiLink link;
        std::optional<QUrl> resolved; // absent when the link resolves to no note

        // The source's path, "#", and where the link starts in it.
        QString id() const { return source.path() + QLatin1Char('#') + QString::number(link.range.location); }
        friend bool operator==(const Mention&, const Mention&) = default;
    };


    using ObservableObject::ObservableObject;

    Observed<QSet<QString>> resolvedTargets{this, "resolvedTargets"};
    Observed<bool> isBuilding{this, "isBuilding", false};
    Observed<qsizetype> revision{this, "revision", 0};
    Observed<std::vector<FileEntry>> files{this, "files"};
    Observed<std::map<QString, std::vector<FileEntry>>> byBasename{this, "byBasename"};
    Observed<std::map<QString, std::vector<FileEntry>>> byPath{this, "byPath"};
    Observed<std::map<QUrl, FileRecord>> records{this, "records"};
    Observed<std::map<QUrl, std::vector<Mention>>> backlinkMap{this, "backlinkMap"};
    Observed<std::map<QUrl, std::vector<Mention>>> outgoingMap{this, "outgoingMap"};
    Observed<std::optional<QUrl>> rootURL{this, "rootURL"};
    Observed<qsizetype> generation{this, "generation", 0};
};

size_t qHash(const WikiIndex::Mention& mention, size_t seed = 0);

} // namespace zav

template <>
struct std::hash<zav::WikiIndex::Mention> {
    size_t operator()(const zav::WikiIndex::Mention& m) const { return zav::qHash(m); }
};
