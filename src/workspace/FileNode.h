#pragma once

#include "platform/QtHash.h"

#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

namespace zav {

// One entry of a workspace's file tree. Its identifier is its URL; equality covers every field.
struct FileNode {
    QUrl url;
    QString name;
    bool isDirectory = false;
    bool isPlaceholder = false; // a cloud file not downloaded yet
    bool hasConflicts = false;  // unresolved versions in conflict
    std::optional<std::vector<FileNode>> children; // absent for a file

    const QUrl& id() const { return url; }
    friend bool operator==(const FileNode&, const FileNode&) = default;
};

size_t qHash(const FileNode& node, size_t seed = 0);

} // namespace zav

template <>
struct std::hash<zav::FileNode> {
    size_t operator()(const zav::FileNode& node) const { return zav::qHash(node); }
};
