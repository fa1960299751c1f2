#pragma once

#include "authorship/Author.h"

#include <cstdint>

namespace zav {

// A UTF-16 range of the document text with its author.
struct AuthorRun {
    struct Range {
        std::int64_t location = 0;
        std::int64_t length = 0;
        std::int64_t end() const { return location + length; }
        friend bool operator==(const Range&, const Range&) = default;
    };

    Range range;
    Author author;

    friend bool operator==(const AuthorRun&, const AuthorRun&) = default;
};

size_t qHash(const AuthorRun& run, size_t seed = 0);

} // namespace zav
