#include "widgets/kit/modal.h"

#include "widgets/dialog_kit.h"

#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace qo::kit {

QSize sheetSizeFor(QSize wanted, QSize window) {
    const int maxWidth = std::min(kDialogMaxWidth, window.width() - 2 * kDialogWindowMargin);
    const int maxHeight = std::min(kDialogMaxHeight, window.height() - 2 * kDialogWindowMargin);
    return {std::max(1, std::min(wanted.width(), maxWidth)), std::max(1, std::min(wanted.height(), maxHeight))};
}

ModalDialog::ModalDialog(QWidget *parent, Placement placement)
    : QDialog(parent ? parent->window() : nullptr), m_placement(placement) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Content larger than the dialog may be scrolls instead of pushing the dialog past its caps.
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    layout->addWidget(m_scroll);
    if (placement == Placement::bottomSheet) setWindowFlag(Qt::FramelessWindowHint);
}

void ModalDialog::setContent(QWidget *content) {
    if (m_content) m_scroll->takeWidget()->deleteLater();
    m_content = content;
    m_scroll->setWidget(content);
}

QSize ModalDialog::sizeHint() const {
    // What the content would like, with room for the frame; fitToWindow caps it.
    if (!m_content) return QDialog::sizeHint();
    const QSize content = m_content->sizeHint().expandedTo(m_content->minimumSizeHint()).expandedTo(m_content->minimumSize());
    const int frame = 2 * m_scroll->frameWidth();
    return content + QSize(frame, frame);
}

void ModalDialog::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    fitToWindow();
}

void ModalDialog::fitToWindow() {
    QWidget *owner = parentWidget();
    QRect area = owner ? owner->window()->geometry() : QRect();
    if (area.isEmpty() && screen()) area = screen()->availableGeometry();
    if (area.isEmpty()) return;
    QSize wanted = sizeHint();
    if (m_placement == Placement::bottomSheet) wanted.setWidth(area.width());
    QSize size = sheetSizeFor(wanted, area.size());
    if (m_placement == Placement::bottomSheet && m_tall) {
        size.setHeight(std::max(1, std::min(wanted.height(), area.height() - 2 * kDialogWindowMargin)));
    }
    resize(size);
    const int x = area.x() + (area.width() - size.width()) / 2;
    const int y = m_placement == Placement::bottomSheet ? area.bottom() - kDialogWindowMargin - size.height() + 1
                                                        : area.y() + (area.height() - size.height()) / 2;
    move(x, y);
}

QCoro::Task<std::optional<int>> showAdaptiveSheetOrDialog(QWidget *context,
                                                          std::function<QWidget *(ModalDialog *dialog)> build,
                                                          AdaptiveSheetOptions options) {
    const bool sheet = options.isDesktop.has_value() && !*options.isDesktop;
    auto *dialog = new ModalDialog(context, sheet ? ModalDialog::Placement::bottomSheet : ModalDialog::Placement::centred);
    dialog->setObjectName(sheet ? QStringLiteral("adaptive-sheet") : QStringLiteral("adaptive-dialog"));
    if (options.backgroundColor) {
        QPalette palette = dialog->palette();
        palette.setColor(QPalette::Window, *options.backgroundColor);
        dialog->setPalette(palette);
        dialog->setAutoFillBackground(true);
    }
    dialog->setTall(sheet && options.isScrollControlled);
    dialog->setContent(build(dialog));
    const std::optional<int> code = co_await runDialog(dialog);
    // Escape and the window's close button reject: that is a dismissal, not an answer.
    if (!code || *code == QDialog::Rejected) co_return std::nullopt;
    co_return code;
}

}  // namespace qo::kit
