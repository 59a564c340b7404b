#include "widgets/local_terminal/local_mac_dialogs.h"

#include "l10n/app_localizations.h"
#include "services/local_terminal/local_terminal_launcher.h"
#include "widgets/kit/modal.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace qo {

namespace {

QLabel *wrappedLabel(const QString &text, QWidget *parent, const char *name) {
    auto *label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(true);
    return label;
}

QLabel *monospaceLabel(const QString &text, QWidget *parent, const char *name, bool bold) {
    auto *label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setBold(bold);
    label->setFont(font);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setWordWrap(true);
    return label;
}

// Buttons never trigger on Enter by themselves: the dialogs decide what Enter does.
QPushButton *button(const QString &text, const QIcon &icon, QWidget *parent, const char *name) {
    auto *b = new QPushButton(icon, text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

// The dialog's answer row: a plain button that rejects and, at the end, the primary one. The
// primary button accepts unless the dialog wires it itself.
QPushButton *addAnswerButtons(QDialog *dialog, QVBoxLayout *layout, const QString &rejectText, const char *rejectName,
                              const QString &primaryText, const QIcon &primaryIcon, const char *primaryName,
                              bool primaryAccepts = true) {
    auto *row = new QHBoxLayout();
    row->addStretch();
    auto *reject = button(rejectText, {}, dialog, rejectName);
    auto *primary = button(primaryText, primaryIcon, dialog, primaryName);
    QObject::connect(reject, &QPushButton::clicked, dialog, &QDialog::reject);
    if (primaryAccepts) QObject::connect(primary, &QPushButton::clicked, dialog, &QDialog::accept);
    row->addWidget(reject);
    row->addWidget(primary);
    layout->addLayout(row);
    return primary;
}

QIcon themed(const char *name, QStyle::StandardPixmap fallback) {
    return QIcon::fromTheme(QString::fromLatin1(name), QApplication::style()->standardIcon(fallback));
}

// A modal dialog over the context with its title at the top (after an icon, when one is given).
struct DialogFrame {
    QDialog *dialog;
    QVBoxLayout *layout;
};

DialogFrame newDialog(QWidget *context, const char *name, const QString &title, const QIcon &icon = {}) {
    auto *dialog = new QDialog(context);
    dialog->setObjectName(QString::fromLatin1(name));
    dialog->setWindowTitle(title);
    dialog->setModal(true);
    auto *layout = new QVBoxLayout(dialog);
    auto *row = new QHBoxLayout();
    if (!icon.isNull()) {
        auto *iconLabel = new QLabel(dialog);
        iconLabel->setPixmap(icon.pixmap(28, 28));
        row->addWidget(iconLabel);
    }
    auto *heading = new QLabel(title, dialog);
    heading->setObjectName(QStringLiteral("title"));
    QFont font = heading->font();
    font.setPointSizeF(font.pointSizeF() * 1.3);
    font.setBold(true);
    heading->setFont(font);
    heading->setWordWrap(true);
    row->addWidget(heading, 1);
    layout->addLayout(row);
    return {dialog, layout};
}

}  // namespace

QCoro::Task<bool> showLocalMacHostKeyDialog(QWidget *context, HostKeyEvaluation evaluation) {
    const auto texts = AppLocalizations::of(context);
    const auto [dialog, layout] = newDialog(context, "localMacHostKeyDialog", texts->localHostKeyConfirmTitle(),
                                            themed("security-high", QStyle::SP_MessageBoxInformation));

    auto *scroll = new QScrollArea(dialog);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget(scroll);
    auto *body = new QVBoxLayout(content);
    body->addWidget(wrappedLabel(texts->localHostKeyConfirmBody(), content, "body"));
    body->addWidget(wrappedLabel(texts->hostKeyType(evaluation.keyType), content, "keyType"));
    body->addWidget(monospaceLabel(evaluation.fingerprint, content, "fingerprint", true));
    body->addWidget(wrappedLabel(texts->localHostKeyConfirmCheck(), content, "check"));
    auto *commandRow = new QHBoxLayout();
    commandRow->addWidget(monospaceLabel(kLocalMacFingerprintCommand, content, "command", false), 1);
    auto *copy = new QToolButton(content);
    copy->setObjectName(QStringLiteral("copyCommand"));
    copy->setIcon(themed("edit-copy", QStyle::SP_FileDialogDetailedView));
    copy->setToolTip(texts->localHostKeyConfirmCopyCommand());
    QObject::connect(copy, &QToolButton::clicked,
                     [] { QGuiApplication::clipboard()->setText(kLocalMacFingerprintCommand); });
    commandRow->addWidget(copy);
    body->addLayout(commandRow);
    body->addWidget(wrappedLabel(texts->localHostKeyConfirmWarning(), content, "warning"));
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);

    addAnswerButtons(dialog, layout, texts->actionCancel(), "cancel", texts->localHostKeyConfirmTrust(),
                     themed("dialog-ok-apply", QStyle::SP_DialogApplyButton), "trust");
    dialog->resize(520, 460);

    const std::optional<int> result = co_await kit::runDialog(dialog);
    co_return result == QDialog::Accepted;
}

QCoro::Task<std::optional<QString>> showLocalMacPasswordDialog(QWidget *context, QString username) {
    const auto texts = AppLocalizations::of(context);
    // Plain variables, not a structured binding: the lambdas below capture the dialog.
    const DialogFrame frame = newDialog(context, "localMacPasswordDialog", texts->localTerminalPasswordTitle());
    QDialog *const dialog = frame.dialog;
    QVBoxLayout *const layout = frame.layout;
    layout->addWidget(wrappedLabel(texts->localTerminalPasswordBody(username), dialog, "body"));
    auto *field = new QLineEdit(dialog);
    field->setObjectName(QStringLiteral("password"));
    field->setEchoMode(QLineEdit::Password);
    field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                               Qt::ImhNoAutoUppercase);
    layout->addWidget(field);

