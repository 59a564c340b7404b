// One page showing the screen kit, rendered on Xvfb for people to look at.
#include "widgets/kit/app_palette.h"
#include "widgets/kit/chips.h"
#include "widgets/kit/confirm_dialog.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/toast.h"

#include "l10n/locale_controller.h"
#include "support/screenshot.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace qo {
namespace {

std::unique_ptr<QWidget> kitPage(const QString &themeId) {
    kit::applyAppTheme(*builtInTheme(themeId));
    auto page = std::make_unique<QWidget>();
    page->setWindowTitle(QStringLiteral("Kit"));
    page->resize(900, 640);
    auto *layout = new QVBoxLayout(page.get());
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(14);
    auto *title = new QLabel(QStringLiteral("Screen kit — ") + themeId);
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.4);
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    layout->addWidget(title);

    auto *icons = new QGridLayout;
    const QStringList names = {QStringLiteral("terminal"),      QStringLiteral("dns"),
                               QStringLiteral("flash_on"),      QStringLiteral("add_circle_outline"),
                               QStringLiteral("swap_horiz"),    QStringLiteral("bolt"),
                               QStringLiteral("playlist_play"), QStringLiteral("upload_file"),
                               QStringLiteral("vpn_key"),       QStringLiteral("shield"),
                               QStringLiteral("vpn_lock"),      QStringLiteral("grid_view"),
                               QStringLiteral("monitor_heart"), QStringLiteral("cast_connected"),
                               QStringLiteral("menu_book"),     QStringLiteral("settings")};
    for (int i = 0; i < names.size(); ++i) {
        auto *button = new QToolButton;
        button->setIcon(kit::icon(names.at(i)));
        button->setIconSize({24, 24});
        button->setText(names.at(i));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setAutoRaise(true);
        button->setMinimumWidth(110);
        icons->addWidget(button, i / 8, i % 8);
    }
    layout->addLayout(icons);

    auto *coloured = new QHBoxLayout;
    const kit::UiColors &c = kit::uiColors();
    for (const auto &[name, colour] : {std::pair{QStringLiteral("circle"), c.success},
                                       std::pair{QStringLiteral("circle"), c.warning},
                                       std::pair{QStringLiteral("circle"), c.error},
                                       std::pair{QStringLiteral("key"), c.primary}}) {
        auto *label = new QLabel;
        label->setPixmap(kit::icon(name, colour).pixmap(20, 20));
        coloured->addWidget(label);
    }
    coloured->addStretch(1);
    layout->addLayout(coloured);

    auto *filters = new kit::ChipRow(kit::ChipRow::Mode::multiple);
    filters->addChip(QStringLiteral("ssh"), QStringLiteral("SSH"), QStringLiteral("terminal"));
    filters->addChip(QStringLiteral("telnet"), QStringLiteral("Telnet"));
    filters->addChip(QStringLiteral("fleet"), QStringLiteral("Fleet"), QStringLiteral("monitor_heart"));
    filters->setChecked(QStringLiteral("ssh"), true);
    filters->setChecked(QStringLiteral("fleet"), true);
    layout->addWidget(filters);
    auto *segments = new kit::ChipRow(kit::ChipRow::Mode::single);
    segments->addChip(QStringLiteral("grid"), QStringLiteral("Grid"), QStringLiteral("grid_view"));
    segments->addChip(QStringLiteral("list"), QStringLiteral("List"));
    segments->setChecked(QStringLiteral("grid"), true);
    layout->addWidget(segments);

    auto *field = new QLineEdit;
    field->setPlaceholderText(QStringLiteral("Search by name, host or user"));
    field->addAction(kit::icon(QStringLiteral("search")), QLineEdit::LeadingPosition);
    layout->addWidget(field);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(new QPushButton(QStringLiteral("Cancel")));
    auto *primary = new QPushButton(kit::icon(QStringLiteral("delete")), QStringLiteral("Delete"));
    buttons->addWidget(primary);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    layout->addStretch(1);
    return page;
}

TEST(KitScreenshotTest, KitPageInDarkAndLightThemes) {
    QO_RUN_UNDER_XVFB();
    LocaleController locale;
    locale.setSettingsCode(QStringLiteral("en"));
    locale.install();
    for (const QString &theme : {QStringLiteral("clean_dark"), QStringLiteral("light")}) {
        auto page = kitPage(theme);
        page->show();
        kit::Toast::show(page.get(), QStringLiteral("Connection deleted"),
                         {.label = QStringLiteral("Undo"), .run = [] {}}, std::chrono::minutes(1));
        EXPECT_TRUE(test::showsTexts(page.get(), {QStringLiteral("Screen kit — ") + theme, QStringLiteral("SSH"),
                                                  QStringLiteral("Grid"), QStringLiteral("Connection deleted"),
                                                  QStringLiteral("Undo"), QStringLiteral("Search by name, host or user")}));
        EXPECT_TRUE(test::buttonEnabled(page.get(), QStringLiteral("Delete")));
        EXPECT_FALSE(test::saveScreenshot(page.get(), QStringLiteral("kit_") + theme).isEmpty());
    }
}

TEST(KitScreenshotTest, ConfirmationDialog) {
    QO_RUN_UNDER_XVFB();
    LocaleController locale;
    locale.setSettingsCode(QStringLiteral("en"));
    locale.install();
    kit::applyAppTheme(*builtInTheme(QStringLiteral("clean_dark")));
    kit::ConfirmDialog dialog(nullptr, {.title = QStringLiteral("Delete connection"),
                                        .text = QStringLiteral("Delete \"web01\"?"),
                                        .primary = QStringLiteral("Delete"),
                                        .destructive = true});
    dialog.show();
    EXPECT_TRUE(test::showsTexts(&dialog, {QStringLiteral("Delete connection"), QStringLiteral("Delete \"web01\"?"),
                                           QStringLiteral("Cancel")}));
    EXPECT_TRUE(test::buttonEnabled(&dialog, QStringLiteral("Delete")));
    EXPECT_EQ(dialog.focusWidget(), dialog.cancelButton()) << "Enter alone never deletes";
    EXPECT_FALSE(test::saveScreenshot(&dialog, QStringLiteral("kit_confirm")).isEmpty());
}

}  // namespace
}  // namespace qo
