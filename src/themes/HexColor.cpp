/*
 * Converts between hex text and colours. Reading trims the text, drops one "#", checks the length,
 * packs the digits into a single 32-bit number and then shifts the channels out of it; writing
 * goes through 8-bit channels, so finer precision is lost.
 */
#include "themes/HexColor.h"

namespace zav {

namespace {

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// An unsigned hex integer reader: one leading "+" is accepted, and a leading "-" only when the
// value it negates is zero (so "-00000" reads as 0).
std::optional<quint32> readUnsignedHex(QStringView digits)
{
    bool negative = false;
    if (!digits.isEmpty() && (digits.front() == u'+' || digits.front() == u'-')) {
        negative = digits.front() == u'-';
        digits = digits.mid(1);
    }
    if (digits.isEmpty())
        return std::nullopt;
    quint32 value = 0;
    for (QChar c : digits) {
        const int d = hexDigit(c);
        if (d < 0)
            return std::nullopt;
        // Cannot overflow for colorFromHex, which passes at most eight characters, and eight hex
        // digits fill exactly 32 bits.
        value = value * 16 + quint32(d);
    }
    if (negative && value != 0)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<QColor> colorFromHex(const std::optional<QString>& hex)
{
    if (!hex)
        return std::nullopt;
    QStringView text = QStringView(*hex).trimmed();
    if (text.startsWith(u'#'))
        text = text.mid(1);
    // A sign counts towards the length: "+FF000" has six characters and reads as 0x0FF000, which
    // is red 15, green 240, blue 0.
    if (text.size() != 6 && text.size() != 8)
        return std::nullopt;
    const auto value = readUnsignedHex(text);
    if (!value)
        return std::nullopt;
    const auto channel = [&](int shift) { return double((*value >> shift) & 0xFF) / 255.0; };
    if (text.size() == 6)
        return QColor::fromRgbF(float(channel(16)), float(channel(8)), float(channel(0)), 1.0f);
    // Alpha is the lowest byte: "#FF000080" is red with alpha 128 / 255.
    return QColor::fromRgbF(float(channel(24)), float(channel(16)), float(channel(8)), float(channel(0)));
}

QString hexText(const QColor& colour)
{
    const QColor rgb = colour.toRgb();
    QString text = QStringLiteral("#%1%2%3")
                       .arg(rgb.red(), 2, 16, QLatin1Char('0'))
                       .arg(rgb.green(), 2, 16, QLatin1Char('0'))
                       .arg(rgb.blue(), 2, 16, QLatin1Char('0'));
    // An alpha of 102 appends "66"; an opaque colour keeps the six-digit form.
    if (rgb.alpha() < 255)
        text += QStringLiteral("%1").arg(rgb.alpha(), 2, 16, QLatin1Char('0'));
    return text.toUpper();
}

} // namespace zav
