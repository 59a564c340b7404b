// The frame bytes and the value codec: exact bytes for every kind, round trips, and the reader's
// rules for untrustworthy and undecodable input.
#include "boxstore/binary_reader_impl.h"
#include "boxstore/binary_writer_impl.h"
#include "boxstore/crc32.h"
#include "boxstore/frame.h"
#include "boxstore/keystore.h"
#include "boxstore/ledra_error.h"
#include "boxstore/type_registry_impl.h"
#include "frame_bytes.h"
#include "print_util.h"

#include <gtest/gtest.h>

#include <QMap>
#include <QRandomGenerator>
#include <QtEndian>

#include <zlib.h>
#include <cmath>
#include <limits>

namespace qo {
namespace {

using test::encodeFrame;
using test::rawFrame;
using test::registry;

QByteArray hex(const char *text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

QByteArray encodeValue(const BoxValue &value) {
    BinaryWriterImpl writer(registry());
    writer.write(value);
    return writer.toBytes().toByteArray();
}

BoxValue decodeValue(const QByteArray &bytes) {
    BinaryReaderImpl reader(bytes, registry());
    BoxValue value = reader.read();
    EXPECT_EQ(reader.availableBytes(), 0);
    return value;
}

TEST(Crc32Test, MatchesZlibForEveryLengthAndAlignment) {
    QByteArray data(300, Qt::Uninitialized);
    QRandomGenerator rng(7);
    for (char &c : data) c = static_cast<char>(rng.bounded(256));
    for (int offset = 0; offset < 9; ++offset) {
        for (int length = 0; length + offset <= data.size(); length += 7) {
            const auto expected = static_cast<quint32>(
                crc32(0, reinterpret_cast<const Bytef *>(data.constData() + offset), static_cast<uInt>(length)));
            ASSERT_EQ(Crc32::compute(data.constData(), offset, length), expected) << offset << "/" << length;
        }
    }
}

TEST(FrameBytesTest, GoldenValueAndDeletionFrames) {
    EXPECT_EQ(encodeFrame(Frame::valueFrame(QStringLiteral("abc"), 1)),
              hex("16000000 01 03 616263 01 000000000000F03F 46CA3F53"));

    const QByteArray deletion = encodeFrame(Frame::deletion(QStringLiteral("abc")));
    ASSERT_EQ(deletion.size(), 13);
    EXPECT_EQ(deletion.left(9), hex("0D000000 01 03 616263"));
    const quint32 crc = static_cast<quint32>(crc32(0, reinterpret_cast<const Bytef *>(deletion.constData()), 9));
    EXPECT_EQ(qFromLittleEndian<quint32>(deletion.constData() + 9), crc);

    EXPECT_EQ(encodeFrame(Frame::valueFrame(5, nullptr)).mid(4, 6), hex("00 05000000 00"));
}

TEST(FrameBytesTest, FrameTextForms) {
    auto value = Frame::valueFrame(QStringLiteral("abc"), 1);
    encodeFrame(value);
    EXPECT_EQ(value->toString(), QStringLiteral("Frame(key: abc, value: 1, length: 22, offset: -1)"));
    auto deletion = Frame::deletion(7);
    EXPECT_EQ(deletion->toString(), QStringLiteral("Frame.deleted(key: 7, length: null)"));
}

struct ValueCase {
    const char *name;
    BoxValue value;
    const char *bytes;
};

TEST(ValueCodecTest, EveryKindHasItsExactBytesAndReadsBack) {
    const DateTime utcBeforeEpoch = DateTime::fromMicrosecondsSinceEpoch(-500, true);  // 23:59:59.999500
    const ValueCase cases[] = {
        {"null", BoxValue(), "00"},
        {"integer", BoxValue(1), "01 000000000000F03F"},
        {"double", BoxValue(0.5), "02 000000000000E03F"},
        {"bool", BoxValue(true), "03 01"},
        {"string", BoxValue(QStringLiteral("h\u00e9")), "04 03000000 68C3A9"},
        {"bytes", BoxValue(QByteArray("\x01\x02", 2)), "05 02000000 0102"},
        {"integer list", BoxValue(QList<qint64>{1}), "06 01000000 000000000000F03F"},
        {"double list", BoxValue(QList<double>{2.0}), "07 01000000 0000000000000040"},
        {"bool list", BoxValue(QList<bool>{true, false}), "08 02000000 0100"},
        {"string list", BoxValue(QStringList{QStringLiteral("a")}), "09 01000000 01000000 61"},
        {"generic list with null", BoxValue(QList<BoxValue>{nullptr, QStringLiteral("a")}),
         "0A 02000000 00 04 01000000 61"},
        {"map", BoxValue(BoxMap{{QStringLiteral("a"), true}}), "0B 01000000 04 01000000 61 03 01"},
        {"map of empty texts", BoxValue(BoxMap{{QString(), QString()}}), "0B 01000000 04 00000000 04 00000000"},
        {"utc date-time", BoxValue(utcBeforeEpoch), "12 000000000000F0BF 01"},
        {"local date-time", BoxValue(DateTime::fromMillisecondsSinceEpoch(0, false)), "12 0000000000000000 00"},
        {"date-time without zone", BoxValue(DateTimeWithoutTZ(DateTime::fromMillisecondsSinceEpoch(0))),
         "10 0000000000000000"},
        {"big integer", BoxValue(*BigInteger::parse(u"-12")), "11 03 2D3132"},
    };
    for (const ValueCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = encodeValue(c.value);
        EXPECT_EQ(bytes.toHex(' '), hex(c.bytes).toHex(' '));
        const BoxValue back = decodeValue(bytes);
        if (c.value.isDateTime()) {
            // Milliseconds only, rounded toward minus infinity.
            const DateTime t = *c.value.toDateTime();
            EXPECT_EQ(back, BoxValue(DateTime::fromMillisecondsSinceEpoch(t.millisecondsSinceEpoch(), t.isUtc())));
        } else {
            EXPECT_EQ(back, c.value);
            EXPECT_EQ(back.kind(), c.value.kind());
        }
    }
}

TEST(ValueCodecTest, IntegersTravelAsDoubles) {
    const struct {
        qint64 in, out;
    } cases[] = {
        {-7, -7},
        {0, 0},
        {(1LL << 53), (1LL << 53)},
        {(1LL << 53) + 1, (1LL << 53)},
        {std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max()},  // 2^63 comes back clamped
        {std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::min()},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(decodeValue(encodeValue(c.in)).toInt(), c.out) << c.in;
        EXPECT_EQ(decodeValue(encodeValue(QList<qint64>{c.in})).toIntList(), QList<qint64>{c.out}) << c.in;
    }
    // A double holding a fraction reads as an integer truncated toward zero.
    EXPECT_EQ(decodeValue(hex("01 0000000000000CC0")).toInt(), -3);  // -3.5
}

TEST(ValueCodecTest, NestedValuesKeepOrderAndKinds) {
    BoxMap inner{{QStringLiteral("z"), 1}, {QStringLiteral("a"), QList<BoxValue>{1, 2.5, nullptr}}};
    BoxMap map;
    map.insert(QStringLiteral("zeta"), inner);
    map.insert(7, QStringLiteral("int key"));
    map.insert(QStringLiteral("alpha"), QStringList{QStringLiteral("x"), QStringLiteral("y")});
    map.insert(BoxValue(), false);
    const BoxValue back = decodeValue(encodeValue(map));
    ASSERT_TRUE(back.isMap());
    EXPECT_EQ(back.toMap().keys(), (QList<BoxValue>{QStringLiteral("zeta"), 7, QStringLiteral("alpha"), BoxValue()}));
    EXPECT_EQ(back.toMap().value(u"zeta").toMap().keys(), (QList<BoxValue>{QStringLiteral("z"), QStringLiteral("a")}));
    EXPECT_EQ(back, BoxValue(map));
    EXPECT_TRUE(back.toMap().value(u"alpha").isStringList());
}

TEST(ValueCodecTest, LoneSurrogatesAreWrittenAsReplacementCharacter) {
    const QString lone = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b");
    EXPECT_EQ(encodeValue(lone), hex("04 05000000 61 EFBFBD 62"));
    EXPECT_EQ(decodeValue(encodeValue(lone)).toString(), QStringLiteral("a\uFFFDb"));
    // A proper pair stays a pair.
    const QString pair = QString::fromUtf16(u"\U0001F600");
    EXPECT_EQ(decodeValue(encodeValue(pair)).toString(), pair);

    BinaryWriterImpl writer(registry());
    writer.writeKey(BoxKey(QString(QChar(0xDC00))));
    EXPECT_EQ(writer.toBytes().toByteArray(), hex("01 03 EFBFBD"));
}

TEST(ValueCodecTest, UnreadableKeysAndValuesAreRefusedBeforeWriting) {
    const QString key255 = QString(127, QChar(0xE9)) + QStringLiteral("a");  // 255 bytes of UTF-8
    const QString key256 = QString(128, QChar(0xE9));
    const QString digits256 = QString(256, QLatin1Char('1'));
    const struct {
        const char *name;
        BoxKey key;
        BoxValue value;
        const char *message;  // empty: accepted
    } cases[] = {
        {"largest integer key", BoxKey(4294967295LL), 1, ""},
        {"negative key", BoxKey(-1), 1, "Integer keys must lie between 0 and 4294967295, not -1."},
        {"key 2^32", BoxKey(4294967296LL), 1, "Integer keys must lie between 0 and 4294967295, not 4294967296."},
        {"255-byte text key", BoxKey(key255), 1, ""},
        {"256-byte text key", BoxKey(key256), 1, "String keys must be at most 255 bytes of UTF-8, not 256."},
        {"255-digit big integer", BoxKey(1), *BigInteger::parse(QString(255, QLatin1Char('9'))), ""},
        {"256-digit big integer", BoxKey(1), *BigInteger::parse(digits256),
         "Big integers must have at most 255 characters, not 256."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        BinaryWriterImpl writer(registry());
        auto frame = Frame::valueFrame(c.key, c.value);
        if (QByteArray(c.message).isEmpty()) {
            const qint64 length = writer.writeFrame(*frame);
            QByteArray bytes = writer.toBytes().toByteArray();
            Keystore keystore;
            EXPECT_EQ(FrameHelper::framesFromBytes(bytes, keystore, registry()), -1);
            ASSERT_EQ(keystore.length(), 1);
            EXPECT_EQ(keystore.frames().first()->key, c.key);
            EXPECT_EQ(keystore.frames().first()->length, length);
        } else {
            try {
                writer.writeFrame(*frame);
                ADD_FAILURE() << "accepted";
            } catch (const LedraError &e) {
                EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
            }
        }
    }
}

TEST(ValueCodecTest, AdaptersFollowTheRegistry) {
    TypeRegistryImpl empty;
    BinaryWriterImpl writer(empty);
    try {
        writer.write(DateTime::fromMillisecondsSinceEpoch(0, true));
        ADD_FAILURE() << "accepted";
    } catch (const LedraError &e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("Cannot write, unknown type: DateTime. Did you forget to register an adapter?"));
    }
    // With only the zone-flag adapter, a date-time without zone falls back to it (the subtype rule).
    TypeRegistryImpl zoned;
    zoned.registerAdapter(std::make_shared<DateTimeWithTimezoneAdapter>());
    BinaryWriterImpl w2(zoned);
    w2.write(DateTimeWithoutTZ(DateTime::fromMillisecondsSinceEpoch(0)));
    EXPECT_EQ(w2.toBytes().toByteArray(), hex("12 0000000000000000 00"));
    // The built-in registry resolves each kind to its own id.
    EXPECT_EQ(registry().findAdapterForValue(DateTime())->typeId, 18);
    EXPECT_EQ(registry().findAdapterForValue(DateTimeWithoutTZ())->typeId, 16);
    EXPECT_EQ(registry().findAdapterForValue(BigInteger())->typeId, 17);
    EXPECT_EQ(registry().findAdapterForTypeId(13), nullptr);
}

TEST(ValueCodecTest, DeepNestingIsRefusedBothWays) {
    BoxValue deep = 1;
    for (int i = 0; i < BinaryWriterImpl::kMaxNesting; ++i) deep = QList<BoxValue>{deep};
    EXPECT_EQ(decodeValue(encodeValue(deep)), deep);
    BoxValue deeper = QList<BoxValue>{deep};
    BinaryWriterImpl writer(registry());
    EXPECT_THROW(writer.write(deeper), LedraError);

    // A file holding deeper nesting fails to decode instead of exhausting the stack.
    QByteArray bytes;
    for (int i = 0; i < 100000; ++i) bytes += hex("0A 01000000");
    bytes += hex("00");
    BinaryReaderImpl reader(bytes, registry());
    EXPECT_THROW(reader.read(), BoxFormatError);
}

TEST(FrameReaderTest, UndecodableFramesWithRightChecksumsThrow) {
    const struct {
        const char *name;
        QByteArray keyAndValue;
        QString message;
    } cases[] = {
        {"unknown value type 20", hex("01 01 61 14"),
         QStringLiteral("Cannot read, unknown typeId: 20. Did you forget to register an adapter?")},
        {"unknown key type", hex("02 01 61 00"), QStringLiteral("Unsupported key type. Frame might be corrupted.")},
        {"bad UTF-8 in a key", hex("01 02 C328 00"), QStringLiteral("A stored text is not valid UTF-8.")},
        {"overlong UTF-8 in a value", hex("01 01 61 04 02000000 C0AF"),
         QStringLiteral("A stored text is not valid UTF-8.")},
        {"surrogate in UTF-8", hex("01 01 61 04 03000000 EDA080"), QStringLiteral("A stored text is not valid UTF-8.")},
        {"string longer than its frame", hex("01 01 61 04 09000000 6162"),
         QStringLiteral("Not enough bytes available.")},
        {"list count beyond the frame", hex("01 01 61 06 FFFFFFFF"), QStringLiteral("Not enough bytes available.")},
        {"infinite integer", hex("01 01 61 01 000000000000F07F"), QStringLiteral("Cannot read inf as an integer.")},
        {"date-time out of range", hex("01 01 61 12 0000000000005043 01"),
         QStringLiteral("A stored date-time is out of range: 18014398509481984 ms.")},
        {"big integer that is no number", hex("01 01 61 11 02 3178"),
         QStringLiteral("A stored big integer is not a decimal number: 1x")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = rawFrame(c.keyAndValue);
        Keystore keystore;
        try {
            FrameHelper::framesFromBytes(bytes, keystore, registry());
            ADD_FAILURE() << "decoded";
        } catch (const BoxStoreException &e) {
            EXPECT_EQ(e.message(), c.message);
        }
    }
}

TEST(FrameReaderTest, StopsAtTheFirstUntrustworthyFrame) {
    const QByteArray a = encodeFrame(Frame::valueFrame(QStringLiteral("a"), QStringLiteral("first")));
    const QByteArray b = encodeFrame(Frame::valueFrame(2, 2.5));
    const QByteArray c = encodeFrame(Frame::deletion(QStringLiteral("a")));
    const QByteArray file = a + b + c;
    const qint64 starts[] = {0, a.size(), a.size() + b.size(), file.size()};

    // Cut at every offset: the frames wholly before the cut load, the rest is reported.
    for (qsizetype cut = 0; cut <= file.size(); ++cut) {
        Keystore keystore;
        const qint64 result = FrameHelper::framesFromBytes(file.left(cut), keystore, registry());
        int whole = 0;
        while (whole < 3 && starts[whole + 1] <= cut) ++whole;
        EXPECT_EQ(result, starts[whole] == cut ? -1 : starts[whole]) << cut;
        // Loaded: a, then 2; the deletion of a removes it again.
        const qsizetype expectedLength = whole == 0 ? 0 : (whole == 1 ? 1 : (whole == 2 ? 2 : 1));
        EXPECT_EQ(keystore.length(), expectedLength) << cut;
    }

    // Any single flipped bit stops the reading at its own frame.
    for (qsizetype byte = 0; byte < file.size(); ++byte) {
        for (int bit = 0; bit < 8; ++bit) {
            QByteArray damaged = file;
            damaged[byte] = static_cast<char>(damaged[byte] ^ (1 << bit));
            int frame = 0;
            while (starts[frame + 1] <= byte) ++frame;
            Keystore keystore;
            EXPECT_EQ(FrameHelper::framesFromBytes(damaged, keystore, registry()), starts[frame]) << byte << ":" << bit;
        }
    }

    // Impossible lengths: below 8, or beyond the bytes left.
    for (quint32 length : {0u, 7u, 1000u}) {
        QByteArray bad = a;
        qToLittleEndian(length, bad.data());
        Keystore keystore;
        EXPECT_EQ(FrameHelper::framesFromBytes(a + bad + b, keystore, registry()), a.size()) << length;
        EXPECT_EQ(keystore.length(), 1);
    }
}

TEST(FrameReaderTest, SkipsUnreadValueBytesAndKeepsOffsets) {
    // A value frame whose value area holds one byte more than its value needs.
    const QByteArray padded = rawFrame(hex("01 01 61 03 01 FF"));
    const QByteArray next = encodeFrame(Frame::valueFrame(QStringLiteral("b"), 3));
    Keystore keystore;
    EXPECT_EQ(FrameHelper::framesFromBytes(padded + next, keystore, registry()), -1);
    ASSERT_EQ(keystore.length(), 2);
    EXPECT_EQ(keystore.get(QStringLiteral("a"))->value, BoxValue(true));
    EXPECT_EQ(keystore.get(QStringLiteral("b"))->offset, padded.size());
    EXPECT_EQ(keystore.get(QStringLiteral("b"))->length, next.size());
}

// Large files are decoded on several threads; the outcome must be that of reading one frame after
// another: the same entries and counter, the same stop, the same error.
TEST(FrameReaderTest, LargeFilesLoadAsIfReadFrameByFrame) {
    QByteArray file;
    QList<qint64> starts;
    QMap<QString, qint64> expected;  // key -> value
    int superseded = 0;
    for (int i = 0; file.size() < 3 * 1024 * 1024; ++i) {
        const QString key = QStringLiteral("key%1").arg((i * 7919) % 20000);
        starts << file.size();
        if (i % 11 == 10) {
            file += encodeFrame(Frame::deletion(key));
            superseded += expected.remove(key);
        } else {
            file += encodeFrame(Frame::valueFrame(
                key, BoxMap{{QStringLiteral("n"), i}, {QStringLiteral("pad"), QString(40, QLatin1Char('p'))}}));
            superseded += expected.contains(key);
            expected.insert(key, i);
        }
    }
    {
        Keystore keystore;
        ASSERT_EQ(FrameHelper::framesFromBytes(file, keystore, registry()), -1);
        ASSERT_EQ(keystore.length(), expected.size());
        EXPECT_EQ(keystore.deletedEntries(), superseded);
        QList<BoxKey> keys;
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) keys << it.key();
        std::sort(keys.begin(), keys.end());
        EXPECT_EQ(keystore.getKeys(), keys);
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            ASSERT_EQ(keystore.get(it.key())->value.toMap().value(u"n").toInt(), it.value()) << it.key().toStdString();
        }
        // Offsets point at the frames.
        const Frame *first = keystore.get(keys.first());
        BinaryReaderImpl reader(QByteArrayView(file).sliced(first->offset, first->length), registry());
        EXPECT_EQ(*reader.readFrame(first->offset), *first);
    }
    const qsizetype late = starts[starts.size() * 9 / 10];
    const qsizetype later = starts[starts.size() * 95 / 100];
    const QByteArray undecodable = rawFrame(hex("01 01 61 14"));
    QByteArray damaged = file;
    damaged[late + 6] = static_cast<char>(damaged[late + 6] ^ 0x10);
    {
        SCOPED_TRACE("a bad checksum late in the file");
        Keystore keystore;
        EXPECT_EQ(FrameHelper::framesFromBytes(damaged, keystore, registry()), late);
    }
    {
        SCOPED_TRACE("an undecodable frame after the bad checksum does not matter");
        Keystore keystore;
        const QByteArray both = damaged.left(later) + undecodable + damaged.mid(later);
        EXPECT_EQ(FrameHelper::framesFromBytes(both, keystore, registry()), late);
    }
    {
        SCOPED_TRACE("an undecodable frame before it fails the load");
        Keystore keystore;
        const QByteArray both = file.left(late) + undecodable + file.mid(late);
        EXPECT_THROW(FrameHelper::framesFromBytes(both, keystore, registry()), LedraError);
    }
    {
        SCOPED_TRACE("a cut tail");
        Keystore keystore;
        EXPECT_EQ(FrameHelper::framesFromBytes(file.left(file.size() - 3), keystore, registry()), starts.last());
    }
}

}  // namespace
}  // namespace qo
