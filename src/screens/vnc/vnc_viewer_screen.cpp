#include "screens/vnc/vnc_viewer_screen.h"

#include "core/log.h"
#include "l10n/app_localizations.h"
#include "services/storage/journal_recorder.h"
#include "utils/journal/journal_texts.h"
#include "widgets/vnc/remote_frame_buffer_widget.h"
#include "widgets/desktop_panel.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/plain_text.h"
#include "widgets/tool_content_wrap.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cmath>

namespace qo {

namespace {

const QString kComponent = QStringLiteral("vnc_viewer");

// The remote desktop sits on black whatever the theme, like a monitor; the placeholder on it is white.
const QColor kViewerBackground(Qt::black);
const QColor kOnViewerBackground(Qt::white);

constexpr double kMaxZoom = 4.0;

// A white arc turning round, above "Connecting…".
class WhiteSpinner : public QWidget {
public:
    explicit WhiteSpinner(QWidget *parent) : QWidget(parent) {
        setFixedSize(40, 40);
        auto *timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this] {
            m_angle = (m_angle + 30) % 360;
            update();
        });
        timer->start(80);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(kOnViewerBackground, 4);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        p.drawArc(QRectF(rect()).adjusted(4, 4, -4, -4), -m_angle * 16, 270 * 16);
    }

private:
    int m_angle = 0;
};

QWidget *connectingPlaceholder(const QString &text) {
    auto *column = new QWidget;
    column->setObjectName(QStringLiteral("vnc-connecting"));
    column->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(new WhiteSpinner(column), 0, Qt::AlignHCenter);
    auto *label = kit::plainLabel(text, column);
    label->setObjectName(QStringLiteral("vnc-connecting-text"));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, kOnViewerBackground);
    label->setPalette(palette);
    layout->addWidget(label, 0, Qt::AlignHCenter);
    column->adjustSize();
    return column;
}

// Holds the view on black. At zoom 1 the view fills the area and draws the remote screen scaled
// down to fit; Ctrl+wheel or a touchpad pinch makes the view larger (up to the remote screen's own
// size, at most 4 times the area), and the scroll bars, the wheel and a middle-button drag pan it.
class ZoomPanArea : public QScrollArea {
public:
    explicit ZoomPanArea(QWidget *parent) : QScrollArea(parent) {
        setObjectName(QStringLiteral("vnc-viewer-area"));
        setFrameShape(QFrame::NoFrame);
        setFocusPolicy(Qt::NoFocus);
        setWidgetResizable(false);
        setAlignment(Qt::AlignCenter);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, kViewerBackground);
        palette.setColor(QPalette::Base, kViewerBackground);
        setPalette(palette);
        setAutoFillBackground(true);
        viewport()->setAutoFillBackground(true);
    }

    void setView(RemoteFrameBufferWidget *view) {
        m_zoom = 1.0;
        setWidget(view);
        view->installEventFilter(this);
        connect(view, &RemoteFrameBufferWidget::imageUpdated, this, [this] { clampZoom(); });
        layoutView();
    }

    // Takes the view out without deleting it.
    RemoteFrameBufferWidget *takeView() {
        auto *view = static_cast<RemoteFrameBufferWidget *>(takeWidget());
        if (view) view->removeEventFilter(this);
        return view;
    }

    double zoom() const { return m_zoom; }

