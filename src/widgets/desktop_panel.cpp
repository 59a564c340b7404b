#include "widgets/desktop_panel.h"

#include "core/log.h"
#include "l10n/app_localizations.h"
#include "utils/ui/screen_helpers.h"
#include "widgets/desktop_sidebar.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/page_stack.h"
#include "widgets/kit/plain_text.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

namespace qo {

namespace {

// A label that cuts its text with an ellipsis to the width it gets instead of growing the window.
class ElidedLabel final : public QLabel {
public:
    explicit ElidedLabel(QWidget *parent = nullptr) : QLabel(parent) { kit::showPlain(this); }
    void setFullText(const QString &text) {
        m_full = text;
        setToolTip(kit::plainToolTip(text));
        elide();
    }
    QString fullText() const { return m_full; }
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent *event) override {
        QLabel::resizeEvent(event);
        elide();
    }

private:
    void elide() { setText(fontMetrics().elidedText(m_full, Qt::ElideRight, std::max(0, width()))); }
    QString m_full;
};

void runGuarded(const std::function<void()> &run) {
    try {
        if (run) run();
    } catch (const std::exception &error) {
        debugLog(QStringLiteral("desktop_panel"), QStringLiteral("acción falló: %1").arg(QString::fromUtf8(error.what())));
    }
}

}  // namespace

// ---- controller ----

DesktopPanelController::DesktopPanelController(QWidget *parent) : QWidget(parent), m_stack(new QStackedLayout(this)) {
    setObjectName(QStringLiteral("desktop-panel"));
    m_stack->setContentsMargins(0, 0, 0, 0);
}

DesktopPanelController *DesktopPanelController::of(const QWidget *widget) {
    for (QWidget *w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto *controller = qobject_cast<DesktopPanelController *>(w)) return controller;
    }
    return nullptr;
}

void DesktopPanelController::setMainContent(QWidget *content) {
    if (m_main) {
        m_stack->removeWidget(m_main);
        m_main->deleteLater();
    }
    m_main = content;
    m_stack->insertWidget(0, content);
    if (!m_detail) m_stack->setCurrentWidget(content);
}

void DesktopPanelController::openDetail(QWidget *view) {
    if (m_detail) {
        m_stack->removeWidget(m_detail);
        m_detail->hide();
        m_detail->deleteLater();
    }
    m_detail = view;
    m_stack->addWidget(view);
    m_stack->setCurrentWidget(view);
    view->setFocus(Qt::OtherFocusReason);
    Q_EMIT detailChanged(view);
}

void DesktopPanelController::closeDetail() {
    if (!m_detail) return;
    QWidget *gone = m_detail;
    m_detail = nullptr;
    m_stack->removeWidget(gone);
    gone->hide();
    gone->deleteLater();
    if (m_main) m_stack->setCurrentWidget(m_main);
    Q_EMIT detailChanged(nullptr);
}

// ---- toolbar ----

DesktopToolbar::DesktopToolbar(QWidget *parent) : QWidget(parent), m_title(kit::plainLabel(this)) {
    setObjectName(QStringLiteral("desktop-toolbar"));
    setFixedHeight(44);
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(16, 0, 8, 1);
    m_row->setSpacing(2);
    m_title->setObjectName(QStringLiteral("desktop-toolbar-title"));
    QFont font = m_title->font();
    font.setPointSizeF(font.pointSizeF() * 1.1);
    font.setWeight(QFont::DemiBold);
    m_title->setFont(font);
    m_row->addWidget(m_title);
    m_row->addStretch(1);
}

void DesktopToolbar::setTitle(const QString &title) { m_title->setText(title); }

QString DesktopToolbar::title() const { return m_title->text(); }

void DesktopToolbar::setActions(const QList<Action> &actions) {
    qDeleteAll(m_buttons);
    m_buttons.clear();
    const kit::UiColors &c = kit::uiColors();
    for (const Action &action : actions) {
        auto *button = new QToolButton(this);
        button->setIcon(kit::icon(action.iconName));
        button->setIconSize({20, 20});
        button->setToolTip(action.tooltip);
        button->setAccessibleName(action.tooltip);
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 8px; padding: 6px; }"
                                             "QToolButton:hover { background: %1; }")
                                  .arg(kit::withAlpha(c.onSurface, 0.08).name(QColor::HexArgb)));
        const auto run = action.run;
        connect(button, &QToolButton::clicked, this, [run] { runGuarded(run); });
        m_row->addWidget(button);
        m_buttons << button;
    }
}

void DesktopToolbar::paintEvent(QPaintEvent *) {
    const kit::UiColors &c = kit::uiColors();
    QPainter painter(this);
    painter.fillRect(rect(), c.surface);
    painter.fillRect(QRect(0, height() - 1, width(), 1), c.divider);
}

QList<DesktopToolbar::Action> connectionsToolbarActions(const AppLocalizations &texts,
                                                        const std::function<void(DesktopSection)> &go) {
    return {
        {QStringLiteral("flash_on"),
         texts.homeQuickConnect() + QStringLiteral("  ") + PlatformCapabilities::shortcutModifierLabelOn() +
             QStringLiteral("T"),
         [go] { go(DesktopSection::quickConnect); }},
        {QStringLiteral("add"), texts.actionNew(), [go] { go(DesktopSection::newConnection); }},
    };
}

// ---- detail scaffold ----

DesktopPanelDetailScaffold::DesktopPanelDetailScaffold(const QString &title, QWidget *body,
                                                       std::function<void()> onBack, QWidget *trailing,
                                                       QWidget *parent)
    : QWidget(parent), m_back(new QToolButton(this)), m_fullTitle(title), m_onBack(std::move(onBack)) {
    setObjectName(QStringLiteral("desktop-detail"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new QWidget(this);
    header->setFixedHeight(48);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(8, 0, 12, 0);
    row->setSpacing(6);
    m_back->setObjectName(QStringLiteral("desktop-detail-back"));
    m_back->setIcon(kit::icon(QStringLiteral("arrow_back")));
    m_back->setIconSize({20, 20});
    m_back->setAutoRaise(true);
    m_back->setToolTip(kit::backText());
    m_back->setAccessibleName(kit::backText());
    connect(m_back, &QToolButton::clicked, this, [this] { runGuarded(m_onBack); });
    row->addWidget(m_back);
    auto *label = new ElidedLabel(header);
    label->setObjectName(QStringLiteral("desktop-detail-title"));
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 1.15);
    font.setWeight(QFont::Medium);
    label->setFont(font);
    label->setFullText(title);
    m_title = label;
    row->addWidget(label, 1);
    if (trailing) row->addWidget(trailing);
    column->addWidget(header);
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText, kit::uiColors().divider);
    line->setPalette(palette);
    column->addWidget(line);
    column->addWidget(body, 1);

    auto *escape = new QAction(this);
    escape->setShortcut(Qt::Key_Escape);
    escape->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QAction::triggered, this, [this] { runGuarded(m_onBack); });
    addAction(escape);
}

QString DesktopPanelDetailScaffold::title() const { return m_fullTitle; }

}  // namespace qo
