#include "screens/tools/id_generator_screen.h"

#include "l10n/app_localizations.h"
#include "screens/screen_guard.h"
#include "screens/screen_parts.h"
#include "screens/tools/tool_screen_parts.h"
#include "widgets/kit/chips.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/plain_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace qo {

namespace {

const QString kComponent = QStringLiteral("idgen");
const QString kUuid = QStringLiteral("uuidV4");
const QString kUlid = QStringLiteral("ulid");

}  // namespace

IdGeneratorScreen::IdGeneratorScreen(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("id-generator"));
    const auto t = AppLocalizations::of();
    QVBoxLayout *column = toolPageColumn(this, t->toolIdGenTitle());

    m_kindChoice = new kit::ChipRow(kit::ChipRow::Mode::single);
    m_kindChoice->addChip(kUuid, t->idGenKindUuid());
    m_kindChoice->addChip(kUlid, t->idGenKindUlid());
    m_kindChoice->setChecked(kUuid, true);
    column->addWidget(m_kindChoice);
    m_about = kit::plainLabel();
    m_about->setWordWrap(true);
    dimLabel(m_about);
    column->addWidget(m_about);

    m_countLabel = kit::plainLabel();
    column->addWidget(m_countLabel);
    m_slider = new QSlider(Qt::Horizontal);
    m_slider->setRange(1, 100);
    m_slider->setSingleStep(1);
    m_slider->setPageStep(10);
    column->addWidget(m_slider);

    auto *buttons = new QHBoxLayout;
    m_regenerate = new QPushButton(kit::icon(u"refresh"), t->idGenRegenerate());
    m_copyAll = new QPushButton(kit::icon(u"content_copy"), t->idGenCopyAll());
    buttons->addWidget(m_regenerate);
    buttons->addWidget(m_copyAll);
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addWidget(dividerLine());
    auto *rows = new QWidget;
    m_rows = new QVBoxLayout(rows);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(2);
    column->addWidget(rows);
    column->addStretch(1);

    connect(m_kindChoice, &kit::ChipRow::changed, this, [this] {
        guardedRun(kComponent, "kind",
                   [&] { setKind(m_kindChoice->isChecked(kUlid) ? IdKind::ulid : IdKind::uuidV4); });
    });
    // Every step of the slider makes a new list at once.
    connect(m_slider, &QSlider::valueChanged, this,
            [this](int value) { guardedRun(kComponent, "count", [&] { setCount(value); }); });
    connect(m_regenerate, &QPushButton::clicked, this,
            [this] { guardedRun(kComponent, "again", [&] { regenerate(); }); });
    connect(m_copyAll, &QPushButton::clicked, this,
            [this] { copy(m_ids.join(QLatin1Char('\n')), static_cast<int>(m_ids.size())); });
    regenerate();
}

void IdGeneratorScreen::setKind(IdKind kind) {
    m_kind = kind;
    m_kindChoice->setChecked(kind == IdKind::ulid ? kUlid : kUuid, true);
    regenerate();
}

void IdGeneratorScreen::setCount(int count) {
    m_count = std::clamp(count, 1, 100);
    if (m_slider->value() != m_count) {
        const QSignalBlocker block(m_slider);
        m_slider->setValue(m_count);
    }
    regenerate();
}

void IdGeneratorScreen::regenerate() {
    m_ids = IdGen::batch(m_count, m_kind);
    showIds();
}

void IdGeneratorScreen::showIds() {
    const auto t = AppLocalizations::of();
    m_about->setText(m_kind == IdKind::ulid ? t->idGenUlidAbout() : t->idGenUuidAbout());
    m_countLabel->setText(t->idGenCount(m_count));
    m_slider->setAccessibleName(m_countLabel->text());
    m_copyAll->setVisible(m_ids.size() >= 2);
    clearLayout(m_rows);
    for (const QString &id : std::as_const(m_ids)) {
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("id-row"));
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *text = kit::plainLabel(id);
        text->setObjectName(QStringLiteral("id-text"));
        text->setFont(monospaceFont());
        text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        layout->addWidget(text, 1);
        auto *button = copyButton(t->idGenCopy());
        connect(button, &QToolButton::clicked, this, [this, id] { copy(id, 1); });
        layout->addWidget(button);
        m_rows->addWidget(row);
    }
}

void IdGeneratorScreen::copy(const QString &text, int count) {
    copyWithConfirmation(this, text, AppLocalizations::of()->idGenCopied(count));
}

}  // namespace qo
