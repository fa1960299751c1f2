#pragma once

#include "platform/TextRange.h"
#include "platform/text/TextAlignment.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QMetaType>
#include <QRectF>
#include <QString>
#include <QStringView>
#include <QUrl>
#include <QVariant>

#include <atomic>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace zav {

// How the lines of a paragraph are placed. Distances are in points; 0 means "not set" for the
// line-height fields, as the platform's paragraph styles do.
// A paragraph that is an item of a list, for writers of word-processor files: the paragraph's
// text begins with `marker` and one space, which such a file leaves to its list numbering.
struct TextListItem {
    int level = 1;        // 1 for an item of a top-level list, 2 one list deeper, ...
    int list = 0;         // the list it belongs to: items of one list share it, another list differs
    bool ordered = false;
    int number = 1;       // its place in an ordered list
    QString marker;       // "3.", a bullet or a task box, as written before the item's text

    friend bool operator==(const TextListItem&, const TextListItem&) = default;
};

struct ParagraphStyle {
    TextAlignment alignment = TextAlignment::natural;
    bool wrapsWords = true;
    double firstLineHeadIndent = 0;
    double headIndent = 0;
    double tailIndent = 0;            // <= 0: measured from the trailing edge
    double lineSpacing = 0;           // extra space between lines of the paragraph
    double paragraphSpacing = 0;      // space after the paragraph
    double paragraphSpacingBefore = 0;
    double lineHeightMultiple = 0;
    double minimumLineHeight = 0;
    double maximumLineHeight = 0;
    double defaultTabInterval = 0;
    std::vector<double> tabStops;
    // Structure that layout ignores and document files keep: a heading's outline level (0 for
    // a paragraph that is no heading) and the list item a paragraph is.
    int headerLevel = 0;
    std::optional<TextListItem> listItem;

    friend bool operator==(const ParagraphStyle&, const ParagraphStyle&) = default;
};

// Raw values of underline and strikethrough styles (the platform's values: single 1, thick 2,
// double 9; pattern bits may be or-ed in).
namespace LineStyle {
inline constexpr int none = 0;
inline constexpr int single = 1;
inline constexpr int thick = 2;
inline constexpr int doubled = 9;
} // namespace LineStyle

// A glyph drawn in place of the characters it covers.
struct GlyphInfo {
    QString glyphName;
    quint32 glyphIndex = 0;
    QString baseString;

    friend bool operator==(const GlyphInfo&, const GlyphInfo&) = default;
};

// An inline image occupying one character (U+FFFC) of the text.
struct TextAttachment {
    QImage image;
    // Where the image sits relative to the baseline origin, y growing downward: an image
    // standing on the baseline has its top at minus its height. Layout gives it that room.
    QRectF bounds;

    friend bool operator==(const TextAttachment& a, const TextAttachment& b)
    {
        return a.bounds == b.bounds && (a.image.cacheKey() == b.image.cacheKey() || a.image == b.image);
    }
};

// The names under which attributes are read and written by key. Everything not listed here is
// a named custom key (for example "zavFocusStashedColor") holding any comparable QVariant.
namespace AttributeName {
inline const QString font = QStringLiteral("font");
inline const QString foregroundColor = QStringLiteral("foregroundColor");
inline const QString backgroundColor = QStringLiteral("backgroundColor");
inline const QString paragraphStyle = QStringLiteral("paragraphStyle");
inline const QString link = QStringLiteral("link");
inline const QString underlineStyle = QStringLiteral("underlineStyle");
inline const QString underlineColor = QStringLiteral("underlineColor");
inline const QString strikethroughStyle = QStringLiteral("strikethroughStyle");
inline const QString strikethroughColor = QStringLiteral("strikethroughColor");
inline const QString baselineOffset = QStringLiteral("baselineOffset");
inline const QString glyphInfo = QStringLiteral("glyphInfo");
inline const QString attachment = QStringLiteral("attachment");
} // namespace AttributeName

// The character an attachment stands on.
inline constexpr QChar AttachmentCharacter{0xFFFC};

// UTF-16 text with runs of attributes. Runs always cover the whole text, and neighbouring runs
// with equal attributes are merged, so two strings with the same text and the same attributes at
// every position compare equal however they were built (fragmentation never shows).
class AttributedString {
public:
    // One attribute dictionary with value equality. Absent means "not set".
    struct Attributes {
        std::optional<QFont> font;
        std::optional<QColor> color; // the foreground colour
        std::optional<QColor> backgroundColor;
        std::optional<ParagraphStyle> paragraphStyle;
        std::optional<QUrl> link;
        std::optional<int> underlineStyle;
        std::optional<QColor> underlineColor;
        std::optional<int> strikethroughStyle;
        std::optional<QColor> strikethroughColor;
        std::optional<double> baselineOffset;
        std::optional<GlyphInfo> glyphInfo;
        std::optional<TextAttachment> attachment;
        std::map<QString, QVariant> custom;

