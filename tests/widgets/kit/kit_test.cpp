// The screen kit as a screen uses it: icons by name, the theme's palette, the page stack, modal
// dialogs and sheets with their sizes, the confirmation dialog, the toast and chips.
#include "widgets/kit/app_palette.h"
#include "widgets/kit/chips.h"
#include "widgets/kit/confirm_dialog.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/modal.h"
#include "widgets/kit/page_stack.h"
#include "widgets/kit/plain_text.h"
#include "widgets/kit/toast.h"

#include "l10n/locale_controller.h"
#include "support/fake_clock.h"
#include "support/launch_task.h"
#include "support/run_task.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTextDocument>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace qo {
namespace {

using namespace std::chrono_literals;
using test::launchTask;
using test::waitUntil;

struct English {
    LocaleController locale;
    English() {
        locale.setSettingsCode(QStringLiteral("en"));
        locale.install();
    }
};

// Spins the event loop, deferred deletions included, until the condition holds.
bool settlesTo(const std::function<bool()> &condition) {
    return waitUntil(
        [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return condition();
        },
        2s);
}

// A shown top-level window of a given size, for dialogs and toasts to sit in.
std::unique_ptr<QWidget> window(QSize size = {1000, 800}) {
    auto w = std::make_unique<QWidget>();
    w->resize(size);
    w->show();
    return w;
}

// Counts pixels that are not transparent.
int inkedPixels(const QImage &image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) n += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    }
    return n;
}

// ---- icons ----

TEST(KitIconsTest, NamesResolveToTheFontsCodePoints) {
    struct Case {
        const char *name;
        char32_t code;
    };
    for (const Case &c : {Case{"dns", 0xe875}, Case{"flash_on", 0xe3e7}, Case{"10k", 0xe951},
                          Case{"zoom_out_map", 0xe56b}, Case{"vpn_key", 0xe0da}, Case{"monitor_heart", 0xeaa2}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kit::iconCodePoint(QString::fromLatin1(c.name)), c.code);
    }
    for (const char *unknown : {"", "flash-on", "Flash_on", "dns ", "no_such_icon", "zzzz"}) {
        SCOPED_TRACE(unknown);
        EXPECT_FALSE(kit::hasIcon(QString::fromLatin1(unknown)));
    }
}

TEST(KitIconsTest, AMisspeltNameFailsLoudlyInsteadOfDrawingLetters) {
    EXPECT_THROW(kit::icon(QStringLiteral("flash-on")), kit::UnknownIconError);
    EXPECT_THROW(kit::iconGlyph(QStringLiteral("settings_outlined")), kit::UnknownIconError);
}

