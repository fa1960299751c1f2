#pragma once

#include <QColor>
#include <QFont>
#include <QString>

namespace zav {

// A short text drawn in the left margin at the top of a paragraph (a heading's number).
// Compared by value, font and colour included.
struct LeadingLabel {
    QString text;
    QFont font;
    QColor color;
    friend bool operator==(const LeadingLabel&, const LeadingLabel&) = default;
};

} // namespace zav
