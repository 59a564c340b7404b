#include "widgets/kit/confirm_dialog.h"

#include "l10n/app_localizations.h"
#include "widgets/dialog_kit.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/plain_text.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qo::kit {

ConfirmDialog::ConfirmDialog(QWidget *parent, const ConfirmOptions &options) : ModalDialog(parent) {
    setObjectName(QStringLiteral("kit-confirm"));
    setWindowTitle(options.title);
    auto *body = new QWidget(this);
    body->setMinimumWidth(400);
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(16);
    auto *title = kit::plainLabel(options.title, body);
    title->setObjectName(QStringLiteral("kit-confirm-title"));
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    title->setWordWrap(true);
    m_text = kit::plainLabel(options.text, body);
    m_text->setObjectName(QStringLiteral("kit-confirm-text"));
    m_text->setWordWrap(true);
    m_text->setTextFormat(Qt::PlainText);
    layout->addWidget(title);
    layout->addWidget(m_text, 1);

    m_primary = addAnswerButtons(this, layout, options.cancel.isEmpty() ? AppLocalizations::of()->actionCancel() : options.cancel,
                                 "kit-confirm-cancel",
                                 options.primary, {}, "kit-confirm-primary");
    m_cancel = findChild<QPushButton *>(QStringLiteral("kit-confirm-cancel"));
    // Enter alone answers Cancel: nothing is destroyed by a key pressed out of habit.
    QPushButton *first = options.primaryFocused && !options.destructive ? m_primary : m_cancel;
    first->setAutoDefault(true);
    first->setDefault(true);
    if (options.destructive) {
        QPalette palette = m_primary->palette();
        palette.setColor(QPalette::ButtonText, uiColors().error);
        m_primary->setPalette(palette);
    }
    setContent(body);
    setTabOrder(m_cancel, m_primary);
    first->setFocus();
}

QCoro::Task<bool> confirmAction(QWidget *context, ConfirmOptions options) {
    auto *dialog = new ConfirmDialog(context, options);
    const std::optional<int> code = co_await runDialog(dialog);
    co_return code && *code == QDialog::Accepted;
}

}  // namespace qo::kit