TEST(KitIconsTest, TheFontComesFromTheResourcesAndHoldsTheGlyphs) {
    const QFont font = kit::iconFont(24);
    EXPECT_EQ(font.family(), QStringLiteral("Material Icons"));
    const QFontMetrics metrics(font);
    for (const char *name : {"dns", "terminal", "play_circle_outline", "swap_horiz", "grid_view", "cast_connected"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(metrics.inFontUcs4(kit::iconCodePoint(QString::fromLatin1(name))));
    }
}

TEST(KitIconsTest, AnIconPaintsItsGlyphInTheGivenColour) {
    const QImage image = kit::icon(QStringLiteral("dns"), QColor(255, 0, 0)).pixmap(32, 32).toImage();
    ASSERT_FALSE(image.isNull());
    const int inked = inkedPixels(image);
    // A glyph covers part of the square, not nothing and not all of it.
    EXPECT_GT(inked, 60);
    EXPECT_LT(inked, 32 * 32);
    bool red = false;
    for (int y = 0; y < 32 && !red; ++y) {
        for (int x = 0; x < 32 && !red; ++x) {
            const QRgb p = image.pixel(x, y);
            red = qAlpha(p) == 255 && qRed(p) > 200 && qGreen(p) < 40 && qBlue(p) < 40;
        }
    }
    EXPECT_TRUE(red);
}

// ---- palette ----

TEST(KitPaletteTest, TheApplicationPaletteComesFromTheTheme) {
    struct Case {
        const char *id;
        bool dark;
    };
    for (const Case &c : {Case{"clean_dark", true}, Case{"dracula", true}, Case{"nord", true}, Case{"light", false}}) {
        SCOPED_TRACE(c.id);
        const ShellTheme theme = *builtInTheme(QString::fromLatin1(c.id));
        kit::applyAppTheme(theme);
        const QPalette palette = QApplication::palette();
        EXPECT_EQ(palette.color(QPalette::Window).rgb(), QColor::fromRgba(theme.background).rgb());
        EXPECT_EQ(palette.color(QPalette::WindowText).rgb(), QColor::fromRgba(theme.foreground).rgb());
        EXPECT_EQ(palette.color(QPalette::Highlight), kit::uiColors().primary);
        EXPECT_EQ(kit::uiColors().dark, c.dark);
        // The accent stays readable: clearly apart from the surface in lightness.
        EXPECT_GT(std::abs(kit::uiColors().primary.lightnessF() - kit::uiColors().surface.lightnessF()), 0.2);
        EXPECT_EQ(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
    }
}

TEST(KitPaletteTest, OnADarkThemeFieldsAndCheckBoxesStandOutFromTheSurface) {
    for (const char *id : {"clean_dark", "dracula", "nord"}) {
        SCOPED_TRACE(id);
        kit::applyAppTheme(*builtInTheme(QString::fromLatin1(id)));
        QLineEdit field;
        QCheckBox box;
        QListView list;
        // As they are once shown.
        for (QWidget *w : std::initializer_list<QWidget *>{&field, &box, &list}) w->ensurePolished();
        const QColor surface = QApplication::palette().color(QPalette::Window);
        // Fusion outlines fields and check boxes with a darkened surface colour, invisible on a dark
        // one: their fill has to tell them apart.
        for (const QPalette &palette : {field.palette(), box.palette()}) {
            EXPECT_GT(palette.color(QPalette::Base).lightnessF() - surface.lightnessF(), 0.06);
            // The typed text stays readable on it.
            EXPECT_GT(palette.color(QPalette::Text).lightnessF() - palette.color(QPalette::Base).lightnessF(), 0.5);
        }
        // A list keeps the surface's depth instead of becoming a lighter box.
        EXPECT_LE(list.palette().color(QPalette::Base).lightnessF(), surface.lightnessF());
    }
}

TEST(KitPaletteTest, WithAlphaScalesTheOpacity) {
    EXPECT_NEAR(kit::withAlpha(QColor(10, 20, 30), 0.04).alphaF(), 0.04, 0.005);
    EXPECT_NEAR(kit::withAlpha(QColor(10, 20, 30, 128), 0.5).alphaF(), 0.25, 0.005);
    EXPECT_EQ(kit::withAlpha(QColor(10, 20, 30), 0.5).rgb(), QColor(10, 20, 30).rgb());
}

// ---- page stack ----

TEST(KitPageStackTest, PagesArePushedAndPoppedButTheRootStays) {
    kit::PageStack stack;
    stack.show();
    auto *root = new QLabel(QStringLiteral("home"));
    stack.push(root);
    EXPECT_FALSE(stack.backAction()->isEnabled());
    QPointer<QWidget> page = new QLabel(QStringLiteral("terminal"));
    QSignalSpy top(&stack, &kit::PageStack::topChanged);
    stack.push(page);
    EXPECT_EQ(stack.depth(), 2);
    EXPECT_EQ(stack.top(), page.data());
    EXPECT_TRUE(stack.backAction()->isEnabled());

    EXPECT_TRUE(stack.pop());
    EXPECT_EQ(stack.top(), root);
    EXPECT_FALSE(stack.pop());
    EXPECT_EQ(stack.depth(), 1);
    EXPECT_EQ(top.count(), 2);
    // The popped page is deleted: a screen's QPointer tells that it is no longer shown.
    EXPECT_TRUE(settlesTo([&] { return page.isNull(); }));
}

TEST(KitPageStackTest, EscapeGoesBackAndAPageMayRefuse) {
    kit::PageStack stack;
    stack.push(new QLabel(QStringLiteral("home")));
    auto *editor = new QLabel(QStringLiteral("editor"));
    editor->setFocusPolicy(Qt::StrongFocus);
    stack.push(editor);
    stack.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&stack));
    bool dirty = true;
    stack.setCanPop(editor, [&] { return !dirty; });
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_EQ(stack.depth(), 2);
    dirty = false;
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_EQ(stack.depth(), 1);

    stack.push(new QLabel(QStringLiteral("a")));
    stack.push(new QLabel(QStringLiteral("b")));
    stack.popToRoot();
    EXPECT_EQ(stack.depth(), 1);
}