    QPushButton *connect =
        addAnswerButtons(dialog, layout, texts->actionCancel(), "cancel", texts->actionConnect(), {}, "connect", false);

    // The password leaves the dialog exactly as typed, blanks included; an empty one is not taken.
    auto password = std::make_shared<std::optional<QString>>();
    const auto submit = [dialog, field, password] {
        if (field->text().isEmpty()) return;
        *password = field->text();
        dialog->accept();
    };
    QObject::connect(connect, &QPushButton::clicked, dialog, submit);
    QObject::connect(field, &QLineEdit::returnPressed, dialog, submit);
    field->setFocus();

    const std::optional<int> result = co_await kit::runDialog(dialog);
    if (result != QDialog::Accepted) co_return std::nullopt;
    co_return *password;
}

QCoro::Task<bool> showLocalMacHostKeysAccessDialog(QWidget *context, bool wrongFolder) {
    const auto texts = AppLocalizations::of(context);
    const auto [dialog, layout] = newDialog(context, "localMacHostKeysAccessDialog", texts->localHostKeysAccessTitle(),
                                            themed("security-high", QStyle::SP_MessageBoxInformation));
    if (wrongFolder) {
        QLabel *wrong = wrappedLabel(texts->localHostKeysAccessWrongFolder(), dialog, "wrongFolder");
        QPalette palette = wrong->palette();
        palette.setColor(QPalette::WindowText, QColor(0xB3, 0x26, 0x1E));
        wrong->setPalette(palette);
        layout->addWidget(wrong);
    }
    layout->addWidget(wrappedLabel(texts->localHostKeysAccessBody(), dialog, "body"));

    addAnswerButtons(dialog, layout, texts->actionCancel(), "cancel", texts->localHostKeysAccessChoose(),
                     themed("folder-open", QStyle::SP_DirOpenIcon), "choose");

    const std::optional<int> result = co_await kit::runDialog(dialog);
    co_return result == QDialog::Accepted;
}

QCoro::Task<bool> showLocalMacPasswordlessOffer(QWidget *context) {
    const auto texts = AppLocalizations::of(context);
    const auto [dialog, layout] = newDialog(context, "localMacPasswordlessOffer", texts->localTerminalPasswordless());
    layout->addWidget(wrappedLabel(texts->localTerminalPasswordlessOffer(), dialog, "body"));
    addAnswerButtons(dialog, layout, texts->localTerminalNotNow(), "notNow", texts->localTerminalPasswordless(), {},
                     "accept");

    const std::optional<int> result = co_await kit::runDialog(dialog);
    co_return result == QDialog::Accepted;
}

void useLocalMacDialogs(LocalTerminalLauncher &launcher) {
    auto &c = launcher.collaborators();
    c.passwordDialog = [](QObject *context, QString username) {
        return showLocalMacPasswordDialog(qobject_cast<QWidget *>(context), std::move(username));
    };
    c.offerPasswordless = [](QObject *context) {
        return showLocalMacPasswordlessOffer(qobject_cast<QWidget *>(context));
    };
    c.hostKeysAccessDialog = [](QObject *context, bool wrongFolder) {
        return showLocalMacHostKeysAccessDialog(qobject_cast<QWidget *>(context), wrongFolder);
    };
}

}  // namespace qo
