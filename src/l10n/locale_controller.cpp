#include "l10n/locale_controller.h"

#include "core/log.h"
#include "l10n/catalogue.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <stdexcept>

namespace qo {
namespace {

LocaleController *g_installed = nullptr;

// Qt ships Portuguese and Chinese only with a country: Brazilian Portuguese and simplified Chinese.
QString toolkitTranslationFile(const QString &language) {
    if (language == QLatin1String("pt")) return QStringLiteral("qtbase_pt_BR");
    if (language == QLatin1String("zh")) return QStringLiteral("qtbase_zh_CN");
    return QStringLiteral("qtbase_") + language;
}

}  // namespace

std::shared_ptr<const AppLocalizations> AppLocalizations::maybeOf(const QObject *) {
    return g_installed ? g_installed->catalogue() : nullptr;
}

std::shared_ptr<const AppLocalizations> AppLocalizations::of(const QObject *context) {
    if (auto catalogue = maybeOf(context)) return catalogue;
    throw std::logic_error("AppLocalizations::of: no catalogue is installed");
}

LocaleController::LocaleController(QObject *parent) : QObject(parent) {
    m_systemLanguages = QLocale::system().uiLanguages();
    resolve();
}

LocaleController::~LocaleController() {
    if (g_installed == this) g_installed = nullptr;
    if (m_qtTranslatorInstalled && QCoreApplication::instance()) {
        QCoreApplication::removeTranslator(m_qtTranslator.get());
    }
}

void LocaleController::install() { g_installed = this; }

void LocaleController::setSettingsCode(const QString &code) {
    if (code == m_settingsCode) return;
    m_settingsCode = code;
    resolve();
}

void LocaleController::setSystemLanguages(const QStringList &preferredLanguages) {
    if (preferredLanguages == m_systemLanguages) return;
    m_systemLanguages = preferredLanguages;
    resolve();
}

bool LocaleController::toolkitTranslationsLoaded() const { return m_qtTranslator && !m_qtTranslator->isEmpty(); }

void LocaleController::resolve() {
    const QString language = resolveScreenLanguage(m_settingsCode, m_systemLanguages);
    if (language == m_language) return;
    m_language = language;
    m_catalogue = lookupAppLocalizations(language);
    // Dates and numbers that the toolkit formats follow the screens' language too.
    QLocale::setDefault(QLocale(language));
    loadToolkitTranslations();
    Q_EMIT languageChanged(m_language);
}

void LocaleController::loadToolkitTranslations() {
    if (m_qtTranslatorInstalled) {
        QCoreApplication::removeTranslator(m_qtTranslator.get());
        m_qtTranslatorInstalled = false;
    }
    m_qtTranslator = std::make_unique<QTranslator>();
    const QString file = toolkitTranslationFile(m_language);
    if (!m_qtTranslator->load(file, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        debugLog(QStringLiteral("catálogo"), QStringLiteral("no se pudieron cargar las traducciones de Qt: ") + file);
        return;
    }
    if (QCoreApplication::instance()) m_qtTranslatorInstalled = QCoreApplication::installTranslator(m_qtTranslator.get());
}

}  // namespace qo
