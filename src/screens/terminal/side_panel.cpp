#include "screens/terminal/side_panel.h"

#include "l10n/app_localizations.h"
#include "screens/files/sftp_editor_screen.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/page_stack.h"
#include "widgets/kit/plain_text.h"

#include <QApplication>
#include <QCoroTask>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace qo {

namespace {

constexpr int kHeaderHeight = 40;

// The 6 px handle between the terminal and the panel; it reports horizontal drags.
class PanelDivider : public QWidget {
public:
    explicit PanelDivider(std::function<void(int dx)> onDrag, QWidget *parent)
        : QWidget(parent), m_onDrag(std::move(onDrag)) {
        setObjectName(QStringLiteral("side-panel-divider"));
        setCursor(Qt::SplitHCursor);
        setFixedWidth(SidePanelState::kDivider);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.fillRect(rect(), kit::uiColors().divider);
    }
    void mousePressEvent(QMouseEvent *event) override {
        m_lastX = event->globalPosition().x();
        event->accept();
    }
    void mouseMoveEvent(QMouseEvent *event) override {
        if (!(event->buttons() & Qt::LeftButton)) return;
        const int x = int(event->globalPosition().x());
        const int dx = x - int(m_lastX);
        m_lastX = x;
        if (dx != 0 && m_onDrag) m_onDrag(dx);
        event->accept();
    }

private:
    std::function<void(int)> m_onDrag;
    double m_lastX = 0;
};

}  // namespace

QString sidePanelName(SidePanel panel) {
    switch (panel) {
    case SidePanel::none: return QStringLiteral("none");
    case SidePanel::sftp: return QStringLiteral("sftp");
    case SidePanel::tunnels: return QStringLiteral("tunnels");
    case SidePanel::snippets: return QStringLiteral("snippets");
    case SidePanel::macros: return QStringLiteral("macros");
    case SidePanel::notes: return QStringLiteral("notes");
    case SidePanel::tools: return QStringLiteral("tools");
    case SidePanel::monitor: return QStringLiteral("monitor");
    }
    return {};
}

SidePanel SidePanelState::shown(bool activeHasSshClient) const {
    if ((m_chosen == SidePanel::sftp || m_chosen == SidePanel::monitor) && !activeHasSshClient) return SidePanel::none;
    return m_chosen;
}

void SidePanelState::toggle(SidePanel panel) {
    // The tools button over a single tool brings the shelf back instead of closing.
    const bool forced = panel == SidePanel::tools && m_tool.has_value();
    if (panel == SidePanel::tools) m_tool.reset();
    if (panel != m_chosen || forced) {
        m_chosen = panel;
        return;
    }
    m_chosen = SidePanel::none;
    restoreShare();
}

void SidePanelState::openTool(ToolId tool, const QString &text) {
    m_chosen = SidePanel::tools;
    m_tool = tool;
    m_toolInput = text;
}

void SidePanelState::close() {
    m_chosen = SidePanel::none;
    restoreShare();
}

void SidePanelState::restoreShare() {
    if (m_beforeEditor) m_fraction = *m_beforeEditor;
    m_beforeEditor.reset();
}

void SidePanelState::editorChanged(bool opened) {
    if (opened) {
        m_beforeEditor = m_fraction;
        m_fraction = std::max(m_fraction, kEditorFraction);
        return;
    }
    restoreShare();
}

int SidePanelState::panelWidth(int width) const {
    const int max = width - kMinTerminal - kDivider;
    if (max >= kMinPanel) return std::clamp(int(m_fraction * width), kMinPanel, max);
    return std::clamp(kMinPanel, 0, std::max(0, width));
}

void SidePanelState::dragDivider(int width, int dx) {
    const int max = width - kMinTerminal - kDivider;
    const int limit = max >= kMinPanel ? max : kMinPanel;
    const int next = std::clamp(panelWidth(width) - dx, kMinPanel, limit);
    if (width > 0) m_fraction = std::clamp(double(next) / width, kMinFraction, kMaxFraction);
    // A drag while the editor is open is kept when the editor closes.
    m_beforeEditor.reset();
}

