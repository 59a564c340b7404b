// The theme editor: a built-in theme opens as a copy, a custom one as itself; the hexadecimal field
// and the channel sliders of the colour picker; saving as new or over the custom theme makes the
// saved theme the active one and closes the page.

#include "screens/settings/theme_editor_screen.h"

#include "screens/screen_test_util.h"

#include "utils/themes/color_hex.h"
#include "widgets/inline_color_picker.h"
#include "widgets/kit/page_stack.h"
#include "widgets/theme_preview.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTest>

namespace qo {
namespace {

using test::runTask;
using test::spin;
using test::waitUntil;

class ThemeEditorTest : public test::ScreenTest {
protected:
    // The editor on top of a page stack, as the settings screen pushes it.
    ThemeEditorScreen *open(const ShellTheme &theme, bool isCustom, std::optional<QString> customId = std::nullopt) {
        if (!stack) {
            stack = std::make_unique<kit::PageStack>();
            stack->push(new QWidget);
            stack->resize(760, 1000);
            stack->show();
        }
        editor = new ThemeEditorScreen(*app, theme, isCustom, std::move(customId));
        stack->push(editor);
        spin();
        return editor;
    }
    // Popped off the stack after a save.
    bool closed() const { return !editor || stack->top() != editor.data(); }
    InlineColorPicker *picker() const { return editor->picker(); }
    void typeHex(const QString &text) {
        QLineEdit *hex = picker()->hexField();
        hex->selectAll();
        QTest::keyClick(hex, Qt::Key_Backspace);
        if (!text.isEmpty()) QTest::keyClicks(hex, text);
        spin();
    }
    bool errorShown() const {
        auto *error = picker()->findChild<QLabel *>(QStringLiteral("color-hex-error"));
        return error && error->isVisibleTo(picker());
    }
    QStringList customIds() const {
        QStringList ids;
        for (const auto &[id, theme] : app->customThemes()) ids << id;
        return ids;
    }

