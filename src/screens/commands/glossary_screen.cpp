#include "screens/commands/glossary_screen.h"

#include "l10n/app_localizations.h"
#include "screens/screen_guard.h"
#include "screens/screen_parts.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/plain_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace qo {

namespace {
using namespace Qt::StringLiterals;
const QString kComponent = u"glossary"_s;
}  // namespace

GlossaryScreen::GlossaryScreen(AssetReader assets, QWidget *parent)
    : QWidget(parent), m_assets(assets ? std::move(assets) : AssetReader(readBundledAsset)) {
    setObjectName(u"glossary"_s);
    QVBoxLayout *column = nullptr;
    QScrollArea *scroll = scrollingColumn(&column, {16, 12, 16, 16}, 4);
    m_list = column;
    auto *progress = new QProgressBar;
    progress->setObjectName(u"glossary-loading"_s);
    progress->setRange(0, 0);
    progress->setMaximumWidth(120);
    progress->setTextVisible(false);
    m_progress = progress;
    m_list->addStretch(1);
    m_list->addWidget(progress, 0, Qt::AlignCenter);
    m_list->addStretch(1);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(pageFrame(AppLocalizations::of()->glossaryTitle(), scroll, {}));
}

void GlossaryScreen::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (m_started) return;
    m_started = true;
    // The language as it is now; a later change of language shows on the next opening.
    QPointer<GlossaryScreen> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self) guardedRun(kComponent, "load", [&] { self->load(); });
    });
}

void GlossaryScreen::load() {
    const auto t = AppLocalizations::maybeOf(this);
    show(loadGlossary(t ? t->localeName() : u"en"_s, m_assets));
}

void GlossaryScreen::show(const GlossaryData &data) {
    clearLayout(m_list);
    m_progress = nullptr;
    const kit::UiColors &c = kit::uiColors();
    for (const GlossarySection &section : data.sections) {
        auto *box = new QWidget;
        box->setObjectName(u"glossary-section-"_s + section.id);
        auto *layout = new QVBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto *heading = new QToolButton;
        heading->setObjectName(u"glossary-heading-"_s + section.id);
        heading->setText(section.title);
        heading->setAccessibleName(section.title);
        heading->setCheckable(true);
        heading->setChecked(true);
        heading->setAutoRaise(true);
        heading->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        heading->setArrowType(Qt::DownArrow);
        heading->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        QFont semi = heading->font();
        semi.setWeight(QFont::DemiBold);
        heading->setFont(semi);
        layout->addWidget(heading);
        auto *entries = new QWidget;
        auto *entryLayout = new QVBoxLayout(entries);
        entryLayout->setContentsMargins(8, 0, 0, 4);
        entryLayout->setSpacing(6);
        for (const GlossaryEntry &e : section.entries) {
            auto *row = new QWidget;
            row->setObjectName(u"glossary-entry-"_s + e.id);
            auto *h = new QHBoxLayout(row);
            h->setContentsMargins(8, 6, 8, 6);
            auto *icon = kit::plainLabel(row);
            icon->setObjectName(u"glossary-icon"_s);
            icon->setProperty("iconName", glossaryIcon(e.icon));
            icon->setPixmap(kit::icon(glossaryIcon(e.icon), c.primary).pixmap(24, 24));
            h->addWidget(icon, 0, Qt::AlignTop);
            auto *texts = new QVBoxLayout;
            texts->setSpacing(2);
            QLabel *title = kit::plainLabel(e.title, row);
            texts->addWidget(title);
            QLabel *body = kit::plainLabel(e.body, row);
            body->setObjectName(u"glossary-body"_s);
            body->setWordWrap(true);
            dimLabel(body);
            texts->addWidget(body);
            h->addLayout(texts, 1);
            entryLayout->addWidget(row);
        }
        layout->addWidget(entries);
        QObject::connect(heading, &QToolButton::toggled, entries, [heading, entries](bool open) {
            entries->setVisible(open);
            heading->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        });
        m_list->addWidget(box);
    }
    m_list->addStretch(1);
    m_loaded = true;
}

}  // namespace qo