SidePanelHost::SidePanelHost(const QString &title, QWidget *child, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("side-panel"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("side-panel-header"));
    header->setFixedHeight(kHeaderHeight);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(12, 0, 6, 0);
    m_title = kit::plainLabel(title, header);
    m_title->setObjectName(QStringLiteral("side-panel-title"));
    QFont f = m_title->font();
    f.setWeight(QFont::DemiBold);
    m_title->setFont(f);
    m_title->setMinimumWidth(0);
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_title->setToolTip(title);
    row->addWidget(m_title, 1);
    m_close = new QToolButton(header);
    m_close->setObjectName(QStringLiteral("side-panel-close"));
    m_close->setIcon(kit::icon(u"close"));
    const QString closeTip = AppLocalizations::of()->actionClose();
    m_close->setToolTip(closeTip);
    m_close->setAccessibleName(closeTip);
    m_close->setAutoRaise(true);
    row->addWidget(m_close);
    column->addWidget(header);
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    QPalette lp = line->palette();
    lp.setColor(QPalette::WindowText, kit::uiColors().divider);
    line->setPalette(lp);
    column->addWidget(line);

    m_pages = new kit::PageStack(this);
    m_pages->setObjectName(QStringLiteral("side-panel-pages"));
    m_pages->push(child);
    column->addWidget(m_pages, 1);

    connect(m_close, &QToolButton::clicked, this, &SidePanelHost::closeRequested);
    connect(m_pages, &kit::PageStack::topChanged, this, &SidePanelHost::onTopChanged);
}

bool SidePanelHost::canGoBack() const { return m_pages->depth() > 1; }

bool SidePanelHost::hasUnsavedEdits() const {
    const QList<SftpEditorScreen *> editors = m_pages->findChildren<SftpEditorScreen *>();
    return std::any_of(editors.cbegin(), editors.cend(),
                       [](const SftpEditorScreen *e) { return e->holdsUnsavedEdits(); });
}

QCoro::Task<bool> SidePanelHost::confirmClose() {
    QPointer<SidePanelHost> self(this);
    std::vector<QPointer<SftpEditorScreen>> editors;
    for (SftpEditorScreen *editor : m_pages->findChildren<SftpEditorScreen *>()) editors.emplace_back(editor);
    for (const QPointer<SftpEditorScreen> &editor : editors) {
        if (!editor) continue;
        auto asking = editor->confirmLeave();
        const bool mayGo = co_await std::move(asking);
        if (!self || !mayGo) co_return false;
    }
    co_return true;
}

void SidePanelHost::onTopChanged(QWidget *) {
    // The title gives way to the nested page's own header while one is open.
    const bool back = canGoBack();
    m_title->setText(back ? QString() : m_title->toolTip());
    bool editor = false;
    for (int i = 1; i < m_pages->count(); ++i)
        if (m_pages->widget(i)->objectName() == QLatin1String("sftp-editor")) editor = true;
    if (editor != m_editorOpen) {
        m_editorOpen = editor;
        Q_EMIT editorChanged(editor);
    }
}

SidePanelRow::SidePanelRow(SidePanelState &state, QWidget *content, QWidget *parent)
    : QWidget(parent), m_state(state), m_content(content) {
    setObjectName(QStringLiteral("side-panel-row"));
    m_content->setParent(this);
    m_content->show();
    m_divider = new PanelDivider(
        [this](int dx) {
            m_state.dragDivider(width(), dx);
            relayout();
        },
        this);
    m_divider->hide();
    relayout();
}

void SidePanelRow::setPanel(SidePanelHost *panel) {
    if (panel == m_panel) return;
    if (m_panel) {
        m_panel->hide();
        m_panel->deleteLater();
    }
    m_panel = panel;
    if (m_panel) {
        m_panel->setParent(this);
        m_panel->show();
    }
    m_divider->setVisible(m_panel != nullptr);
    relayout();
}

void SidePanelRow::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    relayout();
}

void SidePanelRow::relayout() {
    const int w = width();
    const int h = height();
    if (!m_panel) {
        m_content->setGeometry(0, 0, w, h);
        return;
    }
    const int panelWidth = m_state.panelWidth(w);
    const int contentWidth = std::max(0, w - panelWidth - SidePanelState::kDivider);
    m_content->setGeometry(0, 0, contentWidth, h);
    m_divider->setGeometry(contentWidth, 0, SidePanelState::kDivider, h);
    m_panel->setGeometry(contentWidth + SidePanelState::kDivider, 0, panelWidth, h);
}

}  // namespace qo
