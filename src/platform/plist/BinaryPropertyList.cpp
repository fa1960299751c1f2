/*
 * Decodes a binary property list held in memory into a PropertyList tree. The trailer is checked
 * first, because it gives the place and entry width of the offset table and the index of the top
 * object. From there object() turns an index into an offset, decode() picks the type from the
 * marker byte there, and containers call object() again for each reference. Every read is bounded
 * by the start of the offset table, and a failure anywhere gives up the whole list.
 */
#include "platform/plist/BinaryPropertyList.h"


#include <bit>
#include <cstring>
#include <limits>
#include <vector>

namespace zav::BinaryPropertyList {

namespace {

constexpr qsizetype headerSize = 8;
constexpr qsizetype trailerSize = 32;
// Shared objects may be referenced many times; a small file must not unfold into millions of values.
constexpr qint64 valueBudget = 1 << 18;
// Seconds between the Unix epoch and 2001-01-01, the epoch of stored dates.
constexpr double referenceEpoch = 978307200.0;

class Reader {
public:
    // Only a reference and a raw pointer are kept, so the byte array must outlive the reader and
    // stay unchanged.
    explicit Reader(const QByteArray& bytes) : bytes_(bytes), data_(reinterpret_cast<const uchar*>(bytes.constData())) {}

    std::optional<PropertyList> read()
    {
        const qsizetype size = bytes_.size();
        if (size < headerSize + trailerSize)
            return std::nullopt;
        const uchar* trailer = data_ + size - trailerSize;
        offsetSize_ = trailer[6];
        refSize_ = trailer[7];
        const quint64 objectCount = bigEndian(trailer + 8, 8);
        const quint64 topObject = bigEndian(trailer + 16, 8);
        const quint64 tableOffset = bigEndian(trailer + 24, 8);
        // Widths above 8 would not fit the 64-bit result of bigEndian(), and a width of 0 would
        // divide by zero in the checks on table size and reference count.
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8)
            return std::nullopt;
        const quint64 tableLimit = static_cast<quint64>(size - trailerSize);
        if (objectCount == 0 || topObject >= objectCount || tableOffset < headerSize || tableOffset > tableLimit)
            return std::nullopt;
        // Dividing avoids the overflow that objectCount * offsetSize_ could have. With 100 bytes
        // the trailer starts at 68; a table at 60 with 2-byte entries then has room for 4 objects,
        // and a count of 5 is refused.
        if (objectCount > (tableLimit - tableOffset) / offsetSize_)
            return std::nullopt;
        objectCount_ = objectCount;
        tableOffset_ = tableOffset;
        // The count is bounded by the file size by now, so a forged one cannot ask for a huge
        // allocation here.
        onPath_.assign(objectCount, false);
        return object(topObject, 0);
    }

private:
    static quint64 bigEndian(const uchar* at, int width)
    {
        quint64 value = 0;
        for (int i = 0; i < width; ++i)
            value = (value << 8) | at[i];
        return value;
    }

    // True when [offset, offset + length) lies inside the object area.
    bool fits(quint64 offset, quint64 length) const { return offset <= tableOffset_ && length <= tableOffset_ - offset; }

    // The index must already be below objectCount_, which object() checks; read() has made sure
    // that the table holds that many entries. The returned offset lies between the header and the
    // table, so the marker byte there can be read without another test.
    std::optional<quint64> objectOffset(quint64 index) const
    {
        const quint64 offset = bigEndian(data_ + tableOffset_ + index * offsetSize_, offsetSize_);
        if (offset < headerSize || offset >= tableOffset_)
            return std::nullopt;
        return offset;
    }

    // The element count of a container, data or string: in the marker's low nibble, or in a
    // following integer object when the nibble is 0xF. Moves `cursor` past the count.
    std::optional<quint64> count(uchar marker, quint64& cursor) const
    {
        // Marker 0x53 means a count of 3 with the cursor left alone. Marker 0x5F followed by 0x10
        // 0x14 means one more byte holding the count, 20, and the cursor moves on by 2.
        const uchar low = marker & 0x0F;
        if (low != 0x0F)
            return low;
        if (!fits(cursor, 1) || (data_[cursor] & 0xF0) != 0x10)
            return std::nullopt;
        const int width = 1 << (data_[cursor] & 0x0F);
        if (width > 8 || !fits(cursor + 1, width))
            return std::nullopt;
        const quint64 value = bigEndian(data_ + cursor + 1, width);
        cursor += 1 + width;
        return value;
    }

