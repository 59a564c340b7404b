#include "screens/tunnels/tunnels_screen.h"

#include "l10n/app_localizations.h"
#include "screens/screen_parts.h"
#include "screens/tunnels/tunnel_editor_screen.h"
#include "services/app/app_state.h"
#include "widgets/desktop_panel.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/confirm_dialog.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/plain_text.h"
#include "widgets/kit/toast.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace qo {

namespace {

const QString kComponent = QStringLiteral("tunnels");

UrlOpener defaultOpener() {
    return [](const QUrl &url) { return QDesktopServices::openUrl(url); };
}

UrlOpener &urlOpener() {
    static UrlOpener opener = defaultOpener();
    return opener;
}

QString portText(const std::optional<qint64> &port) { return port ? QString::number(*port) : QString(); }

// What a stopped tunnel forwards, from its saved fields.
QString savedLabel(const Tunnel &t) {
    const QString host = t.remoteHost.value_or(QString());
    switch (t.type) {
    case TunnelType::dynamic:
        return QStringLiteral("SOCKS5 dyn :") + QString::number(t.localPort);
    case TunnelType::remote:
        return QStringLiteral("-R :") + portText(t.remotePort) + QStringLiteral(" (server) → ") + host +
               QLatin1Char(':') + QString::number(t.localPort);
    case TunnelType::local:
        break;
    }
    return QStringLiteral("-L ") + QString::number(t.localPort) + QStringLiteral(" → ") + host + QLatin1Char(':') +
           portText(t.remotePort);
}

const char16_t *typeIcon(TunnelType type) {
    switch (type) {
    case TunnelType::dynamic:
        return u"cloud";
    case TunnelType::remote:
        return u"restore";
    case TunnelType::local:
        break;
    }
    return u"swap_horiz";
}

void setTextColour(QWidget *w, const QColor &colour) {
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, colour);
    w->setPalette(p);
}

}  // namespace

void TunnelsScreen::setUrlOpener(UrlOpener opener) { urlOpener() = opener ? std::move(opener) : defaultOpener(); }

QString TunnelsScreen::toggleKey(const QString &tunnelId) { return QStringLiteral("tunnel-toggle-") + tunnelId; }

TunnelsScreen::TunnelsScreen(AppState &app, TunnelService &tunnels, bool embedded, QWidget *parent)
    : QWidget(parent), m_app(app), m_tunnels(tunnels), m_embedded(embedded) {
    setObjectName(QStringLiteral("tunnels-screen"));
    const auto t = AppLocalizations::of();
    // Room at the bottom so the add button never covers the last row's buttons.
    QScrollArea *scroll = scrollingColumn(&m_list, {12, 12, 12, 72}, 8);
    m_body = scroll;
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    if (embedded) {
        outer->addWidget(scroll);
        // No backdrop of its own: the work area shows through.
        scroll->viewport()->setAutoFillBackground(false);
    } else {
        outer->addWidget(pageFrame(t->menuTunnels(), scroll, {}));
    }

    // The floating add button, small when embedded.
    m_add = new QToolButton(this);
    m_add->setObjectName(QStringLiteral("tunnel-add"));
    m_add->setIcon(kit::icon(u"add", kit::uiColors().onPrimary));
    const int size = embedded ? 40 : 56;
    m_add->setFixedSize(size, size);
    m_add->setIconSize(QSize(size / 2, size / 2));
    m_add->setToolTip(t->tunnelNew());
    m_add->setAccessibleName(t->tunnelNew());
    const QColor primary = kit::uiColors().primary;
    m_add->setStyleSheet(QStringLiteral("QToolButton { background-color: %1; border: none; border-radius: %2px; }"
                                        "QToolButton:hover { background-color: %3; }")
                             .arg(primary.name())
                             .arg(embedded ? 12 : 16)
                             .arg(primary.lighter(115).name()));
    connect(m_add, &QToolButton::clicked, this, [this] { newTunnel(this, m_app); });
    m_add->raise();

    connect(&m_app, &AppState::changed, this, &TunnelsScreen::rebuild);
    connect(&m_tunnels, &TunnelService::changed, this, &TunnelsScreen::rebuild);
    rebuild();
}

void TunnelsScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    placeAddButton();
}

void TunnelsScreen::placeAddButton() {
    const int margin = 16;
    m_add->move(width() - m_add->width() - margin, height() - m_add->height() - margin);
    m_add->raise();
}

void TunnelsScreen::newTunnel(QWidget *context, AppState &app) { editTunnel(context, app, std::nullopt); }

void TunnelsScreen::editTunnel(QWidget *context, AppState &app, std::optional<Tunnel> tunnel) {
    if (DesktopPanelController *panel = DesktopPanelController::of(context)) {
        QPointer<DesktopPanelController> guard(panel);
        panel->openDetail(new TunnelEditorScreen(app, std::move(tunnel), true, [guard] {
            if (guard) guard->closeDetail();
        }));
        return;
    }
    pushPage(context, new TunnelEditorScreen(app, std::move(tunnel), false, {}));
}

void TunnelsScreen::rebuild() {
    const auto t = AppLocalizations::of();
    const kit::UiColors &c = kit::uiColors();
    clearLayout(m_list);
    const QList<Tunnel> &tunnels = m_app.tunnels();
    if (tunnels.isEmpty()) {
        m_list->addStretch(1);
        auto *icon = kit::plainLabel();
        icon->setObjectName(QStringLiteral("tunnels-empty-icon"));
        icon->setAlignment(Qt::AlignCenter);
        icon->setPixmap(kit::icon(u"swap_horiz", kit::withAlpha(c.onSurface, 0.3)).pixmap(64, 64));
        m_list->addWidget(icon);
        auto *empty = kit::plainLabel(t->tunnelEmpty());
        empty->setObjectName(QStringLiteral("tunnels-empty"));
        empty->setAlignment(Qt::AlignCenter);
        m_list->addWidget(empty);
        auto *hint = kit::plainLabel(t->tunnelEmptyHint());
        hint->setObjectName(QStringLiteral("tunnels-empty-hint"));
        hint->setAlignment(Qt::AlignCenter);
        hint->setWordWrap(true);
        QFont f = hint->font();
        f.setPixelSize(12);
        hint->setFont(f);
        setTextColour(hint, kit::withAlpha(c.onSurface, 0.5));
        m_list->addWidget(hint);
    }
    for (const Tunnel &tunnel : tunnels) m_list->addWidget(tunnelRow(tunnel));
    m_list->addStretch(1);
    placeAddButton();
}

QWidget *TunnelsScreen::tunnelRow(const Tunnel &tunnel) {
    const auto t = AppLocalizations::of();
    const kit::UiColors &c = kit::uiColors();
    const bool running = m_tunnels.isRunning(tunnel.id);

    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("tunnel-row"));
    card->setAccessibleName(tunnel.name);
    card->setFrameShape(QFrame::StyledPanel);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(12, 8, 8, 8);

    auto *icon = kit::plainLabel();
    icon->setObjectName(QStringLiteral("tunnel-icon"));
    icon->setPixmap(
        kit::icon(typeIcon(tunnel.type), running ? c.success : kit::withAlpha(c.onSurface, 0.6)).pixmap(22, 22));
    row->addWidget(icon);
    row->addSpacing(4);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title = kit::plainLabel(tunnel.name);
    title->setObjectName(QStringLiteral("tunnel-name"));
    QFont tf = title->font();
    tf.setWeight(QFont::DemiBold);
    title->setFont(tf);
    texts->addWidget(title);
    const QString subtitle = running ? m_tunnels.endpointFor(tunnel.id).value_or(QString()) : savedLabel(tunnel);
    auto *sub = kit::plainLabel(subtitle);
    sub->setObjectName(QStringLiteral("tunnel-endpoint"));
    QFont mono = monospaceFont();
    mono.setPixelSize(11);
    sub->setFont(mono);
    sub->setTextInteractionFlags(Qt::TextSelectableByMouse);
    dimLabel(sub);
    texts->addWidget(sub);
    row->addLayout(texts, 1);

    if (running && tunnel.type == TunnelType::local) {
        auto *browser = new QToolButton;
        browser->setObjectName(QStringLiteral("tunnel-browser-") + tunnel.id);
        browser->setIcon(kit::icon(u"open_in_browser"));
        browser->setAutoRaise(true);
        browser->setToolTip(t->tunnelOpenInBrowser());
        browser->setAccessibleName(t->tunnelOpenInBrowser());
        connect(browser, &QToolButton::clicked, this, [this, tunnel] { openInBrowser(tunnel); });
        row->addWidget(browser);
    }

    auto *toggleButton = new QToolButton;
    toggleButton->setObjectName(toggleKey(tunnel.id));
    toggleButton->setIcon(running ? kit::icon(u"stop", c.error) : kit::icon(u"play_arrow", c.success));
    toggleButton->setIconSize(QSize(22, 22));
    toggleButton->setAutoRaise(true);
    toggleButton->setCheckable(false);
    toggleButton->setEnabled(!m_busy.contains(tunnel.id));
    toggleButton->setAccessibleName(tunnel.name);
    connect(toggleButton, &QToolButton::clicked, this,
            [this, tunnel, running] { launchGuarded(toggle(tunnel, running), kComponent); });
    row->addWidget(toggleButton);

    const QList<std::pair<QString, QString>> entries = {{QStringLiteral("edit"), t->actionEdit()},
                                                        {QStringLiteral("delete"), t->actionDelete()}};
    const QStringList icons = {QStringLiteral("edit"), QStringLiteral("delete")};
    const auto run = [this, tunnel](const QString &entry) { runMenuEntry(entry, tunnel); };
    QToolButton *more = cardMenuButton(tunnel.name, entries, this, run, icons);
    more->setObjectName(QStringLiteral("tunnel-menu"));
    row->addWidget(more);

    return cardRowWithMenu(card, this, entries, run, icons);
}

