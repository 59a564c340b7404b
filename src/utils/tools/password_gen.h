#pragma once

// Random passwords made on the device: the chosen character sets (lower case, upper case, digits,
// symbols, optionally without the lookalikes "0O1lI|"), one character of each set at least, the
// rest from the whole alphabet, then shuffled. Every choice and the shuffle draw from SecureRandom
// without bias. Nothing is kept.
//
//   PasswordGen gen;
//   QString pw = gen.generate(20, PasswordFlags{});
//   PasswordStrength s = passwordStrength(passwordEntropyBits(pw.size(), PasswordGen::alphabet({}).size()));
//
// Bad arguments throw ToolArgumentError.

#include "utils/tools/secure_random.h"

#include <QString>
#include <QStringList>

namespace qo {

struct PasswordFlags {
    bool lower = true;
    bool upper = true;
    bool digits = true;
    bool symbols = false;
    bool excludeLookalikes = true;
};

enum class PasswordStrength { weak, fair, strong, excellent };

class PasswordGen {
public:
    static const QString kLower;
    static const QString kUpper;
    static const QString kDigits;
    static const QString kSymbols;
    static const QString kLookalikes;

    // The system's secure source; a test may hand in its own.
    PasswordGen() = default;
    explicit PasswordGen(RandomByteSource source);

    // The chosen sets after the lookalike rule, in set order; empty sets are dropped.
    static QStringList sets(const PasswordFlags &flags);
    // The chosen sets joined.
    static QString alphabet(const PasswordFlags &flags);

    QString generate(int length, const PasswordFlags &flags);

private:
    SecureRandom m_random;
};

// length × log2(alphabet size) when length ≥ 1 and size ≥ 2, else 0.
double passwordEntropyBits(int length, int alphabetSize);
// Below 36 bits weak, below 60 fair, below 128 strong, else excellent.
PasswordStrength passwordStrength(double bits);

}  // namespace qo
