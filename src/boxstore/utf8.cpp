#include "boxstore/utf8.h"

namespace qo::utf8 {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool isHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

qsizetype encodedLength(QStringView text) {
    const char16_t *p = text.utf16();
    const qsizetype n = text.size();
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i];
        if (c < 0x80) {
            bytes += 1;
        } else if (c < 0x800) {
            bytes += 2;
        } else if (isHigh(c) && i + 1 < n && isLow(p[i + 1])) {
            bytes += 4;
            ++i;
        } else {
            bytes += 3;
        }
    }
    return bytes;
}

qsizetype encode(QStringView text, char *out) {
    const char16_t *p = text.utf16();
    const qsizetype n = text.size();
    auto *o = reinterpret_cast<unsigned char *>(out);
    qsizetype i = 0;
    // Most stored text is ASCII: copy runs of it without branching per kind.
    while (i < n) {
        char16_t c = p[i];
        if (c < 0x80) {
            *o++ = static_cast<unsigned char>(c);
            ++i;
            continue;
        }
        if (c < 0x800) {
            *o++ = static_cast<unsigned char>(0xC0 | (c >> 6));
            *o++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
            ++i;
            continue;
        }
        if (isHigh(c) && i + 1 < n && isLow(p[i + 1])) {
            const char32_t cp = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(p[i + 1]) - 0xDC00);
            *o++ = static_cast<unsigned char>(0xF0 | (cp >> 18));
            *o++ = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
            *o++ = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            *o++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            i += 2;
            continue;
        }
        if (isHigh(c) || isLow(c)) c = kReplacement;
        *o++ = static_cast<unsigned char>(0xE0 | (c >> 12));
        *o++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        *o++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
        ++i;
    }
    return reinterpret_cast<char *>(o) - out;
}

std::optional<QString> decodeStrict(const char *data, qsizetype size) {
    const auto *s = reinterpret_cast<const unsigned char *>(data);
    qsizetype ascii = 0;
    while (ascii < size && s[ascii] < 0x80) ++ascii;
    if (ascii == size) return QString::fromLatin1(data, size);

    QString out(size, Qt::Uninitialized);  // never more UTF-16 units than bytes
    char16_t *o = reinterpret_cast<char16_t *>(out.data());
    for (qsizetype k = 0; k < ascii; ++k) *o++ = s[k];
    qsizetype i = ascii;
    while (i < size) {
        const unsigned char b = s[i];
        if (b < 0x80) {
            *o++ = b;
            ++i;
            continue;
        }
        int extra;
        char32_t cp;
        char32_t min;
        if (b >= 0xC2 && b <= 0xDF) {
            extra = 1, cp = b & 0x1F, min = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2, cp = b & 0x0F, min = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3, cp = b & 0x07, min = 0x10000;
        } else {
            return std::nullopt;
        }
        if (i + extra >= size) return std::nullopt;  // cut sequence
        for (int k = 1; k <= extra; ++k) {
            const unsigned char c = s[i + k];
            if ((c & 0xC0) != 0x80) return std::nullopt;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            *o++ = static_cast<char16_t>(0xD800 + (cp >> 10));
            *o++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            *o++ = static_cast<char16_t>(cp);
        }
        i += extra + 1;
    }
    out.truncate(o - reinterpret_cast<char16_t *>(out.data()));
    return out;
}

QString withoutLoneSurrogates(const QString &text) {
    if (QStringView(text).isValidUtf16()) return text;
    QString fixed = text;
    const qsizetype n = fixed.size();
    char16_t *p = reinterpret_cast<char16_t *>(fixed.data());
    for (qsizetype i = 0; i < n; ++i) {
        if (isHigh(p[i]) && i + 1 < n && isLow(p[i + 1])) {
            ++i;
        } else if (isHigh(p[i]) || isLow(p[i])) {
            p[i] = kReplacement;
        }
    }
    return fixed;
}

}  // namespace qo::utf8
