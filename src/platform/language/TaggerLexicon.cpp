/*
 * Turns the line-based lexicon text into tables for a tag sequence search and looks entries up in
 * them. Parsing is strictly ordered: header, tag line, one transition row per tag, word count
 * line, then word lines until the data ends. The tag line fixes the tag count against which later
 * rows and tag numbers are checked. Any malformed line abandons the half-built lexicon and yields
 * null, so callers get a complete table or none.
 */
#include "platform/language/TaggerLexicon.h"

#include "platform/AppPaths.h"

#include <QFile>

#include <charconv>
#include <mutex>
#include <string_view>

namespace zav {

namespace {

// Drops empty pieces, so repeated separators count as one. The pieces are views into the caller's
// data and must not outlive it.
std::vector<std::string_view> split(std::string_view line, char separator)
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= line.size()) {
        const std::size_t end = std::min(line.find(separator, start), line.size());
        if (end > start)
            pieces.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

// Succeeds only when the number fills the whole text: "1.5x" fails because parsing stops before
// the x, and an empty text fails too.
bool parseNumber(std::string_view text, double& value)
{
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// A final newline gives no extra empty line. A carriage return stays part of the line, so a file
// with CRLF endings already fails the header check.
class LineReader {
public:
    explicit LineReader(const QByteArray& data) : data_(data.constData(), static_cast<std::size_t>(data.size())) {}
    bool next(std::string_view& line)
    {
        if (position_ >= data_.size())
            return false;
        const std::size_t end = std::min(data_.find('\n', position_), data_.size());
        line = data_.substr(position_, end - position_);
        position_ = end + 1;
        return true;
    }

private:
    std::string_view data_;
    std::size_t position_ = 0;
};

std::shared_ptr<const TaggerLexicon> failed(QString* error, const QString& message)
{
    if (error)
        *error = message;
    return nullptr;
}

} // namespace

std::optional<int> TaggerLexicon::tagIndex(const std::string& name) const
{
    for (std::size_t i = 0; i < tagNames_.size(); ++i) {
        if (tagNames_[i] == name)
            return static_cast<int>(i);
    }
    return std::nullopt;
}

// The pointer refers to the lexicon's own map, so it is valid only while the lexicon lives.
const std::vector<TaggerLexicon::Reading>* TaggerLexicon::readings(const std::string& word) const
{
    const auto it = words_.find(word);
    return it == words_.end() ? nullptr : &it->second;
}

std::shared_ptr<const TaggerLexicon> TaggerLexicon::parse(const QByteArray& data, QString* error)
{
    auto lexicon = std::make_shared<TaggerLexicon>();
    LineReader reader(data);
    std::string_view line;
    if (!reader.next(line) || line != "zav-tagger-lexicon 1")
        return failed(error, QStringLiteral("not a tagger lexicon (unknown header)"));
    if (!reader.next(line))
        return failed(error, QStringLiteral("tagger lexicon: missing tag line"));
    const auto tagLine = split(line, ' ');
    double declared = 0;
    // The line "tags 2 A B" splits into four pieces, the declared count plus two. The limit of 255
    // lets a tag number fit the std::uint8_t of a Reading.
    if (tagLine.size() < 2 || tagLine[0] != "tags" || !parseNumber(tagLine[1], declared) || declared < 1 || declared > 255
        || tagLine.size() != static_cast<std::size_t>(declared) + 2)
        return failed(error, QStringLiteral("tagger lexicon: malformed tag line"));
    for (std::size_t i = 2; i < tagLine.size(); ++i)
        lexicon->tagNames_.emplace_back(tagLine[i]);
    const std::size_t count = lexicon->tagNames_.size();
    lexicon->transitions_.reserve(count * count);
    for (std::size_t row = 0; row < count; ++row) {
        if (!reader.next(line))
            return failed(error, QStringLiteral("tagger lexicon: missing transition row %1").arg(row));
        const auto cells = split(line, ' ');
        if (cells.size() != count)
            return failed(error, QStringLiteral("tagger lexicon: transition row %1 has %2 cells").arg(row).arg(cells.size()));
        for (const auto cell : cells) {
            double value = 0;
            if (!parseNumber(cell, value) || value < 0)
                return failed(error, QStringLiteral("tagger lexicon: bad transition in row %1").arg(row));
            // Rows are appended one after another, the layout transition() indexes: with 3 tags,
            // previous 1 and next 2 is cell 5.
            lexicon->transitions_.push_back(static_cast<float>(value));
        }
    }
    if (!reader.next(line) || !line.starts_with("words "))
        return failed(error, QStringLiteral("tagger lexicon: missing word count"));

    // Counts first, then weights: dividing by the tag's share of all counts turns P(tag | word)
    // into a score proportional to P(word | tag), which is what the tag sequence search needs.
    struct Pending {
        std::string word;
        std::vector<std::pair<std::uint8_t, double>> counts;
    };
    std::vector<Pending> pending;
    std::vector<double> tagTotals(count, 0.0);
    double grandTotal = 0;
    while (reader.next(line)) {
        if (line.empty())
            continue;
        const std::size_t tab = line.find('\t');
        // Only the first tab ends the word, so a word may hold spaces or colons, but not be empty.
        if (tab == std::string_view::npos || tab == 0)
            return failed(error, QStringLiteral("tagger lexicon: malformed word line"));
        Pending entry{std::string(line.substr(0, tab)), {}};
        for (const auto pair : split(line.substr(tab + 1), ' ')) {
            const std::size_t colon = pair.find(':');
            double tag = 0;
            double value = 0;
            if (colon == std::string_view::npos || !parseNumber(pair.substr(0, colon), tag) || tag < 0 || tag >= static_cast<double>(count)
                || !parseNumber(pair.substr(colon + 1), value) || value <= 0)
                return failed(error, QStringLiteral("tagger lexicon: malformed reading of \"%1\"").arg(QString::fromStdString(entry.word)));
            entry.counts.emplace_back(static_cast<std::uint8_t>(tag), value);
            tagTotals[static_cast<std::size_t>(tag)] += value;
            grandTotal += value;
        }
        pending.push_back(std::move(entry));
    }
    lexicon->words_.reserve(pending.size());
    // A second pass is needed because a tag's total is final only after the last word line. A word
    // without readings is kept with an empty list, which readings() returns as non-null.
    for (auto& entry : pending) {
        double wordTotal = 0;
        for (const auto& [tag, value] : entry.counts)
            wordTotal += value;
        std::vector<Reading> readings;
        for (const auto& [tag, value] : entry.counts) {
            // With tag totals 80 and 20, a word counted 3 and 1 gets weights 0.75 / 0.8 = 0.9375
            // and 0.25 / 0.2 = 1.25, so the rarer tag scores higher.
            const double tagShare = tagTotals[tag] / grandTotal;
            readings.push_back({tag, static_cast<float>((value / wordTotal) / tagShare)});
        }
        // For a repeated word, emplace keeps the readings already stored.
        lexicon->words_.emplace(std::move(entry.word), std::move(readings));
    }
    return lexicon;
}

std::shared_ptr<const TaggerLexicon> TaggerLexicon::shipped()
{
    static std::once_flag once;
    static std::shared_ptr<const TaggerLexicon> lexicon;
    // Threads that arrive during loading wait for it to finish. A missing or malformed file leaves
    // the pointer null for the rest of the process, as the load is not tried again.
    std::call_once(once, [] {
        QFile file(AppPaths::resourcePath(QStringLiteral("language/en-tagger.lexicon")));
        if (file.open(QIODevice::ReadOnly))
            lexicon = parse(file.readAll());
    });
    return lexicon;
}

} // namespace zav
