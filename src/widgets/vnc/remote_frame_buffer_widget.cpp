#include "widgets/vnc/remote_frame_buffer_widget.h"

#include "core/log.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qo {

namespace {

const QString kLogComponent = QStringLiteral("RemoteFrameBufferWidget");

// The default placeholder: an arc turning round while the connection comes up.
class BusyCircle : public QWidget {
public:
    explicit BusyCircle(QWidget *parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this] {
            m_angle = (m_angle + 30) % 360;
            update();
        });
        timer->start(80);
    }
    QSize sizeHint() const override { return {40, 40}; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(palette().color(QPalette::Highlight), 4);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        const QRectF r = QRectF(rect()).adjusted(4, 4, -4, -4);
        p.drawArc(r, -m_angle * 16, 270 * 16);
    }

private:
    int m_angle = 0;
};

constexpr quint32 kRightModifierKeysyms[] = {0xFFE2, 0xFFE4, 0xFFE8, 0xFFEA, 0xFFEC};

}  // namespace

RemoteFrameBufferWidget::RemoteFrameBufferWidget(QString hostName, int port, std::optional<QString> password,
                                                 QWidget *parent)
    : QWidget(parent), m_hostName(std::move(hostName)), m_port(port), m_password(std::move(password)) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setConnectingPlaceholder(new BusyCircle(this));
}

RemoteFrameBufferWidget::~RemoteFrameBufferWidget() {
    if (m_clipboardTimer) m_clipboardTimer->stop();
    if (m_keyboard) m_keyboard->releaseAll();
    m_channel.reset();  // nothing more arrives
    m_worker.reset();   // ends the connection
}

void RemoteFrameBufferWidget::setConnectingPlaceholder(QWidget *placeholder) {
    if (m_placeholder) m_placeholder->deleteLater();
    m_placeholder = placeholder;
    if (!placeholder) return;
    placeholder->setParent(this);
    placeholder->setVisible(m_image.isNull());
    placePlaceholder();
}

void RemoteFrameBufferWidget::setInputCaptureEnabled(bool on) {
    m_captureOn = on;
    if (!on && m_keyboard) m_keyboard->releaseAll();
}

QRectF RemoteFrameBufferWidget::imageRect() const {
    if (m_image.isNull()) return {};
    const QSizeF natural = m_image.size();
    QSizeF drawn = natural;
    if (natural.width() > width() || natural.height() > height()) drawn = natural.scaled(QSizeF(size()), Qt::KeepAspectRatio);
    return {QPointF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2), drawn};
}

bool RemoteFrameBufferWidget::updateFrameBuffer(QByteArray &frameBuffer, double frameBufferWidth, double,
                                                const FrameBufferRectangle &r, QString *error) {
    const qint64 needed = qint64(r.width) * r.height * 4;
    for (qint64 i = 0; i < r.height; ++i) {
        for (qint64 j = 0; j < r.width; ++j) {
            const qint64 source = (i * r.width + j) * 4;
            const double target = std::trunc(((double(r.x) + double(j)) + (double(r.y) + double(i)) * frameBufferWidth) * 4);
            if (r.x < 0 || r.y < 0 || double(r.x) + double(j) >= frameBufferWidth || source + 4 > r.data.size() ||
                target < 0 || target + 4 > double(frameBuffer.size())) {
                if (error) {
                    *error = QStringLiteral("rectangle %1×%2 at (%3, %4) does not fit the %5-byte frame buffer (%6 bytes given, %7 needed)")
                                 .arg(r.width)
                                 .arg(r.height)
                                 .arg(r.x)
                                 .arg(r.y)
                                 .arg(frameBuffer.size())
                                 .arg(r.data.size())
                                 .arg(needed);
                }
                return false;
            }
            std::memcpy(frameBuffer.data() + qsizetype(target), r.data.constData() + source, 4);
        }
    }
    return true;
}

QPoint RemoteFrameBufferWidget::mapToFrameBuffer(QPointF local, QSizeF measured, QSize image) {
    if (image.isEmpty()) return {};
    // Before the drawn size is known the image counts as drawn at its own size: no division by zero.
    const double w = measured.width() > 0 ? measured.width() : image.width();
    const double h = measured.height() > 0 ? measured.height() : image.height();
    const double x = std::trunc(local.x() / w * image.width());
    const double y = std::trunc(local.y() / h * image.height());
    return {int(std::clamp(x, 0.0, double(image.width() - 1))), int(std::clamp(y, 0.0, double(image.height() - 1)))};
}

