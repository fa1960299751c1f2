#pragma once

#include "platform/ui/ObservableObject.h"

#include <memory>

namespace zav {

// The software-update settings. The updater itself is outside this system: the controller only
// mirrors its three flags, and no update operation is called from here.
class UpdateController : public ObservableObject {
    Q_OBJECT
public:
    // Stands for the application's updater; it has no operations here.
    struct UpdaterController {};

    using ObservableObject::ObservableObject;

    Observed<bool> canCheckForUpdates{this, "canCheckForUpdates", false};
    Observed<bool> automaticallyChecksForUpdates{this, "automaticallyChecksForUpdates", false};
    Observed<bool> automaticallyDownloadsUpdates{this, "automaticallyDownloadsUpdates", false};
    const std::shared_ptr<UpdaterController> controller = std::make_shared<UpdaterController>();
    std::shared_ptr<void> observation; // the subscription through which the flags follow the updater
};

} // namespace zav
