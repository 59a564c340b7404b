#include "utils/tools/id_gen.h"

#include "core/clock.h"
#include "utils/tools/tool_errors.h"

#include <QSet>

#include <stdexcept>

namespace qo {

UlidSequence::UlidSequence(SecureRandom &random) : m_randomSource(random) {}

QString UlidSequence::encodeTime(qint64 ms) {
    QString out(10, QLatin1Char('0'));
    quint64 value = static_cast<quint64>(ms);
    for (int i = 9; i >= 0; --i) {
        out[i] = QLatin1Char(kAlphabet[value & 31]);
        value >>= 5;
    }
    return out;
}

void UlidSequence::draw() {
    for (quint8 &digit : m_random) digit = static_cast<quint8>(m_randomSource.below(32));
}

bool UlidSequence::increment() {
    for (int i = 15; i >= 0; --i) {
        if (m_random[i] < 31) {
            ++m_random[i];
            return true;
        }
        m_random[i] = 0;
    }
    return false;
}

void UlidSequence::setState(qint64 lastMs, const std::array<quint8, 16> &randomness) {
    m_last = lastMs;
    m_random = randomness;
}

QString UlidSequence::next(qint64 nowMs) {
    if (nowMs < 0 || nowMs > kMaxTime) {
        throw ToolArgumentError(QStringLiteral("nowMs"),
                                QStringLiteral("Fuera del rango de 48 bits del ULID (0–281474976710655)"),
                                QString::number(nowMs));
    }
    qint64 time = nowMs;
    if (!m_last || *m_last < nowMs) {
        draw();
    } else if (increment()) {
        // The same millisecond again, or a clock that went back: stay on the last time.
        time = *m_last;
    } else {
        if (*m_last + 1 > kMaxTime) throw std::logic_error("Sello temporal del ULID agotado");
        time = *m_last + 1;
        draw();
    }
    m_last = time;
    QString out = encodeTime(time);
    out.reserve(26);
    for (quint8 digit : m_random) out += QLatin1Char(kAlphabet[digit]);
    return out;
}

QString IdGen::uuidV4(SecureRandom &random) {
    unsigned char bytes[16];
    random.fill(bytes, sizeof bytes);
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);  // variant 10xx
    static constexpr char kHex[] = "0123456789abcdef";
    QString out;
    out.reserve(36);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += QLatin1Char('-');
        out += QLatin1Char(kHex[bytes[i] >> 4]);
        out += QLatin1Char(kHex[bytes[i] & 15]);
    }
    return out;
}

QStringList IdGen::batch(int count, IdKind kind) {
    SecureRandom random;
    return batch(count, kind, Clock::system(), random);
}

QStringList IdGen::batch(int count, IdKind kind, Clock &clock, SecureRandom &random) {
    if (count < 1) {
        throw ToolArgumentError(QStringLiteral("count"), QStringLiteral("Debe ser al menos uno"),
                                QString::number(count));
    }
    QStringList out;
    out.reserve(count);
    if (kind == IdKind::ulid) {
        UlidSequence sequence(random);
        const qint64 us = clock.nowUtc().microsecondsSinceEpoch();
        // Whole milliseconds, rounded down also before 1970.
        const qint64 nowMs = us >= 0 ? us / 1000 : -((-us + 999) / 1000);
        for (int i = 0; i < count; ++i) out << sequence.next(nowMs);
        return out;
    }
    QSet<QString> seen;
    qint64 draws = 0;
    while (out.size() < count) {
        if (draws > 4 * qint64(count) + 16) throw std::logic_error("La fuente de azar repite valores");
        ++draws;
        QString id = uuidV4(random);
        if (seen.contains(id)) continue;
        seen.insert(id);
        out << std::move(id);
    }
    return out;
}

}  // namespace qo
