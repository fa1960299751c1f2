#pragma once

#include <QString>
#include <QStringList>

#include <ostream>

// Readable Qt string values in test failure messages. Found by argument-dependent lookup, so
// they live in Qt's namespace.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QStringList& list, std::ostream* out)
{
    *out << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}
QT_END_NAMESPACE