protected:
    void resizeEvent(QResizeEvent *event) override {
        QScrollArea::resizeEvent(event);
        layoutView();
    }

    void wheelEvent(QWheelEvent *event) override {
        if (!zoomByWheel(event, viewport()->mapFrom(this, event->position().toPoint()))) QScrollArea::wheelEvent(event);
    }

    bool eventFilter(QObject *watched, QEvent *event) override {
        QWidget *view = widget();
        if (watched == view) {
            switch (event->type()) {
            case QEvent::Wheel: {
                // The view has no use for the wheel: it zooms with Ctrl and pans without.
                auto *wheel = static_cast<QWheelEvent *>(event);
                if (!zoomByWheel(wheel, view->mapTo(viewport(), wheel->position().toPoint()))) QScrollArea::wheelEvent(wheel);
                return true;
            }
            case QEvent::NativeGesture: {
                auto *gesture = static_cast<QNativeGestureEvent *>(event);
                if (gesture->gestureType() == Qt::ZoomNativeGesture) {
                    zoomAround(m_zoom * (1.0 + gesture->value()), view->mapTo(viewport(), gesture->position().toPoint()));
                    return true;
                }
                break;
            }
            case QEvent::MouseButtonPress: {
                auto *mouse = static_cast<QMouseEvent *>(event);
                if (mouse->button() == Qt::MiddleButton) {
                    m_dragFrom = mouse->globalPosition().toPoint();
                    m_dragScroll = {horizontalScrollBar()->value(), verticalScrollBar()->value()};
                    m_dragging = true;
                    return true;
                }
                break;
            }
            case QEvent::MouseMove:
                if (m_dragging) {
                    const QPoint moved = static_cast<QMouseEvent *>(event)->globalPosition().toPoint() - m_dragFrom;
                    horizontalScrollBar()->setValue(m_dragScroll.x() - moved.x());
                    verticalScrollBar()->setValue(m_dragScroll.y() - moved.y());
                    return true;
                }
                break;
            case QEvent::MouseButtonRelease:
                if (m_dragging && static_cast<QMouseEvent *>(event)->button() == Qt::MiddleButton) {
                    m_dragging = false;
                    return true;
                }
                break;
            default: break;
            }
        }
        return QScrollArea::eventFilter(watched, event);
    }

private:
    // Beyond the zoom at which the remote screen is drawn at its own size nothing grows any more.
    double maxZoom() const {
        auto *view = static_cast<RemoteFrameBufferWidget *>(widget());
        if (!view || !view->isShowingImage()) return 1.0;
        const QSize image = view->image().size();
        const QSize area = viewport()->size();
        if (image.isEmpty() || area.isEmpty()) return 1.0;
        const double fit = std::min(double(area.width()) / image.width(), double(area.height()) / image.height());
        return std::clamp(1.0 / fit, 1.0, kMaxZoom);
    }

    bool zoomByWheel(QWheelEvent *event, QPoint anchor) {
        if (!event->modifiers().testFlag(Qt::ControlModifier)) return false;
        zoomAround(m_zoom * std::pow(1.25, event->angleDelta().y() / 120.0), anchor);
        event->accept();
        return true;
    }

    void clampZoom() {
        const double limited = std::clamp(m_zoom, 1.0, maxZoom());
        if (limited != m_zoom) {
            m_zoom = limited;
            layoutView();
        }
    }

    void zoomAround(double zoom, QPoint anchor) {
        zoom = std::clamp(zoom, 1.0, maxZoom());
        if (zoom == m_zoom || !widget()) return;
        const QPointF content(horizontalScrollBar()->value() + anchor.x(), verticalScrollBar()->value() + anchor.y());
        const double ratio = zoom / m_zoom;
        m_zoom = zoom;
        layoutView();
        horizontalScrollBar()->setValue(int(std::lround(content.x() * ratio - anchor.x())));
        verticalScrollBar()->setValue(int(std::lround(content.y() * ratio - anchor.y())));
    }

    void layoutView() {
        QWidget *view = widget();
        if (!view) return;
        const QSize area = maximumViewportSize();
        view->resize(QSize(int(std::floor(area.width() * m_zoom)), int(std::floor(area.height() * m_zoom))));
    }

    double m_zoom = 1.0;
    bool m_dragging = false;
    QPoint m_dragFrom;
    QPoint m_dragScroll;
};

