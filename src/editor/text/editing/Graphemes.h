#pragma once

#include <QStringView>

#include <vector>

namespace zav::Graphemes {

// The user-perceived characters of `text`, as the UTF-16 views of its grapheme clusters.
std::vector<QStringView> split(QStringView text);
// The first `count` of them (all when there are fewer), found from as short a start of `text` as
// tells them apart: a line's first characters without reading the rest of a very long line.
std::vector<QStringView> first(QStringView text, std::size_t count);

// True when `text` starts with `prefix` and the prefix ends on a character boundary.
bool startsWith(QStringView text, QStringView prefix);

} // namespace zav::Graphemes
