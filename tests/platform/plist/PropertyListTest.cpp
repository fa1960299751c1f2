/*
 * Checks that a property list reader gives equal values for the binary and the XML form, and
 * refuses damaged input. One web archive stands here in both forms: the first test compares the
 * two parsed trees and then reads single values, and the next cuts the binary bytes short at each
 * length. For other binary cases a helper wraps hand-written objects in a header, offset table and
 * trailer, so a case spells out only its objects. A refused list tests as false, and a lookup of a
 * missing key gives null.
 */
#include "platform/plist/PropertyList.h"


#include <gtest/gtest.h>

using namespace zav;

namespace {

// A web archive with one sub-resource holding every scalar type, in the binary form...
const QByteArray binaryArchive(
    "\x62\x70\x6c\x69\x73\x74\x30\x30\xd2\x01\x02\x03\x0a\x5f\x10\x0f\x57\x65\x62\x4d\x61\x69\x6e\x52"
    "\x65\x73\x6f\x75\x72\x63\x65\x5f\x10\x0f\x57\x65\x62\x53\x75\x62\x72\x65\x73\x6f\x75\x72\x63\x65"
    "\x73\xd3\x04\x05\x06\x07\x08\x09\x5f\x10\x0f\x57\x65\x62\x52\x65\x73\x6f\x75\x72\x63\x65\x44\x61"
    "\x74\x61\x5f\x10\x13\x57\x65\x62\x52\x65\x73\x6f\x75\x72\x63\x65\x4d\x49\x4d\x45\x54\x79\x70\x65"
    "\x5e\x57\x65\x62\x52\x65\x73\x6f\x75\x72\x63\x65\x55\x52\x4c\x4f\x10\x15\x3c\x70\x3e\x63\x61\x66"
    "\xc3\xa9\x20\x3c\x62\x3e\x78\x3c\x2f\x62\x3e\x3c\x2f\x70\x3e\x59\x74\x65\x78\x74\x2f\x68\x74\x6d"
    "\x6c\x5f\x10\x14\x68\x74\x74\x70\x73\x3a\x2f\x2f\x65\x78\x61\x6d\x70\x6c\x65\x2e\x63\x6f\x6d\x2f"
    "\xa1\x0b\xda\x04\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x51"
    "\x6e\x53\x6e\x65\x67\x53\x62\x69\x67\x51\x72\x51\x74\x51\x66\x51\x64\x51\x75\x54\x6c\x6f\x6e\x67"
    "\x4f\x10\x28\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14"
    "\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f\x20\x21\x22\x23\x24\x25\x26\x27\x11\x01\x2c\x13\xff"
    "\xff\xff\xff\xff\xff\xff\xfb\x13\x00\x00\x01\x00\x00\x00\x00\x00\x23\x3f\xf8\x00\x00\x00\x00\x00"
    "\x00\x09\x08\x33\x41\xc1\xde\xca\x92\x80\x00\x00\x65\x4e\x2d\x65\x87\x00\x20\xd8\x3d\xde\x00\x5f"
    "\x10\x14\x61\x61\x61\x61\x61\x61\x61\x61\x61\x61\x61\x61\x61\x61\x61\x61\x61\x61\x61\x61\x00\x08"
    "\x00\x0d\x00\x1f\x00\x31\x00\x38\x00\x4a\x00\x60\x00\x6f\x00\x87\x00\x91\x00\xa8\x00\xaa\x00\xbf"
    "\x00\xc1\x00\xc5\x00\xc9\x00\xcb\x00\xcd\x00\xcf\x00\xd1\x00\xd3\x00\xd8\x01\x03\x01\x06\x01\x0f"
    "\x01\x18\x01\x21\x01\x22\x01\x23\x01\x2c\x01\x37\x00\x00\x00\x00\x00\x00\x02\x01\x00\x00\x00\x00"
    "\x00\x00\x00\x1f\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01\x4e",
    428);

// ...and the same list in the XML form.
const char* xmlArchive = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>WebMainResource</key>
	<dict>
		<key>WebResourceData</key>
		<data>
		PHA+Y2Fmw6kgPGI+eDwvYj48L3A+
		</data>
		<key>WebResourceMIMEType</key>
		<string>text/html</string>
		<key>WebResourceURL</key>
		<string>https://example.com/</string>
	</dict>
	<key>WebSubresources</key>
	<array>
		<dict>
			<key>WebResourceData</key>
			<data>
			AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUm
			Jw==
			</data>
			<key>n</key>
			<integer>300</integer>
			<key>neg</key>
			<integer>-5</integer>
			<key>big</key>
			<integer>1099511627776</integer>
			<key>r</key>
			<real>1.5</real>
			<key>t</key>
			<true/>
			<key>f</key>
			<false/>
			<key>d</key>
			<date>2020-01-02T03:04:05Z</date>
			<key>u</key>
			<string>中文 😀</string>
			<key>long</key>
			<string>aaaaaaaaaaaaaaaaaaaa</string>
		</dict>
	</array>
</dict>
</plist>
)";

