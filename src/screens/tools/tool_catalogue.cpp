#include "screens/tools/tool_catalogue.h"

#include "l10n/app_localizations.h"
#include "screens/screen_parts.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/plain_text.h"

#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace qo {

namespace {

std::shared_ptr<const ToolScreens> &installedScreens() {
    static std::shared_ptr<const ToolScreens> screens = std::make_shared<ToolScreens>();
    return screens;
}

ToolEntry entry(ToolId id, const char *icon, const QString &title, const QString &subtitle, bool autoStart = false) {
    return ToolEntry{id, QString::fromLatin1(icon), title, subtitle, ToolScreenArgs{std::nullopt, autoStart}};
}

}  // namespace

void ToolScreens::add(ToolId id, ToolScreenFactory factory) { m_factories.insert(id, std::move(factory)); }

bool ToolScreens::has(ToolId id) const { return m_factories.contains(id); }

QWidget *ToolScreens::build(ToolId id, const ToolScreenArgs &args) const {
    const auto it = m_factories.constFind(id);
    if (it != m_factories.cend() && *it) {
        if (QWidget *screen = (*it)(args)) return screen;
    }
    return toolPlaceholderScreen(id);
}

void ToolScreens::install(std::shared_ptr<const ToolScreens> screens) {
    installedScreens() = screens ? std::move(screens) : std::make_shared<ToolScreens>();
}

const ToolScreens &ToolScreens::installed() { return *installedScreens(); }

QWidget *ToolEntry::makeScreen() const { return ToolScreens::installed().build(id, args); }

QList<ToolSection> buildToolSections(const AppLocalizations &t) {
    using T = ToolId;
    // Icons are the filled glyphs of the names in the catalogue (the font has no outlined set).
    return {
        {t.toolsSectionGeneric(),
         {
             entry(T::chmod, "calculate", t.toolChmodTitle(), t.toolChmodSubtitle()),
             entry(T::sshKeygen, "vpn_key", t.toolSshKeygenTitle(), t.toolSshKeygenSubtitle()),
             entry(T::crontab, "event_repeat", t.toolCrontabTitle(), t.toolCrontabSubtitle()),
             entry(T::hashes, "fingerprint", t.toolHashTitle(), t.toolHashSubtitle()),
             entry(T::encoders, "swap_horiz", t.toolEncodersTitle(), t.toolEncodersSubtitle()),
             entry(T::passwordGen, "password", t.toolPasswordGenTitle(), t.toolPasswordGenSubtitle()),
             entry(T::timestampConv, "schedule", t.toolTimestampTitle(), t.toolTimestampSubtitle()),
             entry(T::idGen, "tag", t.toolIdGenTitle(), t.toolIdGenSubtitle()),
         }},
        {t.toolsSectionNetwork(),
         {
             entry(T::bandwidth, "speed", t.toolBandwidthTitle(), t.toolBandwidthSubtitle()),
             entry(T::macVendor, "badge", t.toolMacVendorTitle(), t.toolMacVendorSubtitle()),
             entry(T::wakeOnLan, "power_settings_new", t.toolWakeOnLanTitle(), t.toolWakeOnLanSubtitle()),
             entry(T::dnsLookup, "dns", t.toolDnsLookupTitle(), t.toolDnsLookupSubtitle(), true),
             entry(T::whois, "info_outline", t.toolWhoisTitle(), t.toolWhoisSubtitle(), true),
             entry(T::ping, "network_ping", t.toolPingTitle(), t.toolPingSubtitle(), true),
             entry(T::subnetScanner, "lan", t.toolSubnetScannerTitle(), t.toolSubnetScannerSubtitle()),
             entry(T::subnetCalc, "calculate", t.toolSubnetCalcTitle(), t.toolSubnetCalcSubtitle()),
             entry(T::portScanner, "format_list_numbered", t.toolPortScannerTitle(), t.toolPortScannerSubtitle()),
             entry(T::tlsInspector, "security", t.toolTlsInspectorTitle(), t.toolTlsInspectorSubtitle(), true),
             entry(T::httpTester, "http", t.toolHttpTesterTitle(), t.toolHttpTesterSubtitle()),
             entry(T::iperf3, "network_check", t.toolIperfTitle(), t.toolIperfSubtitle()),
         }},
        {t.toolsSectionPower(),
         {
             entry(T::recordings, "fiber_manual_record", t.toolRecordingsTitle(), t.toolRecordingsSubtitle()),
             entry(T::multitail, "dvr", t.toolMultitailTitle(), t.toolMultitailSubtitle()),
             entry(T::sqlite, "storage", t.toolSqliteTitle(), t.toolSqliteSubtitle()),
             entry(T::notes, "sticky_note_2", t.toolNotesTitle(), t.toolNotesSubtitle()),
             entry(T::vnc, "cast_connected", t.toolVncTitle(), t.toolVncSubtitle()),
             entry(T::jwt, "token", t.toolJwtTitle(), t.toolJwtSubtitle()),
             entry(T::formatConv, "swap_horiz", t.toolFormatConvTitle(), t.toolFormatConvSubtitle()),
         }},
    };
}

QList<ToolSection> sortedToolSections(QList<ToolSection> sections) {
    for (ToolSection &s : sections) {
        // Sorted by lower-cased title; the catalogue position breaks a tie, so the order is stable.
        QList<std::pair<QString, qsizetype>> keys;
        for (qsizetype i = 0; i < s.entries.size(); ++i) keys.append({s.entries.at(i).title.toLower(), i});
        std::sort(keys.begin(), keys.end());
        QList<ToolEntry> sorted;
        for (const auto &key : keys) sorted << s.entries.at(key.second);
        s.entries = std::move(sorted);
    }
    return sections;
}

QList<ToolSection> sectionsWithoutVnc(QList<ToolSection> sections) {
    QList<ToolSection> out;
    for (ToolSection &s : sections) {
        s.entries.removeIf([](const ToolEntry &e) { return e.id == ToolId::vnc; });
        if (!s.entries.isEmpty()) out << std::move(s);
    }
    return out;
}

QList<ToolEntry> allToolEntries(const AppLocalizations &texts) {
    QList<ToolEntry> out;
    for (const ToolSection &s : buildToolSections(texts)) out += s.entries;
    return out;
}

std::optional<ToolEntry> findToolEntry(const AppLocalizations &texts, ToolId id) {
    for (const ToolEntry &e : allToolEntries(texts)) {
        if (e.id == id) return e;
    }
    return std::nullopt;
}

QWidget *toolPlaceholderScreen(ToolId id) {
    const auto texts = AppLocalizations::of();
    const std::optional<ToolEntry> e = findToolEntry(*texts, id);
    const kit::UiColors &c = kit::uiColors();
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("tool-placeholder"));
    auto *column = new QVBoxLayout(body);
    column->addStretch(1);
    auto *icon = kit::plainLabel(body);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(
        kit::icon(e ? e->icon : QStringLiteral("handyman"), kit::withAlpha(c.onSurface, 0.3)).pixmap(48, 48));
    column->addWidget(icon);
    auto *subtitle = kit::plainLabel(e ? e->subtitle : QString(), body);
    subtitle->setAlignment(Qt::AlignCenter);
    subtitle->setWordWrap(true);
    dimLabel(subtitle);
    column->addWidget(subtitle);
    column->addStretch(1);
    return pageFrame(e ? e->title : QString(), body, {});
}

}  // namespace qo
