#pragma once

#include "app/MenuCommand.h"
#include "app/ShortcutTable.h"
#include "platform/ui/ObservableObject.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QMenuBar;

namespace zav {

class UserDefaults;

// The state of the user's key-equivalent customisation. Collecting commands from the menu bar,
// applying the table and storing it belong to the embedding application.
class KeyboardShortcuts : public ObservableObject {
    Q_OBJECT
public:
    KeyboardShortcuts(UserDefaults& defaults, std::function<QMenuBar*()> menuBar, QObject* parent = nullptr)
        : ObservableObject(parent)
        , defaults(defaults)
        , menuBar(std::move(menuBar))
    {
    }

    Observed<ShortcutTable> table{this, "table"};
    Observed<std::vector<MenuCommand>> commands{this, "commands"};
    bool isRecording = false;
    std::map<QString, std::optional<Shortcut>> replaced;
    bool isApplying = false;
    bool applyIsScheduled = false;
    std::shared_ptr<void> monitor; // an event-monitor token while one is installed
    UserDefaults& defaults;
    const std::function<QMenuBar*()> menuBar;
};

} // namespace zav
