#pragma once

#include "l10n/app_localizations.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QTranslator;

namespace qo {

// Keeps the screens' language: it resolves the language from the settings' code and the system's
// preferred languages, loads the catalogue of that language, and loads Qt's own translations of
// the toolkit's dialogs and buttons (qtbase_<language>.qm) with it. It resolves again whenever
// either input changes; on a new language it swaps both at once and says so.
class LocaleController : public QObject {
    Q_OBJECT
public:
    // Starts with no language setting and the system's preferred languages.
    explicit LocaleController(QObject *parent = nullptr);
    ~LocaleController() override;

    // The settings' language code; an empty code follows the system.
    void setSettingsCode(const QString &code);
    void setSystemLanguages(const QStringList &preferredLanguages);

    const QString &language() const { return m_language; }
    std::shared_ptr<const AppLocalizations> catalogue() const { return m_catalogue; }
    // Whether Qt's own translations for the current language are loaded.
    bool toolkitTranslationsLoaded() const;

    // Makes this controller's catalogue the one that AppLocalizations::of returns; the application
    // root does this once. A controller that goes away takes its installation with it.
    void install();

Q_SIGNALS:
    // The catalogue of the new language is in place; screens build their texts again.
    void languageChanged(const QString &language);

private:
    void resolve();
    void loadToolkitTranslations();

    QString m_settingsCode;
    QStringList m_systemLanguages;
    QString m_language;
    std::shared_ptr<const AppLocalizations> m_catalogue;
    std::unique_ptr<QTranslator> m_qtTranslator;
    bool m_qtTranslatorInstalled = false;
};

}  // namespace qo
