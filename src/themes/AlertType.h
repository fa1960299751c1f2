#pragma once

#include "themes/DynamicColor.h"

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace zav {

// The kinds of GitHub-style callouts ("> [!NOTE]"), stored as their text values.
enum class AlertType { note, tip, important, warning, caution };

namespace AlertTypes {

inline constexpr std::array<AlertType, 5> all = {AlertType::note, AlertType::tip, AlertType::important,
                                                 AlertType::warning, AlertType::caution};

QString name(AlertType type);
// The case whose text value is exactly `text`.
std::optional<AlertType> fromName(QStringView text);
// The callout named by the first line of a block quote: "[!KIND]" after optional white space,
// the kind in any case; text after the "]" is ignored.
std::optional<AlertType> fromMarker(QStringView firstLine);
// The system colour of the kind, which follows the drawing appearance.
DynamicColor color(AlertType type);

} // namespace AlertTypes

} // namespace zav
