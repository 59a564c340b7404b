#include "screens/files/tracked_uploads_screen.h"

#include "core/clock.h"
#include "l10n/app_localizations.h"
#include "screens/screen_parts.h"
#include "services/app/app_state.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/plain_text.h"
#include "widgets/kit/toast.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace qo {

namespace {

const QString kComponent = QStringLiteral("tracked_uploads");

QLabel *smallLabel(const QString &text, const QColor &colour) {
    auto *label = kit::plainLabel(text);
    QFont f = label->font();
    f.setPixelSize(11);
    label->setFont(f);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
    return label;
}

// A one-line text cut with an ellipsis at the width it gets.
QLabel *elided(const QString &text, const QFont &font) {
    auto *label = kit::plainLabel();
    label->setFont(font);
    label->setToolTip(kit::plainToolTip(text));
    label->setAccessibleName(text);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setMinimumWidth(40);
    label->setText(QFontMetrics(font).elidedText(text, Qt::ElideMiddle, 520));
    return label;
}

}  // namespace

SftpTrackedUploadsScreen::SftpTrackedUploadsScreen(AppState &app, Clock *clock, QWidget *parent)
    : QWidget(parent), m_app(app), m_clock(clock ? clock : &Clock::system()) {
    setObjectName(QStringLiteral("sftp-tracked-uploads"));
    const auto t = AppLocalizations::of();
    m_reuploadAll = new QToolButton;
    m_reuploadAll->setObjectName(QStringLiteral("sftp-reupload-all"));
    m_reuploadAll->setIcon(kit::icon(u"cloud_sync"));
    m_reuploadAll->setIconSize(QSize(22, 22));
    m_reuploadAll->setAutoRaise(true);
    m_reuploadAll->setToolTip(t->sftpReuploadAll());
    m_reuploadAll->setAccessibleName(t->sftpReuploadAll());
    connect(m_reuploadAll, &QToolButton::clicked, this, [this] { launchGuarded(reuploadAll(), kComponent); });
    QScrollArea *scroll = scrollingColumn(&m_list, {0, 0, 0, 16}, 0);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(pageFrame(t->sftpTrackedUploadsTitle(), scroll, {m_reuploadAll}));
    connect(&m_app, &AppState::changed, this, &SftpTrackedUploadsScreen::rebuild);
    rebuild();
}

QString SftpTrackedUploadsScreen::formatRelative(const DateTime &time, const DateTime &now) {
    const auto t = AppLocalizations::of();
    const qint64 seconds = (now.microsecondsSinceEpoch() - time.microsecondsSinceEpoch()) / 1'000'000;
    if (seconds < 60) return t->sftpReuploadJustNow();
    if (seconds < 3600) return t->sftpReuploadMinutesAgo(seconds / 60);
    if (seconds >= 86400) return t->sftpReuploadDaysAgo(seconds / 86400);
    return t->sftpReuploadHoursAgo(seconds / 3600);
}

QString SftpTrackedUploadsScreen::formatSize(qint64 bytes) {
    if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" B");
    if (bytes >= 1024 * 1024) return QString::number(double(bytes) / 1024.0 / 1024.0, 'f', 1) + QStringLiteral(" MB");
    return QString::number(double(bytes) / 1024.0, 'f', 1) + QStringLiteral(" kB");
}

QString SftpTrackedUploadsScreen::basename(const QString &localPath) {
    const qsizetype i = localPath.lastIndexOf(QLatin1Char('\\'));
    return i < 0 ? localPath : localPath.mid(i + 1);
}

void SftpTrackedUploadsScreen::showMessage(const QString &text) {
    kit::Toast::show(this, text);
    Q_EMIT messageShown(text);
}

