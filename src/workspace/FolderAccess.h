#pragma once

#include "platform/UserDefaults.h"
#include "platform/ui/ObservableObject.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <map>

namespace zav {

// The folders the user granted access to, with their stored bookmarks. On this platform a
// bookmark is the folder path itself; access needs no further grant.
class FolderAccess : public ObservableObject {
    Q_OBJECT
public:

    explicit FolderAccess(UserDefaults& defaults, QObject* parent = nullptr)
        : ObservableObject(parent)
        , defaults(defaults)
    {
    }

    Observed<std::map<QUrl, QUrl>> requests{this, "requests"};
    UserDefaults& defaults;
    std::map<QString, QByteArray> bookmarks;
    std::map<QString, QUrl> open;
};

} // namespace zav
