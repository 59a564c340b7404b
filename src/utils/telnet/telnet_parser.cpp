#include "utils/telnet/telnet_parser.h"

namespace qo {

TelnetParser::Result TelnetParser::feed(QByteArrayView chunk) {
    Result result;
    result.data.reserve(chunk.size());
    for (const char byte : chunk) {
        if ((m_state == State::sub || m_state == State::subCommand) && m_subLength >= kMaxSubnegotiation) {
            m_state = State::data;
        }
        switch (m_state) {
        case State::data:
            if (byte == telnet::kIac) {
                m_state = State::command;
            } else {
                result.data.append(byte);
            }
            break;
        case State::command:
            if (byte == telnet::kIac) {
                // IAC IAC is a data byte 255.
                result.data.append(byte);
                m_state = State::data;
            } else if (byte == telnet::kSb) {
                m_state = State::sub;
                m_subLength = 0;
            } else if (byte == telnet::kWill || byte == telnet::kWont || byte == telnet::kDo || byte == telnet::kDont) {
                m_verb = byte;
                m_state = State::option;
            } else {
                // NOP, GA, a stray SE and the rest carry nothing for us.
                m_state = State::data;
            }
            break;
        case State::option:
            if (m_verb == telnet::kWill) {
                result.replies.append(telnet::kIac).append(telnet::kDont).append(byte);
            } else if (m_verb == telnet::kDo) {
                result.replies.append(telnet::kIac).append(telnet::kWont).append(byte);
            }
            m_state = State::data;
            break;
        case State::sub:
            ++m_subLength;
            if (byte == telnet::kIac) m_state = State::subCommand;
            break;
        case State::subCommand:
            ++m_subLength;
            // IAC SE ends the subnegotiation; IAC IAC is an escaped 255 inside it.
            m_state = byte == telnet::kSe ? State::data : State::sub;
            break;
        }
    }
    return result;
}

}  // namespace qo
