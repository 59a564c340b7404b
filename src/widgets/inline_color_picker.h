#pragma once

// Edits one colour: a swatch, a hexadecimal field ("#" before it, "Invalid HEX" under it while the
// text is no colour) and three 0-255 sliders for red, green and blue. Every change it makes gives an
// opaque colour to onChanged; the picker then shows that colour itself.
//
//   auto *picker = new InlineColorPicker(theme.cursor, [this](Argb c) { applyCursor(c); });
//
// The hexadecimal field keeps what the user types (an unfinished text stays as typed). To edit
// another colour, make a new picker: that one starts with the new colour's text.

#include "models/records/shell_theme.h"

#include <QWidget>

#include <array>
#include <functional>

class QLabel;
class QLineEdit;
class QSlider;

namespace qo {

class InlineColorPicker : public QWidget {
    Q_OBJECT
public:
    InlineColorPicker(Argb colour, std::function<void(Argb)> onChanged, QWidget *parent = nullptr);

    Argb colour() const { return m_colour; }
    QLineEdit *hexField() const { return m_hex; }
    bool hexValid() const { return m_hexValid; }
    // The red, green and blue sliders.
    QSlider *channelSlider(int channel) const { return m_sliders[size_t(channel)]; }

private:
    void onChannel();
    void onHexEdited(const QString &text);
    // Shows the colour in the swatch and the sliders (not the hexadecimal field).
    void showColour(Argb colour);
    void setHexValid(bool valid);

    Argb m_colour;
    std::function<void(Argb)> m_onChanged;
    bool m_hexValid = true;
    QWidget *m_swatch = nullptr;
    QLineEdit *m_hex = nullptr;
    QLabel *m_hexError = nullptr;
    std::array<QSlider *, 3> m_sliders{};
    std::array<QLabel *, 3> m_values{};
};

}  // namespace qo
