#pragma once

#include "services/monitor/text_stream.h"

#include <QString>

#include <functional>
#include <memory>

namespace qo {

class SshClient;

// Runs a command on an exec channel of the client and gives its standard output as text. Each chunk
// is decoded as UTF-8 with malformed bytes replaced; a character split across chunks is joined.
// Standard error is read and dropped (the channel reports its end only once both streams are
// drained). When the output ends, or the listener cancels, the channel is closed and then onClose
// runs (at most once); a channel that ended abnormally passes an SshError first. Opening the
// channel fails with the client's SshError.
//
// The monitor panel runs its collector on the tab's own client with it; the fleet uses it on a
// terminal session's client (without onClose: closing the stream never ends the user's session)
// and on its own background connections (onClose disconnects them).
QCoro::Task<TextStreamPtr> execTextChannel(std::shared_ptr<SshClient> client, QString command,
                                           std::function<void()> onClose = {});

}  // namespace qo
