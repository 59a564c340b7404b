#pragma once

// The nine POSIX permission bits of a file with their octal ("644") and symbolic ("rw-r--r--")
// forms, shared by the file browser's permissions dialog and the chmod calculator. It knows nothing
// of file types or of the set-user-id, set-group-id and sticky bits: callers holding a full mode
// mask it first, and write it back with withPermissions() so those bits survive.

#include <QString>

#include <cstddef>
#include <optional>
#include <stdexcept>

namespace qo {

// A text that is not a valid octal or symbolic form; what() is the English explanation.
class ChmodFormatError : public std::invalid_argument {
public:
    explicit ChmodFormatError(const QString &message)
        : std::invalid_argument(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

class ChmodPermissions {
public:
    struct Flags {
        bool ownerRead = false;
        bool ownerWrite = false;
        bool ownerExecute = false;
        bool groupRead = false;
        bool groupWrite = false;
        bool groupExecute = false;
        bool otherRead = false;
        bool otherWrite = false;
        bool otherExecute = false;
    };
    struct Changes {
        std::optional<bool> ownerRead, ownerWrite, ownerExecute;
        std::optional<bool> groupRead, groupWrite, groupExecute;
        std::optional<bool> otherRead, otherWrite, otherExecute;
    };

    constexpr ChmodPermissions() = default;
    constexpr explicit ChmodPermissions(const Flags &flags) : m_flags(flags) {}

    // Throw ChmodFormatError on bad input.
    static ChmodPermissions fromOctal(const QString &text);
    static ChmodPermissions fromSymbolic(const QString &text);
    // The low nine bits of a mode (type and special bits are ignored).
    static ChmodPermissions fromMode(quint32 mode);

    QString toOctal() const;
    QString toSymbolic() const;
    // The nine bits as a number (0644).
    quint32 toBits() const;
    // `mode` with its nine permission bits replaced by these and every other bit (set-user-id,
    // set-group-id, sticky) kept; without a mode only the nine bits.
    quint32 withPermissions(std::optional<quint32> mode) const;

    ChmodPermissions copyWith(const Changes &changes) const;

    const Flags &flags() const { return m_flags; }
    bool ownerRead() const { return m_flags.ownerRead; }
    bool ownerWrite() const { return m_flags.ownerWrite; }
    bool ownerExecute() const { return m_flags.ownerExecute; }
    bool groupRead() const { return m_flags.groupRead; }
    bool groupWrite() const { return m_flags.groupWrite; }
    bool groupExecute() const { return m_flags.groupExecute; }
    bool otherRead() const { return m_flags.otherRead; }
    bool otherWrite() const { return m_flags.otherWrite; }
    bool otherExecute() const { return m_flags.otherExecute; }

    bool operator==(const ChmodPermissions &other) const;
    std::size_t hash() const;

private:
    Flags m_flags;
};

}  // namespace qo

template <>
struct std::hash<qo::ChmodPermissions> {
    std::size_t operator()(const qo::ChmodPermissions &p) const noexcept { return p.hash(); }
};
