#include "widgets/lock/lock_screen.h"

#include "widgets/kit/app_palette.h"
#include "widgets/kit/icons.h"

#include "core/log.h"
#include "l10n/app_localizations.h"
#include "services/lock/lock_controller.h"
#include "widgets/dialog_kit.h"
#include "widgets/kit/plain_text.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace qo {

namespace {

QLabel *centredLabel(QWidget *parent, const char *name, double scale, bool bold) {
    auto *label = kit::plainLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    font.setBold(bold);
    label->setFont(font);
    return label;
}

}  // namespace

LockScreen::LockScreen(LockController *controller, BiometricService *biometric, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_biometric(biometric) {
    setObjectName(QStringLiteral("lockScreen"));
    // Opaque: nothing of the pages underneath shows through.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    const auto texts = AppLocalizations::of(this);
    auto *outer = new QVBoxLayout(this);
    outer->addStretch(1);
    auto *column = new QVBoxLayout();
    column->setSpacing(12);

    auto *icon = kit::plainLabel(this);
    icon->setObjectName(QStringLiteral("lockIcon"));
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(kit::icon(u"lock", kit::uiColors().primary).pixmap(72, 72));
    column->addWidget(icon);

    QLabel *title = centredLabel(this, "title", 1.8, true);
    title->setText(texts->lockTitle());
    column->addWidget(title);
    QLabel *subtitle = centredLabel(this, "subtitle", 1.0, false);
    subtitle->setText(texts->lockSubtitle());
    column->addWidget(subtitle);

    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("password"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setAccessibleName(texts->lockReason());
    m_password->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                                    Qt::ImhNoAutoUppercase);
    m_password->setMaximumWidth(320);
    column->addWidget(m_password, 0, Qt::AlignHCenter);

    m_unlock = dialogButton(texts->lockUnlock(), kit::icon(u"fingerprint"), this, "unlock");
    column->addWidget(m_unlock, 0, Qt::AlignHCenter);

    m_error = centredLabel(this, "error", 1.0, false);
    QPalette errorPalette = m_error->palette();
    errorPalette.setColor(QPalette::WindowText, QColor(0xB3, 0x26, 0x1E));
    m_error->setPalette(errorPalette);
    m_error->hide();
    column->addWidget(m_error);

    m_noCredentialsText = centredLabel(this, "noCredentials", 0.85, false);
    m_noCredentialsText->setText(texts->lockNoCredentials());
    m_noCredentialsText->hide();
    column->addWidget(m_noCredentialsText);
    m_disable = dialogButton(texts->lockDisableAction(), {}, this, "disable");
    m_disable->setFlat(true);
    m_disable->hide();
    column->addWidget(m_disable, 0, Qt::AlignHCenter);

    auto *row = new QHBoxLayout();
    row->addStretch(1);
    row->addLayout(column, 2);
    row->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);

    connect(m_unlock, &QPushButton::clicked, this, [this] { unlock(); });
    connect(m_password, &QLineEdit::returnPressed, this, [this] { unlock(); });
    connect(m_disable, &QPushButton::clicked, this, [this] { disableLock(); });
    setFocusProxy(m_password);
}

void LockScreen::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (event->spontaneous()) return;
    // Each lock starts afresh: no failure from an earlier one.
    setErrorText(std::nullopt);
    m_password->clear();
    // After the first frame, and only while still shown.
    QTimer::singleShot(0, this, [this] {
        if (isVisible()) checkCredentials();
    });
}

void LockScreen::setErrorText(std::optional<QString> text) {
    m_errorText = std::move(text);
    m_error->setText(m_errorText.value_or(QString()));
    m_error->setVisible(m_errorText.has_value());
}

void LockScreen::setNoCredentials(bool none) {
    if (none == m_noCredentials) return;
    m_noCredentials = none;
    m_noCredentialsText->setVisible(none);
    m_disable->setVisible(none);
}

QCoro::Task<void> LockScreen::checkCredentials() {
    QPointer<LockScreen> self(this);
    try {
        const LockAvailability availability = co_await m_biometric->availability();
        if (!self || !isVisible()) co_return;
        // Only a positive "no credential" offers switching the lock off; a failed question does not.
        if (availability != LockAvailability::unknown) setNoCredentials(availability == LockAvailability::noCredential);
    } catch (const std::exception &e) {
        debugLog(QStringLiteral("lock"), QStringLiteral("credential check failed: %1").arg(QString::fromUtf8(e.what())));
    }
    if (self) Q_EMIT credentialsChecked();
}

QCoro::Task<void> LockScreen::unlock() {
    QPointer<LockScreen> self(this);
    setErrorText(std::nullopt);
    QString secret = m_password->text();
    m_password->clear();
    bool ok = false;
    try {
        if (m_controller) ok = co_await m_controller->tryUnlock(*m_biometric, AppLocalizations::of(this)->lockReason(),
                                                                std::move(secret));
    } catch (const std::exception &e) {
        debugLog(QStringLiteral("lock"), QStringLiteral("unlock failed: %1").arg(QString::fromUtf8(e.what())));
    }
    if (ok || !self || !isVisible()) co_return;
    setErrorText(AppLocalizations::of(this)->lockFailed());
    co_await checkCredentials();
}

QCoro::Task<void> LockScreen::disableLock() {
    QPointer<LockScreen> self(this);
    const auto texts = AppLocalizations::of(this);
    // The dialog belongs to the lock screen, so the lock lets its input through.
    const auto [dialog, layout] = newDialog(this, "lockDisableConfirm", texts->lockDisableConfirmTitle());
    layout->addWidget(wrappedLabel(texts->lockDisableConfirmBody(), dialog, "body"));
    addAnswerButtons(dialog, layout, texts->actionCancel(), "cancel", texts->lockDisableAction(), {}, "confirm");
    const std::optional<int> result = co_await runDialog(dialog);
    if (result != QDialog::Accepted || !self || !isVisible()) co_return;
    try {
        if (m_disableSetting) co_await m_disableSetting();
    } catch (const std::exception &e) {
        // The setting was not saved: the lock stays, and the user may try again.
        debugLog(QStringLiteral("lock"), QStringLiteral("switching the lock off failed: %1").arg(QString::fromUtf8(e.what())));
        if (self) setErrorText(texts->lockFailed());
        co_return;
    }
    if (self && m_controller) m_controller->clearLock();
}

}  // namespace qo
