/*
 * Holds the state of recording one shortcut as plain data: the observed command being recorded, an
 * opaque handle that keeps a monitor alive by shared ownership, and the callback that takes the
 * Outcome.
 */
#pragma once

#include "app/MenuCommand.h"
#include "platform/ui/ObservableObject.h"

#include <functional>
#include <memory>
#include <optional>

namespace zav {

// Recording one new key equivalent for a command.
class ShortcutRecorder : public ObservableObject {
    Q_OBJECT
public:
    struct Outcome {
        enum class Kind { shortcut, cleared, cancelled };
        Kind kind;
        std::optional<Shortcut> recorded; // set for Kind::shortcut
        friend bool operator==(const Outcome&, const Outcome&) = default;
    };

    using ObservableObject::ObservableObject;

    Observed<std::optional<MenuCommand>> command{this, "command"};
    std::shared_ptr<void> monitor;
    std::function<void(const Outcome&)> finish;
};

} // namespace zav
