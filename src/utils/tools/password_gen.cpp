#include "utils/tools/password_gen.h"

#include "utils/tools/tool_errors.h"

#include <cmath>
#include <utility>

namespace qo {

const QString PasswordGen::kLower = QStringLiteral("abcdefghijklmnopqrstuvwxyz");
const QString PasswordGen::kUpper = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
const QString PasswordGen::kDigits = QStringLiteral("0123456789");
const QString PasswordGen::kSymbols = QStringLiteral("!#$%&()*+,-./:;<=>?@[]^_{|}~");
const QString PasswordGen::kLookalikes = QStringLiteral("0O1lI|");

PasswordGen::PasswordGen(RandomByteSource source) : m_random(std::move(source)) {}

QStringList PasswordGen::sets(const PasswordFlags &flags) {
    QStringList out;
    const std::pair<bool, const QString *> chosen[] = {
        {flags.lower, &kLower}, {flags.upper, &kUpper}, {flags.digits, &kDigits}, {flags.symbols, &kSymbols}};
    for (const auto &[on, set] : chosen) {
        if (!on) continue;
        QString kept;
        for (QChar c : *set) {
            if (!flags.excludeLookalikes || !kLookalikes.contains(c)) kept += c;
        }
        if (!kept.isEmpty()) out << kept;
    }
    return out;
}

QString PasswordGen::alphabet(const PasswordFlags &flags) { return sets(flags).join(QString()); }

QString PasswordGen::generate(int length, const PasswordFlags &flags) {
    if (length < 1) {
        throw ToolArgumentError(QStringLiteral("length"), QStringLiteral("Debe ser mayor que cero"),
                                QString::number(length));
    }
    const QStringList chosen = sets(flags);
    if (chosen.isEmpty()) {
        throw ToolArgumentError(QStringLiteral("flags"),
                                QStringLiteral("Hay que activar al menos un juego de caracteres"));
    }
    if (length < chosen.size()) {
        throw ToolArgumentError(QStringLiteral("length"),
                                QStringLiteral("No caben %1 juegos en %2 caracteres").arg(chosen.size()).arg(length),
                                QString::number(length));
    }
    const QString all = chosen.join(QString());
    QString out;
    out.reserve(length);
    for (const QString &set : chosen) out += set.at(m_random.below(static_cast<quint32>(set.size())));
    while (out.size() < length) out += all.at(m_random.below(static_cast<quint32>(all.size())));
    // Fisher–Yates, so the guaranteed characters sit anywhere.
    for (qsizetype i = out.size() - 1; i > 0; --i) {
        const qsizetype j = m_random.below(static_cast<quint32>(i + 1));
        std::swap(out[i], out[j]);
    }
    return out;
}

double passwordEntropyBits(int length, int alphabetSize) {
    if (length < 1 || alphabetSize < 2) return 0;
    return length * std::log2(static_cast<double>(alphabetSize));
}

PasswordStrength passwordStrength(double bits) {
    if (bits < 36) return PasswordStrength::weak;
    if (bits < 60) return PasswordStrength::fair;
    if (bits < 128) return PasswordStrength::strong;
    return PasswordStrength::excellent;
}

}  // namespace qo