void recordDetached(JournalRecorder &journal, JournalPayload payload) {
    // Nobody waits for the entry; recording never fails for its caller, and whatever still goes
    // wrong ends here as a debug line.
    [](JournalRecorder &recorder, JournalPayload p) -> QCoro::Task<void> {
        try {
            co_await recorder.record(JournalKind::vncOpen, p.text, std::nullopt, p.meta);
        } catch (const std::exception &e) {
            debugLog(kComponent, QStringLiteral("journal: ") + QString::fromUtf8(e.what()));
        }
    }(journal, std::move(payload));
}

// A rounded panel with an icon at the top left and a wrapped plain text beside it; the colours
// come with the theme.
struct Notice {
    QWidget *panel;
    QLabel *icon;
    QLabel *text;
};

Notice notice(QWidget *parent, const char *name) {
    const QString base = QString::fromLatin1(name);
    auto *panel = new QWidget(parent);
    panel->setObjectName(base);
    panel->setAttribute(Qt::WA_StyledBackground);
    auto *row = new QHBoxLayout(panel);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    auto *icon = kit::plainLabel(panel);
    icon->setObjectName(base + QStringLiteral("-icon"));
    icon->setFixedSize(20, 20);
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *text = kit::plainLabel(panel);
    text->setObjectName(base + QStringLiteral("-text"));
    text->setWordWrap(true);
    text->setTextFormat(Qt::PlainText);
    row->addWidget(text, 1);
    return {panel, icon, text};
}

}  // namespace