TEST(KitPageStackTest, EscapeInAStackInsideAPageGoesBackThereFirst) {
    kit::PageStack outer;
    outer.push(new QLabel(QStringLiteral("home")));
    auto *page = new QWidget;
    auto *inner = new kit::PageStack(page);
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(inner);
    inner->push(new QLabel(QStringLiteral("panel")));
    auto *detail = new QLineEdit;
    inner->push(detail);
    outer.push(page);
    outer.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&outer));
    detail->setFocus();
    QTest::keyClick(detail, Qt::Key_Escape);
    EXPECT_EQ(inner->depth(), 1) << "the inner page went";
    EXPECT_EQ(outer.depth(), 2) << "the outer one stays";
    // With nothing left to go back from inside, Escape is the outer stack's again.
    inner->top()->setFocusPolicy(Qt::StrongFocus);
    inner->top()->setFocus();
    QTest::keyClick(inner->top(), Qt::Key_Escape);
    EXPECT_EQ(outer.depth(), 1);
}

TEST(KitPageStackTest, ThePagesBackControlShowsWhereThereIsSomewhereToGoAndGoesThere) {
    English english;
    const auto pageWithBack = [](const QString &name) {
        auto *page = new QWidget;
        page->setObjectName(name);
        auto *column = new QVBoxLayout(page);
        auto *bar = new QWidget(page);
        auto *row = new QHBoxLayout(bar);
        row->addWidget(new kit::BackButton(bar));
        column->addWidget(bar);
        return page;
    };
    kit::PageStack stack;
    stack.resize(400, 300);
    QWidget *root = pageWithBack(QStringLiteral("root"));
    stack.push(root);
    stack.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&stack));
    auto *rootBack = root->findChild<kit::BackButton *>(QStringLiteral("page-back"));
    EXPECT_FALSE(rootBack->isVisible()) << "the bottom page has nowhere to go back to";
    EXPECT_FALSE(rootBack->goBack());

    QPointer<QWidget> page = pageWithBack(QStringLiteral("page"));
    stack.push(page);
    auto *back = page->findChild<kit::BackButton *>(QStringLiteral("page-back"));
    EXPECT_TRUE(back->isVisible());
    EXPECT_EQ(back->accessibleName(), kit::backText());
    QTest::mouseClick(back, Qt::LeftButton);
    EXPECT_EQ(stack.depth(), 1);
    EXPECT_TRUE(settlesTo([&] { return page.isNull(); }));

    // A page in a window of its own goes back by closing that window.
    QWidget owner;
    QPointer<QWidget> own = pageWithBack(QStringLiteral("own"));
    own->setParent(&owner, Qt::Window);
    own->setAttribute(Qt::WA_DeleteOnClose);
    own->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(own));
    back = own->findChild<kit::BackButton *>(QStringLiteral("page-back"));
    EXPECT_TRUE(back->isVisible());
    QTest::mouseClick(back, Qt::LeftButton);
    EXPECT_TRUE(settlesTo([&] { return own.isNull(); }));
}

// ---- text from outside ----

