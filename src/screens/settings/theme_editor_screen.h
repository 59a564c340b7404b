#pragma once

// The theme editor: the name and the 20 colours of a terminal theme, as swatch tiles in three
// groups (base, ANSI, ANSI bright). The selected tile's colour is edited with an InlineColorPicker;
// a preview shows the working copy. "Save as new" stores the copy as a new custom theme; for a
// stored custom theme "Update" overwrites it under its id. Either way the saved theme becomes the
// active terminal theme and the page closes. A built-in theme is never changed: it opens as
// "<name> (copy)" with "Save as new" only.
//
//   pushPage(this, new ThemeEditorScreen(app, theme, /*isCustom*/ true, id));
//
// It is always a page of its own (title bar "Edit theme").

#include "models/records/shell_theme.h"
#include "widgets/inline_color_picker.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace qo {

class AppState;
class ThemePreview;

class ThemeEditorScreen : public QWidget {
    Q_OBJECT
public:
    // customId is the stored id of a custom theme (isCustom), else none.
    ThemeEditorScreen(AppState &app, ShellTheme theme, bool isCustom, std::optional<QString> customId,
                      QWidget *parent = nullptr);

    // Number of colour fields and their group of each ("base", "ansi", "bright").
    static constexpr int kFieldCount = 20;
    static QString fieldGroup(int index);
    // The catalogue label of the field.
    static QString fieldLabel(int index);

    const ShellTheme &workingTheme() const { return m_theme; }
    int selectedField() const { return m_selected; }
    void selectField(int index);

    QLineEdit *nameField() const { return m_name; }
    InlineColorPicker *picker() const { return m_picker; }
    QPushButton *saveAsNewButton() const { return m_saveAsNew; }
    // None for a built-in theme.
    QPushButton *updateButton() const { return m_update; }

    // Stores the working copy under a new id (asNew) or the custom id, makes it active and closes.
    QCoro::Task<void> save(bool asNew);

private:
    void setFieldColour(int index, Argb colour);
    void showSelection();

    AppState &m_app;
    ShellTheme m_theme;
    bool m_isCustom;
    std::optional<QString> m_customId;
    int m_selected = 0;
    bool m_saving = false;

    QLineEdit *m_name = nullptr;
    QList<QWidget *> m_tiles;
    QLabel *m_selectedHeading = nullptr;
    QVBoxLayout *m_pickerSlot = nullptr;
    QPointer<InlineColorPicker> m_picker;
    ThemePreview *m_preview = nullptr;
    QPushButton *m_saveAsNew = nullptr;
    QPushButton *m_update = nullptr;
};

}  // namespace qo