void TunnelsScreen::runMenuEntry(const QString &entry, const Tunnel &tunnel) {
    if (entry == QStringLiteral("edit")) editTunnel(this, m_app, tunnel);
    else if (entry == QStringLiteral("delete")) launchGuarded(confirmDelete(tunnel), kComponent);
}

void TunnelsScreen::openInBrowser(const Tunnel &tunnel) {
    QPointer<QWidget> window(this->window());
    openTunnelInBrowser(this, tunnel.localPort, [window](const QString &text) {
        if (window) kit::Toast::show(window, text);
    }, urlOpener());
}

QCoro::Task<void> TunnelsScreen::toggle(Tunnel tunnel, bool running) {
    const auto t = AppLocalizations::of();
    if (m_busy.contains(tunnel.id)) co_return;
    QPointer<TunnelsScreen> self(this);
    QPointer<QWidget> window(this->window());
    AppState *app = &m_app;
    const QString connectionId = tunnel.connectionId;
    const QString id = tunnel.id;
    // Lives in this task, not in the screen: the toggle may outlast the screen.
    TunnelServiceRunner runner(m_tunnels);
    JournalRecorder &journal = m_app.journal();
    m_busy.insert(id);
    rebuild();
    try {
        co_await toggleTunnel([app, connectionId] { return app->ensureSessionForConnection(connectionId); },
                              journal,
                              [window](const QString &text) {
                                  if (window) kit::Toast::show(window, text);
                              },
                              runner, running, TunnelToggleTexts::from(*t), tunnel);
    } catch (const std::exception &error) {
        // Only the session's set-up can fail here; the toggle reports the tunnel's own failures.
        if (window) kit::Toast::show(window, t->errorWithDetail(QString::fromUtf8(error.what())));
    }
    if (!self) co_return;
    m_busy.remove(id);
    rebuild();
}

QCoro::Task<void> TunnelsScreen::confirmDelete(Tunnel tunnel) {
    const auto t = AppLocalizations::of();
    QPointer<TunnelsScreen> self(this);
    const bool yes = co_await kit::confirmAction(
        this, {.title = t->actionDelete(), .text = t->deleteConfirm(tunnel.name), .primary = t->actionDelete(),
               .destructive = true});
    if (!yes || !self) co_return;
    // The service and AppState outlive the screen: the delete finishes even if the screen goes.
    TunnelService &tunnels = m_tunnels;
    AppState &app = m_app;
    co_await tunnels.stop(tunnel.id);
    co_await app.deleteTunnel(tunnel.id);
}

}  // namespace qo
