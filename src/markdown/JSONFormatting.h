#pragma once

#include <QString>

#include <optional>

namespace zav {

// A JSON object or array re-indented with `indentWidth` spaces (at least one); none when the
// text is no JSON object or array, or when nothing would change. Keys and values stay exactly
// as written.
std::optional<QString> reformatJSON(const QString& text, int indentWidth);
// One pass over the text: a line break after "{", "[" and ",", one space after ":", white space
// outside strings dropped, empty brackets kept together.
QString reindentJSON(const QString& text, const QString& indentUnit);

} // namespace zav