// A binary list of one-byte offsets and references: `objects` laid out from offset 8.
QByteArray binaryList(const std::vector<QByteArray>& objects, int top = 0)
{
    QByteArray bytes("bplist00");
    QByteArray table;
    for (const QByteArray& object : objects) {
        // The offset is noted before the object goes in, so it names the object's first byte. One
        // byte per offset caps the layout at 255: the longest list below, 100 two-byte arrays and
        // a one-byte one, has its last object at 8 + 200 = 208 and its table at 209.
        table.append(char(bytes.size()));
        bytes.append(object);
    }
    const int tableOffset = int(bytes.size());
    bytes.append(table);
    QByteArray trailer(32, '\0');
    // Bytes 6 and 7 say that offsets and references are one byte wide. Three eight-byte big-endian
    // numbers follow: object count, top object and table offset. Only the lowest byte of each is
    // set, at 15, 23 and 31, so all three have to stay below 256.
    trailer[6] = 1;
    trailer[7] = 1;
    trailer[15] = char(objects.size());
    trailer[23] = char(top);
    trailer[31] = char(tableOffset);
    return bytes + trailer;
}

} // namespace

TEST(PropertyList, ReadsEveryValueTypeOfBothForms)
{
    const auto binary = PropertyList::fromData(binaryArchive);
    const auto xml = PropertyList::fromData(QByteArray(xmlArchive));
    ASSERT_TRUE(binary);
    ASSERT_TRUE(xml);
    // With the trees equal, the checks below need to look at the binary one only. They are still
    // needed, as a mistake common to both readers would pass this comparison.
    EXPECT_TRUE(*binary == *xml);

    const PropertyList* main = binary->valueForKey(u"WebMainResource");
    // ASSERT leaves the test on failure; EXPECT would go on and dereference the null pointer.
    ASSERT_NE(main, nullptr);
    ASSERT_NE(main->valueForKey(u"WebResourceData"), nullptr);
    ASSERT_NE(main->valueForKey(u"WebResourceData")->data(), nullptr);
    EXPECT_EQ(*main->valueForKey(u"WebResourceData")->data(), QByteArray("<p>caf\xc3\xa9 <b>x</b></p>"));
    EXPECT_EQ(*main->valueForKey(u"WebResourceURL")->string(), "https://example.com/");
    EXPECT_EQ(main->valueForKey(u"missing"), nullptr);

    const PropertyList::Array* subresources = binary->valueForKey(u"WebSubresources")->array();
    ASSERT_NE(subresources, nullptr);
    ASSERT_EQ(subresources->size(), 1u);
    const PropertyList& sub = subresources->front();
    QByteArray counting;
    // Bytes 0 to 39. The XML form spreads the same 40 bytes over two indented lines of base64, so
    // the white space inside has to be skipped.
    for (int i = 0; i < 40; ++i)
        counting.append(char(i));
    EXPECT_EQ(*sub.valueForKey(u"WebResourceData")->data(), counting);
    EXPECT_EQ(*sub.valueForKey(u"n")->get<qint64>(), 300);
    EXPECT_EQ(*sub.valueForKey(u"neg")->get<qint64>(), -5);
    // 2^40 is 1099511627776, which does not fit in 32 bits.
    EXPECT_EQ(*sub.valueForKey(u"big")->get<qint64>(), qint64(1) << 40);
    EXPECT_EQ(*sub.valueForKey(u"r")->get<double>(), 1.5);
    EXPECT_EQ(*sub.valueForKey(u"t")->get<bool>(), true);
    EXPECT_EQ(*sub.valueForKey(u"f")->get<bool>(), false);
    // QDateTime compares moments, so the UTC here matters: the same clock time in another zone is
    // another moment.
    EXPECT_EQ(*sub.valueForKey(u"d")->get<QDateTime>(), QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::UTC));
    EXPECT_EQ(*sub.valueForKey(u"u")->string(), QString::fromUtf8("中文 😀"));
    EXPECT_EQ(*sub.valueForKey(u"long")->string(), QString(20, 'a'));
}

