#include "l10n/catalogue.h"

namespace qo {
namespace {

// Language codes that were withdrawn in favour of a new one; none of them becomes a catalogue language.
QString currentLanguageCode(const QString &code) {
    static const struct {
        const char *old;
        const char *current;
    } kReplaced[] = {{"iw", "he"}, {"in", "id"}, {"ji", "yi"}, {"jw", "jv"}, {"mo", "ro"}};
    for (const auto &r : kReplaced) {
        if (code == QLatin1String(r.old)) return QString::fromLatin1(r.current);
    }
    return code;
}

bool isAsciiLetters(QStringView s) {
    for (QChar c : s) {
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))) return false;
    }
    return true;
}

bool isAsciiDigits(QStringView s) {
    for (QChar c : s) {
        if (c < u'0' || c > u'9') return false;
    }
    return true;
}

}  // namespace

const QStringList &supportedLocales() { return l10n::builtLanguages(); }

LocaleTag LocaleTag::parse(QStringView tag) {
    // POSIX names carry an encoding and a modifier after the country: "de_DE.UTF-8@euro".
    const qsizetype cut = tag.indexOf(QLatin1Char('.'));
    if (cut >= 0) tag = tag.left(cut);
    const qsizetype at = tag.indexOf(QLatin1Char('@'));
    if (at >= 0) tag = tag.left(at);

    LocaleTag out;
    QString text = tag.toString();
    text.replace(QLatin1Char('_'), QLatin1Char('-'));
    const QStringList parts = text.split(QLatin1Char('-'));
    out.language = currentLanguageCode(parts.first().toLower());
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString &p = parts.at(i);
        if (out.script.isEmpty() && out.country.isEmpty() && p.size() == 4 && isAsciiLetters(p)) {
            out.script = p.left(1).toUpper() + p.mid(1).toLower();
        } else if (out.country.isEmpty() && ((p.size() == 2 && isAsciiLetters(p)) || (p.size() == 3 && isAsciiDigits(p)))) {
            out.country = p.toUpper();
        }
    }
    return out;
}

QString LocaleTag::toString() const {
    QStringList parts{language};
    if (!script.isEmpty()) parts << script;
    if (!country.isEmpty()) parts << country;
    return parts.join(QLatin1Char('_'));
}

bool isSupportedLocale(const QString &locale) {
    return supportedLocales().contains(LocaleTag::parse(locale).language);
}

std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QString &locale) {
    const LocaleTag tag = LocaleTag::parse(locale);
    if (std::unique_ptr<AppLocalizations> catalogue = l10n::makeCatalogue(tag.language)) return catalogue;
    throw UnsupportedLocaleError(
        QStringLiteral("AppLocalizations.delegate failed to load unsupported locale \"%1\". This is likely an issue "
                       "with the localizations generation tool. Please report it with a small sample that shows the "
                       "problem and the catalogue generator configuration that was used.")
            .arg(tag.toString())
            .toStdString());
}

QString resolveScreenLanguage(const QString &settingsCode, const QStringList &preferredLanguages,
                              const QStringList &supported) {
    const QStringList wanted = settingsCode.isEmpty() ? preferredLanguages : QStringList{settingsCode};
    for (const QString &locale : wanted) {
        QString language = LocaleTag::parse(locale).language;
        // The C and POSIX locales (LANG=C.UTF-8, the default of many machines and containers) speak
        // English; Qt reports them as "C" or as English with the POSIX variant.
        if (language == QLatin1String("c") || language == QLatin1String("posix") ||
            locale.contains(QLatin1String("-u-va-posix"), Qt::CaseInsensitive)) {
            language = QStringLiteral("en");
        }
        if (supported.contains(language)) return language;
    }
    return supported.isEmpty() ? QString() : supported.first();
}

QString keepAliveLanguage(const QString &settingsCode, const QString &systemPrimaryLanguage,
                          const QStringList &supported) {
    const QString language = LocaleTag::parse(settingsCode.isEmpty() ? systemPrimaryLanguage : settingsCode).language;
    return supported.contains(language) ? language : QStringLiteral("en");
}

}  // namespace qo
