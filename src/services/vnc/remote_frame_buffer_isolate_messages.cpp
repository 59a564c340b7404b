#include "services/vnc/remote_frame_buffer_isolate_messages.h"

#include <QStringList>

namespace qo {

namespace {

QString boolText(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }

QString encodingText(const FrameBufferEncoding &e) {
    switch (e.kind) {
    case FrameBufferEncodingKind::raw: return QStringLiteral("raw");
    case FrameBufferEncodingKind::copyRect: return QStringLiteral("copyRect");
    case FrameBufferEncodingKind::unsupported: return QStringLiteral("unsupported(%1)").arg(e.code);
    }
    return {};
}

QString rectangleText(const FrameBufferRectangle &r) {
    return QStringLiteral("FrameBufferRectangle(x: %1, y: %2, width: %3, height: %4, encoding: %5, bytes: %6)")
        .arg(r.x)
        .arg(r.y)
        .arg(r.width)
        .arg(r.height)
        .arg(encodingText(r.encoding))
        .arg(r.data.size());
}

QString portText(bool valid) { return valid ? QStringLiteral("SendPort") : QStringLiteral("none"); }

}  // namespace

QString toString(const RemoteFrameBufferIsolateSendMessage &message) {
    const QString family = QStringLiteral("RemoteFrameBufferIsolateSendMessage.");
    if (const auto *m = std::get_if<RemoteFrameBufferIsolateSendMessageClipBoardUpdate>(&message))
        return family + QStringLiteral("clipBoardUpdate(text: %1)").arg(m->text);
    if (std::holds_alternative<RemoteFrameBufferIsolateSendMessageUpdateRequest>(message))
        return family + QStringLiteral("frameBufferUpdateRequest()");
    if (const auto *m = std::get_if<RemoteFrameBufferIsolateSendMessageKeyEvent>(&message))
        return family + QStringLiteral("keyEvent(down: %1, key: %2)").arg(boolText(m->down)).arg(m->key);
    const auto &p = std::get<RemoteFrameBufferIsolateSendMessagePointerEvent>(message);
    const bool buttons[] = {p.button1Down, p.button2Down, p.button3Down, p.button4Down,
                            p.button5Down, p.button6Down, p.button7Down, p.button8Down};
    QStringList fields;
    for (int i = 0; i < 8; ++i) fields << QStringLiteral("button%1Down: %2").arg(i + 1).arg(boolText(buttons[i]));
    fields << QStringLiteral("x: %1").arg(p.x) << QStringLiteral("y: %1").arg(p.y);
    return family + QStringLiteral("pointerEvent(") + fields.join(QStringLiteral(", ")) + QLatin1Char(')');
}

QString toString(const RemoteFrameBufferIsolateReceiveMessage &message) {
    const QString family = QStringLiteral("RemoteFrameBufferIsolateReceiveMessage.");
    if (const auto *m = std::get_if<RemoteFrameBufferIsolateReceiveMessageClipBoardUpdate>(&message))
        return family + QStringLiteral("clipBoardUpdate(text: %1)").arg(m->text);
    const auto &u = std::get<RemoteFrameBufferIsolateReceiveMessageFrameBufferUpdate>(message);
    QStringList rects;
    for (const auto &r : u.update) rects << rectangleText(r);
    return family + QStringLiteral("frameBufferUpdate(frameBufferHeight: %1, frameBufferWidth: %2, sendPort: %3, update: [%4])")
                        .arg(u.frameBufferHeight)
                        .arg(u.frameBufferWidth)
                        .arg(portText(u.sendPort.isValid()), rects.join(QStringLiteral(", ")));
}

QString toString(const RemoteFrameBufferIsolateInitMessage &message) {
    return QStringLiteral("RemoteFrameBufferIsolateInitMessage(hostName: %1, password: %2, port: %3, sendPort: %4)")
        .arg(message.hostName, message.password ? QStringLiteral("present") : QStringLiteral("absent"))
        .arg(message.port)
        .arg(portText(message.sendPort.isValid()));
}

size_t qHash(const RemoteFrameBufferIsolateSendMessage &message, size_t seed) {
    QtPrivate::QHashCombine combine;
    seed = combine(seed, message.index());
    if (const auto *m = std::get_if<RemoteFrameBufferIsolateSendMessageClipBoardUpdate>(&message))
        return combine(seed, m->text);
    if (const auto *m = std::get_if<RemoteFrameBufferIsolateSendMessageKeyEvent>(&message))
        return combine(combine(seed, m->down), m->key);
    if (const auto *m = std::get_if<RemoteFrameBufferIsolateSendMessagePointerEvent>(&message)) {
        for (bool b : {m->button1Down, m->button2Down, m->button3Down, m->button4Down, m->button5Down, m->button6Down,
                       m->button7Down, m->button8Down})
            seed = combine(seed, b);
        return combine(combine(seed, m->x), m->y);
    }
    return seed;
}

}  // namespace qo
