#include "screens/settings/cloud_sync_tile.h"

#include "core/log.h"
#include "l10n/app_localizations.h"
#include "screens/settings/backup_flows.h"
#include "screens/screen_guard.h"
#include "screens/screen_parts.h"
#include "services/cloud_sync/cloud_sync_crypto.h"
#include "services/cloud_sync/cloud_sync_service.h"
#include "widgets/dialog_kit.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/plain_text.h"
#include "widgets/tool_content_wrap.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace qo {

using namespace Qt::StringLiterals;

namespace {

const QString kComponent = u"CloudSyncTile"_s;

// The small turning ring a busy button shows in place of its text.
class BusyRing : public QWidget {
public:
    explicit BusyRing(QWidget *parent) : QWidget(parent) {
        setFixedSize(16, 16);
        m_timer.setInterval(60);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_angle = (m_angle + 30) % 360;
            update();
        });
    }

protected:
    void showEvent(QShowEvent *) override { m_timer.start(); }
    void hideEvent(QHideEvent *) override { m_timer.stop(); }
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(kit::uiColors().primary, 2);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        p.drawArc(QRectF(rect()).adjusted(2, 2, -2, -2), -m_angle * 16, 270 * 16);
    }

private:
    QTimer m_timer;
    int m_angle = 0;
};

void setTextColour(QWidget *widget, QPalette::ColorRole role, const QColor &colour) {
    QPalette palette = widget->palette();
    palette.setColor(role, colour);
    widget->setPalette(palette);
}

// A sheet's body: the content padded clear of the edges, as every sheet has it.
QWidget *sheetBody(QWidget *content, kit::ModalDialog *sheet) {
    sheet->setTall(true);
    return new KeyboardSafeSheet(content, sheet);
}

// How a failure of enable() or disable() reads in a sheet.
QString failureText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const CloudSyncStateError &e) {
        return e.text();
    } catch (const CloudSyncArgumentError &e) {
        return u"Invalid argument(s): "_s + e.message();
    } catch (const CloudSyncTimeoutException &e) {
        return e.text();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return u"unknown failure"_s;
    }
}

template <typename Sheet>
Sheet *showSheet(Sheet *sheet) {
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
}

}  // namespace

// ---------------------------------------------------------------- the row

CloudSyncStatusLine cloudSyncStatusLine(const CloudSyncService &sync, const AppLocalizations &t,
                                        const kit::UiColors &colours) {
    const QColor muted = kit::withAlpha(colours.onSurface, 0.6);
    if (!sync.isConfigured()) return {t.cloudSyncOff(), muted};
    // The palette has no tertiary or secondary accent; the warning colour marks the locked state.
    if (sync.isLocked()) return {t.cloudSyncStatusUnlocked(), colours.warning};
    switch (sync.status()) {
    case SyncStatus::syncing:
        return {t.cloudSyncStatusSyncing(), colours.primary};
    case SyncStatus::success:
        return {t.cloudSyncStatusSynced(), colours.success};
    case SyncStatus::error:
        if (sync.lastErrorWasTimeout()) return {t.cloudSyncStatusTimeout(), colours.error};
        return {t.cloudSyncStatusError() + u": "_s + sync.lastError().value_or(QString()), colours.error};
    case SyncStatus::idle:
    case SyncStatus::notConfigured:
        break;
    }
    return {t.cloudSyncStatusSynced(), muted};
}

CloudSyncTile::CloudSyncTile(CloudSyncService &sync, QWidget *parent) : QWidget(parent), m_sync(sync) {
    const auto t = AppLocalizations::of();
    setObjectName(u"cloud-sync-tile"_s);
    setAccessibleName(t->settingsCloudSyncTitle());
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 12, 10);
    row->setSpacing(16);
    auto *leading = kit::plainLabel(this);
    leading->setObjectName(u"cloud-sync-icon"_s);
    leading->setPixmap(kit::icon(u"cloud_sync").pixmap(24, 24));
    row->addWidget(leading, 0, Qt::AlignVCenter);

    auto *column = new QVBoxLayout();
    column->setSpacing(2);
    auto *title = kit::plainLabel(t->settingsCloudSyncTitle(), this);
    title->setObjectName(u"cloud-sync-title"_s);
    column->addWidget(title);
    m_status = sizedLabel(QString(), 11, this, "cloud-sync-status");
    column->addWidget(m_status);
    row->addLayout(column, 1);

    auto *chevron = kit::plainLabel(this);
    chevron->setPixmap(kit::icon(u"chevron_right").pixmap(20, 20));
    row->addWidget(chevron, 0, Qt::AlignVCenter);

    connect(&m_sync, &CloudSyncService::changed, this,
            [this] { guardedRun(kComponent, "refresh", [this] { refresh(); }); });
    connect(&kit::themeNotifier(), &kit::ThemeNotifier::themeChanged, this,
            [this] { guardedRun(kComponent, "refresh", [this] { refresh(); }); });
    refresh();
}

