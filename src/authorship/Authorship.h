#pragma once

#include "authorship/AuthorRun.h"

#include <QStringView>

#include <optional>
#include <variant>
#include <vector>

namespace zav {

// Who wrote which stretch of a document. Text no run covers belongs to the document's owner.
// Runs are kept with positive lengths, sorted, not overlapping, and touching runs differ in author.
class Authorship {
public:
    // How the new characters of one edit are attributed.
    struct Owner {};
    struct Inherit {};
    using Attribution = std::variant<Author, Owner, Inherit>;

    Authorship() = default;
    explicit Authorship(std::vector<AuthorRun> runs);
    static const Authorship& empty();

    const std::vector<AuthorRun>& runs() const { return runs_; }

    // One edit: `location` is where `oldText` was replaced by the `newLength` units of
    // `documentText` (the whole text after the edit) that start there. A location or length that
    // does not fit the document text changes nothing and gives false.
    bool apply(std::int64_t location, QStringView oldText, std::int64_t newLength, QStringView documentText,
               const Attribution& attribution);
    void splice(std::int64_t location, std::int64_t oldLength, std::int64_t newLength, const Attribution& attribution);
    void inherit(std::int64_t location, QStringView oldText, QStringView newText);
    void extendOverWord(std::int64_t editStart, std::int64_t newLength, QStringView oldText, QStringView documentText);

    std::optional<Author> author(std::int64_t location) const;

    static bool isWordCharacter(QStringView text, std::int64_t index);
    static std::vector<AuthorRun> normalise(std::vector<AuthorRun> runs);

    friend bool operator==(const Authorship&, const Authorship&) = default;

private:
    const AuthorRun* runAt(std::int64_t location) const;

    std::vector<AuthorRun> runs_;
};

} // namespace zav
