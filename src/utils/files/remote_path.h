#pragma once

// Remote paths and size texts for the file browser and its transfers. Remote paths are POSIX paths
// with "/" as the only separator, whatever the local system is: they never go through QDir or
// QFileInfo, which would apply the local platform's rules.

#include <QString>

namespace qo {

class RemotePath {
public:
    RemotePath() = delete;

    // The path of `name` inside `dir`. An absolute name wins, "." is the folder itself and ".."
    // its parent; anything else is appended after one "/" without further normalising.
    static QString join(const QString &dir, const QString &name);
    // The folder above `path`; "/" for the root, an empty path and a bare name.
    static QString parent(const QString &path);
};

// A byte count as a short text: "512 B", "1.50 KB", "12.3 MB", up to TB (powers of 1024).
QString formatBytes(qint64 bytes);

// The size steps of formatBytes for a floating-point value of at least 1024 (shared with the rate
// texts of the transfer engine).
QString formatScaledBytes(double value);

// A name that came from the server, made fit to propose as a local file name: path separators
// ("/" and "\") and control characters are dropped, so a name such as "../../x" or one holding a
// line break can never point the save dialog elsewhere. A name that is left empty, "." or ".."
// becomes "download".
QString localFileNameFor(const QString &serverName);

}  // namespace qo