void CloudSyncTile::refresh() {
    const CloudSyncStatusLine line = cloudSyncStatusLine(m_sync, *AppLocalizations::of(), kit::uiColors());
    m_status->setText(line.text);
    setTextColour(m_status, QPalette::WindowText, line.colour);
    setAccessibleDescription(line.text);
}

void CloudSyncTile::activate() {
    if (!m_sync.isConfigured())
        showCloudSyncSetupSheet(this, m_sync);
    else if (m_sync.isLocked())
        showCloudSyncUnlockSheet(this, m_sync);
    else
        showCloudSyncManageSheet(this, m_sync);
}

void CloudSyncTile::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        guardedRun(kComponent, "activate", [this] { activate(); });
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void CloudSyncTile::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        guardedRun(kComponent, "activate", [this] { activate(); });
        return;
    }
    QWidget::keyPressEvent(event);
}

void CloudSyncTile::enterEvent(QEnterEvent *event) {
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void CloudSyncTile::leaveEvent(QEvent *event) {
    m_hovered = false;
    update();
    QWidget::leaveEvent(event);
}

void CloudSyncTile::paintEvent(QPaintEvent *) {
    const kit::UiColors &colours = kit::uiColors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (m_hovered) {
        p.setPen(Qt::NoPen);
        p.setBrush(kit::withAlpha(colours.onSurface, 0.04));
        p.drawRoundedRect(box, 12, 12);
    }
    if (hasFocus()) {
        p.setPen(QPen(colours.primary, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box, 12, 12);
    }
}

QWidget *makeCloudSyncTile(CloudSyncService *sync, QWidget *parent) {
    if (!sync || !sync->isConfigured()) return nullptr;
    return new CloudSyncTile(*sync, parent);
}

// ---------------------------------------------------------------- setup sheet

CloudSyncSetupSheet::CloudSyncSetupSheet(QWidget *parent, CloudSyncService &sync)
    : kit::ModalDialog(parent, Placement::bottomSheet), m_sync(sync) {
    const auto t = AppLocalizations::of();
    setObjectName(u"cloud-sync-setup-sheet"_s);
    setWindowTitle(t->cloudSyncSetupTitle());

    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(dialogHeading(t->cloudSyncSetupTitle(), content, "cloud-sync-setup-title"));
    layout->addWidget(sizedLabel(t->cloudSyncSetupHelp(), 12, content, "cloud-sync-setup-help"));

    const auto providerBox = [&](const QString &text, CloudProvider provider, const char *name) {
        auto *box = new QCheckBox(text, content);
        box->setObjectName(QString::fromLatin1(name));
        box->setAccessibleName(text);
        makeCheckBoxVisible(box);
        // Providers in the order they were ticked.
        connect(box, &QCheckBox::toggled, this, [this, provider](bool on) {
            m_chosenOrder.removeAll(provider);
            if (on) m_chosenOrder.append(provider);
        });
        layout->addWidget(box);
        return box;
    };
    m_apple = providerBox(t->cloudSyncProviderApple(), CloudProvider::apple, "cloud-sync-apple");
    m_google = providerBox(t->cloudSyncProviderGoogle(), CloudProvider::google, "cloud-sync-google");

    layout->addSpacing(4);
    auto *passLabel = kit::plainLabel(t->cloudSyncPassphraseLabel(), content);
    m_passphrase = hiddenPassphraseField(t->cloudSyncPassphraseLabel(), content, "cloud-sync-passphrase");
    passLabel->setBuddy(m_passphrase);
    layout->addWidget(passLabel);
    layout->addWidget(m_passphrase);
    QLabel *hint = sizedLabel(t->cloudSyncPassphraseHint(), 12, content, "cloud-sync-passphrase-hint");
    dimLabel(hint);
    layout->addWidget(hint);
    auto *confirmLabel = kit::plainLabel(t->cloudSyncPassphraseConfirmLabel(), content);
    m_confirm = hiddenPassphraseField(t->cloudSyncPassphraseConfirmLabel(), content, "cloud-sync-passphrase-confirm");
    confirmLabel->setBuddy(m_confirm);
    layout->addWidget(confirmLabel);
    layout->addWidget(m_confirm);
    m_error = formErrorLine(content, "cloud-sync-setup-error");
    layout->addWidget(m_error);

    layout->addSpacing(8);
    m_enable = dialogButton(t->cloudSyncEnable(), {}, content, "cloud-sync-enable");
    m_enable->setAccessibleName(t->cloudSyncEnable());
    m_enable->setMinimumHeight(36);
    auto *buttonRow = new QHBoxLayout(m_enable);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    m_ring = new BusyRing(m_enable);
    m_ring->hide();
    buttonRow->addWidget(m_ring, 0, Qt::AlignCenter);
    layout->addWidget(m_enable);
    connect(m_enable, &QPushButton::clicked, this, [this] { launchGuarded(enable(), kComponent); });
    layout->addStretch();

    setContent(sheetBody(content, this));
    content->setMinimumWidth(420);
}

void CloudSyncSetupSheet::setError(const QString &text) { setFormError(m_error, text); }

void CloudSyncSetupSheet::setBusy(bool busy) {
    m_busy = busy;
    m_enable->setEnabled(!busy);
    m_enable->setText(busy ? QString() : AppLocalizations::of()->cloudSyncEnable());
    m_ring->setVisible(busy);
}

QCoro::Task<void> CloudSyncSetupSheet::enable() {
    if (m_busy) co_return;
    const auto t = AppLocalizations::of();
    setError({});
    // As typed, never trimmed.
    const QString passphrase = m_passphrase->text();
    if (passphrase.size() < CloudSyncCrypto::kMinPassphraseLength) {
        setError(t->cloudSyncTooShort());
        co_return;
    }
    if (passphrase != m_confirm->text()) {
        setError(t->cloudSyncMismatch());
        co_return;
    }
    if (m_chosenOrder.isEmpty()) {
        setError(t->cloudSyncPickProvider());
        co_return;
    }
    setBusy(true);
    QPointer<CloudSyncSetupSheet> self(this);
    std::exception_ptr failure;
    try {
        co_await m_sync.enable(passphrase, m_chosenOrder);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        debugLog(kComponent, u"enable failed: "_s + failureText(failure));
        setBusy(false);
        setError(failureText(failure));
        co_return;
    }
    accept();
}

// ---------------------------------------------------------------- unlock sheet

CloudSyncUnlockSheet::CloudSyncUnlockSheet(QWidget *parent, CloudSyncService &sync)
    : kit::ModalDialog(parent, Placement::bottomSheet), m_sync(sync) {
    const auto t = AppLocalizations::of();
    setObjectName(u"cloud-sync-unlock-sheet"_s);
    setWindowTitle(t->cloudSyncUnlockTitle());

    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(dialogHeading(t->cloudSyncUnlockTitle(), content, "cloud-sync-unlock-title"));
    layout->addWidget(sizedLabel(t->cloudSyncUnlockHelp(), 12, content, "cloud-sync-unlock-help"));
    layout->addSpacing(4);
    auto *passLabel = kit::plainLabel(t->cloudSyncPassphraseLabel(), content);
    m_passphrase = hiddenPassphraseField(t->cloudSyncPassphraseLabel(), content, "cloud-sync-unlock-passphrase");
    passLabel->setBuddy(m_passphrase);
    layout->addWidget(passLabel);
    layout->addWidget(m_passphrase);
    m_error = formErrorLine(content, "cloud-sync-unlock-error");
    layout->addWidget(m_error);
    layout->addSpacing(8);
    m_unlock = dialogButton(t->cloudSyncUnlock(), {}, content, "cloud-sync-unlock");
    m_unlock->setMinimumHeight(36);
    layout->addWidget(m_unlock);
    layout->addStretch();
    connect(m_unlock, &QPushButton::clicked, this, [this] { launchGuarded(tryUnlock(), kComponent); });
    connect(m_passphrase, &QLineEdit::returnPressed, this, [this] { launchGuarded(tryUnlock(), kComponent); });

    setContent(sheetBody(content, this));
    content->setMinimumWidth(420);
    m_passphrase->setFocus();
}

QCoro::Task<void> CloudSyncUnlockSheet::tryUnlock() {
    // The check is slow on purpose; a second Enter meanwhile is the same attempt.
    if (m_checking) co_return;
    m_checking = true;
    m_unlock->setEnabled(false);
    QPointer<CloudSyncUnlockSheet> self(this);
    CloudSyncService &sync = m_sync;
    bool unlocked = false;
    try {
        unlocked = co_await sync.unlock(m_passphrase->text());
    } catch (const std::exception &error) {
        debugLog(kComponent, u"unlock failed: "_s + QString::fromUtf8(error.what()));
    }
    if (!self) co_return;
    m_checking = false;
    m_unlock->setEnabled(true);
    if (!unlocked) {
        setFormError(m_error, AppLocalizations::of()->cloudSyncBadPassphrase());
        co_return;
    }
    accept();
    launchGuarded(sync.syncNow(), kComponent);
}

// ---------------------------------------------------------------- manage sheet

CloudSyncManageSheet::CloudSyncManageSheet(QWidget *parent, CloudSyncService &sync)
    : kit::ModalDialog(parent, Placement::bottomSheet), m_sync(sync) {
    const auto t = AppLocalizations::of();
    setObjectName(u"cloud-sync-manage-sheet"_s);
    setWindowTitle(t->cloudSyncManage());

    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(dialogHeading(t->cloudSyncManage(), content, "cloud-sync-manage-title"));
    layout->addSpacing(8);
    const auto rowButton = [&](const QString &text, QStringView iconName, const char *name) {
        QPushButton *button = dialogButton(text, kit::icon(iconName), content, name);
        button->setFlat(true);
        button->setStyleSheet(u"text-align: left; padding: 8px;"_s);
        button->setIconSize(QSize(20, 20));
        layout->addWidget(button);
        return button;
    };
    m_syncNow = rowButton(t->cloudSyncSyncNow(), u"sync", "cloud-sync-sync-now");
    m_disable = rowButton(t->cloudSyncDisable(), u"cloud_off", "cloud-sync-disable");
    m_disable->setIcon(kit::icon(u"cloud_off", kit::uiColors().error));
    setTextColour(m_disable, QPalette::ButtonText, kit::uiColors().error);
    m_error = formErrorLine(content, "cloud-sync-manage-error");
    layout->addWidget(m_error);
    layout->addStretch();
    connect(m_syncNow, &QPushButton::clicked, this,
            [this] { guardedRun(kComponent, "sync now", [this] { syncNow(); }); });
    connect(m_disable, &QPushButton::clicked, this, [this] { launchGuarded(disable(), kComponent); });

    setContent(sheetBody(content, this));
    content->setMinimumWidth(420);
    m_syncNow->setFocus();
}

void CloudSyncManageSheet::syncNow() {
    CloudSyncService &sync = m_sync;
    accept();
    launchGuarded(sync.syncNow(), kComponent);
}

QCoro::Task<void> CloudSyncManageSheet::disable() {
    QPointer<CloudSyncManageSheet> self(this);
    m_disable->setEnabled(false);
    try {
        co_await m_sync.disable();
    } catch (const std::exception &error) {
        debugLog(kComponent, u"disable failed: "_s + QString::fromUtf8(error.what()));
        if (!self) co_return;
        m_disable->setEnabled(true);
        setFormError(m_error, AppLocalizations::of()->errorWithDetail(QString::fromUtf8(error.what())));
        co_return;
    }
    if (self) accept();
}

CloudSyncSetupSheet *showCloudSyncSetupSheet(QWidget *context, CloudSyncService &sync) {
    return showSheet(new CloudSyncSetupSheet(context, sync));
}

CloudSyncUnlockSheet *showCloudSyncUnlockSheet(QWidget *context, CloudSyncService &sync) {
    return showSheet(new CloudSyncUnlockSheet(context, sync));
}

CloudSyncManageSheet *showCloudSyncManageSheet(QWidget *context, CloudSyncService &sync) {
    return showSheet(new CloudSyncManageSheet(context, sync));
}

}  // namespace qo
