#include "screens/settings/theme_editor_screen.h"

#include "l10n/app_localizations.h"
#include "screens/screen_guard.h"
#include "screens/screen_parts.h"
#include "services/app/app_state.h"
#include "widgets/inline_color_picker.h"
#include "widgets/kit/app_palette.h"
#include "widgets/theme_preview.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTextLayout>
#include <QUuid>
#include <QVBoxLayout>

namespace qo {

namespace {

const QString kComponent = QStringLiteral("theme_editor");
constexpr int kTileBox = 44;
constexpr int kTileWidth = 76;
constexpr int kTilesPerRow = 8;


// One colour field: the colour in a 44 x 44 box over its label (at most two lines). The selected
// tile has a thick primary border and a bold primary label.
class ColorTile : public QAbstractButton {
public:
    ColorTile(const QString &label, QWidget *parent = nullptr) : QAbstractButton(parent) {
        setText(label);
        setAccessibleName(label);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
    }
    void setColour(Argb colour) {
        m_colour = colour;
        update();
    }
    void setSelected(bool selected) {
        m_selected = selected;
        setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
        update();
    }
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override { return {kTileWidth, kTileBox + 8 + 2 * fontMetrics().height()}; }

protected:
    void paintEvent(QPaintEvent *) override {
        const kit::UiColors &c = kit::uiColors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double border = m_selected ? 3 : 1;
        const QRectF box(QPointF((width() - kTileBox) / 2.0, 0), QSizeF(kTileBox, kTileBox));
        p.setPen(QPen(m_selected ? c.primary : c.divider, border));
        p.setBrush(QColor::fromRgba(m_colour));
        p.drawRoundedRect(box.adjusted(border / 2, border / 2, -border / 2, -border / 2), 8, 8);
        if (hasFocus() && !m_selected) {
            p.setPen(QPen(c.primary, 1, Qt::DashLine));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(box.adjusted(-2, -2, 2, 2), 9, 9);
        }
        QFont f = font();
        f.setBold(m_selected);
        p.setFont(f);
        p.setPen(m_selected ? c.primary : c.onSurface);
        const QFontMetrics fm(f);
        // Two lines at most; the second is cut with an ellipsis.
        QTextLayout layout(text(), f);
        layout.beginLayout();
        QStringList lines;
        while (lines.size() < 2) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            line.setLineWidth(width());
            const QString rest = text().mid(line.textStart());
            lines << (lines.size() == 1 ? fm.elidedText(rest, Qt::ElideRight, width()) : text().mid(line.textStart(), line.textLength()).trimmed());
        }
        layout.endLayout();
        double y = kTileBox + 6;
        for (const QString &line : lines) {
            p.drawText(QRectF(0, y, width(), fm.height()), Qt::AlignHCenter | Qt::AlignTop, line);
            y += fm.height();
        }
    }

private:
    Argb m_colour = 0;
    bool m_selected = false;
};

}  // namespace

QString ThemeEditorScreen::fieldGroup(int index) {
    if (index < 4) return QStringLiteral("base");
    if (index < 12) return QStringLiteral("ansi");
    return QStringLiteral("bright");
}

QString ThemeEditorScreen::fieldLabel(int index) {
    const auto t = AppLocalizations::of();
    switch (index) {
    case 0: return t->colorBackground();
    case 1: return t->colorForeground();
    case 2: return t->colorCursor();
    case 3: return t->colorSelection();
    case 4: return t->colorBlack();
    case 5: return t->colorRed();
    case 6: return t->colorGreen();
    case 7: return t->colorYellow();
    case 8: return t->colorBlue();
    case 9: return t->colorMagenta();
    case 10: return t->colorCyan();
    case 11: return t->colorWhite();
    case 12: return t->colorBrightBlack();
    case 13: return t->colorBrightRed();
    case 14: return t->colorBrightGreen();
    case 15: return t->colorBrightYellow();
    case 16: return t->colorBrightBlue();
    case 17: return t->colorBrightMagenta();
    case 18: return t->colorBrightCyan();
    case 19: return t->colorBrightWhite();
    default: return {};
    }
}

