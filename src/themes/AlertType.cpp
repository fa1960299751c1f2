/*
 * Turns callout kinds into their lower-case text, back again, and into system colours. fromMarker
 * cuts the kind out of a quote's first line, lower-cases it and hands it to fromName, which
 * compares it with name() for the entries of `all`, so the spelling of a kind is kept in name()
 * alone.
 */
#include "themes/AlertType.h"

#include "themes/SystemColors.h"

namespace zav::AlertTypes {

QString name(AlertType type)
{
    switch (type) {
    case AlertType::note: return QStringLiteral("note");
    case AlertType::tip: return QStringLiteral("tip");
    case AlertType::important: return QStringLiteral("important");
    case AlertType::warning: return QStringLiteral("warning");
    case AlertType::caution: return QStringLiteral("caution");
    }
    return {};
}

std::optional<AlertType> fromName(QStringView text)
{
    for (AlertType type : all)
        if (text == name(type))
            return type;
    return std::nullopt;
}

std::optional<AlertType> fromMarker(QStringView firstLine)
{
    const QStringView text = firstLine.trimmed();
    if (!text.startsWith(u"[!"))
        return std::nullopt;
    const qsizetype close = text.indexOf(u']');
    if (close < 0)
        return std::nullopt;
    // "[!NOTE] x" has its "]" at 6, so mid(2, 4) yields "NOTE"; "[!]" yields an empty text, which
    // names no kind.
    return fromName(text.mid(2, close - 2).toString().toLower());
}

DynamicColor color(AlertType type)
{
    switch (type) {
    case AlertType::note: return SystemColors::blue();
    case AlertType::tip: return SystemColors::green();
    case AlertType::important: return SystemColors::purple();
    case AlertType::warning: return SystemColors::orange();
    case AlertType::caution: return SystemColors::red();
    }
    return SystemColors::blue();
}

} // namespace zav::AlertTypes