std::optional<qint64> parseVncPortText(const QString &text) {
    QStringView rest(text);
    bool negative = false;
    if (!rest.isEmpty() && (rest.front() == u'+' || rest.front() == u'-')) {
        negative = rest.front() == u'-';
        rest = rest.mid(1);
    }
    int base = 10;
    if (rest.size() > 2 && rest.at(0) == u'0' && (rest.at(1) == u'x' || rest.at(1) == u'X')) {
        base = 16;
        rest = rest.mid(2);
    }
    if (rest.isEmpty()) return std::nullopt;
    // Only plain digits: no blanks, no second sign, nothing after the number.
    for (const QChar c : rest) {
        const bool digit = c >= u'0' && c <= u'9';
        const bool hex = base == 16 && ((c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'));
        if (!digit && !hex) return std::nullopt;
    }
    bool ok = false;
    const qint64 value = rest.toLongLong(&ok, base);
    if (!ok) return std::nullopt;
    return negative ? -value : value;
}

VncViewerScreen::VncViewerScreen(JournalRecorder *journal, QWidget *parent) : QWidget(parent), m_journal(journal) {
    setObjectName(QStringLiteral("vnc-viewer-screen"));
    const auto texts = AppLocalizations::of();

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_toolbar = new DesktopToolbar(this);
    m_toolbar->setActions({{QStringLiteral("keyboard"), texts->vncKeyboardOn(), [this] { setKeyboardCapture(!m_capture); }},
                           {QStringLiteral("power_settings_new"), texts->vncDisconnect(), [this] { disconnectFromServer(); }}});
    m_captureButton = m_toolbar->actionButtons().at(0);
    m_captureButton->setObjectName(QStringLiteral("vnc-keyboard-toggle"));
    m_disconnectButton = m_toolbar->actionButtons().at(1);
    m_disconnectButton->setObjectName(QStringLiteral("vnc-disconnect"));
    // Reachable with Tab from the viewer while the keyboard stays here.
    m_captureButton->setFocusPolicy(Qt::TabFocus);
    m_disconnectButton->setFocusPolicy(Qt::TabFocus);
    column->addWidget(m_toolbar);

    m_pages = new QStackedWidget(this);
    m_formPage = new QScrollArea(m_pages);
    m_formPage->setObjectName(QStringLiteral("vnc-form-page"));
    m_formPage->setFrameShape(QFrame::NoFrame);
    m_formPage->setWidgetResizable(true);
    m_formPage->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_formPage->setWidget(new ToolContentWrap(buildForm()));
    m_pages->addWidget(m_formPage);
    m_viewerArea = new ZoomPanArea(m_pages);
    m_pages->addWidget(m_viewerArea);
    column->addWidget(m_pages, 1);

    connect(&kit::themeNotifier(), &kit::ThemeNotifier::themeChanged, this, &VncViewerScreen::applyColours);
    applyColours();
    showForm(std::nullopt);
}

VncViewerScreen::~VncViewerScreen() {
    // The view goes first, so its connection closes before the rest of the screen is torn down.
    if (m_view) {
        removeView(false);
    }
}

QWidget *VncViewerScreen::buildForm() {
    const auto texts = AppLocalizations::of();
    auto *form = new QWidget;
    m_form = form;
    form->setObjectName(QStringLiteral("vnc-form"));
    auto *layout = new QVBoxLayout(form);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(16);

    // What the tool does.
    Notice info = notice(form, "vnc-info");
    m_infoPanel = info.panel;
    m_infoIcon = info.icon;
    info.text->setText(texts->vncInfo());
    QFont small = info.text->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    info.text->setFont(small);
    layout->addWidget(m_infoPanel);

    const auto labelled = [form](const QString &text, QLineEdit *field) {
        auto *box = new QWidget(form);
        auto *boxLayout = new QVBoxLayout(box);
        boxLayout->setContentsMargins(0, 0, 0, 0);
        boxLayout->setSpacing(4);
        auto *label = kit::plainLabel(text, box);
        label->setBuddy(field);
        boxLayout->addWidget(label);
        field->setParent(box);
        field->setAccessibleName(text);
        boxLayout->addWidget(field);
        return std::pair{box, boxLayout};
    };

    // Host and port.
    auto *addressRow = new QHBoxLayout;
    addressRow->setSpacing(12);
    m_hostField = new QLineEdit;
    m_hostField->setObjectName(QStringLiteral("vnc-host"));
    m_hostField->setPlaceholderText(QStringLiteral("192.168.1.50"));
    m_hostField->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_hostField->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText | Qt::ImhUrlCharactersOnly);
    addressRow->addWidget(labelled(texts->vncHost(), m_hostField).first, 3);
    m_portField = new QLineEdit(QStringLiteral("5900"));
    m_portField->setObjectName(QStringLiteral("vnc-port"));
    m_portField->setInputMethodHints(Qt::ImhDigitsOnly);
    addressRow->addWidget(labelled(texts->wolPort(), m_portField).first, 1);
    layout->addLayout(addressRow);

    // The password, hidden, with what leaving it empty means.
    m_passwordField = new QLineEdit;
    m_passwordField->setObjectName(QStringLiteral("vnc-password"));
    m_passwordField->setEchoMode(QLineEdit::Password);
    auto [passwordBox, passwordLayout] = labelled(texts->vncPassword(), m_passwordField);
    auto *hint = kit::plainLabel(texts->vncPasswordHint(), passwordBox);
    hint->setObjectName(QStringLiteral("vnc-password-hint"));
    hint->setWordWrap(true);
    hint->setForegroundRole(QPalette::PlaceholderText);
    hint->setFont(small);
    passwordLayout->addWidget(hint);
    m_passwordField->setAccessibleDescription(texts->vncPasswordHint());
    layout->addWidget(passwordBox);

    m_connectButton = new QPushButton(texts->vncConnect(), form);
    m_connectButton->setObjectName(QStringLiteral("vnc-connect"));
    m_connectButton->setAccessibleName(texts->vncConnect());
    m_connectButton->setMinimumHeight(40);
    m_connectButton->setIconSize({20, 20});
    connect(m_connectButton, &QPushButton::clicked, this, &VncViewerScreen::connectToServer);
    layout->addWidget(m_connectButton);
    for (QLineEdit *field : {m_hostField, m_portField, m_passwordField})
        connect(field, &QLineEdit::returnPressed, this, &VncViewerScreen::connectToServer);

    // Why the last Connect did not get through.
    Notice error = notice(form, "vnc-error");
    m_errorPanel = error.panel;
    m_errorIcon = error.icon;
    m_errorLabel = error.text;
    m_errorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_errorPanel);
    layout->addStretch(1);

    setTabOrder(m_hostField, m_portField);
    setTabOrder(m_portField, m_passwordField);
    setTabOrder(m_passwordField, m_connectButton);
    return form;
}

