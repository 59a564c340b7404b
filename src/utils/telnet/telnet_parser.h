#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace qo {

// Telnet command bytes we meet on the wire.
namespace telnet {
inline constexpr char kIac = char(255);
inline constexpr char kDont = char(254);
inline constexpr char kDo = char(253);
inline constexpr char kWont = char(252);
inline constexpr char kWill = char(251);
inline constexpr char kSb = char(250);
inline constexpr char kSe = char(240);
}  // namespace telnet

// Separates telnet commands from the data a server sends, and answers every option offer or request
// with a refusal (WILL gets DONT, DO gets WONT), so the link stays a plain network virtual terminal.
// The parser keeps its place between chunks: a command or a subnegotiation split across two reads is
// understood as if it had come in one.
class TelnetParser {
public:
    // The longest subnegotiation body kept out of the data. One that grows past it (a server that
    // never sends IAC SE) is dropped, and the bytes after it are data again.
    static constexpr qsizetype kMaxSubnegotiation = 4096;

    struct Result {
        QByteArray data;     // the bytes meant for the terminal
        QByteArray replies;  // the refusals to send back, in the order the requests came
    };

    Result feed(QByteArrayView chunk);

private:
    enum class State {
        data,        // plain bytes
        command,     // after IAC
        option,      // after IAC WILL/WONT/DO/DONT, waiting for the option byte
        sub,         // inside IAC SB ..., skipping
        subCommand,  // an IAC inside a subnegotiation
    };

    State m_state = State::data;
    char m_verb = 0;
    qsizetype m_subLength = 0;  // body bytes of the current subnegotiation so far
};

}  // namespace qo
