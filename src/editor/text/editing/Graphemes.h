#pragma once

#include <QStringView>

#include <vector>

namespace zav::Graphemes {

// The user-perceived characters of `text`, as the UTF-16 views of its grapheme clusters.
std::vector<QStringView> split(QStringView text);

// True when `text` starts with `prefix` and the prefix ends on a character boundary.
bool startsWith(QStringView text, QStringView prefix);

} // namespace zav::Graphemes