void SftpTrackedUploadsScreen::rebuild() {
    const auto t = AppLocalizations::of();
    clearLayout(m_list);
    const QList<SftpUploadEntry> &entries = m_app.sftpUploads();
    m_reuploadAll->setEnabled(!m_busy && !entries.isEmpty());
    if (entries.isEmpty()) {
        auto *empty = kit::plainLabel(t->sftpTrackedUploadsEmpty());
        empty->setObjectName(QStringLiteral("sftp-tracked-empty"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setWordWrap(true);
        empty->setContentsMargins(24, 24, 24, 24);
        dimLabel(empty);
        m_list->addStretch(1);
        m_list->addWidget(empty);
        m_list->addStretch(2);
        return;
    }
    for (const SftpUploadEntry &e : entries) m_list->addWidget(row(e));
    m_list->addStretch(1);
}

QWidget *SftpTrackedUploadsScreen::row(const SftpUploadEntry &entry) {
    const auto t = AppLocalizations::of();
    const kit::UiColors &c = kit::uiColors();
    QString connectionName = t->sftpReuploadOneNoSession();
    for (const SSHConnection &conn : m_app.connections()) {
        if (conn.id == entry.connectionId) {
            connectionName = conn.name;
            break;
        }
    }
    const bool stale = !QFileInfo::exists(entry.localPath);

    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("sftp-tracked-row"));
    card->setAccessibleName(entry.remotePath);
    card->setFrameShape(QFrame::NoFrame);
    auto *outer = new QVBoxLayout(card);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *body = new QWidget;
    auto *row = new QHBoxLayout(body);
    row->setContentsMargins(16, 10, 8, 10);
    row->setSpacing(14);
    auto *icon = kit::plainLabel();
    icon->setObjectName(QStringLiteral("sftp-tracked-state"));
    if (stale) {
        icon->setPixmap(kit::icon(u"warning_amber", c.warning).pixmap(24, 24));
        icon->setAccessibleName(QStringLiteral("stale"));
    } else if (entry.lastError) {
        icon->setPixmap(kit::icon(u"error", c.error).pixmap(24, 24));
        icon->setAccessibleName(QStringLiteral("error"));
    } else {
        icon->setPixmap(kit::icon(u"cloud_done", c.success).pixmap(24, 24));
        icon->setAccessibleName(QStringLiteral("ok"));
    }
    row->addWidget(icon, 0, Qt::AlignTop);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    QFont mono = monospaceFont();
    auto *title = elided(entry.remotePath, mono);
    title->setObjectName(QStringLiteral("sftp-tracked-remote"));
    texts->addWidget(title);
    auto *from = elided(connectionName + QStringLiteral(" · ") + basename(entry.localPath), font());
    from->setObjectName(QStringLiteral("sftp-tracked-source"));
    texts->addWidget(from);
    const QString synced = entry.lastSyncedAt ? formatRelative(*entry.lastSyncedAt, m_clock->nowUtc())
                                              : t->sftpReuploadNeverSynced();
    auto *meta = smallLabel(t->sftpReuploadRowMeta(formatSize(entry.localSizeBytes), synced), c.onSurfaceDim);
    meta->setObjectName(QStringLiteral("sftp-tracked-meta"));
    texts->addWidget(meta);
    if (stale) {
        auto *warn = smallLabel(t->sftpReuploadRowStale(), c.warning);
        warn->setObjectName(QStringLiteral("sftp-tracked-stale"));
        texts->addWidget(warn);
    }
    row->addLayout(texts, 1);

    auto *menuButton = new QToolButton;
    menuButton->setObjectName(QStringLiteral("sftp-tracked-menu"));
    menuButton->setAccessibleName(entry.remotePath);
    menuButton->setIcon(kit::icon(u"more_vert"));
    menuButton->setAutoRaise(true);
    menuButton->setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(menuButton);
    QAction *again = menu->addAction(kit::icon(u"cloud_upload"), t->sftpReuploadOne());
    again->setObjectName(QStringLiteral("reupload"));
    again->setEnabled(!stale);
    QAction *forget = menu->addAction(kit::icon(u"delete_outline"), t->sftpUntrack());
    forget->setObjectName(QStringLiteral("untrack"));
    QPointer<SftpTrackedUploadsScreen> self(this);
    connect(again, &QAction::triggered, this, [self, entry] {
        if (self) launchGuarded(self->reuploadOne(entry), kComponent);
    });
    connect(forget, &QAction::triggered, this, [self, entry] {
        if (self) launchGuarded(self->untrack(entry), kComponent);
    });
    menuButton->setMenu(menu);
    row->addWidget(menuButton, 0, Qt::AlignTop);
    outer->addWidget(body);
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    QPalette p = line->palette();
    p.setColor(QPalette::WindowText, c.divider);
    line->setPalette(p);
    outer->addWidget(line);
    return card;
}

QCoro::Task<std::optional<SftpAutoSyncReport>> SftpTrackedUploadsScreen::runSync(
    std::function<QString(const QString &)> failureText) {
    QPointer<SftpTrackedUploadsScreen> self(this);
    m_busy = true;
    m_reuploadAll->setEnabled(false);
    std::optional<SftpAutoSyncReport> report;
    QString failure;
    try {
        auto syncing = m_app.autoSyncSftpUploads(true);
        report = co_await std::move(syncing);
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!self) co_return std::nullopt;
    m_busy = false;
    rebuild();
    if (!report) showMessage(failureText(failure));
    co_return report;
}

QCoro::Task<void> SftpTrackedUploadsScreen::reuploadOne(SftpUploadEntry entry) {
    QPointer<SftpTrackedUploadsScreen> self(this);
    const auto t = AppLocalizations::of();
    SftpUploadEntry now = entry;
    const auto latest = [&] {
        for (const SftpUploadEntry &e : m_app.sftpUploads()) {
            if (e.id == entry.id) now = e;
        }
    };
    latest();
    // Named: a lambda temporary inside a co_await is destroyed twice by g++ 12.
    const std::function<QString(const QString &)> failureText = [t](const QString &why) {
        return t->sftpReuploadOneFailed(why);
    };
    const std::optional<SftpAutoSyncReport> report = co_await runSync(failureText);
    if (!self || !report) co_return;
    latest();
    const QString failed = t->sftpReuploadOneFailed(now.lastError.value_or(QStringLiteral("?")));
    const auto outcome = report->outcomes.constFind(entry.id);
    if (outcome == report->outcomes.constEnd()) {
        showMessage(failed);
        co_return;
    }
    switch (*outcome) {
    case SftpAutoSyncOutcome::uploaded: showMessage(t->sftpReuploadOneOk(now.remotePath)); break;
    case SftpAutoSyncOutcome::upToDate: showMessage(t->sftpReuploadOneUnchanged()); break;
    case SftpAutoSyncOutcome::pathStale: showMessage(t->sftpReuploadOnePathStale()); break;
    case SftpAutoSyncOutcome::noConnection: showMessage(t->sftpReuploadOneNoSession()); break;
    case SftpAutoSyncOutcome::failed: showMessage(failed); break;
    }
}

QCoro::Task<void> SftpTrackedUploadsScreen::reuploadAll() {
    QPointer<SftpTrackedUploadsScreen> self(this);
    const auto t = AppLocalizations::of();
    const std::function<QString(const QString &)> failureText = [t](const QString &why) {
        return t->errorWithDetail(why);
    };
    const std::optional<SftpAutoSyncReport> report = co_await runSync(failureText);
    if (!self || !report) co_return;
    showMessage(t->sftpReuploadDone(report->uploaded(), report->upToDate()));
}

QCoro::Task<void> SftpTrackedUploadsScreen::untrack(SftpUploadEntry entry) {
    co_await m_app.untrackSftpUpload(entry.id);
}

}  // namespace qo
