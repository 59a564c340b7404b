#include "screens/tools/password_generator_screen.h"

#include "core/clock.h"
#include "l10n/app_localizations.h"
#include "screens/screen_guard.h"
#include "screens/screen_parts.h"
#include "screens/tools/tool_screen_parts.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/plain_text.h"
#include "widgets/kit/toast.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace qo {

namespace {

const QString kComponent = QStringLiteral("password");

void setColour(QLabel *label, const QColor &colour) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
}

QString spaced(const QString &chars) {
    QStringList out;
    for (QChar c : chars) out << QString(c);
    return out.join(QLatin1Char(' '));
}

}  // namespace

PasswordGeneratorScreen::PasswordGeneratorScreen(Clock *clock, QWidget *parent)
    : QWidget(parent), m_clock(clock ? *clock : Clock::system()) {
    setObjectName(QStringLiteral("password-generator"));
    const auto t = AppLocalizations::of();
    const kit::UiColors &c = kit::uiColors();
    QVBoxLayout *column = toolPageColumn(this, t->toolPasswordGenTitle());

    // The card.
    m_card = new QFrame;
    m_card->setObjectName(QStringLiteral("password-card"));
    static_cast<QFrame *>(m_card)->setFrameShape(QFrame::StyledPanel);
    auto *card = new QVBoxLayout(m_card);
    card->setContentsMargins(16, 14, 16, 14);
    m_passwordText = kit::plainLabel();
    m_passwordText->setObjectName(QStringLiteral("password-text"));
    QFont big = monospaceFont();
    big.setPointSizeF(big.pointSizeF() * 1.5);
    big.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    m_passwordText->setFont(big);
    m_passwordText->setWordWrap(true);
    m_passwordText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    card->addWidget(m_passwordText);
    auto *strengthRow = new QHBoxLayout;
    m_shield = kit::plainLabel();
    strengthRow->addWidget(m_shield);
    m_strength = kit::plainLabel();
    m_strength->setObjectName(QStringLiteral("password-strength"));
    QFont bold = m_strength->font();
    bold.setWeight(QFont::DemiBold);
    m_strength->setFont(bold);
    strengthRow->addWidget(m_strength);
    strengthRow->addStretch(1);
    card->addLayout(strengthRow);
    m_entropy = kit::plainLabel();
    m_entropy->setObjectName(QStringLiteral("password-entropy"));
    dimLabel(m_entropy);
    card->addWidget(m_entropy);
    auto *buttons = new QHBoxLayout;
    m_copy = new QPushButton(kit::icon(u"content_copy"), t->passwordGenCopy());
    m_regenerate = new QPushButton(kit::icon(u"refresh"), t->passwordGenRegenerate());
    buttons->addWidget(m_copy);
    buttons->addWidget(m_regenerate);
    buttons->addStretch(1);
    card->addLayout(buttons);
    column->addWidget(m_card);

    m_noSets = new QWidget;
    m_noSets->setObjectName(QStringLiteral("password-no-sets"));
    auto *noSets = new QHBoxLayout(m_noSets);
    noSets->setContentsMargins(0, 0, 0, 0);
    auto *errorIcon = kit::plainLabel();
    errorIcon->setPixmap(kit::icon(u"error", c.error).pixmap(20, 20));
    noSets->addWidget(errorIcon);
    auto *noSetsText = kit::plainLabel(t->passwordGenNoSets());
    setColour(noSetsText, c.error);
    noSets->addWidget(noSetsText, 1);
    column->addWidget(m_noSets);

    m_lengthLabel = kit::plainLabel();
    column->addWidget(m_lengthLabel);
    m_slider = new QSlider(Qt::Horizontal);
    m_slider->setRange(8, 64);
    m_slider->setValue(m_length);
    column->addWidget(m_slider);

    column->addWidget(dividerLine());
    m_lower = switchRow(column, t->passwordGenSetLower(), QStringLiteral("a-z"));
    m_upper = switchRow(column, t->passwordGenSetUpper(), QStringLiteral("A-Z"));
    m_digits = switchRow(column, t->passwordGenSetDigits(), QStringLiteral("0-9"));
    m_symbols = switchRow(column, t->passwordGenSetSymbols(), PasswordGen::kSymbols);
    column->addWidget(dividerLine());
    m_lookalikes = switchRow(column, t->passwordGenExcludeAmbiguous(),
                             t->passwordGenExcludeAmbiguousHint(spaced(PasswordGen::kLookalikes)));
    m_lower->setChecked(m_flags.lower);
    m_upper->setChecked(m_flags.upper);
    m_digits->setChecked(m_flags.digits);
    m_symbols->setChecked(m_flags.symbols);
    m_lookalikes->setChecked(m_flags.excludeLookalikes);

    auto *noteRow = new QHBoxLayout;
    auto *lock = kit::plainLabel();
    lock->setPixmap(kit::icon(u"lock", c.onSurfaceDim).pixmap(16, 16));
    noteRow->addWidget(lock);
    auto *note = kit::plainLabel(t->passwordGenNotSaved());
    note->setWordWrap(true);
    dimLabel(note);
    noteRow->addWidget(note, 1);
    column->addLayout(noteRow);
    column->addStretch(1);

    for (QCheckBox *box : {m_lower, m_upper, m_digits, m_symbols, m_lookalikes}) {
        connect(box, &QCheckBox::toggled, this, [this] {
            guardedRun(kComponent, "switch", [&] {
                readControls();
                regenerate();
            });
        });
    }
    connect(m_slider, &QSlider::valueChanged, this, [this] {
        guardedRun(kComponent, "length", [&] {
            readControls();
            regenerate();
        });
    });
    connect(m_regenerate, &QPushButton::clicked, this,
            [this] { guardedRun(kComponent, "again", [&] { regenerate(); }); });
    connect(m_copy, &QPushButton::clicked, this, [this] { guardedRun(kComponent, "copy", [&] { copyPassword(); }); });
    regenerate();
}

