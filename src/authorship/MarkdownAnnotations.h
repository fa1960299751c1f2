#pragma once

#include "authorship/Author.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace zav::MarkdownAnnotations {

// A range of the body counted in user-perceived characters, as written in the block.
struct GraphemeRange {
    std::int64_t location = 0;
    std::int64_t length = 0;
    friend bool operator==(const GraphemeRange&, const GraphemeRange&) = default;
};

struct Hash {
    GraphemeRange range;
    std::optional<QString> digest; // lower-case hexadecimal, when well formed
    friend bool operator==(const Hash&, const Hash&) = default;
};

struct AuthorRanges {
    Author author;
    std::vector<GraphemeRange> ranges;
    friend bool operator==(const AuthorRanges&, const AuthorRanges&) = default;
};

// The trailing authorship block: "---", entry lines, "..." at the very end of a document.
struct Block {
    QString raw;
    std::optional<Hash> hash;
    bool hashIsMissing = false;
    std::vector<AuthorRanges> authors;
    friend bool operator==(const Block&, const Block&) = default;
};

struct Split {
    QString body;
    std::optional<Block> block;
};

// The document without its trailing annotation block, and the block. A text without a valid
// block comes back whole. Pure; any thread.
Split split(const QString& text);

// The pieces of the reader, exposed for tests.
std::optional<Author> readAuthorKey(QStringView key);
std::optional<GraphemeRange> readRangeToken(QStringView token);
std::vector<GraphemeRange> readRanges(QStringView value);
std::optional<Hash> readHash(QStringView value); // none when the first word is no range token

} // namespace zav::MarkdownAnnotations

size_t qHash(const zav::MarkdownAnnotations::GraphemeRange& range, size_t seed = 0);
