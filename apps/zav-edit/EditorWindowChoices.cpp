// The writing choices of the Edit and View menus outlive the window: windows that keep their own
// settings start from the user defaults, write each change back and take a change made in any
// other open window. A window handed shared settings leaves them to their owner.
#include "EditorWindow.h"

#include "platform/UserDefaults.h"
#include "platform/ui/NotificationCenter.h"

#include <QPointer>
#include <QVariantMap>

#include <vector>

namespace zav {

namespace {

// Posted with the choice's field name and value whenever one window's choice changes.
const QString menuChoiceChanged = QStringLiteral("zav.editorWindow.menuChoiceChanged");

std::vector<Observed<bool>*> menuChoices(AppSettings& settings, EditorState& state)
{
    return {&settings.spellChecking, &settings.smartPunctuation, &settings.showLineNumbers, &settings.codeFormatJSON,
        &state.focusMode, &state.typewriterMode};
}

} // namespace

void EditorWindow::keepMenuChoices()
{
    if (settings_ != &ownSettings_)
        return;
    UserDefaults& defaults = AppSettings::sharedDefaults();
    for (Observed<bool>* choice : menuChoices(ownSettings_, editorState_))
        if (const std::optional<bool> on = defaults.boolean(QString::fromLatin1(choice->name())))
            choice->set(*on);

    const auto changed = [this](const QString& field) {
        for (Observed<bool>* choice : menuChoices(ownSettings_, editorState_)) {
            if (field != QLatin1String(choice->name()))
                continue;
            // A change taken from another window goes no further. Whether the defaults hold the
            // value already says nothing: another running program may have saved it first.
            if (takingPostedChoice_)
                return;
            UserDefaults& defaults = AppSettings::sharedDefaults();
            defaults.setValue(field, choice->get());
            defaults.sync();
            NotificationCenter::shared().post(menuChoiceChanged, QVariantMap{{QStringLiteral("field"), field},
                {QStringLiteral("on"), choice->get()}});
        }
    };
    connect(&ownSettings_, &ObservableObject::fieldChanged, this, changed);
    connect(&editorState_, &ObservableObject::fieldChanged, this, changed);

    const QPointer<EditorWindow> self(this);
    const NotificationCenter::Token token
        = NotificationCenter::shared().addObserver(menuChoiceChanged, [self](const QVariant& object) {
              if (!self)
                  return;
              const QVariantMap change = object.toMap();
              const QString field = change.value(QStringLiteral("field")).toString();
              for (Observed<bool>* choice : menuChoices(self->ownSettings_, self->editorState_)) {
                  if (field != QLatin1String(choice->name()))
                      continue;
                  self->takingPostedChoice_ = true;
                  choice->set(change.value(QStringLiteral("on")).toBool());
                  self->takingPostedChoice_ = false;
              }
          });
    connect(this, &QObject::destroyed, [token] { NotificationCenter::shared().removeObserver(token); });
}

} // namespace zav