    std::unique_ptr<kit::PageStack> stack;
    QPointer<ThemeEditorScreen> editor;
};

TEST_F(ThemeEditorTest, BuiltInThemeOpensAsACopyWithSaveAsNewOnly) {
    open(*builtInTheme(QStringLiteral("dracula")), false);
    EXPECT_EQ(editor->nameField()->text(), QStringLiteral("Dracula (copy)"));
    EXPECT_TRUE(editor->saveAsNewButton()->isVisible());
    EXPECT_EQ(editor->saveAsNewButton()->text(), QStringLiteral("Save as new"));
    EXPECT_EQ(editor->updateButton(), nullptr);
    EXPECT_EQ(test::byText(editor, QStringLiteral("Update")), nullptr);
    EXPECT_TRUE(test::hasLabel(editor, QStringLiteral("Edit theme")));
    // The three groups with their 20 tiles, the first one selected.
    for (const char *heading : {"Base", "ANSI", "ANSI bright"}) EXPECT_TRUE(test::hasLabel(editor, QString::fromLatin1(heading)));
    EXPECT_EQ(editor->findChildren<QAbstractButton *>(QRegularExpression(QStringLiteral("^color-tile-"))).size(), 20);
    EXPECT_EQ(editor->selectedField(), 0);
    EXPECT_EQ(picker()->hexField()->text(), QStringLiteral("282A36"));
}

TEST_F(ThemeEditorTest, CustomThemeKeepsItsNameAndOffersUpdate) {
    ShellTheme mine = *builtInTheme(QStringLiteral("nord"));
    mine.name = QStringLiteral("Mine");
    open(mine, true, QStringLiteral("custom_1"));
    EXPECT_EQ(editor->nameField()->text(), QStringLiteral("Mine"));
    ASSERT_NE(editor->updateButton(), nullptr);
    EXPECT_EQ(editor->updateButton()->text(), QStringLiteral("Update"));
}

TEST_F(ThemeEditorTest, HexFieldSetsTheColourOrMarksTheTextInvalid) {
    open(*builtInTheme(QStringLiteral("clean_dark")), false);
    const Argb start = editor->workingTheme().background;
    const struct {
        const char *typed;
        bool valid;
        Argb background;
    } cases[] = {
        {"FF8800", true, 0xFFFF8800}, {"ff8800", true, 0xFFFF8800}, {"#ff8800", true, 0xFFFF8800},
        {" FF8800 ", true, 0xFFFF8800}, {"ff88", false, start}, {"zz8800", false, start}, {"", true, start},
        {"   ", true, start},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        // Each case starts from the original colour.
        editor->selectField(1);
        editor->selectField(0);
        if (editor->workingTheme().background != start) {
            typeHex(colorToHex(start).mid(1));
        }
        typeHex(QString::fromLatin1(c.typed));
        EXPECT_EQ(errorShown(), !c.valid);
        EXPECT_EQ(editor->workingTheme().background, c.background);
        EXPECT_EQ(editor->findChild<ThemePreview *>()->theme().background, c.background);
    }
}

TEST_F(ThemeEditorTest, ChannelSliderWritesTheDigitsWithoutHash) {
    ShellTheme black = *builtInTheme(QStringLiteral("clean_dark"));
    black.background = 0xFF000000;
    open(black, false);
    typeHex(QStringLiteral("ff88"));
    ASSERT_TRUE(errorShown());
    picker()->channelSlider(1)->setValue(136);
    spin();
    EXPECT_EQ(picker()->hexField()->text(), QStringLiteral("008800"));
    EXPECT_FALSE(errorShown());
    EXPECT_EQ(editor->workingTheme().background, 0xFF008800u);
}

TEST_F(ThemeEditorTest, AnotherSwatchShowsItsOwnColourNotTheTextBeingTyped) {
    ShellTheme translucent = *builtInTheme(QStringLiteral("dracula"));
    translucent.selectionBackground = 0x8044475A;
    open(translucent, true, QStringLiteral("custom_t"));
    typeHex(QStringLiteral("12"));
    auto *cursorTile = editor->findChild<QAbstractButton *>(QStringLiteral("color-tile-2"));
    ASSERT_NE(cursorTile, nullptr);
    QTest::mouseClick(cursorTile, Qt::LeftButton);
    spin();
    EXPECT_EQ(editor->selectedField(), 2);
    EXPECT_EQ(picker()->hexField()->text(), QStringLiteral("F8F8F2"));
    EXPECT_FALSE(errorShown());
    EXPECT_TRUE(test::hasLabel(editor, QStringLiteral("Cursor")));
    // A colour the user does not touch keeps its alpha.
    editor->selectField(3);
    EXPECT_EQ(picker()->hexField()->text(), QStringLiteral("44475A"));
    EXPECT_EQ(editor->workingTheme().selectionBackground, 0x8044475Au);
}

TEST_F(ThemeEditorTest, SaveAsNewStoresACopyMakesItActiveAndCloses) {
    open(*builtInTheme(QStringLiteral("dracula")), false);
    typeHex(QStringLiteral("101010"));
    editor->nameField()->setText(QStringLiteral("  Night shift  "));
    editor->saveAsNewButton()->click();
    ASSERT_TRUE(waitUntil([&] { return closed(); }));
    ASSERT_EQ(app->customThemes().size(), 1);
    const auto &[id, theme] = app->customThemes().first();
    EXPECT_TRUE(id.startsWith(QStringLiteral("custom_")));
    EXPECT_EQ(theme.name, QStringLiteral("Night shift"));
    EXPECT_EQ(theme.background, 0xFF101010u);
    EXPECT_EQ(app->settings().themeId, id);
    EXPECT_EQ(storage->getSettings().themeId, id);
    // The built-in is untouched.
    EXPECT_EQ(app->allThemes().at(1).second, *builtInTheme(QStringLiteral("dracula")));

    // The same start saved as new again is another theme.
    open(*builtInTheme(QStringLiteral("dracula")), false);
    editor->saveAsNewButton()->click();
    ASSERT_TRUE(waitUntil([&] { return closed(); }));
    EXPECT_EQ(customIds().size(), 2);
    EXPECT_EQ(customIds().removeDuplicates(), 0);
}

TEST_F(ThemeEditorTest, UpdateOverwritesTheCustomThemeUnderItsId) {
    ShellTheme mine = *builtInTheme(QStringLiteral("nord"));
    mine.name = QStringLiteral("Mine");
    runTask(app->importCustomTheme(QStringLiteral("custom_1"), mine));
    open(mine, true, QStringLiteral("custom_1"));
    editor->selectField(5);
    typeHex(QStringLiteral("FF0000"));
    editor->nameField()->setText(QStringLiteral("Mine 2"));
    editor->updateButton()->click();
    ASSERT_TRUE(waitUntil([&] { return closed(); }));
    EXPECT_EQ(customIds(), QStringList{"custom_1"});
    EXPECT_EQ(app->customThemes().first().second.name, QStringLiteral("Mine 2"));
    EXPECT_EQ(app->customThemes().first().second.red, 0xFFFF0000u);
    EXPECT_EQ(app->settings().themeId, QStringLiteral("custom_1"));
}

TEST_F(ThemeEditorTest, ABlankNameSavesNothing) {
    ShellTheme mine = *builtInTheme(QStringLiteral("nord"));
    open(mine, true, QStringLiteral("custom_1"));
    editor->nameField()->setText(QStringLiteral("   "));
    editor->saveAsNewButton()->click();
    editor->updateButton()->click();
    spin(30);
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_TRUE(app->customThemes().isEmpty());
    EXPECT_EQ(app->settings().themeId, QStringLiteral("clean_dark"));
}

}  // namespace
}  // namespace qo