void PasswordGeneratorScreen::readControls() {
    m_length = m_slider->value();
    m_flags = PasswordFlags{m_lower->isChecked(), m_upper->isChecked(), m_digits->isChecked(), m_symbols->isChecked(),
                            m_lookalikes->isChecked()};
}

void PasswordGeneratorScreen::regenerate() {
    // Lengths of 8 to 64 always hold the at most four sets.
    if (PasswordGen::sets(m_flags).isEmpty()) {
        m_password.reset();
    } else {
        m_password = m_gen.generate(m_length, m_flags);
    }
    showPassword();
}

QString PasswordGeneratorScreen::strengthText() const { return m_strength->text(); }
QString PasswordGeneratorScreen::entropyText() const { return m_entropy->text(); }

void PasswordGeneratorScreen::showPassword() {
    const auto t = AppLocalizations::of();
    const kit::UiColors &c = kit::uiColors();
    m_lengthLabel->setText(t->passwordGenLength(m_length));
    m_card->setVisible(m_password.has_value());
    m_noSets->setVisible(!m_password);
    if (!m_password) return;
    m_passwordText->setText(*m_password);
    const int alphabet = static_cast<int>(PasswordGen::alphabet(m_flags).size());
    const double bits = passwordEntropyBits(static_cast<int>(m_password->size()), alphabet);
    const PasswordStrength strength = passwordStrength(bits);
    QString label;
    QColor colour = c.primary;
    switch (strength) {
        case PasswordStrength::weak:
            label = t->passwordGenStrengthWeak(), colour = c.error;
            break;
        // The palette has no tertiary colour: fair takes the warning tone.
        case PasswordStrength::fair:
            label = t->passwordGenStrengthFair(), colour = c.warning;
            break;
        case PasswordStrength::strong:
            label = t->passwordGenStrengthStrong();
            break;
        case PasswordStrength::excellent:
            label = t->passwordGenStrengthExcellent();
            break;
    }
    m_strength->setText(label);
    setColour(m_strength, colour);
    m_shield->setPixmap(kit::icon(u"shield", colour).pixmap(18, 18));
    m_entropy->setText(t->passwordGenEntropy(static_cast<int>(std::floor(bits)), alphabet));
}

void PasswordGeneratorScreen::copyPassword() {
    if (!m_password) return;
    copySecretToClipboard(*m_password, m_clock);
    kit::Toast::show(this, AppLocalizations::of()->passwordGenCopied(), {}, std::chrono::seconds(1));
}

}  // namespace qo
