#pragma once

// Identifiers for the user to paste elsewhere: random UUIDs (version 4) and ULIDs, one batch at a
// time. All randomness comes from SecureRandom (the system's secure source, drawn without bias).
//
//   QStringList ids = IdGen::batch(10, IdKind::ulid);
//
// A batch of ULIDs reads the wall clock once and comes from one UlidSequence, so its identifiers
// share the time part and rise by one in their last place: sorted as text they keep the order in
// which they were made. Bad arguments throw ToolArgumentError; a random source that keeps repeating
// itself, or a sequence that ran past the last representable millisecond, throws std::logic_error.

#include "utils/tools/secure_random.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace qo {

class Clock;

enum class IdKind { uuidV4, ulid };

// The state of one monotonic ULID batch: the time of the last ULID and its 16 random digits.
class UlidSequence {
public:
    static constexpr qint64 kMaxTime = 281474976710655;  // 2^48 − 1 ms
    static constexpr char kAlphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

    explicit UlidSequence(SecureRandom &random);

    // The next ULID for the time `nowMs`: fresh randomness when the time moved on, else the last
    // randomness plus one (rolling into the next millisecond when all 16 digits were at their top).
    QString next(qint64 nowMs);

    // The 10-character time part of `ms` (0 … 2^48 − 1).
    static QString encodeTime(qint64 ms);

    // For tests: put the randomness and the last time as if a ULID had just been made with them.
    void setState(qint64 lastMs, const std::array<quint8, 16> &randomness);
    const std::array<quint8, 16> &randomness() const { return m_random; }

private:
    void draw();
    // Adds one to the randomness; false when it overflowed (all digits were 31).
    bool increment();

    SecureRandom &m_randomSource;
    std::optional<qint64> m_last;
    std::array<quint8, 16> m_random{};
};

class IdGen {
public:
    // `count` identifiers of the kind; ULIDs for the clock's current millisecond.
    static QStringList batch(int count, IdKind kind);
    static QStringList batch(int count, IdKind kind, Clock &clock, SecureRandom &random);

    // One random version-4 UUID in its 36-character lower-case form.
    static QString uuidV4(SecureRandom &random);
};

}  // namespace qo
