#include "boxstore/frame.h"

namespace qo {

namespace {
QString lengthText(qint64 length) { return length < 0 ? QStringLiteral("null") : QString::number(length); }
}  // namespace

FramePtr Frame::valueFrame(BoxKey key, BoxValue value) {
    auto frame = std::make_shared<Frame>();
    frame->key = std::move(key);
    frame->value = std::move(value);
    return frame;
}

FramePtr Frame::deletion(BoxKey key) {
    auto frame = std::make_shared<Frame>();
    frame->key = std::move(key);
    frame->deleted = true;
    return frame;
}

QString Frame::toString() const {
    if (deleted) {
        return QStringLiteral("Frame.deleted(key: %1, length: %2)").arg(key.displayText(), lengthText(length));
    }
    return QStringLiteral("Frame(key: %1, value: %2, length: %3, offset: %4)")
        .arg(key.displayText(), value.debugText(), lengthText(length), QString::number(offset));
}

}  // namespace qo
