#pragma once

#include <QByteArray>
#include <QHashFunctions>
#include <QString>

#include "services/vnc/vnc_port.h"

#include <optional>
#include <variant>
#include <vector>

// The values that cross between a VNC view (UI thread) and its protocol worker (a thread of its own).
// They are plain values, copied on every post.

namespace qo {

enum class FrameBufferEncodingKind { raw, copyRect, unsupported };

struct FrameBufferEncoding {
    FrameBufferEncodingKind kind = FrameBufferEncodingKind::raw;
    qint32 code = 0;  // the RFB encoding number; meaningful for `unsupported`

    static FrameBufferEncoding raw() { return {}; }
    static FrameBufferEncoding copyRect() { return {FrameBufferEncodingKind::copyRect, 1}; }
    static FrameBufferEncoding unsupported(qint32 code) { return {FrameBufferEncodingKind::unsupported, code}; }
    friend bool operator==(const FrameBufferEncoding &, const FrameBufferEncoding &) = default;
};

// One rectangle of a server update. raw: width × height pixels of 4 bytes (blue, green, red, unused);
// copyRect: source x and source y, each 16-bit big-endian.
struct FrameBufferRectangle {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    FrameBufferEncoding encoding;
    QByteArray data;
    friend bool operator==(const FrameBufferRectangle &, const FrameBufferRectangle &) = default;
};

// View to worker.
struct RemoteFrameBufferIsolateSendMessageClipBoardUpdate {
    QString text;
    friend bool operator==(const RemoteFrameBufferIsolateSendMessageClipBoardUpdate &,
                           const RemoteFrameBufferIsolateSendMessageClipBoardUpdate &) = default;
};
struct RemoteFrameBufferIsolateSendMessageUpdateRequest {
    friend bool operator==(const RemoteFrameBufferIsolateSendMessageUpdateRequest &,
                           const RemoteFrameBufferIsolateSendMessageUpdateRequest &) = default;
};
struct RemoteFrameBufferIsolateSendMessageKeyEvent {
    bool down = false;
    quint32 key = 0;  // X11 keysym
    friend bool operator==(const RemoteFrameBufferIsolateSendMessageKeyEvent &,
                           const RemoteFrameBufferIsolateSendMessageKeyEvent &) = default;
};
struct RemoteFrameBufferIsolateSendMessagePointerEvent {
    bool button1Down = false;
    bool button2Down = false;
    bool button3Down = false;
    bool button4Down = false;
    bool button5Down = false;
    bool button6Down = false;
    bool button7Down = false;
    bool button8Down = false;
    int x = 0;
    int y = 0;
    friend bool operator==(const RemoteFrameBufferIsolateSendMessagePointerEvent &,
                           const RemoteFrameBufferIsolateSendMessagePointerEvent &) = default;
};
using RemoteFrameBufferIsolateSendMessage =
    std::variant<RemoteFrameBufferIsolateSendMessageClipBoardUpdate, RemoteFrameBufferIsolateSendMessageUpdateRequest,
                 RemoteFrameBufferIsolateSendMessageKeyEvent, RemoteFrameBufferIsolateSendMessagePointerEvent>;

inline const RemoteFrameBufferIsolateSendMessage kFrameBufferUpdateRequest = RemoteFrameBufferIsolateSendMessageUpdateRequest{};

using VncWorkerPort = VncPort<RemoteFrameBufferIsolateSendMessage>;

// Worker to view.
struct RemoteFrameBufferIsolateReceiveMessageClipBoardUpdate {
    QString text;
    friend bool operator==(const RemoteFrameBufferIsolateReceiveMessageClipBoardUpdate &,
                           const RemoteFrameBufferIsolateReceiveMessageClipBoardUpdate &) = default;
};
struct RemoteFrameBufferIsolateReceiveMessageFrameBufferUpdate {
    int frameBufferHeight = 0;
    int frameBufferWidth = 0;
    VncWorkerPort sendPort;
    std::vector<FrameBufferRectangle> update;
    friend bool operator==(const RemoteFrameBufferIsolateReceiveMessageFrameBufferUpdate &,
                           const RemoteFrameBufferIsolateReceiveMessageFrameBufferUpdate &) = default;
};
using RemoteFrameBufferIsolateReceiveMessage =
    std::variant<RemoteFrameBufferIsolateReceiveMessageClipBoardUpdate, RemoteFrameBufferIsolateReceiveMessageFrameBufferUpdate>;

// The worker's last word: it ended on this failure.
struct VncWorkerFailure {
    QString text;
    QString trace;
    friend bool operator==(const VncWorkerFailure &, const VncWorkerFailure &) = default;
};

// Everything that arrives on the view's channel.
using RemoteFrameBufferViewMessage = std::variant<RemoteFrameBufferIsolateReceiveMessage, VncWorkerFailure>;
using VncViewPort = VncPort<RemoteFrameBufferViewMessage>;

// The worker's start argument.
struct RemoteFrameBufferIsolateInitMessage {
    QString hostName;
    std::optional<QString> password;
    int port = 5900;
    VncViewPort sendPort;
    friend bool operator==(const RemoteFrameBufferIsolateInitMessage &, const RemoteFrameBufferIsolateInitMessage &) = default;
};

// Debug text forms, e.g. "RemoteFrameBufferIsolateSendMessage.keyEvent(down: true, key: 65)". The start
// message shows only whether there is a password.
QString toString(const RemoteFrameBufferIsolateSendMessage &message);
QString toString(const RemoteFrameBufferIsolateReceiveMessage &message);
QString toString(const RemoteFrameBufferIsolateInitMessage &message);

size_t qHash(const RemoteFrameBufferIsolateSendMessage &message, size_t seed = 0);

}  // namespace qo
