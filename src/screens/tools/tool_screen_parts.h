#pragma once

// What the developer tool screens share: the page (title bar, a scrolling column inside the tool
// width limit), copying with a one-second confirmation, and copying a secret so that it does not
// stay on the clipboard.

#include <QString>

#include <chrono>

class QToolButton;
class QVBoxLayout;
class QWidget;

namespace qo {

class Clock;

// Fills `screen` with its page: the title bar and a scrolling column, returned for the content.
QVBoxLayout *toolPageColumn(QWidget *screen, const QString &title);

// A small copy button with the tooltip (and accessible name) given.
QToolButton *copyButton(const QString &tooltip, QWidget *parent = nullptr);

// Puts the text on the clipboard and shows `confirmation` over the screen for 1 second.
void copyWithConfirmation(QWidget *screen, const QString &text, const QString &confirmation);

// How long a copied secret may stay on the clipboard.
inline constexpr std::chrono::seconds kSecretClipboardLifetime{45};
// Puts a secret on the clipboard marked for clipboard managers as one not to keep in their
// history ("x-kde-passwordManagerHint: secret"), and clears the clipboard after 45 s on the clock's
// timers if it still holds that secret then. A later copy of a secret replaces the pending clear.
void copySecretToClipboard(const QString &secret, Clock &clock);

}  // namespace qo