        // QFont declares no move, so without this a vector of records would copy them as it grows.
        Attributes() = default;
        Attributes(const Attributes&) = default;
        Attributes(Attributes&&) noexcept = default;
        Attributes& operator=(const Attributes&) = default;
        Attributes& operator=(Attributes&&) noexcept = default;

        friend bool operator==(const Attributes&, const Attributes&) = default;

        bool isEmpty() const;
        // The value under a name (built-in or custom); an invalid QVariant when absent.
        QVariant value(const QString& name) const;
        // Sets a value by name; an invalid QVariant removes it. A value of the wrong type for
        // a built-in name is ignored (false).
        bool setValue(const QString& name, const QVariant& value);
        void remove(const QString& name);
        // Every present value of `other` replaces ours.
        void add(const Attributes& other);
        // The names of the present values (built-in first, then custom in name order).
        std::vector<QString> names() const;
    };

    // A handle to an immutable attribute record that runs share: splitting, moving and copying
    // a run copies a pointer, not the record. A change to a run's attributes writes into the
    // record only while that run is its sole holder, else into a fresh copy, so a change made
    // through one string or run never shows in another. The empty record is the null handle.
    // Reads go through * and ->; equality is by value (the same record is equal at once).
    class SharedAttributes {
    public:
        SharedAttributes() noexcept = default;
        // Implicit, so that a record can stand where a handle is wanted (a batch of changes).
        SharedAttributes(Attributes attributes);
        // Copies and moves are inline: a run list shifts its runs through them on every edit,
        // and only the release of a last holder is worth a call.
        SharedAttributes(const SharedAttributes& other) noexcept : record_(other.record_)
        {
            if (record_)
                record_->references.fetch_add(1, std::memory_order_relaxed);
        }
        SharedAttributes(SharedAttributes&& other) noexcept : record_(std::exchange(other.record_, nullptr)) {}
        SharedAttributes& operator=(const SharedAttributes& other) noexcept
        {
            if (record_ != other.record_) {
                if (other.record_)
                    other.record_->references.fetch_add(1, std::memory_order_relaxed);
                reset();
                record_ = other.record_;
            }
            return *this;
        }
        SharedAttributes& operator=(SharedAttributes&& other) noexcept
        {
            if (this != &other) {
                reset();
                record_ = std::exchange(other.record_, nullptr);
            }
            return *this;
        }
        ~SharedAttributes() { reset(); }

        const Attributes& operator*() const noexcept { return record_ ? record_->attributes : empty(); }
        const Attributes* operator->() const noexcept { return &**this; }
        operator const Attributes&() const noexcept { return **this; }

        // Whether both hold the very same record (not only equal values).
        bool sharesRecordWith(const SharedAttributes& other) const noexcept { return record_ == other.record_; }

        // Changes the attributes of this handle alone (copy on write); `change` takes Attributes&.
        template <typename Change>
        void update(Change&& change)
        {
            change(detach());
            if (record_->attributes.isEmpty())
                reset();
        }

        friend bool operator==(const SharedAttributes& a, const SharedAttributes& b)
        {
            return a.record_ == b.record_ || (a.record_ && b.record_ && a.record_->attributes == b.record_->attributes);
        }
        friend bool operator==(const SharedAttributes& a, const Attributes& b) { return *a == b; }

    private:
        struct Record {
            std::atomic<int> references{1};
            Attributes attributes;
        };
        static const Attributes& empty() noexcept;
        // The record, made sole-held first (copied when shared, created when empty).
        Attributes& detach();
        void reset() noexcept
        {
            if (record_)
                release(std::exchange(record_, nullptr));
        }
        // Drops one hold on a record, deleting it with its last holder.
        static void release(Record* record) noexcept;

        Record* record_ = nullptr;
    };

    // One run as read through runs(): its range and its attributes, which stay valid until the
    // string changes. Two runs sharing a record give the same address of attributes.
    struct Run {
        TextRange range;
        const Attributes& attributes;

