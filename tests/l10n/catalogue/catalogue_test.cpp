// The generated catalogue at work: accessors, placeholders, plural forms, loading a language and
// choosing one.

#include "l10n/catalogue.h"
#include "l10n/locale_controller.h"
#include "support/qt_print.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QLocale>
#include <QSignalSpy>

#include <fstream>
#include <functional>
#include <stdexcept>

namespace qo {
namespace {

using Json = nlohmann::ordered_json;

const QStringList kNine = {"de", "en", "es", "fr", "it", "ja", "ko", "pt", "zh"};

bool built(const char *language) { return supportedLocales().contains(QLatin1String(language)); }

#define SKIP_UNLESS_BUILT(language) \
    if (!built(language)) GTEST_SKIP() << language ".json is not in the build yet"

QString enText(const std::string &key) {
    std::ifstream in(std::string(QO_L10N_DATA_DIR) + "/en.json");
    const Json en = Json::parse(in);
    return QString::fromStdString(en.at(key).get<std::string>());
}

TEST(Catalogue, FixedTextsAreTheStoredTextsOfTheDataFile) {
    const AppLocalizationsEn l;
    const std::pair<std::function<const QString &()>, std::string> rows[] = {
        {[&]() -> const QString & { return l.actionCancel(); }, "actionCancel"},
        {[&]() -> const QString & { return l.crontabResultLabel(); }, "crontabResultLabel"},
        {[&]() -> const QString & { return l.qrImportEmpty(); }, "qrImportEmpty"},
        {[&]() -> const QString & { return l.settingsScrollbackUnlimited(); }, "settingsScrollbackUnlimited"},
        {[&]() -> const QString & { return l.hashExpectedHint(); }, "hashExpectedHint"},
        {[&]() -> const QString & { return l.noteBodyHint(); }, "noteBodyHint"},
        {[&]() -> const QString & { return l.tunnelTypeLocal(); }, "tunnelTypeLocal"},
        {[&]() -> const QString & { return l.cronSentenceJoin(); }, "cronSentenceJoin"},
        {[&]() -> const QString & { return l.terminalCommandHint(); }, "terminalCommandHint"},
    };
    for (const auto &[accessor, key] : rows) {
        EXPECT_EQ(accessor(), enText(key)) << key;
        // The same stored text every time: nothing is built for a fixed text.
        EXPECT_EQ(accessor().constData(), accessor().constData()) << key;
    }
    EXPECT_EQ(l.tunnelTypeLocal(), QStringLiteral("Local  (-L)"));
    EXPECT_EQ(l.settingsScrollbackUnlimited(), QStringLiteral("∞ · Unlimited"));
    EXPECT_EQ(l.localeName(), QStringLiteral("en"));
}

TEST(Catalogue, InsertsArgumentsUnchanged) {
    const AppLocalizationsEn l;
    const struct {
        QString got;
        QString want;
    } rows[] = {
        {l.errorWithDetail(QString()), QStringLiteral("Error: ")},
        {l.errorWithDetail(QStringLiteral("line one\nline two\r\n")), QStringLiteral("Error: line one\nline two\r\n")},
        {l.errorWithDetail(QStringLiteral("{1} {0} %1 {")), QStringLiteral("Error: {1} {0} %1 {")},
        {l.deleteConfirm(QStringLiteral("my \"prod\" box")), QStringLiteral("Delete \"my \"prod\" box\"?")},
        {l.tunnelActive(QString()), QStringLiteral("Tunnel  active")},
        {l.hashFileMeta(QStringLiteral("disk.iso"), QStringLiteral("…")), QStringLiteral("disk.iso · …")},
        {l.wifiTriggerPrompt(QString(), QStringLiteral("web-1")), QStringLiteral("On Wi-Fi \"\" — open web-1?")},
        {l.keyPassphrasePrompt(QStringLiteral("  id_ed25519 ")), QStringLiteral("Passphrase for   id_ed25519 ")},
        {l.connectionCopyName(QString()), QStringLiteral(" (copy)")},
        {l.knownHostsDeleteConfirm(QStringLiteral("db:2222")),
         QStringLiteral("Remove db:2222?\n\nThe next connection will ask to confirm the fingerprint again.")},
        {l.hashRemoteResult(QStringLiteral("SHA-256"), QStringLiteral("root@db")), QStringLiteral("SHA-256 on root@db")},
        {l.terminalStatusLocalMacSystemKeyMismatch(l.localTerminalRevokeHostKeysAccess(), l.localTerminalTitle()),
         QStringLiteral("If this Mac's SSH server uses host keys outside /etc/ssh (for example, OpenSSH from Homebrew), "
                        "use \"Remove access to /etc/ssh\" in Settings → Local terminal and try again.")},
    };
    for (const auto &row : rows) EXPECT_EQ(row.got, row.want);
}

TEST(Catalogue, WritesIntegersInPlainDigitsWhateverTheLocale) {
    // Number formatting of the toolkit would group 1500 as "1.500" in German.
    QLocale::setDefault(QLocale(QLocale::German));
    const AppLocalizationsEn l;
    EXPECT_EQ(l.fgsNotifBody(1500), QStringLiteral("1500 active session(s)"));
    EXPECT_EQ(l.fgsNotifBody(0), QStringLiteral("0 active session(s)"));
    EXPECT_EQ(l.fgsNotifBody(1), QStringLiteral("1 active session(s)"));
    EXPECT_EQ(l.importSshConfigImported(1), QStringLiteral("Imported 1 connections"));
    EXPECT_EQ(l.terminalStatusReconnecting(15, 4, 5), QStringLiteral("Reconnecting in 15s… (attempt 4/5)"));
    EXPECT_EQ(l.passwordGenEntropy(119, 62), QStringLiteral("≈119 bits of entropy, from 62 possible characters"));
    EXPECT_EQ(l.fleetErrorUnreachable(QStringLiteral("fe80::1"), 22), QStringLiteral("No connection to fe80::1:22"));
    EXPECT_EQ(l.dnsResultsCount(1234567), QStringLiteral("1234567 records"));
}

TEST(Catalogue, ShowsOtherArgumentsByTheirTextForm) {
    const AppLocalizationsEn l;
    EXPECT_EQ(l.terminalStatusConnectionFailed(std::runtime_error("connection refused")),
              QStringLiteral("Connection failed: connection refused"));
    EXPECT_EQ(l.terminalStatusConnectionFailed(QString()), QStringLiteral("Connection failed: "));
    EXPECT_EQ(l.terminalStatusConnectionError(42), QStringLiteral("Error: 42"));
    EXPECT_EQ(l.errorReadingFile(QVariant(QStringLiteral("EACCES"))), QStringLiteral("Error reading file: EACCES"));
    EXPECT_EQ(l.hashFileError("read failed"), QStringLiteral("Couldn't read the file: read failed"));
}

TEST(Catalogue, PluralRuleTakesTheOneFormForExactlyOne) {
    const QString one = QStringLiteral("1 thing"), other = QStringLiteral("{0} things");
    const struct {
        qint64 count;
        bool hasOneForm;
        const char *want;
    } rows[] = {
        {1, true, "1 thing"},     {0, true, "0 things"},  {2, true, "2 things"},  {-1, true, "-1 things"},
        {11, true, "11 things"},  {21, true, "21 things"}, {1, false, "1 things"}, {0, false, "0 things"},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(l10n::pluralForm(one, other, row.hasOneForm, row.count), QString::fromUtf8(row.want))
            << row.count << " " << row.hasOneForm;
    }
    const AppLocalizationsEn l;
    EXPECT_EQ(l.vpnUsedBy(1), QStringLiteral("Used by 1 connection"));
    EXPECT_EQ(l.vpnUsedBy(0), QStringLiteral("Used by 0 connections"));
    EXPECT_EQ(l.vpnUsedBy(2), QStringLiteral("Used by 2 connections"));
    EXPECT_EQ(l.idGenCopied(1), QStringLiteral("Copied"));
    EXPECT_EQ(l.idGenCopied(3), QStringLiteral("3 identifiers copied"));
    EXPECT_EQ(l.qrImportConfirmBody(1), QStringLiteral("Import 1 connection?\n\nNote: SSH keys must be imported manually."));
    EXPECT_EQ(l.qrImportConfirmBody(4), QStringLiteral("Import 4 connections?\n\nNote: SSH keys must be imported manually."));
}

TEST(Catalogue, PluralRowsOfOtherLanguages) {
    SKIP_UNLESS_BUILT("de");
    SKIP_UNLESS_BUILT("fr");
    SKIP_UNLESS_BUILT("ja");
    const auto de = lookupAppLocalizations(QStringLiteral("de"));
    const auto fr = lookupAppLocalizations(QStringLiteral("fr"));
    const auto ja = lookupAppLocalizations(QStringLiteral("ja"));
    EXPECT_EQ(de->vpnUsedBy(1), QStringLiteral("Von 1 Verbindung verwendet"));
    EXPECT_EQ(de->vpnUsedBy(2), QStringLiteral("Von 2 Verbindungen verwendet"));
    EXPECT_EQ(fr->vpnUsedBy(1), QStringLiteral("Utilisé par 1 connexion"));
    EXPECT_EQ(fr->vpnUsedBy(0), QStringLiteral("Utilisé par 0 connexions"));
    EXPECT_EQ(ja->vpnUsedBy(1), QStringLiteral("1 件の接続で使用中"));
    EXPECT_EQ(ja->tmuxSessionsWindows(0), QStringLiteral("0 個のウィンドウ"));
    EXPECT_EQ(ja->hashRemoteResult(QStringLiteral("SHA-256"), QStringLiteral("root@db")),
              QStringLiteral("root@db の SHA-256"));
    EXPECT_EQ(ja->terminalOpenInTool(QStringLiteral("Ping (TCP)")), QStringLiteral("Ping (TCP)で開く"));
}

TEST(Catalogue, LooksUpALanguageByItsLanguageCodeOnly) {
    for (const char *locale : {"en", "en-US", "EN_gb", "en_US.UTF-8", "en-Latn-US"}) {
        const auto l = lookupAppLocalizations(QString::fromLatin1(locale));
        EXPECT_EQ(l->localeName(), QStringLiteral("en")) << locale;
        EXPECT_EQ(l->actionCancel(), QStringLiteral("Cancel")) << locale;
    }
    // A new instance on every load.
    EXPECT_NE(lookupAppLocalizations(QStringLiteral("en")).get(), lookupAppLocalizations(QStringLiteral("en")).get());
    if (built("pt")) {
        EXPECT_EQ(lookupAppLocalizations(QStringLiteral("pt-PT"))->localeName(), QStringLiteral("pt"));
    }
    if (built("zh")) {
        EXPECT_EQ(lookupAppLocalizations(QStringLiteral("zh-Hant-TW"))->localeName(), QStringLiteral("zh"));
    }
}

TEST(Catalogue, RefusesALanguageItDoesNotHave) {
    const struct {
        const char *locale;
        const char *shown;
    } rows[] = {{"nl", "\"nl\""}, {"nl-Latn-NL", "\"nl_Latn_NL\""}, {"iw_IL", "\"he_IL\""}};
    for (const auto &row : rows) {
        try {
            lookupAppLocalizations(QString::fromLatin1(row.locale));
            ADD_FAILURE() << row.locale << " was loaded";
        } catch (const UnsupportedLocaleError &e) {
            const std::string text = e.what();
            EXPECT_EQ(text.rfind(std::string("AppLocalizations.delegate failed to load unsupported locale ") + row.shown +
                                     ". This is likely an issue with the localizations generation tool. ",
                                 0),
                      0u)
                << text;
        }
        EXPECT_FALSE(isSupportedLocale(QString::fromLatin1(row.locale))) << row.locale;
    }
    EXPECT_TRUE(isSupportedLocale(QStringLiteral("en-AU")));
}

TEST(Catalogue, ReadsLocaleTags) {
    const struct {
        const char *tag;
        const char *language, *script, *country, *text;
    } rows[] = {
        {"zh-Hant-TW", "zh", "Hant", "TW", "zh_Hant_TW"}, {"pt_PT", "pt", "", "PT", "pt_PT"},
        {"de_DE.UTF-8@euro", "de", "", "DE", "de_DE"},    {"es-419", "es", "", "419", "es_419"},
        {"JA", "ja", "", "", "ja"},                       {"sr-latn", "sr", "Latn", "", "sr_Latn"},
        {"mo-MD", "ro", "", "MD", "ro_MD"},               {"", "", "", "", ""},
    };
    for (const auto &row : rows) {
        const LocaleTag t = LocaleTag::parse(QString::fromLatin1(row.tag));
        EXPECT_EQ(t.language, QString::fromLatin1(row.language)) << row.tag;
        EXPECT_EQ(t.script, QString::fromLatin1(row.script)) << row.tag;
        EXPECT_EQ(t.country, QString::fromLatin1(row.country)) << row.tag;
        EXPECT_EQ(t.toString(), QString::fromLatin1(row.text)) << row.tag;
    }
}

TEST(Catalogue, ChoosesTheScreensLanguage) {
    const struct {
        const char *setting;
        QStringList system;
        const char *want;
    } rows[] = {
        {"", {"nl-NL", "fr-FR"}, "fr"},     // the first preferred language the catalogue has
        {"", {"nl"}, "de"},                 // none of them: the first supported language
        {"", {}, "de"},                     // the system lists none
        {"", {"pt-PT", "en"}, "pt"},        // region variants count by their language
        {"", {"zh-Hant-TW"}, "zh"},         // and so do script variants
        {"", {"en-US", "de-DE"}, "en"},     // in the system's order
        {"ja", {"fr-FR"}, "ja"},            // the setting wins over the system
        {"nl", {"fr-FR"}, "de"},            // a setting the catalogue lacks resolves like the system's would
        {"", {"C"}, "en"},                  // the C locale (LANG=C, C.UTF-8) is English, not the fallback
        {"", {"C.UTF-8"}, "en"},
        {"", {"POSIX"}, "en"},
        {"", {"en-US-u-va-posix"}, "en"},
        {"", {"C", "fr-FR"}, "en"},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(resolveScreenLanguage(QString::fromLatin1(row.setting), row.system, kNine), QString::fromLatin1(row.want))
            << row.setting << " " << row.system.join(QLatin1Char(',')).toStdString();
    }
}

TEST(Catalogue, TheCLocaleOfTheSystemGivesEnglishScreens) {
    // What Qt itself lists as the preferred languages of the C locale.
    LocaleController controller;
    controller.setSystemLanguages(QLocale(QLocale::C).uiLanguages());
    EXPECT_EQ(controller.language(), QStringLiteral("en")) << QLocale(QLocale::C).uiLanguages().join(u',').toStdString();
}

TEST(Catalogue, ChoosesTheKeepAliveLanguage) {
    const struct {
        const char *setting;
        const char *system;
        const char *want;
    } rows[] = {
        {"", "nl-NL", "en"},   // not a catalogue language: English, not German
        {"", "fr-CA", "fr"},   {"", "", "en"},
        {"de", "fr-FR", "de"}, {"ko", "nl", "ko"},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(keepAliveLanguage(QString::fromLatin1(row.setting), QString::fromLatin1(row.system), kNine),
                  QString::fromLatin1(row.want))
            << row.setting << " " << row.system;
    }
}

TEST(Catalogue, OfFailsAtOnceWhereNoCatalogueIsInstalled) {
    EXPECT_EQ(AppLocalizations::maybeOf(), nullptr);
    EXPECT_THROW(AppLocalizations::of(), std::logic_error);
    {
        LocaleController controller;
        controller.setSettingsCode(QStringLiteral("en"));
        controller.install();
        ASSERT_NE(AppLocalizations::of(), nullptr);
        EXPECT_EQ(AppLocalizations::of()->localeName(), QStringLiteral("en"));
        EXPECT_EQ(AppLocalizations::of(), controller.catalogue());
    }
    EXPECT_EQ(AppLocalizations::maybeOf(), nullptr);
}

TEST(LocaleController, FollowsTheSettingThenTheSystem) {
    SKIP_UNLESS_BUILT("de");
    SKIP_UNLESS_BUILT("ja");
    SKIP_UNLESS_BUILT("fr");
    LocaleController controller;
    controller.setSystemLanguages({QStringLiteral("nl-NL"), QStringLiteral("fr-FR")});
    controller.setSettingsCode(QStringLiteral("de"));
    QSignalSpy changed(&controller, &LocaleController::languageChanged);
    const auto german = controller.catalogue();

    controller.setSettingsCode(QStringLiteral("ja"));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toString(), QStringLiteral("ja"));
    EXPECT_EQ(controller.catalogue()->localeName(), QStringLiteral("ja"));
    // A catalogue taken before the change stays in its language.
    EXPECT_EQ(german->localeName(), QStringLiteral("de"));
    EXPECT_EQ(german->lockUnlock(), lookupAppLocalizations(QStringLiteral("de"))->lockUnlock());

    controller.setSettingsCode(QStringLiteral("ja"));
    controller.setSystemLanguages({QStringLiteral("ko")});
    EXPECT_EQ(changed.count(), 1);  // nothing changed for the screens

    controller.setSettingsCode(QString());  // back to the system
    controller.setSystemLanguages({QStringLiteral("nl-NL"), QStringLiteral("fr-FR")});
    EXPECT_EQ(controller.language(), QStringLiteral("fr"));
    controller.setSystemLanguages({QStringLiteral("nl")});
    EXPECT_EQ(controller.language(), QStringLiteral("de"));
}

TEST(LocaleController, LoadsTheToolkitsOwnTranslationsWithTheLanguage) {
    SKIP_UNLESS_BUILT("ja");
    SKIP_UNLESS_BUILT("de");
    LocaleController controller;
    controller.setSettingsCode(QStringLiteral("ja"));
    EXPECT_TRUE(controller.toolkitTranslationsLoaded());
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("キャンセル"));
    EXPECT_EQ(QLocale().language(), QLocale::Japanese);
    controller.setSettingsCode(QStringLiteral("de"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Abbrechen"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), controller.catalogue()->actionCancel());
}

}  // namespace
}  // namespace qo