VncKeyInput RemoteFrameBufferWidget::keyInput(const QKeyEvent &event) {
    VncKeyInput input;
    input.down = event.type() == QEvent::KeyPress;
    input.autoRepeat = event.isAutoRepeat();
    input.key.key = event.key();
    input.key.keypad = event.modifiers().testFlag(Qt::KeypadModifier);
    // On X11 the native virtual key is the keysym, the only place left and right modifiers differ.
    const quint32 native = event.nativeVirtualKey();
    input.key.rightSide = std::find(std::begin(kRightModifierKeysyms), std::end(kRightModifierKeysyms), native) !=
                          std::end(kRightModifierKeysyms);
    input.physicalKey = event.nativeScanCode();
    input.text = input.down ? event.text() : QString();
    return input;
}

void RemoteFrameBufferWidget::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (m_started) return;
    m_started = true;
    m_clipboardTimer = new QTimer(this);
    m_clipboardTimer->setInterval(1000);
    connect(m_clipboardTimer, &QTimer::timeout, this, &RemoteFrameBufferWidget::pollClipboard);
    m_clipboardTimer->start();
    start();
}

void RemoteFrameBufferWidget::start() {
    m_channel = std::make_unique<VncChannel<RemoteFrameBufferViewMessage>>(
        [this](RemoteFrameBufferViewMessage m) { handleMessage(m); });
    debugLog(kLogComponent, QStringLiteral("Spawning new isolate for RFB client"));
    m_worker = startRemoteFrameBufferClient({m_hostName, m_password, m_port, m_channel->port()});
}

void RemoteFrameBufferWidget::handleMessage(const RemoteFrameBufferViewMessage &message) {
    if (const auto *failure = std::get_if<VncWorkerFailure>(&message)) {
        m_failed = true;
        if (m_keyboard) m_keyboard->releaseAll();
        Q_EMIT errorReported(failure->text);
        return;
    }
    const auto &received = std::get<RemoteFrameBufferIsolateReceiveMessage>(message);
    if (const auto *clip = std::get_if<RemoteFrameBufferIsolateReceiveMessageClipBoardUpdate>(&received)) {
        if (auto *clipboard = QGuiApplication::clipboard()) clipboard->setText(clip->text);
        return;
    }
    handleFrameBufferUpdate(std::get<RemoteFrameBufferIsolateReceiveMessageFrameBufferUpdate>(received));
}

void RemoteFrameBufferWidget::handleFrameBufferUpdate(const RemoteFrameBufferIsolateReceiveMessageFrameBufferUpdate &u) {
    debugLog(kLogComponent, QStringLiteral("Received new update message with %1 rectangles").arg(u.update.size()));
    m_workerPort = u.sendPort;
    if (!m_inputReady) {
        m_inputReady = true;
        const VncWorkerPort port = u.sendPort;
        const VncKeyboardSender::KeySender sender = [port](bool down, quint32 key) {
            port.post(RemoteFrameBufferIsolateSendMessageKeyEvent{down, key});
        };
        m_keyboard = std::make_unique<VncKeyboardSender>(sender);
        Q_EMIT inputChannelReady(sender);
    }
    if (m_frameBuffer.isNull()) m_frameBuffer = QByteArray(qsizetype(u.frameBufferHeight) * u.frameBufferWidth * 4, '\0');

    for (const FrameBufferRectangle &r : u.update) {
        QString error;
        bool ok = true;
        switch (r.encoding.kind) {
        case FrameBufferEncodingKind::raw:
            ok = updateFrameBuffer(m_frameBuffer, u.frameBufferWidth, u.frameBufferHeight, r, &error);
            break;
        case FrameBufferEncodingKind::copyRect: {
            if (r.data.size() < 4) {
                ok = false;
                error = QStringLiteral("copy rectangle without its source");
                break;
            }
            const int sx = (quint8(r.data[0]) << 8) | quint8(r.data[1]);
            const int sy = (quint8(r.data[2]) << 8) | quint8(r.data[3]);
            // Gather the whole source first, so a source overlapping its destination is read as it was.
            QByteArray block;
            block.reserve(qsizetype(r.width) * r.height * 4);
            for (qint64 i = 0; i < r.height && ok; ++i) {
                for (qint64 j = 0; j < r.width; ++j) {
                    const qint64 index = qint64(u.frameBufferWidth) * (sy + i) + sx + j;
                    if (sx + j >= u.frameBufferWidth || index < 0 || (index + 1) * 4 > m_frameBuffer.size()) {
                        ok = false;
                        error = QStringLiteral("copy source (%1, %2) lies outside the frame buffer").arg(sx).arg(sy);
                        break;
                    }
                    block.append(m_frameBuffer.constData() + index * 4, 4);
                }
            }
            if (ok)
                ok = updateFrameBuffer(m_frameBuffer, u.frameBufferWidth, u.frameBufferHeight,
                                       {r.x, r.y, r.width, r.height, FrameBufferEncoding::raw(), block}, &error);
            break;
        }
        case FrameBufferEncodingKind::unsupported: break;
        }
        if (!ok) debugLog(kLogComponent, QStringLiteral("Error updating frame buffer: ") + error);
    }

    // The fourth byte of each pixel carries nothing: RGB32 reads blue, green, red and ignores it.
    const int w = u.frameBufferWidth;
    const int h = u.frameBufferHeight;
    if (w > 0 && h > 0 && m_frameBuffer.size() >= qsizetype(w) * h * 4) {
        m_image = QImage(reinterpret_cast<const uchar *>(m_frameBuffer.constData()), w, h, w * 4, QImage::Format_RGB32).copy();
        if (m_placeholder) m_placeholder->hide();
        update();
        Q_EMIT imageUpdated();
    }
    if (m_workerPort.isValid() && !m_failed) m_workerPort.post(kFrameBufferUpdateRequest);
}