TEST(KitPlainTextTest, TextThatLooksLikeMarkupIsShownAsItsCharacters) {
    const QStringList cases = {QStringLiteral("<b>x</b>"), QStringLiteral("<img src=\"/etc/passwd\">"),
                               QStringLiteral("a & b <c>"), QStringLiteral("plain name"),
                               QStringLiteral("line one\n<i>two</i>")};
    for (const QString &text : cases) {
        SCOPED_TRACE(text.toStdString());
        std::unique_ptr<QLabel> label(kit::plainLabel(text));
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_EQ(label->text(), text);
        // A label made elsewhere and handed over, text set first.
        QLabel other(text);
        kit::showPlain(&other);
        EXPECT_EQ(other.textFormat(), Qt::PlainText);
        // Tooltips read markup by themselves: what they render is the text itself.
        const QString tip = kit::plainToolTip(text);
        if (!Qt::mightBeRichText(tip)) {
            EXPECT_EQ(tip, text);
        } else {
            QTextDocument rendered;
            rendered.setHtml(tip);
            EXPECT_EQ(rendered.toPlainText(), text);
        }
    }
}

// ---- dialogs and sheets ----

TEST(KitModalTest, DialogSizesAreCappedAndKeepFortyFromTheWindowEdges) {
    struct Case {
        QSize wanted, window, expected;
    };
    for (const Case &c : {Case{{800, 900}, {1920, 1080}, {560, 600}}, Case{{300, 200}, {1920, 1080}, {300, 200}},
                          Case{{800, 800}, {600, 500}, {520, 420}}, Case{{560, 600}, {640, 680}, {560, 600}},
                          Case{{400, 400}, {50, 50}, {1, 1}}}) {
        SCOPED_TRACE(QStringLiteral("%1x%2 in %3x%4")
                         .arg(c.wanted.width())
                         .arg(c.wanted.height())
                         .arg(c.window.width())
                         .arg(c.window.height())
                         .toStdString());
        EXPECT_EQ(kit::sheetSizeFor(c.wanted, c.window), c.expected);
    }
}

TEST(KitModalTest, AdaptiveContentIsADialogUnlessAskedForASheet) {
    English english;
    auto w = window({1000, 800});
    struct Case {
        std::optional<bool> isDesktop;
        const char *name;
    };
    for (const Case &c : {Case{std::nullopt, "adaptive-dialog"}, Case{true, "adaptive-dialog"},
                          Case{false, "adaptive-sheet"}}) {
        SCOPED_TRACE(c.name);
        QPointer<kit::ModalDialog> shown;
        auto task = launchTask(kit::showAdaptiveSheetOrDialog(
            w.get(),
            [&](kit::ModalDialog *dialog) {
                shown = dialog;
                auto *content = new QWidget;
                content->setMinimumSize(900, 900);
                auto *ok = new QPushButton(QStringLiteral("Pick"), content);
                QObject::connect(ok, &QPushButton::clicked, dialog, [dialog] { dialog->done(7); });
                return content;
            },
            {.isDesktop = c.isDesktop}));
        ASSERT_TRUE(waitUntil([&] { return shown && shown->isVisible(); }));
        EXPECT_EQ(shown->objectName(), QString::fromLatin1(c.name));
        EXPECT_TRUE(shown->isModal());
        // The content wanted 900×900: the dialog holds it at 560×600 at most.
        EXPECT_LE(shown->width(), c.isDesktop == false ? 920 : 560);
        EXPECT_LE(shown->height(), 600);
        QTest::mouseClick(shown->findChild<QPushButton *>(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return task->done; }));
        EXPECT_EQ(task->value.value(), std::optional<int>(7));
    }
}

TEST(KitModalTest, DismissingAnAdaptiveDialogGivesNothing) {
    English english;
    auto w = window();
    QPointer<kit::ModalDialog> shown;
    auto task = launchTask(kit::showAdaptiveSheetOrDialog(w.get(), [&](kit::ModalDialog *dialog) {
        shown = dialog;
        return new QLabel(QStringLiteral("content"));
    }));
    ASSERT_TRUE(waitUntil([&] { return shown && shown->isVisible(); }));
    QTest::keyClick(shown, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return task->done; }));
    EXPECT_EQ(task->value.value(), std::nullopt);
    EXPECT_TRUE(settlesTo([&] { return shown.isNull(); }));
}

