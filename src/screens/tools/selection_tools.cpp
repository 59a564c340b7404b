#include "screens/tools/selection_tools.h"

#include "l10n/app_localizations.h"
#include "screens/screen_parts.h"
#include "screens/tools/tool_catalogue.h"
#include "screens/tools/tool_shelf.h"
#include "utils/tools/selection_classifier.h"
#include "utils/tools/tool_errors.h"
#include "widgets/kit/icons.h"

#include <QAction>
#include <QMenu>

namespace qo {

namespace {

[[noreturn]] void notASelectionTool(ToolId id) {
    throw ToolArgumentError(QStringLiteral("id"), enumName(id) + QStringLiteral(" no la ofrece la selección"),
                            enumName(id));
}

bool startsByItself(ToolId id) {
    return id == ToolId::ping || id == ToolId::dnsLookup || id == ToolId::whois || id == ToolId::tlsInspector;
}

}  // namespace

QString selectionToolName(const AppLocalizations &t, ToolId id) {
    switch (id) {
        case ToolId::ping:
            return t.toolPingTitle();
        case ToolId::dnsLookup:
            return t.toolDnsLookupTitle();
        case ToolId::whois:
            return t.toolWhoisTitle();
        case ToolId::portScanner:
            return t.toolPortScannerTitle();
        case ToolId::subnetCalc:
            return t.toolSubnetCalcTitle();
        case ToolId::tlsInspector:
            return t.toolTlsInspectorTitle();
        case ToolId::macVendor:
            return t.toolMacVendorTitle();
        case ToolId::timestampConv:
            return t.toolTimestampTitle();
        case ToolId::jwt:
            return t.toolJwtTitle();
        case ToolId::hashes:
            return t.toolHashTitle();
        case ToolId::encoders:
            return t.toolEncodersTitle();
        default:
            notASelectionTool(id);
    }
}

QString selectionToolIcon(ToolId id) {
    switch (id) {
        case ToolId::ping:
            return QStringLiteral("network_ping");
        case ToolId::dnsLookup:
            return QStringLiteral("dns");
        case ToolId::whois:
            return QStringLiteral("info_outline");
        case ToolId::portScanner:
            return QStringLiteral("format_list_numbered");
        case ToolId::subnetCalc:
            return QStringLiteral("calculate");
        case ToolId::tlsInspector:
            return QStringLiteral("security");
        case ToolId::macVendor:
            return QStringLiteral("badge");
        case ToolId::timestampConv:
            return QStringLiteral("schedule");
        case ToolId::jwt:
            return QStringLiteral("token");
        case ToolId::hashes:
            return QStringLiteral("fingerprint");
        case ToolId::encoders:
            return QStringLiteral("swap_horiz");
        default:
            notASelectionTool(id);
    }
}

QWidget *selectionToolScreen(ToolId id, const QString &text) {
    selectionToolIcon(id);  // refuses the tools a selection never offers
    return ToolScreens::installed().build(id, ToolScreenArgs{text, startsByItself(id)});
}

QList<QAction *> selectionToolMenuItems(QMenu *menu, const QColor &colour, const QString &text) {
    QList<QAction *> out;
    const auto texts = AppLocalizations::of();
    for (ToolId id : selectionMenuTargets(text, kSelectionMenuLimit)) {
        QAction *action = menu->addAction(kit::icon(selectionToolIcon(id), colour),
                                          texts->terminalOpenInTool(selectionToolName(*texts, id)));
        action->setData(enumName(id));
        out << action;
    }
    return out;
}

std::optional<ToolId> selectionToolOf(const QAction *action) {
    if (!action) return std::nullopt;
    const QList<ToolId> ids = toolIdsFromNames({action->data().toString()});
    if (ids.isEmpty()) return std::nullopt;
    return ids.first();
}

void openSelectionTool(QWidget *context, AppState &app, ToolId id, const QString &text,
                       const OpenInPanel &openInPanel) {
    recordToolAccessLater(app, id);
    if (openInPanel) {
        openInPanel(id, text);
        return;
    }
    pushPage(context, selectionToolScreen(id, text));
}

}  // namespace qo
