#pragma once

// The small symbols of the editor's bars: the icon theme's when it has one, else one drawn here
// in the colour asked for, so the bars never show an empty button. Main thread only.

#include <QColor>
#include <QIcon>

namespace zav::BarIcons {

enum class Symbol {
    bold,
    italic,
    strikethrough,
    code,
    highlight,
    link,
    heading,
    quote,
    bulletList,
    numberedList,
    taskList,
    copy,
    checkmark,
};

QIcon icon(Symbol symbol, const QColor& colour = Qt::black);

// The drawn stand-in alone (what shows without an icon theme).
QIcon drawn(Symbol symbol, const QColor& colour);

} // namespace zav::BarIcons
