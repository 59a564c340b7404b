#include "widgets/qr_import_dialog.h"

#include "l10n/app_localizations.h"
#include "widgets/kit/plain_text.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace qo {

using namespace Qt::StringLiterals;

namespace {
constexpr int kFieldLines = 5;
}

QrImportDialog::QrImportDialog(OnImport onImport, QWidget *parent) : QDialog(parent), m_onImport(std::move(onImport)) {
    const auto l10n = AppLocalizations::of(parent);
    setWindowTitle(l10n->qrImportTitle());
    auto *layout = new QVBoxLayout(this);

    auto *bar = new QHBoxLayout;
    auto *title = kit::plainLabel(l10n->qrImportTitle(), this);
    title->setObjectName(u"qrImportTitle"_s);
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.25);
    title->setFont(bold);
    bar->addWidget(title, 1);
    auto *close = new QToolButton(this);
    close->setObjectName(u"qrImportClose"_s);
    close->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    close->setAccessibleName(l10n->actionClose());
    close->setToolTip(l10n->actionClose());
    close->setAutoRaise(true);
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    bar->addWidget(close);
    layout->addLayout(bar);

    auto *pasteLabel = kit::plainLabel(l10n->qrImportPasteLabel(), this);
    layout->addWidget(pasteLabel);
    m_field = new QPlainTextEdit(this);
    m_field->setObjectName(u"qrImportField"_s);
    m_field->setPlaceholderText(l10n->qrImportPasteHint());
    m_field->setAccessibleName(l10n->qrImportPasteLabel());
    m_field->setTabChangesFocus(true);
    const QFontMetrics metrics(m_field->font());
    m_field->setFixedHeight(metrics.lineSpacing() * kFieldLines + 2 * m_field->frameWidth() +
                            static_cast<int>(2 * m_field->document()->documentMargin()));
    pasteLabel->setBuddy(m_field);
    layout->addWidget(m_field);

    m_error = kit::plainLabel(this);
    m_error->setObjectName(u"qrImportError"_s);
    m_error->setWordWrap(true);
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_error->hide();
    layout->addWidget(m_error);

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *import = buttons->addButton(l10n->actionImport(), QDialogButtonBox::AcceptRole);
    import->setObjectName(u"qrImportButton"_s);
    import->setDefault(true);
    connect(import, &QPushButton::clicked, this, &QrImportDialog::submit);
    layout->addWidget(buttons);
    resize(480, sizeHint().height());
}

void QrImportDialog::submit() {
    QList<ExportedConnection> entries;
    try {
        // Exactly as pasted: a stray blank or line break is reported, not trimmed away.
        entries = ConnectionSyncService::importConnectionsFromBase64(m_field->toPlainText());
    } catch (const SharingFormatError &e) {
        m_error->setText(AppLocalizations::of(parentWidget())->errorWithDetail(e.message()));
        m_error->show();
        return;
    }
    m_error->hide();
    if (m_onImport) m_onImport(entries);
    accept();
}

QrImportDialog *showQrImportDialog(QWidget *context, QrImportDialog::OnImport onImport) {
    auto *dialog = new QrImportDialog(std::move(onImport), context);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    dialog->open();
    return dialog;
}

}  // namespace qo