    std::optional<PropertyList> object(quint64 index, int depth)
    {
        // The index test must come before onPath_ is indexed. An object already being decoded
        // further up refers to itself, which is a cycle. Shared objects are decoded anew for each
        // reference, and each time counts against the budget.
        if (index >= objectCount_ || depth > PropertyList::maxDepth || onPath_[index] || ++made_ > valueBudget)
            return std::nullopt;
        const auto offset = objectOffset(index);
        if (!offset)
            return std::nullopt;
        onPath_[index] = true;
        auto result = decode(*offset, depth);
        // Cleared once the object is done, so that two siblings may share it; only an object
        // inside itself is refused.
        onPath_[index] = false;
        return result;
    }

    std::optional<PropertyList> decode(quint64 offset, int depth)
    {
        const uchar marker = data_[offset];
        quint64 cursor = offset + 1;
        switch (marker >> 4) {
        case 0x0:
            // A stored null is a successful result holding the empty monostate value, unlike
            // nullopt, which means failure.
            if (marker == 0x00)
                return std::optional<PropertyList>(std::in_place);
            if (marker == 0x08 || marker == 0x09)
                return PropertyList::of(marker == 0x09);
            return std::nullopt;
        case 0x1:
            return integer(marker, cursor);
        case 0x2: {
            // The low nibble is a power of two: 0x22 gives 4 bytes and 0x23 gives 8.
            const int width = 1 << (marker & 0x0F);
            if ((width != 4 && width != 8) || !fits(cursor, width))
                return std::nullopt;
            const quint64 raw = bigEndian(data_ + cursor, width);
            const double value = width == 4 ? double(std::bit_cast<float>(quint32(raw))) : std::bit_cast<double>(raw);
            return PropertyList::of(value);
        }
        case 0x3: {
            if (marker != 0x33 || !fits(cursor, 8))
                return std::nullopt;
            // A stored 0.0 becomes 2001-01-01 UTC. The range test below also keeps the later
            // multiplication by 1000 well within qint64.
            const double seconds = std::bit_cast<double>(bigEndian(data_ + cursor, 8)) + referenceEpoch;
            // Out-of-range or NaN dates are malformed rather than clamped.
            if (!(seconds > -1e14 && seconds < 1e14))
                return std::nullopt;
            return PropertyList::of(
                QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000.0), Qt::UTC));
        }
        case 0x4: {
            const auto length = count(marker, cursor);
            if (!length || !fits(cursor, *length))
                return std::nullopt;
            return PropertyList::of(
                QByteArray(reinterpret_cast<const char*>(data_ + cursor), qsizetype(*length)));
        }
        case 0x5: {
            const auto length = count(marker, cursor);
            if (!length || !fits(cursor, *length))
                return std::nullopt;
            return PropertyList::of(
                QString::fromLatin1(reinterpret_cast<const char*>(data_ + cursor), qsizetype(*length)));
        }
        case 0x6: {
            const auto units = count(marker, cursor);
            // The first comparison keeps *units * 2 from wrapping around to a small number that
            // fits() would accept.
            if (!units || *units > tableOffset_ / 2 || !fits(cursor, *units * 2))
                return std::nullopt;
            QString text(qsizetype(*units), Qt::Uninitialized);
            // The units are copied one by one, so a surrogate pair simply takes two of them.
            for (quint64 i = 0; i < *units; ++i)
                text[qsizetype(i)] = QChar(char16_t(bigEndian(data_ + cursor + 2 * i, 2)));
            return PropertyList::of(text);
        }
        case 0x8: {
            // Here the nibble is the width less one, not a power of two: 0x80 has 1 byte and 0x81
            // has 2.
            const int width = (marker & 0x0F) + 1;
            if (width > 8 || !fits(cursor, width))
                return std::nullopt;
            return PropertyList::of(PropertyList::Uid{bigEndian(data_ + cursor, width)});
        }
        case 0xA:
        case 0xC: // a set reads as an array
            return array(marker, cursor, depth);
        case 0xD:
            return dictionary(marker, cursor, depth);
        default:
            return std::nullopt;
        }
    }

    std::optional<PropertyList> integer(uchar marker, quint64 cursor) const
    {
        // Marker 0x10 has 1 byte, 0x13 has 8 and 0x14 has 16.
        const int width = 1 << (marker & 0x0F);
        if (width > 16 || !fits(cursor, width))
            return std::nullopt;
        if (width == 16) {
            // Stored for values past the signed 64-bit range; only those that fit are read.
            const quint64 high = bigEndian(data_ + cursor, 8);
            const quint64 low = bigEndian(data_ + cursor + 8, 8);
            // The high half must be a plain sign extension of the low half. All ones in both
            // halves is -1 and is read; a high half of 0 with a low half of 2^63 is one past the
            // largest qint64 and is refused.
            const bool fitsSigned = (high == 0 && low <= quint64(std::numeric_limits<qint64>::max()))
                || (high == ~quint64(0) && low > quint64(std::numeric_limits<qint64>::max()));
            if (!fitsSigned)
                return std::nullopt;
            return PropertyList::of(qint64(low));
        }
        // Widths below 8 are unsigned; 8 bytes hold a signed value.
        return PropertyList::of(qint64(bigEndian(data_ + cursor, width)));
    }

    std::optional<std::vector<quint64>> references(quint64& cursor, quint64 n) const
    {
        // The division rules out overflow in n * refSize_ and also bounds the reserve() below by
        // the file size.
        if (n > tableOffset_ / refSize_ || !fits(cursor, n * refSize_))
            return std::nullopt;
        std::vector<quint64> refs;
        refs.reserve(n);
        for (quint64 i = 0; i < n; ++i)
            refs.push_back(bigEndian(data_ + cursor + i * refSize_, refSize_));
        // Moving the cursor lets dictionary() call this twice in a row, for its keys and then its
        // values.
        cursor += n * refSize_;
        return refs;
    }

    std::optional<PropertyList> array(uchar marker, quint64 cursor, int depth)
    {
        const auto n = count(marker, cursor);
        if (!n)
            return std::nullopt;
        const auto refs = references(cursor, *n);
        if (!refs)
            return std::nullopt;
        PropertyList::Array items;
        items.reserve(refs->size());
        for (quint64 ref : *refs) {
            // One unreadable item fails the whole array; nothing is skipped.
            auto item = object(ref, depth + 1);
            if (!item)
                return std::nullopt;
            items.push_back(std::move(*item));
        }
        return PropertyList::of(std::move(items));
    }

    std::optional<PropertyList> dictionary(uchar marker, quint64 cursor, int depth)
    {
        const auto n = count(marker, cursor);
        if (!n)
            return std::nullopt;
        // All key references come first, then all value references: two entries with 1-byte
        // references are stored as k0 k1 v0 v1. When the keys fail, values is empty too, so one
        // test covers both.
        const auto keys = references(cursor, *n);
        const auto values = keys ? references(cursor, *n) : std::nullopt;
        if (!values)
            return std::nullopt;
        PropertyList::Dictionary entries;
        entries.reserve(keys->size());
        for (size_t i = 0; i < keys->size(); ++i) {
            auto key = object((*keys)[i], depth + 1);
            if (!key || key->string() == nullptr)
                return std::nullopt;
            auto value = object((*values)[i], depth + 1);
            if (!value)
                return std::nullopt;
            // Repeated keys are all kept, in stored order; the lookup settles which one counts.
            entries.emplace_back(*key->string(), std::move(*value));
        }
        return PropertyList::of(std::move(entries));
    }

    const QByteArray& bytes_;
    const uchar* data_;
    int offsetSize_ = 0;
    int refSize_ = 0;
    quint64 objectCount_ = 0;
    quint64 tableOffset_ = 0;
    // Counts decoded objects over the whole read, not per container, and never goes down.
    qint64 made_ = 0;
    // One flag per object, set while that object is being decoded.
    std::vector<bool> onPath_;
};

} // namespace

bool hasHeader(const QByteArray& bytes)
{
    return bytes.startsWith("bplist00");
}

std::optional<PropertyList> read(const QByteArray& bytes)
{
    // Reader does not look at the header itself, so it has to be checked here.
    if (!hasHeader(bytes))
        return std::nullopt;
    return Reader(bytes).read();
}

} // namespace zav::BinaryPropertyList
