#pragma once

#include "l10n/app_localizations.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <stdexcept>

namespace qo {

// The catalogue's languages in the order handed to language resolution, whose last resort is the
// first entry: de, en, es, fr, it, ja, ko, pt, zh. Language codes only, no country or script.
const QStringList &supportedLocales();

// A locale as the catalogue reads it, from a tag such as "zh-Hant-TW", "pt_PT" or "de_DE.UTF-8".
struct LocaleTag {
    QString language;  // lower case; a deprecated code is replaced by its current one ("iw" by "he")
    QString script;    // "Hant", or empty
    QString country;   // "TW", or empty

    static LocaleTag parse(QStringView tag);
    // Language, script and country joined by underscores, leaving out the empty ones: "zh_Hant_TW".
    QString toString() const;
};

// Asking for a language the catalogue does not have: a programming error, never shown to the user.
class UnsupportedLocaleError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// True when the locale's language code is one of supportedLocales(); country and script are ignored.
bool isSupportedLocale(const QString &locale);

// A new catalogue of the locale's language: "pt-PT" and "pt-BR" both give Portuguese. Throws
// UnsupportedLocaleError for any other language.
std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QString &locale);

// The screens' language: the settings' code when one is set (an empty code follows the system), else
// the first of the system's preferred languages that the catalogue has (the C/POSIX locale counts as
// English), else the first supported one.
QString resolveScreenLanguage(const QString &settingsCode, const QStringList &preferredLanguages,
                              const QStringList &supported = supportedLocales());

// The language of the background keep-alive notice: the settings' code, else the language of the
// system's primary language; English when that is not a catalogue language.
QString keepAliveLanguage(const QString &settingsCode, const QString &systemPrimaryLanguage,
                          const QStringList &supported = supportedLocales());

}  // namespace qo
