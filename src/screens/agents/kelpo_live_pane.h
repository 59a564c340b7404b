#pragma once

// KelpoLivePane shows one agent's terminal pane live and lets the user type into it: a terminal
// view fed by the frames of the tool's control session, answering with control lines for what the
// terminal sends (typed keys, pastes), for each size it is given and for each wheel step.
//
// The terminal starts in the alternate screen, so it keeps no scroll-back of its own and every
// wheel step is a scroll line at the cell under the pointer (sideways steps do nothing). Its look is
// fixed (size 13 monospace, a dark palette of its own), whatever the app's terminal theme is.
//
// The frames are the remote terminal's bytes and are only drawn: a title, a clipboard write or a
// link they carry changes nothing outside the pane.
//
//   auto *pane = new KelpoLivePane([&](const QString &line) { live->sendControl(line); },
//                                  [&] { live->closeChannel(); closePage(page); });
//   connect(live, &KelpoLiveChannel::frame, pane, &KelpoLivePane::showFrame);
//   connect(live, &KelpoLiveChannel::streamClosed, pane, &KelpoLivePane::endStream);

#include "models/records/shell_theme.h"
#include "platform/terminal/terminal_emulator.h"
#include "widgets/terminal/terminal_fonts.h"

#include <QWidget>

#include <functional>
#include <memory>

namespace qo {

class TerminalView;

// The pane's terminal: wheel buttons go to the wheel handler instead of the remote program.
class KelpoViewportTerminal : public TerminalEmulator {
    Q_OBJECT
public:
    using WheelHandler = std::function<void(bool up, CellOffset cell)>;
    explicit KelpoViewportTerminal(WheelHandler onWheel, QObject *parent = nullptr);
    bool mouseInput(MouseButton button, MouseButtonState state, CellOffset position) override;

private:
    WheelHandler m_onWheel;
};

class KelpoLivePane : public QWidget {
    Q_OBJECT
public:
    KelpoLivePane(std::function<void(const QString &line)> onControl, std::function<void()> onClosed,
                  QWidget *parent = nullptr);
    ~KelpoLivePane() override;

    // The fixed look.
    static XtermPalette palette();
    static TerminalTextStyle textStyle();

    TerminalView *view() const { return m_view; }
    KelpoViewportTerminal *terminal() const { return m_terminal.get(); }

public Q_SLOTS:
    // A frame's bytes, decoded on their own (a character cut at the end shows as U+FFFD).
    void showFrame(const QByteArray &bytes);
    // The tool ended the session, or the stream failed.
    void endStream();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void sendControl(const QString &line);

    std::function<void(const QString &)> m_onControl;
    std::function<void()> m_onClosed;
    std::shared_ptr<KelpoViewportTerminal> m_terminal;
    TerminalView *m_view = nullptr;
    bool m_firstFrame = true;
    bool m_closed = false;
};

}  // namespace qo
