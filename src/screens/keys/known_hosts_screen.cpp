#include "screens/keys/known_hosts_screen.h"

#include "l10n/app_localizations.h"
#include "screens/screen_parts.h"
#include "services/app/app_state.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/confirm_dialog.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/plain_text.h"
#include "widgets/kit/toast.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace qo {

namespace {

const QString kComponent = QStringLiteral("known_hosts");

}  // namespace

QString KnownHostsScreen::fmt(const DateTime &time) {
    return time.toLocal().toIsoString().left(16).replace(QLatin1Char('T'), QLatin1Char(' '));
}

KnownHostsScreen::KnownHostsScreen(AppState &app, bool embedded, QWidget *parent) : QWidget(parent), m_app(app) {
    setObjectName(QStringLiteral("known-hosts"));
    const auto t = AppLocalizations::of();
    QScrollArea *scroll = scrollingColumn(&m_list);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    if (embedded) {
        outer->addWidget(scroll);
    } else {
        m_clearAll = new QToolButton;
        m_clearAll->setObjectName(QStringLiteral("known-hosts-clear-all"));
        m_clearAll->setIcon(kit::icon(u"cleaning_services"));
        m_clearAll->setToolTip(t->knownHostsClearAll());
        m_clearAll->setAccessibleName(t->knownHostsClearAll());
        connect(m_clearAll, &QToolButton::clicked, this,
                [this] { launchGuarded(confirmClearAll(this, m_app), kComponent); });
        outer->addWidget(pageFrame(t->knownHostsTitle(), scroll, {m_clearAll}));
    }
    connect(&m_app, &AppState::changed, this, &KnownHostsScreen::rebuild);
    rebuild();
}

void KnownHostsScreen::rebuild() {
    const auto t = AppLocalizations::of();
    const kit::UiColors &c = kit::uiColors();
    clearLayout(m_list);
    QList<KnownHost> hosts = m_app.knownHosts();
    std::stable_sort(hosts.begin(), hosts.end(), [](const KnownHost &a, const KnownHost &b) { return a.host < b.host; });
    if (m_clearAll) m_clearAll->setVisible(!hosts.isEmpty());
    if (hosts.isEmpty()) {
        auto *empty = new QWidget;
        empty->setObjectName(QStringLiteral("known-hosts-empty"));
        auto *layout = new QVBoxLayout(empty);
        layout->setAlignment(Qt::AlignCenter);
        auto *icon = kit::plainLabel();
        icon->setPixmap(kit::icon(u"shield", c.onSurfaceDim).pixmap(64, 64));
        icon->setAlignment(Qt::AlignCenter);
        layout->addWidget(icon);
        auto *title = kit::plainLabel(t->knownHostsEmpty());
        title->setAlignment(Qt::AlignCenter);
        layout->addWidget(title);
        auto *hint = kit::plainLabel(t->knownHostsEmptyHint());
        hint->setAlignment(Qt::AlignCenter);
        hint->setWordWrap(true);
        dimLabel(hint);
        QFont f = hint->font();
        f.setPointSizeF(f.pointSizeF() * 0.9);
        hint->setFont(f);
        layout->addWidget(hint);
        m_list->addStretch(1);
        m_list->addWidget(empty);
        m_list->addStretch(2);
        return;
    }
    for (const KnownHost &h : hosts) m_list->addWidget(hostCard(h));
    m_list->addStretch(1);
}

QWidget *KnownHostsScreen::hostCard(const KnownHost &host) {
    const auto t = AppLocalizations::of();
    const kit::UiColors &c = kit::uiColors();
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("known-host-card"));
    card->setAccessibleName(host.key());
    card->setFrameShape(QFrame::StyledPanel);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(12, 10, 8, 10);
    auto *icon = kit::plainLabel();
    icon->setPixmap(kit::icon(u"lock", c.primary).pixmap(22, 22));
    icon->setAlignment(Qt::AlignTop);
    row->addWidget(icon);
    auto *texts = new QVBoxLayout;
    auto *title = kit::plainLabel(host.host + QLatin1Char(':') + QString::number(host.port));
    title->setObjectName(QStringLiteral("known-host-title"));
    QFont mono = monospaceFont();
    mono.setWeight(QFont::DemiBold);
    title->setFont(mono);
    texts->addWidget(title);
    QPalette dim;
    dim.setColor(QPalette::WindowText, c.onSurfaceDim);
    auto *type = kit::plainLabel(host.hostKeyType);
    type->setPalette(dim);
    texts->addWidget(type);
    auto *fingerprint = kit::plainLabel(host.fingerprint);
    fingerprint->setFont(monospaceFont());
    fingerprint->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    fingerprint->setPalette(dim);
    texts->addWidget(fingerprint);
    QString seen = t->knownHostsFirstSeen(fmt(host.firstSeen));
    if (host.lastSeen) seen += QStringLiteral("  ·  ") + t->knownHostsLastSeen(fmt(*host.lastSeen));
    auto *seenLabel = kit::plainLabel(seen);
    seenLabel->setObjectName(QStringLiteral("known-host-seen"));
    seenLabel->setPalette(dim);
    texts->addWidget(seenLabel);
    row->addLayout(texts, 1);

    auto *more = cardMenuButton(
        host.key(), {{QStringLiteral("copy"), t->keysCopyFingerprint()}, {QStringLiteral("delete"), t->actionDelete()}},
        this, [this, host](const QString &entry) {
            if (entry == QStringLiteral("copy")) launchGuarded(copyFingerprint(host), kComponent);
            else launchGuarded(confirmDelete(host), kComponent);
        });
    more->setObjectName(QStringLiteral("known-host-menu"));
    row->addWidget(more, 0, Qt::AlignTop);
    return card;
}

QCoro::Task<void> KnownHostsScreen::copyFingerprint(KnownHost host) {
    QGuiApplication::clipboard()->setText(host.fingerprint);
    kit::Toast::show(this, AppLocalizations::of()->knownHostsFingerprintCopied());
    co_return;
}

QCoro::Task<void> KnownHostsScreen::confirmDelete(KnownHost host) {
    const auto t = AppLocalizations::of();
    QPointer<KnownHostsScreen> self(this);
    const bool yes = co_await kit::confirmAction(
        this, {.title = t->actionDelete(),
               .text = t->knownHostsDeleteConfirm(host.host + QLatin1Char(':') + QString::number(host.port)),
               .primary = t->actionDelete(),
               .destructive = true});
    if (!yes || !self) co_return;
    co_await m_app.deleteKnownHost(host.host, host.port);
}

QCoro::Task<void> KnownHostsScreen::confirmClearAll(QWidget *context, AppState &app) {
    const auto t = AppLocalizations::of();
    QPointer<QWidget> guard(context);
    const bool yes = co_await kit::confirmAction(context, {.title = t->knownHostsClearAll(),
                                                           .text = t->knownHostsClearAllConfirm(),
                                                           .primary = t->knownHostsClearAll(),
                                                           .destructive = true});
    if (!yes || !guard) co_return;
    co_await app.clearAllKnownHosts();
}

}  // namespace qo
