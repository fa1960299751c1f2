#pragma once

#include <QString>

namespace zav {

// Posted by the embedding application after it saved a Markdown document; the object is the saved text.
inline const QString& markdownDocumentDidSaveNotification()
{
    static const QString name = QStringLiteral("ZavMarkdownDocumentDidSave");
    return name;
}

// The accessibility identifier of a cell of the table grid: "table.cell.<row>.<column>", 0-based.
inline QString tableCellIdentifier(qsizetype row, qsizetype column)
{
    return QStringLiteral("table.cell.%1.%2").arg(row).arg(column);
}

} // namespace zav
