#pragma once

// Parts of the list screens, sheets and banners: a row that is a button, a one-line text that
// elides, a small icon button, the busy indicator and a centred state text.

#include "widgets/kit/plain_text.h"

#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

namespace qo {

// A list row that is a flat button: it lays out any content (icon, title, subtitle, its own small
// buttons) and runs `clicked` on a click, Enter or Space. Labels in it let the click through; child
// buttons keep their own clicks.
class RowButton : public QPushButton {
public:
    explicit RowButton(QWidget *parent = nullptr) : QPushButton(parent) {
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    // Call once the content is in place.
    void finish() {
        for (QLabel *label : findChildren<QLabel *>()) label->setAttribute(Qt::WA_TransparentForMouseEvents);
        updateGeometry();
    }
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QPushButton::sizeHint(); }
    QSize minimumSizeHint() const override {
        return layout() ? layout()->minimumSize() : QPushButton::minimumSizeHint();
    }
    bool hasHeightForWidth() const override { return layout() && layout()->hasHeightForWidth(); }
    int heightForWidth(int width) const override {
        return layout() ? layout()->totalHeightForWidth(width) : QPushButton::heightForWidth(width);
    }
};

// One line of text that ends in an ellipsis when it gets less room than it needs; it asks for its
// whole width and can shrink to a few letters. The accessible name keeps the whole text.
class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(QString text) : m_full(std::move(text)) {
        kit::showPlain(this);
        setText(m_full);
        setAccessibleName(m_full);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    const QString &fullText() const { return m_full; }
    QSize sizeHint() const override {
        return {fontMetrics().horizontalAdvance(m_full) + 4, QLabel::sizeHint().height()};
    }
    QSize minimumSizeHint() const override {
        return {fontMetrics().horizontalAdvance(QStringLiteral("MMM…")), QLabel::minimumSizeHint().height()};
    }

protected:
    void resizeEvent(QResizeEvent *event) override {
        QLabel::resizeEvent(event);
        setText(fontMetrics().elidedText(m_full, Qt::ElideRight, width()));
    }

private:
    QString m_full;
};

// A small flat icon button; its tooltip is also its accessible name.
inline QToolButton *iconButton(const QIcon &icon, const QString &tooltip, const char *name) {
    auto *button = new QToolButton;
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(icon);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setAutoRaise(true);
    return button;
}

// The indeterminate bar shown while a list or a file loads.
inline QProgressBar *busyIndicator() {
    auto *bar = new QProgressBar;
    bar->setObjectName(QStringLiteral("busy"));
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumWidth(220);
    return bar;
}

// A wrapped text in the middle of an empty list ("No recordings", an error).
inline QLabel *centredText(const QString &text, const char *name) {
    auto *label = kit::plainLabel(text);
    label->setObjectName(QString::fromLatin1(name));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

}  // namespace qo