// The binary form ends in a 32-byte trailer, so a shortened file either has no room for one or has
// other bytes in its place, and the counts and offsets read from those have to be checked before
// use.
TEST(PropertyList, RejectsEveryTruncationOfABinaryList)
{
    for (qsizetype length = 0; length < binaryArchive.size(); ++length)
        EXPECT_FALSE(PropertyList::fromData(binaryArchive.left(length))) << length;
}

TEST(PropertyList, RejectsMalformedBinaryLists)
{
    const QByteArray emptyArray("\xa0", 1);
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    // An array of two references to the next one, 40 deep: 2^40 values if shared objects were unfolded.
    std::vector<QByteArray> doubling;
    // Object i refers twice to object i + 1, so 41 objects in 121 bytes give 2^40 paths to the
    // last one, although none contains itself.
    for (int i = 0; i < 40; ++i)
        doubling.push_back(QByteArray("\xa2") + char(i + 1) + char(i + 1));
    doubling.push_back(emptyArray);
    std::vector<QByteArray> deep;
    // Here each array holds just the next one, so 101 objects unfold to only 101 values. The
    // limits that stop the doubling list must let this one through.
    for (int i = 0; i < 100; ++i)
        deep.push_back(QByteArray("\xa1") + char(i + 1));
    deep.push_back(emptyArray);
    // The header fills bytes 0 to 7 and the array byte 8, so byte 9 is the whole table.
    QByteArray badOffset = binaryList({emptyArray});
    badOffset[9] = char(0x70); // the one offset points into the trailer

    // Objects with a zero byte pass their length, or QByteArray would stop at the zero. "abc" is a
    // literal of its own because a, b and c would otherwise count as further digits of the hex
    // escape before them.
    const Case cases[] = {
        {"self-containing array", binaryList({QByteArray("\xa1\x00", 2)})},
        {"two arrays containing each other", binaryList({QByteArray("\xa1\x01"), QByteArray("\xa1\x00", 2)})},
        {"reference past the last object", binaryList({QByteArray("\xa1\x05")})},
        {"dictionary key that is not a string", binaryList({QByteArray("\xd1\x01\x01"), QByteArray("\x10\x07")})},
        {"string longer than the file", binaryList({QByteArray("\x5f\x10\x7f" "abc")})},
        {"unknown marker", binaryList({QByteArray("\x70")})},
        {"top object out of range", binaryList({emptyArray}, 3)},
        {"offset outside the objects", badOffset},
        {"shared objects unfolding without bound", binaryList(doubling)},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(PropertyList::fromData(c.bytes)) << c.what;
    EXPECT_TRUE(PropertyList::fromData(binaryList(deep))) << "deep but within the depth limit";
    // If the plainest list did not parse, the refusals above might come from the helper's layout
    // and not from the defect each case names.
    EXPECT_TRUE(PropertyList::fromData(binaryList({emptyArray})));
}

TEST(PropertyList, RejectsMalformedXMLLists)
{
    const char* cases[] = {
        "",
        "not xml",
        "<plist><dict><key>a</key></dict></plist>",
        "<plist><dict><string>a</string><string>b</string></dict></plist>",
        "<plist><array><string>a</array></plist>",
        "<plist><data>@@@@</data></plist>",
        "<plist><integer>12x</integer></plist>",
        "<plist><date>yesterday</date></plist>",
        "<plist><widget/></plist>",
        "<plist><string>a</string><string>b</string></plist>",
        "<list><string>a</string></list>",
        "<plist><true>yes</true></plist>",
    };
    for (const char* xml : cases)
        EXPECT_FALSE(PropertyList::fromData(QByteArray(xml))) << xml;

    // All tags are closed, so the nesting is the only ground for a refusal.
    QByteArray deep("<plist>");
    for (int i = 0; i < 2000; ++i)
        deep += "<array>";
    for (int i = 0; i < 2000; ++i)
        deep += "</array>";
    deep += "</plist>";
    EXPECT_FALSE(PropertyList::fromData(deep));
}

TEST(PropertyList, XMLFormLoadsNoExternalEntity)
{
    const QByteArray xml(
        "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY secret SYSTEM \"file:///etc/passwd\">]>"
        "<plist><string>&secret;</string></plist>");
    // Either result will do: a refusal, or a string without the file's text. Lines for the root
    // account start with "root:" in that file, so finding it would mean that the entity was
    // loaded.
    const auto list = PropertyList::fromData(xml);
    if (list) {
        ASSERT_NE(list->string(), nullptr);
        EXPECT_FALSE(list->string()->contains("root:"));
    }
}
