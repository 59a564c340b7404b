#pragma once

// Read-only looks into a terminal's buffer: the lines that contain a text, and the web addresses it
// shows. Both are snapshots of the buffer (scroll-back and screen) at the time of the call.

#include <QString>
#include <QStringList>

#include <vector>

namespace qo {

class TerminalEmulator;

struct SearchHit {
    // Buffer line: 0 is the oldest scroll-back line.
    int line = 0;
    // The line without trailing white space, cut to a window of at most 200 characters.
    QString snippet;
    // The match within the snippet, end exclusive.
    int start = 0;
    int end = 0;

    QString toString() const;
    friend bool operator==(const SearchHit &, const SearchHit &) = default;
};

inline constexpr int kSearchMaxHits = 500;
inline constexpr int kSearchSnippetWindow = 200;
inline constexpr int kSearchContextBefore = 40;
inline constexpr int kMaxUrls = 100;

// The first case-insensitive match of each line, top to bottom, at most 500. A query of white space
// only finds nothing; otherwise it is searched as it is, blanks included.
std::vector<SearchHit> searchBuffer(const TerminalEmulator &terminal, const QString &query);
// The same over lines of text, for callers that hold the lines already.
std::vector<SearchHit> searchLines(const QStringList &lines, const QString &query);

// The http and https addresses of the text in order of first appearance, each once, at most 100.
QStringList urlsFromText(const QString &text);
QStringList extractUrls(const TerminalEmulator &terminal);
// Drops trailing punctuation that ends the prose rather than the address; a closing bracket that
// pairs with an opening one in the address stays.
QString trimTrailingPunctuation(const QString &address);

}  // namespace qo
