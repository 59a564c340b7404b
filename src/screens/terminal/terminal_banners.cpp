#include "screens/terminal/terminal_banners.h"

#include "core/observable.h"
#include "l10n/app_localizations.h"
#include "models/records/ssh_key_pair.h"
#include "screens/keys/install_key_flow.h"
#include "screens/list_parts.h"
#include "screens/screen_guard.h"
#include "screens/screen_parts.h"
#include "screens/keys/ssh_keygen_screen.h"
#include "services/app/app_state.h"
#include "services/host_notices/host_notice_store.h"
#include "services/session/ssh_session.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/modal.h"
#include "widgets/kit/plain_text.h"
#include "widgets/terminal/terminal_fonts.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <coroutine>

namespace qo {

namespace {

const QString kComponent = QStringLiteral("TerminalBanners");

// The raised strip every banner sits on; `row` receives its first row.
QFrame *bannerFrame(const char *name, QHBoxLayout **row, QVBoxLayout **column = nullptr) {
    const kit::UiColors &c = kit::uiColors();
    auto *frame = new QFrame;
    frame->setObjectName(QString::fromLatin1(name));
    frame->setAutoFillBackground(true);
    QPalette p = frame->palette();
    p.setColor(QPalette::Window, c.surfaceHigh);
    p.setColor(QPalette::WindowText, c.onSurface);
    frame->setPalette(p);
    auto *col = new QVBoxLayout(frame);
    col->setContentsMargins(12, 6, 8, 6);
    col->setSpacing(2);
    *row = new QHBoxLayout;
    (*row)->setSpacing(10);
    col->addLayout(*row);
    if (column) *column = col;
    return frame;
}

QLabel *iconLabel(QStringView name, const QColor &colour) {
    auto *label = kit::plainLabel();
    label->setPixmap(kit::icon(name, colour).pixmap(20, 20));
    label->setFixedWidth(22);
    return label;
}

QPushButton *textButton(const QString &text, QStringView iconName, const char *name) {
    auto *button = iconName.isEmpty() ? new QPushButton(text) : new QPushButton(kit::icon(iconName), text);
    button->setObjectName(QString::fromLatin1(name));
    button->setFlat(true);
    button->setAccessibleName(text);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QToolButton *closeButton(const QString &tooltip, const char *name) {
    return iconButton(kit::icon(u"close"), tooltip, name);
}

// Resumes the awaiting coroutine once the object is gone (after its destruction has finished).
struct UntilDestroyed {
    QPointer<QObject> object;
    bool await_ready() const noexcept { return object.isNull(); }
    void await_suspend(std::coroutine_handle<> handle) {
        QObject::connect(object, &QObject::destroyed, QCoreApplication::instance(), [handle] {
            QTimer::singleShot(0, QCoreApplication::instance(), [handle] { handle.resume(); });
        });
    }
    void await_resume() const noexcept {}
};

}  // namespace

QString noticeHostKey(const SSHConnection &connection) {
    return connection.host + QLatin1Char(':') + QString::number(connection.port);
}

std::optional<QString> tmuxInstallHint(TmuxInstallFamily family) {
    switch (family) {
        case TmuxInstallFamily::debian:
            return QStringLiteral("sudo apt install tmux");
        case TmuxInstallFamily::fedora:
            return QStringLiteral("sudo dnf install tmux");
        case TmuxInstallFamily::rhel:
            return QStringLiteral("sudo yum install tmux");
        case TmuxInstallFamily::arch:
            return QStringLiteral("sudo pacman -S tmux");
        case TmuxInstallFamily::alpine:
            return QStringLiteral("sudo apk add tmux");
        case TmuxInstallFamily::suse:
            return QStringLiteral("sudo zypper install tmux");
        case TmuxInstallFamily::macos:
            return QStringLiteral("brew install tmux");
        case TmuxInstallFamily::bsd:
            return QStringLiteral("sudo pkg install tmux");
        case TmuxInstallFamily::unknown:
            break;
    }
    return std::nullopt;
}

TerminalBannerStrip::TerminalBannerStrip(AppState &app, HostNoticeStore *store, const QString &sessionId,
                                         QWidget *parent)
    : QWidget(parent),
      m_app(app),
      m_store(store),
      m_sessionId(sessionId),
      m_dismissed(std::make_shared<BannerDismissals>()) {
    setObjectName(QStringLiteral("terminal-banners"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(1);
    connect(&m_app, &AppState::changed, this, [this] { guardedRun(kComponent, "rebuild", [this] { rebuild(); }); });
    rebuild();
}

TerminalBannerStrip::TerminalBannerStrip(AppState &app, HostNoticeStore &store, const QString &sessionId,
                                         QWidget *parent)
    : TerminalBannerStrip(app, &store, sessionId, parent) {}

TerminalBannerStrip::~TerminalBannerStrip() = default;

void TerminalBannerStrip::shareDismissals(std::shared_ptr<BannerDismissals> dismissed) {
    if (!dismissed || dismissed == m_dismissed) return;
    dismissed->keyOffer.unite(m_dismissed->keyOffer);
    dismissed->tmuxMissing.unite(m_dismissed->tmuxMissing);
    m_dismissed = std::move(dismissed);
    rebuild();
}

void TerminalBannerStrip::setSessionId(const QString &sessionId) {
    if (sessionId == m_sessionId) return;
    m_sessionId = sessionId;
    rebuild();
}

std::shared_ptr<SSHSession> TerminalBannerStrip::session() const {
    if (m_sessionId.isEmpty()) return m_app.activeSession();
    for (const auto &s : m_app.sessions()) {
        if (s->id == m_sessionId) return s;
    }
    return nullptr;
}

void TerminalBannerStrip::followProbe(const std::shared_ptr<SSHSession> &s) {
    if (m_probed.lock() == s && (s || !m_probeSubscription)) return;
    m_probeSubscription.reset();
    m_probed = s;
    if (!s) return;
    QPointer<TerminalBannerStrip> self(this);
    m_probeSubscription = std::make_unique<Subscription>(s->tmuxProbe.subscribe([self](const auto &) {
        // The probe publishes from the session engine's flow; rebuild once that has returned.
        if (self)
            QMetaObject::invokeMethod(
                self,
                [self] {
                    if (self) guardedRun(kComponent, "probe rebuild", [&] { self->rebuild(); });
                },
                Qt::QueuedConnection);
    }));
}

bool TerminalBannerStrip::isMuted(const QString &notice, const std::shared_ptr<SSHSession> &s) const {
    return m_store && m_store->isMuted(notice, noticeHostKey(s->connection));
}

void TerminalBannerStrip::muteHost(const QString &notice, const std::shared_ptr<SSHSession> &s) {
    if (m_store) launchGuarded(m_store->mute(notice, noticeHostKey(s->connection)), kComponent);
}

void TerminalBannerStrip::rebuild() {
    clearLayout(m_column);
    m_reconnect = m_tmuxMissing = m_keyOffer = nullptr;
    const std::shared_ptr<SSHSession> s = session();
    followProbe(s);
    if (s && !m_app.showMultitail() && !m_app.showSqlite()) {
        m_reconnect = buildReconnectBanner(s);
        m_tmuxMissing = buildTmuxMissingBanner(s);
        m_keyOffer = buildInstallKeyOfferBanner(s);
    }
    for (QWidget *banner : {m_reconnect, m_tmuxMissing, m_keyOffer}) {
        if (banner) m_column->addWidget(banner);
    }
    setVisible(m_reconnect || m_tmuxMissing || m_keyOffer);
}

QWidget *TerminalBannerStrip::buildReconnectBanner(const std::shared_ptr<SSHSession> &s) {
    if (s->state != SessionState::disconnected && s->state != SessionState::error) return nullptr;
    const auto t = AppLocalizations::of();
    const kit::UiColors &c = kit::uiColors();
    const bool local = isLocalMachineConnection(s->connection);
    QHBoxLayout *row = nullptr;
    QFrame *frame = bannerFrame("reconnect-banner", &row);
    row->addWidget(iconLabel(local ? u"terminal" : u"cloud_off", c.error));
    // Say what happened: a connection that never opened was not lost.
    QString what = t->terminalConnectionLost();
    if (local && s->exitCode) {
        what = t->localTerminalProcessExited(*s->exitCode);
    } else if (s->hostKeyRefusal) {
        what = t->terminalHostKeyRefused();
    } else if (s->loginFailed) {
        what = t->terminalLoginFailed();
    } else if (!s->connectedAt) {
        what = t->terminalConnectFailed();
    }
    auto *text = new ElidedLabel(what);
    text->setObjectName(QStringLiteral("reconnect-banner-text"));
    row->addWidget(text, 1);
    QPushButton *again =
        textButton(local ? t->localTerminalReopen() : t->terminalReconnect(), u"refresh", "reconnect-banner-action");
    std::weak_ptr<SSHSession> weak = s;
    connect(again, &QPushButton::clicked, this, [this, weak] {
        if (auto session = weak.lock()) launchGuarded(m_app.manualReconnect(session), kComponent);
    });
    row->addWidget(again);
    return frame;
}

QWidget *TerminalBannerStrip::buildTmuxMissingBanner(const std::shared_ptr<SSHSession> &s) {
    const std::optional<TmuxProbeResult> &probe = s->tmuxProbe.value();
    if (!probe || m_dismissed->tmuxMissing.contains(s->id) || !s->connection.tmuxAutoAttach || probe->found ||
        isMuted(HostNoticeStore::kTmuxMissing, s))
        return nullptr;
    const auto t = AppLocalizations::of();
    const kit::UiColors &c = kit::uiColors();
    QHBoxLayout *row = nullptr;
    QFrame *frame = bannerFrame("tmux-missing-banner", &row);
    row->addWidget(iconLabel(u"info", c.primary), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title = kit::plainLabel(t->terminalTmuxMissing());
    title->setWordWrap(true);
    texts->addWidget(title);
    if (const std::optional<QString> hint = tmuxInstallHint(probe->family)) {
        auto *hintLabel = kit::plainLabel(t->terminalTmuxMissingHint(*hint));
        hintLabel->setObjectName(QStringLiteral("tmux-missing-hint"));
        QFont font(resolveTerminalFontOn(m_app.settings().fontFamily, hostPlatform()));
        font.setStyleHint(QFont::Monospace);
        hintLabel->setFont(font);
        hintLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
        dimLabel(hintLabel);
        texts->addWidget(hintLabel);
    }
    row->addLayout(texts, 1);
    const QString id = s->id;
    std::weak_ptr<SSHSession> weak = s;
    QPushButton *mute = textButton(t->terminalTmuxMuteHost(), {}, "tmux-missing-mute");
    connect(mute, &QPushButton::clicked, this, [this, weak, id] {
        guardedRun(kComponent, "tmux mute", [&] {
            if (auto session = weak.lock()) muteHost(HostNoticeStore::kTmuxMissing, session);
            m_dismissed->tmuxMissing.insert(id);
            rebuild();
        });
    });
    row->addWidget(mute, 0, Qt::AlignVCenter);
    QToolButton *dismiss = closeButton(t->terminalTmuxDismiss(), "tmux-missing-dismiss");
    connect(dismiss, &QToolButton::clicked, this, [this, id] {
        guardedRun(kComponent, "tmux dismiss", [&] {
            m_dismissed->tmuxMissing.insert(id);
            rebuild();
        });
    });
    row->addWidget(dismiss, 0, Qt::AlignVCenter);
    return frame;
}

QWidget *TerminalBannerStrip::buildInstallKeyOfferBanner(const std::shared_ptr<SSHSession> &s) {
    if (s->state != SessionState::connected || isLocalMachineConnection(s->connection) ||
        s->authMethod != AuthMethod::password || isMuted(HostNoticeStore::kInstallKeyOffer, s) ||
        m_dismissed->keyOffer.contains(s->id))
        return nullptr;
    const auto t = AppLocalizations::of();
    const kit::UiColors &c = kit::uiColors();
    QHBoxLayout *row = nullptr;
    QVBoxLayout *column = nullptr;
    QFrame *frame = bannerFrame("installKeyOfferBanner", &row, &column);
    row->addWidget(iconLabel(u"vpn_key", c.primary), 0, Qt::AlignTop);
    auto *text = kit::plainLabel(t->terminalInstallKeyOffer());
    text->setWordWrap(true);
    row->addWidget(text, 1);
    const QString id = s->id;
    QToolButton *dismiss = closeButton(t->terminalInstallKeyDismiss(), "install-key-offer-dismiss");
    connect(dismiss, &QToolButton::clicked, this, [this, id] {
        guardedRun(kComponent, "offer dismiss", [&] {
            m_dismissed->keyOffer.insert(id);
            rebuild();
        });
    });
    row->addWidget(dismiss, 0, Qt::AlignTop);

    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    std::weak_ptr<SSHSession> weak = s;
    QPushButton *mute = textButton(t->terminalInstallKeyMuteHost(), {}, "install-key-offer-mute");
    connect(mute, &QPushButton::clicked, this, [this, weak, id] {
        guardedRun(kComponent, "offer mute", [&] {
            if (auto session = weak.lock()) muteHost(HostNoticeStore::kInstallKeyOffer, session);
            m_dismissed->keyOffer.insert(id);
            rebuild();
        });
    });
    actions->addWidget(mute);
    const bool haveKey = !m_app.allKeys().isEmpty();
    QPushButton *install = textButton(haveKey ? t->terminalInstallKeyOfferCta() : t->terminalInstallKeyOfferCtaNew(),
                                      haveKey ? u"upload" : u"add", "install-key-offer-cta");
    connect(install, &QPushButton::clicked, this, [this, weak] {
        if (auto session = weak.lock()) launchGuarded(startInstallKeyOffer(session), kComponent);
    });
    actions->addWidget(install);
    column->addLayout(actions);
    return frame;
}

QCoro::Task<void> TerminalBannerStrip::startInstallKeyOffer(std::shared_ptr<SSHSession> session) {
    if (!session) co_return;
    QPointer<TerminalBannerStrip> self(this);
    m_dismissed->keyOffer.insert(session->id);
    rebuild();
    const QList<SSHKeyPair> keys = m_app.allKeys();
    if (keys.isEmpty()) {
        auto *page = new SshKeygenScreen(m_app);
        pushPage(this, page);
        UntilDestroyed closed{page};
        co_await closed;
        co_return;
    }
    std::optional<SSHKeyPair> key;
    if (keys.size() == 1) {
        key = keys.first();
    } else {
        auto picking = pickKeyToInstall(this, keys);
        key = co_await std::move(picking);
    }
    if (!key || !self) co_return;
    auto installing = runInstallKeyFlow(self, m_app, key->publicKey, session);
    co_await std::move(installing);
}

QCoro::Task<std::optional<SSHKeyPair>> TerminalBannerStrip::pickKeyToInstall(QWidget *context, QList<SSHKeyPair> keys) {
    const auto t = AppLocalizations::of();
    auto showing = kit::showAdaptiveSheetOrDialog(
        context,
        [&](kit::ModalDialog *dialog) -> QWidget * {
            dialog->setObjectName(QStringLiteral("install-key-choose-key"));
            dialog->setWindowTitle(t->installKeyPickKeyTitle());
            auto *content = new QWidget;
            auto *column = new QVBoxLayout(content);
            column->setContentsMargins(20, 16, 20, 16);
            column->addWidget(sectionLabel(t->installKeyPickKeyTitle()));
            int index = 0;
            for (const SSHKeyPair &key : keys) {
                const int code = ++index;
                // Two lines: the name, and the fingerprint (or the type) in the fixed-pitch font.
                auto *row = new RowButton;
                row->setObjectName(QStringLiteral("install-key-choice"));
                row->setAccessibleName(key.name);
                auto *line = new QHBoxLayout(row);
                line->setContentsMargins(10, 6, 10, 6);
                line->addWidget(iconLabel(u"vpn_key", kit::uiColors().primary));
                auto *texts = new QVBoxLayout;
                texts->setSpacing(0);
                texts->addWidget(kit::plainLabel(key.name));
                auto *detail = kit::plainLabel(key.fingerprint.value_or(key.type));
                detail->setFont(monospaceFont());
                dimLabel(detail);
                texts->addWidget(detail);
                line->addLayout(texts, 1);
                row->finish();
                QObject::connect(row, &QPushButton::clicked, dialog, [dialog, code] { dialog->done(code); });
                column->addWidget(row);
            }
            column->addStretch(1);
            return content;
        },
        {.isDesktop = false});
    const std::optional<int> picked = co_await std::move(showing);
    if (!picked || *picked < 1 || *picked > keys.size()) co_return std::nullopt;
    co_return keys.at(*picked - 1);
}

}  // namespace qo
