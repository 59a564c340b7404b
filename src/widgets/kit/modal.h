#pragma once

// Modal dialogs and sheets, sized one way everywhere, and awaited without a nested event loop.
//
// A dialog's content is at most 560 wide and 600 high and keeps 40 clear on every side of the
// window (sheetSizeFor). A sheet is the same size rule laid along the bottom edge of what opened it
// (the widget given as parent: a side panel's browser, not the whole window), for the few places
// that ask for one (showAdaptiveSheetOrDialog with isDesktop false). A sheet is drawn on its own
// framed surface (surface colour, divider outline, a handle at the top), and while it is open a
// scrim dims the window behind it.
//
//   auto *dialog = new kit::ModalDialog(parentWidget);   // any widget of the window
//   dialog->setContent(form);
//   const std::optional<int> code = co_await runDialog(dialog);   // widgets/dialog_kit.h; nothing:
//                                                                 // it went away with its window
//
// runDialog opens the dialog window-modal, waits for it and deletes it afterwards; re-check after
// the co_await that the screen which asked is still there (a QPointer to it).

#include <QDialog>
#include <QPointer>
#include <QSize>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QScrollArea;

namespace qo::kit {

inline constexpr int kDialogMaxWidth = 560;
inline constexpr int kDialogMaxHeight = 600;
inline constexpr int kDialogWindowMargin = 40;

// The size of a dialog whose content would like `wanted` inside a window of `window`: at most
// 560×600 and at most the window less 40 on each side (never below 1×1).
QSize sheetSizeFor(QSize wanted, QSize window);

class ModalDialog : public QDialog {
    Q_OBJECT
public:
    enum class Placement { centred, bottomSheet };

    explicit ModalDialog(QWidget *parent, Placement placement = Placement::centred);

    // The content fills the dialog; the dialog takes ownership.
    void setContent(QWidget *content);
    QWidget *content() const { return m_content; }
    Placement placement() const { return m_placement; }
    // A bottom sheet that may grow to the window's height less the margins, past 600.
    void setTall(bool tall) { m_tall = tall; }
    // What a sheet is laid against: the widget that opened it.
    QWidget *anchor() const { return m_anchor; }
    // The dimming layer over the window while a sheet is shown; none otherwise.
    QWidget *scrim() const { return m_scrim; }

    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void fitToWindow();
    void showScrim();
    void removeScrim();

    QScrollArea *m_scroll = nullptr;
    QWidget *m_content = nullptr;
    QPointer<QWidget> m_anchor;
    QPointer<QWidget> m_scrim;
    Placement m_placement;
    bool m_tall = false;
};

struct AdaptiveSheetOptions {
    std::optional<QColor> backgroundColor;
    // False shows a bottom sheet; true or unset a centred dialog.
    std::optional<bool> isDesktop;
    // Lets a sheet grow to the window's height; ignored for a dialog.
    bool isScrollControlled = false;
};

// Builds the content with `build` (given the dialog, which the content closes with done(code) or
// accept()/reject()) and shows it as a centred dialog or a bottom sheet. Completes with the result
// code, or nothing when it was dismissed (Escape, the close button, reject(): code 0) or went away.
QCoro::Task<std::optional<int>> showAdaptiveSheetOrDialog(QWidget *context,
                                                          std::function<QWidget *(ModalDialog *dialog)> build,
                                                          AdaptiveSheetOptions options = {});

}  // namespace qo::kit
