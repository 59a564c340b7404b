#include "screens/tools/tool_shelf.h"

#include "l10n/app_localizations.h"
#include "screens/screen_parts.h"
#include "screens/tools/tool_catalogue.h"
#include "services/app/app_state.h"
#include "services/session/ssh_session.h"
#include "widgets/kit/page_stack.h"
#include "widgets/kit/toast.h"

namespace qo {

namespace {

const QString kComponent = QStringLiteral("tools");

// The active session's SSH client, or none (no session, telnet, a local shell, not connected).
std::shared_ptr<SshClient> activeClient(AppState &app) {
    const auto session = app.activeSession();
    if (!session || session->state != SessionState::connected) return nullptr;
    return session->client;
}

void closeCurrentPage(QWidget *context) {
    kit::PageStack *stack = pageStackOf(context);
    if (stack && stack->count() > 1) stack->pop();
}

}  // namespace

ToolSelectionHost::ToolSelectionHost(std::function<void(ToolId)> select, QWidget *parent)
    : QWidget(parent), m_select(std::move(select)) {
    setObjectName(QStringLiteral("tool-selection-host"));
}

void ToolSelectionHost::select(ToolId id) const {
    if (m_select) m_select(id);
}

ToolSelectionHost *ToolSelectionHost::maybeOf(const QWidget *widget) {
    for (auto *w = const_cast<QWidget *>(widget); w; w = w->parentWidget()) {
        if (auto *host = qobject_cast<ToolSelectionHost *>(w)) return host;
    }
    return nullptr;
}

void recordToolAccessLater(AppState &app, ToolId id) { launchGuarded(app.recordToolAccess(id), kComponent); }

void openSqliteTab(QWidget *context, AppState &app) {
    const auto client = activeClient(app);
    if (!client) {
        kit::Toast::show(context, AppLocalizations::of()->sqliteNoSession());
        return;
    }
    app.openSqlite(client);
    closeCurrentPage(context);
}

void openMultitailTab(QWidget *context, AppState &app) {
    const auto client = activeClient(app);
    if (!client) {
        kit::Toast::show(context, AppLocalizations::of()->multitailNoSession());
        return;
    }
    app.openMultitail(client);
    closeCurrentPage(context);
}

void handleToolTap(QWidget *context, AppState &app, const ToolEntry &entry, bool record) {
    if (record) recordToolAccessLater(app, entry.id);
    if (entry.id == ToolId::multitail) return openMultitailTab(context, app);
    if (entry.id == ToolId::sqlite) return openSqliteTab(context, app);
    if (ToolSelectionHost *host = ToolSelectionHost::maybeOf(context)) {
        host->select(entry.id);
        return;
    }
    pushPage(context, entry.makeScreen());
}

}  // namespace qo
