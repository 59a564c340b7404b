#include "utils/files/chmod_calculator.h"

#include <array>

namespace qo {

namespace {

using Field = bool ChmodPermissions::Flags::*;

// Owner, group, other; read, write, execute.
constexpr std::array<Field, 9> kFields = {
    &ChmodPermissions::Flags::ownerRead,  &ChmodPermissions::Flags::ownerWrite,  &ChmodPermissions::Flags::ownerExecute,
    &ChmodPermissions::Flags::groupRead,  &ChmodPermissions::Flags::groupWrite,  &ChmodPermissions::Flags::groupExecute,
    &ChmodPermissions::Flags::otherRead,  &ChmodPermissions::Flags::otherWrite,  &ChmodPermissions::Flags::otherExecute,
};
constexpr char kLetters[] = "rwxrwxrwx";

QString quoted(const QString &s) { return QLatin1Char('"') + s + QLatin1Char('"'); }

}  // namespace

ChmodPermissions ChmodPermissions::fromOctal(const QString &text) {
    QString t = text.trimmed();
    if (t.startsWith(QLatin1Char('0')) && t.size() == 4) t.remove(0, 1);
    if (t.size() != 3) {
        throw ChmodFormatError(QStringLiteral("Octal chmod must be 3 digits (or \"0\" + 3 digits), got ") + quoted(text));
    }
    Flags f;
    for (int group = 0; group < 3; ++group) {
        const QChar c = t.at(group);
        if (c < QLatin1Char('0') || c > QLatin1Char('7')) {
            throw ChmodFormatError(QStringLiteral("Invalid octal digit ") + quoted(QString(c)) + QStringLiteral(" in ") +
                                   quoted(text) + QStringLiteral(" (each digit must be 0-7)"));
        }
        const int digit = c.unicode() - '0';
        f.*kFields[group * 3] = (digit & 4) != 0;
        f.*kFields[group * 3 + 1] = (digit & 2) != 0;
        f.*kFields[group * 3 + 2] = (digit & 1) != 0;
    }
    return ChmodPermissions(f);
}

ChmodPermissions ChmodPermissions::fromSymbolic(const QString &text) {
    QString t = text.trimmed();
    if (t.size() == 10) t.remove(0, 1);  // the file-type letter of a listing
    if (t.size() != 9) {
        throw ChmodFormatError(
            QStringLiteral("Symbolic chmod must be 9 chars (rwxrwxrwx) or 10 with file-type prefix, got ") + quoted(text));
    }
    Flags f;
    for (int i = 0; i < 9; ++i) {
        const QChar c = t.at(i);
        const QChar expected = QLatin1Char(kLetters[i]);
        if (c == expected) {
            f.*kFields[i] = true;
        } else if (c == QLatin1Char('-')) {
            f.*kFields[i] = false;
        } else {
            throw ChmodFormatError(QStringLiteral("Invalid symbolic chmod char ") + quoted(QString(c)) +
                                   QStringLiteral(" at position ") + QString::number(i) + QStringLiteral(" in ") +
                                   quoted(text) + QStringLiteral(" (expected ") + quoted(QString(expected)) +
                                   QStringLiteral(" or \"-\")"));
        }
    }
    return ChmodPermissions(f);
}

ChmodPermissions ChmodPermissions::fromMode(quint32 mode) {
    Flags f;
    for (int i = 0; i < 9; ++i) f.*kFields[i] = (mode & (0400u >> i)) != 0;
    return ChmodPermissions(f);
}

quint32 ChmodPermissions::toBits() const {
    quint32 bits = 0;
    for (int i = 0; i < 9; ++i) {
        if (m_flags.*kFields[i]) bits |= 0400u >> i;
    }
    return bits;
}

quint32 ChmodPermissions::withPermissions(std::optional<quint32> mode) const {
    return ((mode ? *mode : 0u) & ~0777u) | toBits();
}

QString ChmodPermissions::toOctal() const {
    const quint32 bits = toBits();
    QString out;
    for (int shift = 6; shift >= 0; shift -= 3) out += QChar(u'0' + ((bits >> shift) & 7));
    return out;
}

QString ChmodPermissions::toSymbolic() const {
    QString out;
    for (int i = 0; i < 9; ++i) out += m_flags.*kFields[i] ? QLatin1Char(kLetters[i]) : QLatin1Char('-');
    return out;
}

ChmodPermissions ChmodPermissions::copyWith(const Changes &c) const {
    const std::array<const std::optional<bool> *, 9> changes = {&c.ownerRead, &c.ownerWrite, &c.ownerExecute,
                                                                &c.groupRead, &c.groupWrite, &c.groupExecute,
                                                                &c.otherRead, &c.otherWrite, &c.otherExecute};
    Flags f = m_flags;
    for (int i = 0; i < 9; ++i) {
        if (*changes[i]) f.*kFields[i] = **changes[i];
    }
    return ChmodPermissions(f);
}

bool ChmodPermissions::operator==(const ChmodPermissions &other) const { return toBits() == other.toBits(); }

std::size_t ChmodPermissions::hash() const {
    std::size_t h = 17;
    for (int i = 0; i < 9; ++i) h = h * 31 + std::size_t(m_flags.*kFields[i]);
    return h;
}

}  // namespace qo
