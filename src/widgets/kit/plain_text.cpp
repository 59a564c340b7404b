#include "widgets/kit/plain_text.h"

#include <QLabel>

namespace qo::kit {

QLabel *plainLabel(const QString &text, QWidget *parent) {
    auto *label = new QLabel(parent);
    showPlain(label);
    label->setText(text);
    return label;
}

QLabel *plainLabel(QWidget *parent) { return plainLabel(QString(), parent); }

QLabel *showPlain(QLabel *label) {
    label->setTextFormat(Qt::PlainText);
    return label;
}

QString plainToolTip(const QString &text) {
    if (!Qt::mightBeRichText(text)) return text;
    // Escaped inside an explicit rich-text block, so that what is shown is the text itself.
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

}  // namespace qo::kit