void RemoteFrameBufferWidget::pollClipboard() {
    // Only while the user works in this view: a clipboard copied elsewhere stays local.
    if (!m_captureOn || !hasFocus() || !m_workerPort.isValid() || m_failed) return;
    auto *clipboard = QGuiApplication::clipboard();
    if (!clipboard) return;
    const QString text = clipboard->text();
    if (text.isEmpty() || (m_lastClipboardSent && *m_lastClipboardSent == text)) return;
    m_lastClipboardSent = text;
    m_workerPort.post(RemoteFrameBufferIsolateSendMessageClipBoardUpdate{text});
}

void RemoteFrameBufferWidget::placePlaceholder() {
    if (!m_placeholder) return;
    const QSize hint = m_placeholder->sizeHint().boundedTo(size()).expandedTo(QSize(1, 1));
    m_placeholder->setGeometry(QRect(QPoint((width() - hint.width()) / 2, (height() - hint.height()) / 2), hint));
}

void RemoteFrameBufferWidget::paintEvent(QPaintEvent *) {
    if (m_image.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(imageRect(), m_image);
}

void RemoteFrameBufferWidget::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    placePlaceholder();
}

void RemoteFrameBufferWidget::sendPointer(bool button1, bool button3, QPointF position) {
    const QRectF drawn = imageRect();
    const QPoint p = mapToFrameBuffer(position - drawn.topLeft(), drawn.size(), m_image.size());
    RemoteFrameBufferIsolateSendMessagePointerEvent e;
    e.button1Down = button1;
    e.button3Down = button3;
    e.x = p.x();
    e.y = p.y();
    m_workerPort.post(e);
}

void RemoteFrameBufferWidget::mousePressEvent(QMouseEvent *event) {
    setFocus(Qt::MouseFocusReason);
    const Qt::MouseButton button = event->button();
    if ((button != Qt::LeftButton && button != Qt::RightButton) || m_pressedButton != Qt::NoButton ||
        !m_workerPort.isValid() || m_image.isNull() || !imageRect().contains(event->position())) {
        event->ignore();
        return;
    }
    m_pressedButton = button;
    sendPointer(button == Qt::LeftButton, button == Qt::RightButton, event->position());
    event->accept();
}

void RemoteFrameBufferWidget::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != m_pressedButton || m_pressedButton == Qt::NoButton) {
        event->ignore();
        return;
    }
    m_pressedButton = Qt::NoButton;
    sendPointer(false, false, event->position());
    event->accept();
}

bool RemoteFrameBufferWidget::handleKey(QKeyEvent *event) {
    if (!m_captureOn || !m_keyboard || m_failed) return false;
    return m_keyboard->handleKey(keyInput(*event));
}

bool RemoteFrameBufferWidget::event(QEvent *event) {
    // Tab would move the focus away before keyPressEvent sees it.
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && handleKey(key)) {
            key->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void RemoteFrameBufferWidget::keyPressEvent(QKeyEvent *event) {
    if (handleKey(event)) event->accept();
    else QWidget::keyPressEvent(event);
}

void RemoteFrameBufferWidget::keyReleaseEvent(QKeyEvent *event) {
    if (handleKey(event)) event->accept();
    else QWidget::keyReleaseEvent(event);
}

void RemoteFrameBufferWidget::focusOutEvent(QFocusEvent *event) {
    // Keys released while another widget has the keyboard would never reach the server.
    if (m_keyboard) m_keyboard->releaseAll();
    QWidget::focusOutEvent(event);
}

}  // namespace qo
