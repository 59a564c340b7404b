#include "widgets/inline_color_picker.h"

#include "l10n/app_localizations.h"
#include "utils/themes/color_hex.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/plain_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

namespace qo {

namespace {

// The colour box above the field: filled, with a thin divider-coloured border.
class Swatch : public QWidget {
public:
    explicit Swatch(QWidget *parent) : QWidget(parent) { setFixedHeight(44); }
    void setColour(Argb colour) {
        m_colour = colour;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(kit::uiColors().divider, 1));
        p.setBrush(QColor::fromRgba(m_colour));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }

private:
    Argb m_colour = 0;
};

int channelOf(Argb colour, int channel) { return int((colour >> (16 - 8 * channel)) & 0xFFu); }

}  // namespace

InlineColorPicker::InlineColorPicker(Argb colour, std::function<void(Argb)> onChanged, QWidget *parent)
    : QWidget(parent), m_colour(colour), m_onChanged(std::move(onChanged)) {
    const auto t = AppLocalizations::of();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto *swatch = new Swatch(this);
    swatch->setObjectName(QStringLiteral("color-swatch"));
    m_swatch = swatch;
    layout->addWidget(swatch);

    auto *hexLabel = kit::plainLabel(QStringLiteral("HEX"), this);
    layout->addWidget(hexLabel);
    auto *hexRow = new QHBoxLayout;
    hexRow->setSpacing(4);
    hexRow->addWidget(kit::plainLabel(QStringLiteral("#"), this));
    m_hex = new QLineEdit(colorToHex(colour).mid(1), this);
    m_hex->setObjectName(QStringLiteral("color-hex"));
    m_hex->setAccessibleName(QStringLiteral("HEX"));
    m_hex->setMaximumWidth(140);
    hexLabel->setBuddy(m_hex);
    hexRow->addWidget(m_hex);
    hexRow->addStretch(1);
    layout->addLayout(hexRow);
    m_hexError = kit::plainLabel(t->themeColorHexInvalid(), this);
    m_hexError->setObjectName(QStringLiteral("color-hex-error"));
    QPalette errorPalette = m_hexError->palette();
    errorPalette.setColor(QPalette::WindowText, kit::uiColors().error);
    m_hexError->setPalette(errorPalette);
    m_hexError->hide();
    layout->addWidget(m_hexError);
    // textEdited, not textChanged: the sliders write the field themselves without re-reading it.
    connect(m_hex, &QLineEdit::textEdited, this, &InlineColorPicker::onHexEdited);

    const QString letters[] = {QStringLiteral("R"), QStringLiteral("G"), QStringLiteral("B")};
    for (int i = 0; i < 3; ++i) {
        auto *row = new QHBoxLayout;
        auto *letter = kit::plainLabel(letters[i], this);
        QFont bold = letter->font();
        bold.setBold(true);
        bold.setPointSize(12);
        letter->setFont(bold);
        letter->setFixedWidth(18);
        row->addWidget(letter);
        auto *slider = new QSlider(Qt::Horizontal, this);
        slider->setObjectName(QStringLiteral("color-channel-") + letters[i]);
        slider->setAccessibleName(letters[i]);
        slider->setRange(0, 255);
        slider->setSingleStep(1);
        slider->setPageStep(16);
        row->addWidget(slider, 1);
        auto *value = kit::plainLabel(this);
        QFont small = value->font();
        small.setPointSize(12);
        value->setFont(small);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        value->setMinimumWidth(value->fontMetrics().horizontalAdvance(QStringLiteral("0000")));
        row->addWidget(value);
        layout->addLayout(row);
        m_sliders[size_t(i)] = slider;
        m_values[size_t(i)] = value;
        connect(slider, &QSlider::valueChanged, this, [this] { onChannel(); });
    }
    showColour(colour);
}

void InlineColorPicker::showColour(Argb colour) {
    static_cast<Swatch *>(m_swatch)->setColour(colour);
    for (int i = 0; i < 3; ++i) {
        const QSignalBlocker block(m_sliders[size_t(i)]);
        m_sliders[size_t(i)]->setValue(channelOf(colour, i));
        m_values[size_t(i)]->setText(QString::number(channelOf(colour, i)));
        m_sliders[size_t(i)]->setToolTip(QString::number(channelOf(colour, i)));
    }
}

void InlineColorPicker::setHexValid(bool valid) {
    m_hexValid = valid;
    m_hexError->setVisible(!valid);
}

void InlineColorPicker::onChannel() {
    Argb colour = 0xFF000000u;
    for (int i = 0; i < 3; ++i) colour |= Argb(m_sliders[size_t(i)]->value() & 0xFF) << (16 - 8 * i);
    m_hex->setText(colorToHex(colour).mid(1));
    setHexValid(true);
    m_colour = colour;
    showColour(colour);
    if (m_onChanged) m_onChanged(colour);
}

void InlineColorPicker::onHexEdited(const QString &text) {
    if (const std::optional<Argb> colour = hexToColor(text)) {
        setHexValid(true);
        m_colour = *colour;
        showColour(*colour);
        if (m_onChanged) m_onChanged(*colour);
        return;
    }
    setHexValid(text.trimmed().isEmpty());
}

}  // namespace qo