TEST(KitModalTest, ADialogWhoseWindowGoesAwayEndsWithNothing) {
    English english;
    auto w = window();
    QPointer<kit::ConfirmDialog> shown;
    auto task = launchTask(kit::confirmAction(w.get(), {.title = QStringLiteral("T"), .primary = QStringLiteral("Go")}));
    ASSERT_TRUE(waitUntil([&] {
        shown = w->findChild<kit::ConfirmDialog *>();
        return shown && shown->isVisible();
    }));
    w.reset();
    ASSERT_TRUE(waitUntil([&] { return task->done; }));
    EXPECT_EQ(task->value, std::optional<bool>(false));
}

// ---- confirmation ----

TEST(KitConfirmTest, OnlyThePrimaryButtonConfirms) {
    English english;
    auto w = window();
    enum class Answer { primary, cancel, escape };
    for (Answer answer : {Answer::primary, Answer::cancel, Answer::escape}) {
        auto task = launchTask(kit::confirmAction(w.get(), {.title = QStringLiteral("Delete connection"),
                                                            .text = QStringLiteral("Delete \"web\"?"),
                                                            .primary = QStringLiteral("Delete"),
                                                            .destructive = true}));
        kit::ConfirmDialog *dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            dialog = w->findChild<kit::ConfirmDialog *>();
            return dialog && dialog->isVisible();
        }));
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Delete connection"));
        EXPECT_EQ(dialog->textLabel()->text(), QStringLiteral("Delete \"web\"?"));
        EXPECT_EQ(dialog->cancelButton()->text(), QStringLiteral("Cancel"));
        EXPECT_EQ(dialog->primaryButton()->text(), QStringLiteral("Delete"));
        // Cancel first, and Enter alone picks it.
        EXPECT_LT(dialog->cancelButton()->x(), dialog->primaryButton()->x());
        EXPECT_TRUE(dialog->cancelButton()->isDefault());
        switch (answer) {
        case Answer::primary: QTest::mouseClick(dialog->primaryButton(), Qt::LeftButton); break;
        case Answer::cancel: QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton); break;
        case Answer::escape: QTest::keyClick(dialog, Qt::Key_Escape); break;
        }
        ASSERT_TRUE(waitUntil([&] { return task->done; }));
        EXPECT_EQ(task->value, std::optional<bool>(answer == Answer::primary));
        settlesTo([&] { return w->findChild<kit::ConfirmDialog *>() == nullptr; });
    }
}

// ---- toast ----

TEST(KitToastTest, AToastShowsAtTheBottomAndGoesAfterItsDuration) {
    English english;
    test::FakeClock clock;
    auto w = window({900, 700});
    QPointer<kit::Toast> toast = kit::Toast::show(w.get(), QStringLiteral("Copied"), {}, 3s, &clock);
    ASSERT_TRUE(toast);
    EXPECT_EQ(kit::Toast::current(w.get()), toast.data());
    EXPECT_EQ(toast->text(), QStringLiteral("Copied"));
    EXPECT_EQ(toast->actionButton(), nullptr);
    EXPECT_TRUE(toast->isVisible());
    EXPECT_GT(toast->y() + toast->height(), w->height() - 60);
    EXPECT_EQ(toast->x() + toast->width() / 2, w->width() / 2);
    clock.advance(2999ms);
    EXPECT_TRUE(toast && toast->isVisible());
    clock.advance(1ms);
    EXPECT_EQ(kit::Toast::current(w.get()), nullptr);
    EXPECT_TRUE(settlesTo([&] { return toast.isNull(); }));
}

TEST(KitToastTest, ANewToastReplacesTheShownOneAndItsActionRunsOnce) {
    English english;
    test::FakeClock clock;
    auto w = window();
    QPointer<kit::Toast> first = kit::Toast::show(w.get(), QStringLiteral("one"), {}, 4s, &clock);
    int undone = 0;
    QPointer<kit::Toast> second = kit::Toast::show(
        w.get(), QStringLiteral("Deleted"), {.label = QStringLiteral("Undo"), .run = [&] { ++undone; }}, 6s, &clock);
    EXPECT_EQ(kit::Toast::current(w.get()), second.data());
    EXPECT_TRUE(settlesTo([&] { return first.isNull(); }));
    ASSERT_NE(second->actionButton(), nullptr);
    EXPECT_EQ(second->actionButton()->text(), QStringLiteral("Undo"));
    QTest::mouseClick(second->actionButton(), Qt::LeftButton);
    EXPECT_EQ(undone, 1);
    EXPECT_EQ(kit::Toast::current(w.get()), nullptr);
    // The first toast's timer going off later touches nothing.
    clock.advance(10s);
    EXPECT_EQ(undone, 1);
}

