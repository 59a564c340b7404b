#include "widgets/kit/toast.h"

#include "core/clock.h"
#include "core/log.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/plain_text.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>

#include <exception>

namespace qo::kit {

namespace {
constexpr int kMaxWidth = 560;
constexpr int kBottomGap = 24;
constexpr int kSideGap = 16;
const QString kName = QStringLiteral("kit-toast");
}  // namespace

Toast *Toast::show(QWidget *anyWidget, const QString &text, ToastAction action, std::chrono::milliseconds duration,
                   Clock *clock) {
    QWidget *window = anyWidget->window();
    if (Toast *old = current(window)) old->dismiss();
    auto *toast = new Toast(window, text, std::move(action));
    toast->m_timer = (clock ? *clock : Clock::system()).createTimer();
    QPointer<Toast> guard(toast);
    toast->m_timer->onTimeout = [guard] {
        if (guard) guard->dismiss();
    };
    toast->m_timer->start(duration, true);
    toast->place();
    toast->QWidget::show();
    toast->raise();
    return toast;
}

Toast *Toast::current(QWidget *anyWidget) {
    QWidget *window = anyWidget->window();
    const auto toasts = window->findChildren<Toast *>(kName, Qt::FindDirectChildrenOnly);
    for (Toast *toast : toasts) {
        if (!toast->property("dismissed").toBool()) return toast;
    }
    return nullptr;
}

Toast::Toast(QWidget *window, const QString &text, ToastAction action)
    : QWidget(window), m_label(kit::plainLabel(text, this)), m_run(std::move(action.run)) {
    setObjectName(kName);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    const UiColors &colours = uiColors();
    // The toast stands out from the window: the text colour as its background.
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, colours.surface);
    palette.setColor(QPalette::ButtonText, colours.primary.lighter(colours.dark ? 100 : 150));
    setPalette(palette);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 10, 8, 10);
    layout->setSpacing(12);
    m_label->setObjectName(QStringLiteral("kit-toast-text"));
    m_label->setWordWrap(true);
    m_label->setAccessibleName(text);
    layout->addWidget(m_label, 1);
    if (!action.label.isEmpty()) {
        m_button = new QPushButton(action.label, this);
        m_button->setObjectName(QStringLiteral("kit-toast-action"));
        m_button->setFlat(true);
        m_button->setFocusPolicy(Qt::NoFocus);
        m_button->setCursor(Qt::PointingHandCursor);
        connect(m_button, &QPushButton::clicked, this, [this] {
            auto run = m_run;
            dismiss();
            try {
                if (run) run();
            } catch (const std::exception &error) {
                debugLog(QStringLiteral("kit"), QStringLiteral("acción del aviso falló: %1").arg(QString::fromUtf8(error.what())));
            }
        });
        layout->addWidget(m_button, 0, Qt::AlignVCenter);
    }
    window->installEventFilter(this);
}

Toast::~Toast() = default;

QString Toast::text() const { return m_label->text(); }

void Toast::dismiss() {
    if (property("dismissed").toBool()) return;
    setProperty("dismissed", true);
    if (m_timer) m_timer->stop();
    if (parentWidget()) parentWidget()->removeEventFilter(this);
    hide();
    deleteLater();
}

bool Toast::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) {
        place();
    }
    return QWidget::eventFilter(watched, event);
}

void Toast::place() {
    QWidget *window = parentWidget();
    if (!window) return;
    const int width = std::min(kMaxWidth, std::max(120, window->width() - 2 * kSideGap));
    setFixedWidth(width);
    const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
    setFixedHeight(height);
    move((window->width() - width) / 2, window->height() - kBottomGap - height);
    raise();
}

void Toast::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.fillPath(path, m_error ? uiColors().error : uiColors().onSurface);
}

void Toast::setError(bool error) {
    m_error = error;
    const UiColors &colours = uiColors();
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, error ? colours.onPrimary : colours.surface);
    setPalette(palette);
    update();
}

}  // namespace qo::kit
