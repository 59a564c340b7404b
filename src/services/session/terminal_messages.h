#pragma once

#include "l10n/text_form.h"

#include <QString>

#include <functional>

namespace qo {

class AppLocalizations;

// The status texts that the session engines and the automatic reconnect write into a session's
// terminal, in one language. The SSH service holds one and writes from whichever it holds at the
// moment; replacing it changes the lines written from then on, never the lines already written.
struct TerminalMessages {
    QString connectionClosed;
    std::function<QString(const TextForm &error)> connectionError;
    QString connectionLostKeepalive;
    std::function<QString(const TextForm &failure)> connectionFailed;
    QString autoReconnectGaveUp;
    std::function<QString(int seconds, int attempt, int maximum)> reconnecting;
    QString localMacKeyUnavailable;
    QString localMacSystemKeyMismatch;
    QString localMacPinnedKeyMismatch;

    // The English texts, in use until the first language is handed over.
    TerminalMessages();

    // The texts of one catalogue. The functions keep that catalogue's language: a record taken
    // before a change of language goes on producing the old language.
    static TerminalMessages from(const AppLocalizations &localizations);

private:
    struct Unfilled {};
    explicit TerminalMessages(Unfilled) {}
};

// A status line as the session engines write it: CR LF, the text in brackets, CR LF.
QString framedStatusLine(const QString &text);

}  // namespace qo
