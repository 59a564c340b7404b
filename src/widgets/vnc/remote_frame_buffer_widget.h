#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

#include "services/vnc/remote_frame_buffer_client_isolate.h"
#include "services/vnc/vnc_keyboard_sender.h"

#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace qo {

// Shows one VNC server's screen. When first shown it starts the protocol worker, keeps a copy of the
// remote frame buffer, applies every update to it and draws it scaled down to fit (never up),
// centred, until then a placeholder. Left and right clicks on the image go to the server; so do keys
// and the local clipboard while input capture is on and the view has the keyboard focus. Destroying
// the view ends the connection.
class RemoteFrameBufferWidget : public QWidget {
    Q_OBJECT
public:
    RemoteFrameBufferWidget(QString hostName, int port, std::optional<QString> password, QWidget *parent = nullptr);
    ~RemoteFrameBufferWidget() override;

    // Shown until the first image; the view takes it over. Default: a spinning circle.
    void setConnectingPlaceholder(QWidget *placeholder);

    // Keys and clipboard go to the server only while this is on (default on). Turning it off
    // releases every key still held on the server.
    void setInputCaptureEnabled(bool on);
    bool inputCaptureEnabled() const { return m_captureOn; }

    // True once the first update was decoded into an image, whatever its colours.
    bool isShowingImage() const { return !m_image.isNull(); }
    const QImage &image() const { return m_image; }
    // Where the image is drawn, in this widget's coordinates.
    QRectF imageRect() const;

    // Copies one raw rectangle into a frame buffer of the given size (4 bytes per pixel, rows without
    // gaps). A rectangle that does not fit stops at the first pixel outside and gives false with the
    // reason; the rows written before stay.
    static bool updateFrameBuffer(QByteArray &frameBuffer, double frameBufferWidth, double frameBufferHeight,
                                  const FrameBufferRectangle &rectangle, QString *error);

    // The frame-buffer pixel under a point of the drawn image, whose drawn size is `measured`. A size
    // not known yet (zero) counts as drawn at natural size; the result always lies inside the image.
    static QPoint mapToFrameBuffer(QPointF local, QSizeF measured, QSize image);

    // Applies one update of the worker, shows the new image and asks the worker for the next update.
    void handleFrameBufferUpdate(const RemoteFrameBufferIsolateReceiveMessageFrameBufferUpdate &update);

    // The clipboard poll (every second): sends the local clipboard text to the server when it changed,
    // but only while input capture is on and this view has the keyboard focus.
    void pollClipboard();

    // Turns a key event of this view into what the keyboard sender needs.
    static VncKeyInput keyInput(const QKeyEvent &event);

Q_SIGNALS:
    // The worker ended on a failure; the view shows no more updates. Its owner should remove it.
    void errorReported(const QString &text);
    // Emitted once, with the first update: from now on keys can be sent through `sender`.
    void inputChannelReady(const qo::VncKeyboardSender::KeySender &sender);
    // Every time a new image is shown.
    void imageUpdated();

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void start();
    void handleMessage(const RemoteFrameBufferViewMessage &message);
    void placePlaceholder();
    void sendPointer(bool button1, bool button3, QPointF position);
    bool handleKey(QKeyEvent *event);

    QString m_hostName;
    int m_port;
    std::optional<QString> m_password;

    bool m_started = false;
    bool m_inputReady = false;
    bool m_captureOn = true;
    bool m_failed = false;
    QByteArray m_frameBuffer;
    QImage m_image;
    VncWorkerPort m_workerPort;
    std::unique_ptr<VncChannel<RemoteFrameBufferViewMessage>> m_channel;
    std::unique_ptr<RemoteFrameBufferWorker> m_worker;
    std::unique_ptr<VncKeyboardSender> m_keyboard;
    QTimer *m_clipboardTimer = nullptr;
    std::optional<QString> m_lastClipboardSent;
    QPointer<QWidget> m_placeholder;
    Qt::MouseButton m_pressedButton = Qt::NoButton;
};

}  // namespace qo
