/*
 * Parses an XML property list in one forward pass over a stream reader, with no document tree.
 * nextElement() moves between start tags, value() dispatches on the tag name, and array() and
 * dictionary() call it again for their contents. They all share the stream's position: value()
 * starts on a start element and, on success, leaves its end element current. Any failure is passed
 * up and gives up the whole list.
 */
#include "platform/plist/XMLPropertyList.h"

#include <QXmlStreamReader>

namespace zav::XMLPropertyList {

namespace {

class Reader {
public:
    explicit Reader(const QByteArray& bytes) : xml_(bytes) {}

    std::optional<PropertyList> read()
    {
        // Declarations, doctypes and comments before the root are passed over by nextElement().
        if (!nextElement() || xml_.name() != u"plist")
            return std::nullopt;
        if (!nextElement())
            return std::nullopt;
        auto result = value(0);
        // After the value only the closing plist tag (and the end of the text) may follow.
        if (!result || nextElement() || xml_.hasError() || !xml_.isEndElement() || xml_.name() != u"plist")
            return std::nullopt;
        // Reading on to the end makes the stream report leftover content or a cut-off document as
        // an error, which the next test catches.
        while (!xml_.atEnd())
            xml_.readNext();
        if (xml_.hasError())
            return std::nullopt;
        return result;
    }

private:
    // Moves to the next start element; false at an end element, the end of the text or an error.
    bool nextElement()
    {
        while (!xml_.atEnd()) {
            switch (xml_.readNext()) {
            case QXmlStreamReader::StartElement:
                return true;
            case QXmlStreamReader::EndElement:
                return false;
            case QXmlStreamReader::Characters:
                // Stray text stops the walk with the text token still current. That is why callers
                // check isEndElement() after a false result: it tells a proper close from
                // misplaced text.
                if (!xml_.isWhitespace())
                    return false;
                break;
            default:
                break;
            }
        }
        return false;
    }

    // Reads the value whose start element is current, consuming its end element.
    std::optional<PropertyList> value(int depth)
    {
        // Guards the recursion through array() and dictionary(); the outermost value has depth 0.
        if (depth > PropertyList::maxDepth)
            return std::nullopt;
        const QStringView name = xml_.name();
        if (name == u"dict")
            return dictionary(depth);
        if (name == u"array")
            return array(depth);
        if (name == u"true" || name == u"false") {
            const bool truth = name == u"true";
            // Only an empty element counts, such as <true/>; even a blank between the tags is
            // refused.
            if (!xml_.readElementText().isEmpty() || xml_.hasError())
                return std::nullopt;
            return PropertyList::of(truth);
        }
        // A child element inside a scalar makes readElementText() raise an error. Unknown tags
        // come this way as well and fall through to the final nullopt.
        const QString text = xml_.readElementText();
        if (xml_.hasError())
            return std::nullopt;
        // Strings keep their surrounding whitespace, while numbers and dates are trimmed.
        if (name == u"string")
            return PropertyList::of(text);
        if (name == u"data") {
            // Encoded data is often wrapped and indented. Runs of whitespace shrink to one space,
            // which is then removed: "AQ", a line break and "ID" become "AQID", the bytes 1, 2, 3.
            // Any other foreign character fails the decoding.
            const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1().simplified().replace(' ', ""),
                                                                QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded)
                return std::nullopt;
            return PropertyList::of(decoded.decoded);
        }
        if (name == u"integer")
            return integer(text.trimmed());
        if (name == u"real") {
            bool ok = false;
            const double number = text.trimmed().toDouble(&ok);
            if (!ok)
                return std::nullopt;
            return PropertyList::of(number);
        }
        if (name == u"date") {
            const QDateTime date = QDateTime::fromString(text.trimmed(), Qt::ISODate);
            if (!date.isValid())
                return std::nullopt;
            // Converted to UTC so that dates match those from the binary reader.
            return PropertyList::of(date.toUTC());
        }
        return std::nullopt;
    }

    static std::optional<PropertyList> integer(const QString& text)
    {
        bool ok = false;
        qint64 number = 0;
        // "0x1F" gives 31. The prefix must come first, so "-0x1F" goes to the decimal branch and
        // fails there, as do empty text and values beyond the signed 64-bit range.
        if (text.startsWith(u"0x") || text.startsWith(u"0X"))
            number = text.mid(2).toLongLong(&ok, 16);
        else
            number = text.toLongLong(&ok, 10);
        if (!ok)
            return std::nullopt;
        return PropertyList::of(number);
    }

    std::optional<PropertyList> array(int depth)
    {
        PropertyList::Array items;
        while (nextElement()) {
            auto item = value(depth + 1);
            if (!item)
                return std::nullopt;
            items.push_back(std::move(*item));
        }
        // Each item has consumed its own end tag, so an end element here is the array's own.
        if (xml_.hasError() || !xml_.isEndElement())
            return std::nullopt;
        return PropertyList::of(std::move(items));
    }

    std::optional<PropertyList> dictionary(int depth)
    {
        PropertyList::Dictionary entries;
        while (nextElement()) {
            // Keys and values must alternate. A key with no value after it fails below, since
            // nextElement() then meets the closing tag.
            if (xml_.name() != u"key")
                return std::nullopt;
            QString key = xml_.readElementText();
            if (xml_.hasError() || !nextElement())
                return std::nullopt;
            auto entry = value(depth + 1);
            if (!entry)
                return std::nullopt;
            // Duplicate keys are kept in document order, as in the binary reader.
            entries.emplace_back(std::move(key), std::move(*entry));
        }
        if (xml_.hasError() || !xml_.isEndElement())
            return std::nullopt;
        return PropertyList::of(std::move(entries));
    }

    QXmlStreamReader xml_;
};

} // namespace

std::optional<PropertyList> read(const QByteArray& bytes)
{
    return Reader(bytes).read();
}

} // namespace zav::XMLPropertyList