// ---- chips ----

TEST(KitChipsTest, FilterChipsToggleOnTheirOwn) {
    kit::ChipRow row(kit::ChipRow::Mode::multiple);
    row.addChip(QStringLiteral("ssh"), QStringLiteral("SSH"), QStringLiteral("terminal"));
    row.addChip(QStringLiteral("telnet"), QStringLiteral("Telnet"));
    row.addChip(QStringLiteral("local"), QStringLiteral("Local"));
    row.show();
    QSignalSpy changed(&row, &kit::ChipRow::changed);
    QTest::mouseClick(row.chip(QStringLiteral("ssh")), Qt::LeftButton);
    QTest::mouseClick(row.chip(QStringLiteral("local")), Qt::LeftButton);
    EXPECT_EQ(row.checkedIds(), (QStringList{QStringLiteral("ssh"), QStringLiteral("local")}));
    QTest::mouseClick(row.chip(QStringLiteral("ssh")), Qt::LeftButton);
    EXPECT_EQ(row.checkedIds(), QStringList{QStringLiteral("local")});
    ASSERT_EQ(changed.count(), 3);
    EXPECT_EQ(changed.at(2), (QVariantList{QStringLiteral("ssh"), false}));
    // Set by the program: no signal.
    row.setChecked(QStringLiteral("telnet"), true);
    EXPECT_EQ(changed.count(), 3);
    EXPECT_TRUE(row.isChecked(QStringLiteral("telnet")));
    EXPECT_EQ(row.chip(QStringLiteral("telnet"))->accessibleName(), QStringLiteral("Telnet"));
}

TEST(KitChipsTest, ASegmentedChoiceKeepsExactlyOneChip) {
    kit::ChipRow row(kit::ChipRow::Mode::single);
    row.addChip(QStringLiteral("a"), QStringLiteral("A"));
    row.addChip(QStringLiteral("b"), QStringLiteral("B"));
    row.setChecked(QStringLiteral("a"), true);
    row.show();
    QSignalSpy changed(&row, &kit::ChipRow::changed);
    QTest::mouseClick(row.chip(QStringLiteral("b")), Qt::LeftButton);
    EXPECT_EQ(row.checkedIds(), QStringList{QStringLiteral("b")});
    QTest::mouseClick(row.chip(QStringLiteral("b")), Qt::LeftButton);
    EXPECT_EQ(row.checkedIds(), QStringList{QStringLiteral("b")});
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0), (QVariantList{QStringLiteral("b"), true}));
    row.setChecked(QStringLiteral("b"), false);
    EXPECT_TRUE(row.checkedIds().isEmpty());
}

TEST(KitChipsTest, ChipsFollowAChangeOfTheme) {
    kit::applyAppTheme(*builtInTheme(QStringLiteral("clean_dark")));
    QWidget window;
    kit::ChipRow &row = *new kit::ChipRow(kit::ChipRow::Mode::multiple, &window);
    row.addChip(QStringLiteral("a"), QStringLiteral("A"));
    window.show();
    const QString dark = kit::uiColors().primary.name(QColor::HexArgb);
    EXPECT_TRUE(row.styleSheet().contains(dark));
    kit::applyAppTheme(*builtInTheme(QStringLiteral("light")));
    const QString light = kit::uiColors().primary.name(QColor::HexArgb);
    ASSERT_NE(light, dark);
    EXPECT_TRUE(row.styleSheet().contains(light));
    EXPECT_FALSE(row.styleSheet().contains(dark));
}

}  // namespace
}  // namespace qo
