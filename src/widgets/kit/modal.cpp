#include "widgets/kit/modal.h"

#include "widgets/dialog_kit.h"
#include "widgets/kit/app_palette.h"

#include <QEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace qo::kit {

namespace {

constexpr int kSheetPadding = 8;
constexpr int kSheetHandleSpace = 14;

// Dims the window under a sheet and follows the window's size; clicks on it go nowhere (the sheet
// is modal).
class Scrim final : public QWidget {
public:
    explicit Scrim(QWidget *window) : QWidget(window) {
        setObjectName(QStringLiteral("kit-scrim"));
        setAttribute(Qt::WA_NoSystemBackground);
        setGeometry(window->rect());
        window->installEventFilter(this);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(0, 0, 0, 82));  // black at 32 %
    }
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
        return QWidget::eventFilter(watched, event);
    }
};

}  // namespace

QSize sheetSizeFor(QSize wanted, QSize window) {
    const int maxWidth = std::min(kDialogMaxWidth, window.width() - 2 * kDialogWindowMargin);
    const int maxHeight = std::min(kDialogMaxHeight, window.height() - 2 * kDialogWindowMargin);
    return {std::max(1, std::min(wanted.width(), maxWidth)), std::max(1, std::min(wanted.height(), maxHeight))};
}

ModalDialog::ModalDialog(QWidget *parent, Placement placement)
    : QDialog(parent ? parent->window() : nullptr), m_anchor(parent), m_placement(placement) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Content larger than the dialog may be scrolls instead of pushing the dialog past its caps.
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    layout->addWidget(m_scroll);
    if (placement == Placement::bottomSheet) {
        setWindowFlag(Qt::FramelessWindowHint);
        // The sheet paints its own surface; the content sits inside the outline, below the handle.
        layout->setContentsMargins(kSheetPadding, kSheetHandleSpace, kSheetPadding, kSheetPadding);
        m_scroll->setAutoFillBackground(false);
        m_scroll->viewport()->setAutoFillBackground(false);
    }
}

void ModalDialog::setContent(QWidget *content) {
    if (m_content) m_scroll->takeWidget()->deleteLater();
    m_content = content;
    m_scroll->setWidget(content);
    // The scroll area fills its widget with the window colour; on a sheet the surface shows through.
    if (m_placement == Placement::bottomSheet && content) content->setAutoFillBackground(false);
}

QSize ModalDialog::sizeHint() const {
    // What the content would like, with room for the frame; fitToWindow caps it.
    if (!m_content) return QDialog::sizeHint();
    const QSize content = m_content->sizeHint().expandedTo(m_content->minimumSizeHint()).expandedTo(m_content->minimumSize());
    const int frame = 2 * m_scroll->frameWidth();
    const QMargins margins = layout()->contentsMargins();
    return content + QSize(frame + margins.left() + margins.right(), frame + margins.top() + margins.bottom());
}

void ModalDialog::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    fitToWindow();
    if (m_placement == Placement::bottomSheet) showScrim();
}

void ModalDialog::hideEvent(QHideEvent *event) {
    removeScrim();
    QDialog::hideEvent(event);
}

void ModalDialog::paintEvent(QPaintEvent *event) {
    if (m_placement != Placement::bottomSheet) {
        QDialog::paintEvent(event);
        return;
    }
    // The sheet's surface: a raised panel with an outline and the grab handle centred at the top.
    const UiColors &c = uiColors();
    QPainter p(this);
    // A background colour the caller asked for (through the palette) wins over the surface's.
    p.fillRect(rect(), autoFillBackground() ? palette().color(QPalette::Window) : c.surfaceHigh);
    p.setPen(QPen(c.divider, 1));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(c.onSurfaceDim, 0.6));
    p.drawRoundedRect(QRectF((width() - 32) / 2.0, 5, 32, 4), 2, 2);
}

void ModalDialog::showScrim() {
    QWidget *window = parentWidget();
    if (!window || m_scrim) return;
    m_scrim = new Scrim(window);
    m_scrim->show();
    m_scrim->raise();
}

void ModalDialog::removeScrim() {
    if (m_scrim) {
        m_scrim->hide();
        m_scrim->deleteLater();
    }
    m_scrim = nullptr;
}

void ModalDialog::fitToWindow() {
    QWidget *owner = parentWidget();
    QRect area = owner ? owner->window()->geometry() : QRect();
    // A sheet lies against what opened it, in the window's coordinates on the screen.
    if (m_placement == Placement::bottomSheet && m_anchor && m_anchor != owner && m_anchor->isVisible()) {
        area = QRect(m_anchor->mapToGlobal(QPoint(0, 0)), m_anchor->size());
    }
    if (area.isEmpty() && screen()) area = screen()->availableGeometry();
    if (area.isEmpty()) return;
    QSize wanted = sizeHint();
    if (m_placement == Placement::bottomSheet) wanted.setWidth(area.width());
    QSize size = sheetSizeFor(wanted, area.size());
    if (m_placement == Placement::bottomSheet && m_tall) {
        size.setHeight(std::max(1, std::min(wanted.height(), area.height() - 2 * kDialogWindowMargin)));
    }
    resize(size);
    // The layout's minimum may have made it larger than asked.
    size = this->size();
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