        friend bool operator==(const Run& a, const Run& b) { return a.range == b.range && a.attributes == b.attributes; }
    };

private:
    // A run as kept in its slot (see slots_).
    struct StoredRun {
        TextRange range;
        SharedAttributes attributes;
    };

public:
    // The runs read in place, in text order (a view: valid until the string changes).
    class Runs {
    public:
        class iterator {
        public:
            using iterator_category = std::input_iterator_tag;
            using value_type = Run;
            using difference_type = std::ptrdiff_t;
            using pointer = void;
            using reference = Run;

            iterator() = default;
            Run operator*() const { return {owner_->rangeOf(at_), *owner_->run(at_).attributes}; }
            iterator& operator++() { ++at_; return *this; }
            iterator operator++(int) { iterator before = *this; ++at_; return before; }
            iterator& operator--() { --at_; return *this; }
            iterator operator+(difference_type n) const { return iterator(owner_, at_ + std::size_t(n)); }
            iterator operator-(difference_type n) const { return iterator(owner_, at_ - std::size_t(n)); }
            difference_type operator-(const iterator& other) const { return difference_type(at_ - other.at_); }
            friend bool operator==(const iterator& a, const iterator& b) { return a.at_ == b.at_; }

        private:
            friend class Runs;
            iterator(const AttributedString* owner, std::size_t at) : owner_(owner), at_(at) {}
            const AttributedString* owner_ = nullptr;
            std::size_t at_ = 0;
        };

        std::size_t size() const { return owner_->runCount(); }
        bool empty() const { return size() == 0; }
        Run operator[](std::size_t i) const { return *(begin() + static_cast<std::ptrdiff_t>(i)); }
        Run front() const { return *begin(); }
        Run back() const { return *(end() - 1); }
        iterator begin() const { return iterator(owner_, 0); }
        iterator end() const { return iterator(owner_, size()); }

    private:
        friend class AttributedString;
        explicit Runs(const AttributedString& owner) : owner_(&owner) {}
        const AttributedString* owner_;
    };

    AttributedString() = default;
    explicit AttributedString(QString text, Attributes attributes = {});

    const QString& string() const { return text_; }
    qsizetype length() const { return text_.size(); }
    bool isEmpty() const { return text_.isEmpty(); }

    // Maximal runs of equal attributes, in text order; empty for an empty text.
    Runs runs() const { return Runs(*this); }

    // The attributes at a position (empty outside the text). The effective range is the whole
    // run, which is also the longest effective range because runs are maximal; with a limit it
    // is cut to the limit.
    Attributes attributes(qsizetype position, TextRange* effectiveRange = nullptr,
        std::optional<TextRange> limit = std::nullopt) const;
    // One attribute at a position; the effective range is the longest range around the position
    // over which the value stays equal (cut to the limit when given).
    QVariant attribute(const QString& name, qsizetype position, TextRange* effectiveRange = nullptr,
        std::optional<TextRange> limit = std::nullopt) const;

    // Replaces the attributes of a range (clamped to the text).
    void setAttributes(TextRange range, const Attributes& attributes);
    // Lays `attributes`' present values over a range, keeping the others.
    void addAttributes(TextRange range, const Attributes& attributes);
    void addAttribute(TextRange range, const QString& name, const QVariant& value);
    void removeAttribute(TextRange range, const QString& name);
    void setFont(TextRange range, const QFont& font);
    void setColor(TextRange range, const QColor& color);
    void setParagraphStyle(TextRange range, const ParagraphStyle& style);

    // One change of a batch: the present values of `added` are laid over the range, then the
    // `removed` names are taken away. `added` is a handle so that a long batch stays small and
    // many changes can share one record.
    struct AttributeChange {
        TextRange range;
        SharedAttributes added;
        std::vector<QString> removed;
    };
    // Makes the changes as if each were made in turn (addAttributes, then removeAttribute for
    // each name), in one front-to-back pass that builds the run list afresh: a batch written all
    // over a long text moves each run once instead of shifting the runs after every change.
    void applyChanges(const std::vector<AttributeChange>& changes);

    // Replaces characters with plain text: the new text takes the attributes of the character
    // before the range, else of the character at its start (empty in an empty text).
    void replaceCharacters(TextRange range, const QString& text);
    // Replaces characters with attributed text, keeping its attributes.
    void replaceCharacters(TextRange range, const AttributedString& text);
    void insert(qsizetype position, const AttributedString& text) { replaceCharacters({position, 0}, text); }
    void deleteCharacters(TextRange range) { replaceCharacters(range, QString()); }

    void append(const AttributedString& other);
    AttributedString substring(TextRange range) const;

