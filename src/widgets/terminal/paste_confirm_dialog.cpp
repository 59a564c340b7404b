#include "widgets/terminal/paste_confirm_dialog.h"

#include "l10n/app_localizations.h"
#include "widgets/kit/plain_text.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace qo {

namespace {

// The error colour of the window theme's light and dark schemes.
QColor errorColour(const QPalette &palette) {
    return palette.color(QPalette::Window).lightness() < 128 ? QColor(0xF2, 0xB8, 0xB5) : QColor(0xB3, 0x26, 0x1E);
}

}  // namespace

PasteConfirmDialog::PasteConfirmDialog(const QString &text, int lineCount, int targetCount, QWidget *parent)
    : QDialog(parent) {
    const auto texts = AppLocalizations::of(parent ? static_cast<QObject *>(parent) : this);
    setObjectName(QStringLiteral("pasteConfirmDialog"));
    setWindowTitle(texts->pasteMultilineTitle());
    auto *layout = new QVBoxLayout(this);

    auto *title = kit::plainLabel(texts->pasteMultilineTitle(), this);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
    title->setFont(titleFont);
    layout->addWidget(title);

    if (targetCount >= 1) {
        auto *warning = kit::plainLabel(texts->multiexecPasteWarning(targetCount), this);
        warning->setObjectName(QStringLiteral("pasteTargetWarning"));
        warning->setWordWrap(true);
        QFont bold = warning->font();
        bold.setBold(true);
        warning->setFont(bold);
        QPalette p = warning->palette();
        p.setColor(QPalette::WindowText, errorColour(p));
        warning->setPalette(p);
        layout->addWidget(warning);
    }

    auto *preview = new QPlainTextEdit(this);
    preview->setObjectName(QStringLiteral("pastePreview"));
    preview->setReadOnly(true);
    preview->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    preview->setPlainText(text);
    preview->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    preview->setLineWrapMode(QPlainTextEdit::NoWrap);
    preview->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    preview->setMaximumSize(600, 200);
    layout->addWidget(preview);

    auto *buttons = new QDialogButtonBox(this);
    auto *cancel = buttons->addButton(texts->actionCancel(), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("pasteCancelButton"));
    cancel->setFlat(true);
    auto *paste = buttons->addButton(texts->pasteMultilineAction(lineCount), QDialogButtonBox::AcceptRole);
    paste->setObjectName(QStringLiteral("pasteButton"));
    paste->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void confirmMultilinePaste(QWidget *parent, const QString &text, int lineCount, int targetCount,
                           std::function<void(bool)> done) {
    auto *dialog = new PasteConfirmDialog(text, lineCount, targetCount, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto answered = std::make_shared<bool>(false);
    auto callback = std::make_shared<std::function<void(bool)>>(std::move(done));
    QObject::connect(dialog, &QDialog::finished, dialog, [answered, callback](int result) {
        if (std::exchange(*answered, true)) return;
        (*callback)(result == QDialog::Accepted);
    });
    QObject::connect(dialog, &QObject::destroyed, [answered, callback] {
        if (std::exchange(*answered, true)) return;
        (*callback)(false);
    });
    dialog->open();
}

}  // namespace qo