void VncViewerScreen::applyColours() {
    const kit::UiColors &c = kit::uiColors();
    m_infoIcon->setPixmap(kit::icon(QStringLiteral("info"), c.onSurfaceDim).pixmap(20, 20));
    m_infoPanel->setStyleSheet(QStringLiteral("#vnc-info { background: %1; border-radius: 12px; }")
                                   .arg(kit::withAlpha(c.onSurface, 0.05).name(QColor::HexArgb)));
    m_errorIcon->setPixmap(kit::icon(QStringLiteral("error"), c.error).pixmap(20, 20));
    m_errorPanel->setStyleSheet(QStringLiteral("#vnc-error { background: %1; border-radius: 12px; }")
                                    .arg(kit::withAlpha(c.error, 0.12).name(QColor::HexArgb)));

    // Fields with a visible outline on every theme, the password shown as "•", and Connect as the
    // one filled button of the form.
    m_connectButton->setIcon(kit::icon(QStringLiteral("cast"), c.onPrimary));
    m_form->setStyleSheet(
        QStringLiteral("QLineEdit { background: %1; border: 1px solid %2; border-radius: 8px; padding: 7px 10px; }"
                       "QLineEdit:focus { border: 2px solid %3; padding: 6px 9px; }"
                       "QLineEdit#vnc-password { lineedit-password-character: 8226; }"
                       "QPushButton#vnc-connect { background: %3; color: %4; border: none; border-radius: 20px;"
                       " padding: 8px 20px; font-weight: 600; }"
                       "QPushButton#vnc-connect:hover { background: %5; }"
                       "QPushButton#vnc-connect:focus { border: 2px solid %6; }"
                       "QLabel#vnc-error-text { color: %7; }")
            .arg(c.surfaceHigh.name(), c.divider.name(), c.primary.name(), c.onPrimary.name(),
                 c.primary.lighter(112).name(), c.onSurface.name(), c.error.name()));
    refreshToolbar();
}

QString VncViewerScreen::title() const { return m_toolbar->title(); }

void VncViewerScreen::refreshToolbar() {
    const auto texts = AppLocalizations::of();
    if (!m_viewing) {
        m_toolbar->setTitle(texts->toolVncTitle());
    } else {
        m_toolbar->setTitle(texts->toolVncTitle() + QStringLiteral(" · ") + m_host + QLatin1Char(':') +
                            QString::number(m_port));
    }
    m_captureButton->setVisible(m_viewing);
    m_disconnectButton->setVisible(m_viewing);
    const QString tip = m_capture ? texts->vncKeyboardOn() : texts->vncKeyboardOff();
    m_captureButton->setToolTip(tip);
    m_captureButton->setAccessibleName(tip);
    m_captureButton->setIcon(m_capture ? kit::icon(QStringLiteral("keyboard"), kit::uiColors().primary)
                                       : kit::icon(QStringLiteral("keyboard")));
}

void VncViewerScreen::connectToServer() {
    const auto texts = AppLocalizations::of();
    const QString host = m_hostField->text().trimmed();
    const qint64 port = parseVncPortText(m_portField->text().trimmed()).value_or(5900);
    if (host.isEmpty()) {
        showForm(texts->vncHostRequired());
        return;
    }
    if (port < 1 || port > 65535) {
        showForm(texts->pingInvalidPort());
        return;
    }
    m_host = host;
    m_port = int(port);
    // The password goes as typed: blanks are characters of it.
    const QString password = m_passwordField->text();
    m_password = password.isEmpty() ? std::nullopt : std::optional<QString>(password);
    m_errorText.reset();
    m_capture = true;
    showViewer();
}

