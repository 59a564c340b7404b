#pragma once

// Reads a QR code image back with a real scanner (zbarimg), as another device would.

#include <QImage>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace qo::test {

// What zbarimg reads from the image, or the reason it could not.
inline QString scanQrImage(const QImage &image) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("code.png"));
    if (!image.save(path)) return QStringLiteral("<not saved>");
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), path});
    if (!zbar.waitForFinished(30000)) return QStringLiteral("<zbarimg did not finish>");
    return QString::fromUtf8(zbar.readAllStandardOutput()).chopped(1);
}

}  // namespace qo::test