    // Runs over a range (clamped), cut to the range, in text order (reverse when asked). The
    // callback returns false to stop.
    void enumerateAttributes(TextRange range,
        const std::function<bool(const Attributes&, TextRange)>& visit, bool reverse = false) const;
    // Ranges of equal value of one attribute (invalid QVariant where absent), cut to the range.
    void enumerateAttribute(const QString& name, TextRange range,
        const std::function<bool(const QVariant&, TextRange)>& visit, bool reverse = false) const;

    // The attribute-fixing policy shared by every styled copy and the text storage: the first
    // paragraph style found in a paragraph (scanning from its start) is set over the whole
    // paragraph, separator included; paragraphs without any keep none. Fonts are never changed.
    // The range is widened to whole paragraphs. Deterministic, so a styled copy and the storage
    // fixed over the same text and attributes agree.
    void fixAttributes(TextRange range);
    // The paragraph-style writes fixAttributes would make (only the ones that change something).
    std::vector<std::pair<TextRange, ParagraphStyle>> paragraphStyleFixes(TextRange range) const;

    // The range widened to whole paragraphs of `text` (a paragraph ends after "\n", "\r",
    // "\r\n" or U+2029; the last one may end without a separator).
    static TextRange paragraphRange(const QString& text, TextRange range);

    friend bool operator==(const AttributedString& a, const AttributedString& b);

private:
    template <typename Change>
    void modify(TextRange range, Change change);
    // Ensures a run starts at `position` (0..length) and gives the index of that run.
    std::size_t splitAt(qsizetype position);
    // Index of the run holding `position`, or runCount().
    std::size_t runIndex(qsizetype position) const;
    // Merges equal neighbours and drops empty runs among runs [first, last].
    void mergeAround(std::size_t first, std::size_t last);
    // Replaces characters when one run can take the whole edit, so that it only grows or shrinks
    // (the common keystroke): the range lies inside a run whose attributes equal `attributes`,
    // or for plain text (null) inside the run it takes its attributes from. False, changing
    // nothing, when the edit needs the general path.
    bool replaceInsideOneRun(TextRange range, QStringView text, const SharedAttributes* attributes);
    // Puts `pieces` (ranges in text positions) in place of runs [first, end) and moves the runs
    // after them by `delta` units.
    void spliceRuns(std::size_t first, std::size_t end, std::vector<StoredRun>&& pieces, qsizetype delta);
    // The runs, in text order, sit in a gap buffer: slots [gapStart_, gapEnd_) are free. A run
    // before the gap keeps its text range; a run after it keeps its start less tailShift_. So an
    // edit at the gap moves no run at all (the tail's shift changes), and moving the gap costs
    // only the runs it passes: typing at one place of a long text with many runs, wherever the
    // place is, touches the runs around it alone.
    std::size_t runCount() const { return slots_.size() - (gapEnd_ - gapStart_); }
    std::size_t slotOf(std::size_t i) const { return i < gapStart_ ? i : i + (gapEnd_ - gapStart_); }
    StoredRun& run(std::size_t i) { return slots_[slotOf(i)]; }
    const StoredRun& run(std::size_t i) const { return slots_[slotOf(i)]; }
    // The text range of run `i`.
    TextRange rangeOf(std::size_t i) const
    {
        const TextRange kept = run(i).range;
        return i < gapStart_ ? kept : TextRange{kept.location + tailShift_, kept.length};
    }
    // Moves the gap to just before run `i` (every run before `i` then keeps its text range).
    void moveGapTo(std::size_t i);
    // Moves runs [first, end of the list) by `delta` units.
    void shiftRunsFrom(std::size_t first, qsizetype delta);
    // Drops runs [first, end) and puts `pieces` (text ranges) in their place; the gap is left
    // after them.
    void replaceRuns(std::size_t first, std::size_t end, std::vector<StoredRun>&& pieces);
    // Makes the gap at least `count` slots long.
    void reserveGap(std::size_t count);
    // Ends the list with the gap (after building slots_ in order).
    void closeGapAtEnd() { gapStart_ = gapEnd_ = slots_.size(); }

    QString text_;
    std::vector<StoredRun> slots_;
    std::size_t gapStart_ = 0;
    std::size_t gapEnd_ = 0;
    qsizetype tailShift_ = 0;
};

using TextAttributes = AttributedString::Attributes;

// Clamps a range to a text of `length` units (a not-found range becomes empty at the end).
TextRange clampedRange(TextRange range, qsizetype length);

} // namespace zav

Q_DECLARE_METATYPE(zav::ParagraphStyle)
Q_DECLARE_METATYPE(zav::GlyphInfo)
Q_DECLARE_METATYPE(zav::TextAttachment)