void VncViewerScreen::disconnectFromServer() {
    if (!m_viewing) return;
    showForm(std::nullopt);
}

void VncViewerScreen::setKeyboardCapture(bool on) {
    m_capture = on;
    if (m_view) {
        m_view->setInputCaptureEnabled(on);
        if (on) m_view->setFocus(Qt::OtherFocusReason);
    }
    refreshToolbar();
}

void VncViewerScreen::showViewer() {
    removeView(false);
    m_keyboardReady = false;
    m_view = new RemoteFrameBufferWidget(m_host, m_port, m_password);
    m_view->setObjectName(QStringLiteral("vnc-viewer"));
    m_view->setAccessibleName(AppLocalizations::of()->toolVncTitle());
    m_view->setConnectingPlaceholder(connectingPlaceholder(AppLocalizations::of()->vncConnecting()));
    m_view->setInputCaptureEnabled(m_capture);
    m_view->installEventFilter(this);
    connect(m_view, &RemoteFrameBufferWidget::errorReported, this, &VncViewerScreen::onError);
    connect(m_view, &RemoteFrameBufferWidget::inputChannelReady, this, &VncViewerScreen::onInputChannelReady);
    static_cast<ZoomPanArea *>(m_viewerArea)->setView(m_view);
    m_viewing = true;
    m_pages->setCurrentWidget(m_viewerArea);
    setTabOrder(m_view, m_captureButton);
    setTabOrder(m_captureButton, m_disconnectButton);
    m_view->setFocus(Qt::OtherFocusReason);
    refreshToolbar();
    Q_EMIT viewingChanged(true);
}

void VncViewerScreen::removeView(bool fromViewSignal) {
    if (!m_view) return;
    // Nothing the view still says counts any more.
    QObject::disconnect(m_view, nullptr, this, nullptr);
    RemoteFrameBufferWidget *view = static_cast<ZoomPanArea *>(m_viewerArea)->takeView();
    m_view = nullptr;
    m_keyboardReady = false;
    if (!fromViewSignal) {
        delete view;  // closes the connection
        return;
    }
    // A failure is reported from inside the view's message handler, which must not be destroyed
    // under its own feet: the view goes once control is back in the event loop, hidden and
    // without input until then.
    view->setInputCaptureEnabled(false);
    view->hide();
    view->deleteLater();
}

void VncViewerScreen::showForm(std::optional<QString> error, bool fromViewSignal) {
    const bool wasViewing = m_viewing;
    removeView(fromViewSignal);
    m_viewing = false;
    m_errorText = std::move(error);
    m_errorLabel->setText(m_errorText.value_or(QString()));
    m_errorPanel->setVisible(m_errorText.has_value());
    m_pages->setCurrentWidget(m_formPage);
    refreshToolbar();
    if (wasViewing) {
        m_hostField->setFocus(Qt::OtherFocusReason);
        Q_EMIT viewingChanged(false);
    }
}

bool VncViewerScreen::eventFilter(QObject *watched, QEvent *event) {
    // While keys go to the server, they all do: the window's shortcuts (Escape for going back among
    // them) wait until the keyboard is switched off. Before the first update they still work, so a
    // connection that hangs can be left.
    if (watched == m_view && event->type() == QEvent::ShortcutOverride && m_capture && m_keyboardReady) {
        event->accept();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void VncViewerScreen::onError(const QString &text) {
    // Back to the form, which still holds what was typed, with the reason under it.
    showForm(text, true);
}

void VncViewerScreen::onInputChannelReady() {
    m_keyboardReady = true;
    journalConnected();
}

void VncViewerScreen::journalConnected() {
    if (!m_journal) return;
    recordDetached(*m_journal, vncJournalPayload(m_host, m_port));
}

}  // namespace qo
