#pragma once

#include "platform/terminal/terminal_types.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qo {

// The program's terminal emulator: libvterm 0.1.4 parses the stream and keeps the terminal state,
// while the screen cells, the scroll-back and the soft-wrap flags are ours (see TerminalOutputScanner
// for what is done in front of libvterm).
//
// Lines are addressed as a buffer: index 0 is the oldest scroll-back line, the visible rows follow
// the scroll-back. The alternate screen has no scroll-back.
//
// Everything runs on the thread that owns the object. Notifications (the signals and the private OSC
// hook) are delivered after a write has been fully processed, never from inside libvterm.
class TerminalEmulator : public QObject {
    Q_OBJECT
public:
    // maxLines: how many lines the terminal keeps, the visible rows included.
    explicit TerminalEmulator(int maxLines = 1000, int columns = 80, int rows = 24, QObject *parent = nullptr);
    ~TerminalEmulator() override;

    static constexpr int kMaxColumns = 4096;
    static constexpr int kMaxRows = 2048;

    // What the terminal sends to the remote side: typed keys, pasted text, mouse reports and replies
    // to the remote program's queries.
    std::function<void(const QString &text)> onInput;
    // The terminal was resized (in cells; pixel sizes as given).
    std::function<void(int columns, int rows, int pixelWidth, int pixelHeight)> onResize;
    // An OSC sequence the emulator does not handle itself (everything but the window title): its code
    // and the arguments after it, split at ";".
    std::function<void(const QString &code, const QStringList &args)> onPrivateOsc;

    // Output of the remote program. Bytes are decoded as UTF-8 leniently; anything may be split
    // anywhere between calls.
    void write(const char *data, std::size_t len);
    void write(const QByteArray &bytes) { write(bytes.constData(), static_cast<std::size_t>(bytes.size())); }
    void write(const QString &text);

    int maxLines() const;
    int columns() const;
    int rows() const;
    // Sizes are clamped to 1..kMaxColumns and 1..kMaxRows.
    virtual void resize(int columns, int rows, int pixelWidth = 0, int pixelHeight = 0);

    // A key that is not a plain character; its sequence follows the cursor-key and keypad modes.
    void keyInput(TerminalKey key, KeyModifiers modifiers = {});
    // A character with modifiers (Ctrl+C gives 0x03, Alt+x gives ESC x).
    void charInput(char32_t ch, KeyModifiers modifiers = {});
    // Text typed as it is, handed to onInput unchanged.
    void textInput(const QString &text);
    // Pasted text: framed by the bracketed-paste markers when the remote program switched that on
    // (markers inside the text are taken out, so pasted text cannot end the frame early).
    void paste(const QString &text);
    // What paste() sends of the text between the markers: the text without markers in bracketed
    // mode, the text as it is otherwise.
    QString pasteBody(const QString &text) const;
    // The remote program asked for bracketed paste.
    bool isBracketedPaste() const;
    // The text with every paste marker taken out, including markers that taking one out builds.
    static QString withoutPasteMarkers(const QString &text);
    // A button event at a cell. True when the event was reported to the remote program (the mouse mode
    // is on), false when it is left to the view.
    virtual bool mouseInput(MouseButton button, MouseButtonState state, CellOffset position);
    // Pointer motion, with the held button if any. True when it was reported.
    bool mouseMotion(CellOffset position, std::optional<MouseButton> heldButton);

    MouseMode mouseMode() const;
    MouseReportMode mouseReportMode() const;
    bool isUsingAltBuffer() const;
    // DECSCNM: the whole screen shown in reverse video.
    bool reverseVideo() const;
    QString title() const;
    CursorState cursor() const;

    // Lines of the active buffer: its scroll-back (none for the alternate screen), then the rows.
    int scrollbackLineCount() const;
    int lineCount() const;
    // The cells of a line: a row has columns() cells; a scroll-back line has the cells it was stored
    // with (trailing default blanks left out, possibly wider or narrower than the screen after a resize).
    void readLine(int index, std::vector<TerminalCell> &out) const;
    // The line continues the one before it because that one overflowed (soft wrap).
    bool isLineWrapped(int index) const;
    // The line's text: blanks inside as spaces, wide characters once, never-written or erased cells at
    // the end left out (spaces the program wrote stay).
    QString lineText(int index) const;
    // Every line of the active buffer joined with LF, soft-wrapped lines without one.
    QString bufferText() const;
    // The character of a cell with its combining marks; empty for a blank.
    QString cellText(const TerminalCell &cell) const;

    std::size_t scrollbackMemoryBytes() const;

Q_SIGNALS:
    // Cells, the cursor or the size changed during the last write or call.
    void updated(const qo::TerminalDamage &damage);
    void titleChanged(const QString &title);
    void bell();

protected:
    // Hands text to onInput when it is set.
    void sendInput(const QString &text);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// A mouse report in the given encoding: `code` is the button code (0-2 buttons, 3 release, 64/65
// wheel up/down, +32 for motion), `cell` the zero-based cell, `release` true for a release in SGR.
QString mouseReport(MouseReportMode mode, int code, CellOffset cell, bool release = false);

}  // namespace qo