ThemeEditorScreen::ThemeEditorScreen(AppState &app, ShellTheme theme, bool isCustom,
                                     std::optional<QString> customId, QWidget *parent)
    : QWidget(parent), m_app(app), m_theme(std::move(theme)), m_isCustom(isCustom), m_customId(std::move(customId)) {
    setObjectName(QStringLiteral("theme-editor"));
    const auto t = AppLocalizations::of();
    QVBoxLayout *column = nullptr;
    QScrollArea *scroll = scrollingColumn(&column, {20, 16, 20, 24}, 10);

    m_name = formLineEdit();
    m_name->setObjectName(QStringLiteral("theme-name"));
    m_name->setText(m_isCustom ? m_theme.name : m_theme.name + QStringLiteral(" (copy)"));
    column->addWidget(new FormField(t->themeName(), m_name));

    const QList<std::pair<QString, QString>> groups = {{QStringLiteral("base"), t->colorGroupBase()},
                                                       {QStringLiteral("ansi"), t->colorGroupAnsi()},
                                                       {QStringLiteral("bright"), t->colorGroupAnsiBright()}};
    const auto colours = std::as_const(m_theme).colours();
    for (const auto &[group, heading] : groups) {
        column->addSpacing(4);
        column->addWidget(sectionLabel(heading));
        auto *grid = new QGridLayout;
        grid->setHorizontalSpacing(6);
        grid->setVerticalSpacing(8);
        int slot = 0;
        for (int i = 0; i < kFieldCount; ++i) {
            if (fieldGroup(i) != group) continue;
            auto *tile = new ColorTile(fieldLabel(i));
            tile->setObjectName(QStringLiteral("color-tile-%1").arg(i));
            tile->setColour(*colours[size_t(i)]);
            connect(tile, &QAbstractButton::clicked, this,
                    [this, i] { guardedRun(kComponent, "select", [&] { selectField(i); }); });
            grid->addWidget(tile, slot / kTilesPerRow, slot % kTilesPerRow);
            m_tiles << tile;
            ++slot;
        }
        grid->setColumnStretch(kTilesPerRow, 1);
        column->addLayout(grid);
    }
    // m_tiles were added group by group, which is field order.

    column->addWidget(dividerLine());
    m_selectedHeading = sectionLabel(QString());
    m_selectedHeading->setObjectName(QStringLiteral("color-selected-heading"));
    column->addWidget(m_selectedHeading);
    m_pickerSlot = new QVBoxLayout;
    m_pickerSlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_pickerSlot);

    column->addWidget(dividerLine());
    m_preview = new ThemePreview(m_theme, m_app.settings().fontSize);
    column->addWidget(m_preview);

    column->addSpacing(8);
    m_saveAsNew = new QPushButton(t->themeSaveAsNew());
    m_saveAsNew->setObjectName(QStringLiteral("theme-save-as-new"));
    m_saveAsNew->setDefault(true);
    connect(m_saveAsNew, &QPushButton::clicked, this, [this] { launchSave(save(true), kComponent, this); });
    column->addWidget(m_saveAsNew);
    if (m_isCustom) {
        m_update = new QPushButton(t->themeUpdate());
        m_update->setObjectName(QStringLiteral("theme-update"));
        connect(m_update, &QPushButton::clicked, this, [this] { launchSave(save(false), kComponent, this); });
        column->addWidget(m_update);
    }
    column->addStretch(1);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(pageFrame(t->themeEditTitle(), scroll, {}));
    showSelection();
}

void ThemeEditorScreen::selectField(int index) {
    if (index < 0 || index >= kFieldCount) return;
    m_selected = index;
    showSelection();
}

void ThemeEditorScreen::showSelection() {
    for (int i = 0; i < m_tiles.size(); ++i) static_cast<ColorTile *>(m_tiles[i])->setSelected(i == m_selected);
    m_selectedHeading->setText(fieldLabel(m_selected));
    // A new picker per field, so its hexadecimal field starts with that field's colour and never
    // carries text typed for another one.
    if (m_picker) {
        m_picker->hide();
        m_picker->deleteLater();
    }
    const int index = m_selected;
    m_picker = new InlineColorPicker(*std::as_const(m_theme).colours()[size_t(index)], [this, index](Argb colour) {
        guardedRun(kComponent, "colour", [&] { setFieldColour(index, colour); });
    });
    m_picker->setObjectName(QStringLiteral("color-picker-%1").arg(index));
    m_pickerSlot->addWidget(m_picker);
}

void ThemeEditorScreen::setFieldColour(int index, Argb colour) {
    *m_theme.colours()[size_t(index)] = colour;
    static_cast<ColorTile *>(m_tiles[index])->setColour(colour);
    m_preview->setTheme(m_theme, m_app.settings().fontSize);
}

QCoro::Task<void> ThemeEditorScreen::save(bool asNew) {
    const QString name = m_name->text().trimmed();
    if (name.isEmpty() || m_saving) co_return;
    if (!asNew && !m_customId) co_return;
    // A second click while the first save runs would store a second theme.
    m_saving = true;
    QPointer<ThemeEditorScreen> self(this);
    const QString id = asNew ? QStringLiteral("custom_") + QUuid::createUuid().toString(QUuid::WithoutBraces) : *m_customId;
    ShellTheme theme = m_theme;
    theme.name = name;
    AppState &app = m_app;
    try {
        co_await app.importCustomTheme(id, theme);
        if (!self) co_return;
        AppSettings settings = app.settings();
        settings.themeId = id;
        co_await app.updateSettings(settings);
    } catch (...) {
        if (self) self->m_saving = false;
        throw;
    }
    if (!self) co_return;
    m_saving = false;
    closePage(this);
}

}  // namespace qo
