#pragma once

// The password generator: a password card (the password, its strength and entropy, Copy and
// "Generate another"), the length on a slider from 8 to 64, the four character sets and the
// leave-out-lookalikes switch. Every change makes a new password at once; with no set on, the card
// gives way to "Pick at least one character set.". Nothing is saved.
//
// Copy marks the password for clipboard managers as a secret they should not keep, and clears the
// clipboard 45 s later if it still holds that password (on the given clock's timers).

#include "utils/tools/password_gen.h"

#include <QWidget>

#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;

namespace qo {

class Clock;

class PasswordGeneratorScreen : public QWidget {
    Q_OBJECT
public:
    // The clock runs the clipboard's clear; the system clock when none.
    explicit PasswordGeneratorScreen(Clock *clock = nullptr, QWidget *parent = nullptr);

    const std::optional<QString> &password() const { return m_password; }
    const PasswordFlags &flags() const { return m_flags; }
    int length() const { return m_length; }
    QString strengthText() const;
    QString entropyText() const;
    QSlider *slider() const { return m_slider; }
    QPushButton *copyButton() const { return m_copy; }
    QPushButton *regenerateButton() const { return m_regenerate; }
    QCheckBox *lowerSwitch() const { return m_lower; }
    QCheckBox *upperSwitch() const { return m_upper; }
    QCheckBox *digitsSwitch() const { return m_digits; }
    QCheckBox *symbolsSwitch() const { return m_symbols; }
    QCheckBox *lookalikesSwitch() const { return m_lookalikes; }

    void regenerate();

private:
    void readControls();
    void showPassword();
    void copyPassword();

    Clock &m_clock;
    PasswordGen m_gen;
    PasswordFlags m_flags;
    int m_length = 20;
    std::optional<QString> m_password;
    QWidget *m_card;
    QWidget *m_noSets;
    QLabel *m_passwordText;
    QLabel *m_shield;
    QLabel *m_strength;
    QLabel *m_entropy;
    QPushButton *m_copy;
    QPushButton *m_regenerate;
    QLabel *m_lengthLabel;
    QSlider *m_slider;
    QCheckBox *m_lower;
    QCheckBox *m_upper;
    QCheckBox *m_digits;
    QCheckBox *m_symbols;
    QCheckBox *m_lookalikes;
};

}  // namespace qo
