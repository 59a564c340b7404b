#pragma once

// A few lines of a shell session (a prompt, a listing, a prompt with the cursor) drawn in a terminal
// theme's colours, at the terminal font size less two points. The settings screen and the theme
// editor show it; the texts are fixed sample output and never translated.

#include "models/records/shell_theme.h"

#include <QList>
#include <QString>
#include <QWidget>

namespace qo {

class ThemePreview : public QWidget {
    Q_OBJECT
public:
    ThemePreview(const ShellTheme &theme, double fontSize, QWidget *parent = nullptr);

    void setTheme(const ShellTheme &theme, double fontSize);
    const ShellTheme &theme() const { return m_theme; }
    double fontSize() const { return m_fontSize; }

    // One coloured piece of a line.
    struct Run {
        QString text;
        Argb colour;
    };
    // The five lines as drawn with this theme.
    QList<QList<Run>> lines() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont previewFont() const;

    ShellTheme m_theme;
    double m_fontSize;
};

}  // namespace qo
