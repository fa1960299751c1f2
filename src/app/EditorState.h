#pragma once

#include "app/MenuCommand.h"
#include "app/SidebarTab.h"
#include "platform/ui/ObservableObject.h"

#include <optional>
#include <vector>

namespace zav {

// The per-window state of the editor's user interface. Two states are equal only when they are
// the same object (QObject identity), never by their values.
class EditorState : public ObservableObject {
    Q_OBJECT
public:
    using ObservableObject::ObservableObject;

    Observed<bool> showOutline{this, "showOutline", false};
    Observed<bool> showStatistics{this, "showStatistics", false};
    Observed<bool> focusMode{this, "focusMode", false};
    Observed<bool> typewriterMode{this, "typewriterMode", false};
    Observed<bool> previewMode{this, "previewMode", false};
    Observed<SidebarTab> sidebarTab{this, "sidebarTab", SidebarTab::files};
    Observed<bool> showQuickOpen{this, "showQuickOpen", false};
    Observed<std::optional<std::vector<MenuCommand>>> commandPalette{this, "commandPalette"};
    Observed<bool> readOnly{this, "readOnly", false};
    Observed<bool> alwaysOnTop{this, "alwaysOnTop", false};
};

} // namespace zav
