#include "screens/screen_parts.h"

#include "core/log.h"
#include "l10n/app_localizations.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/icons.h"
#include "widgets/hoverable_row.h"
#include "widgets/kit/page_stack.h"
#include "widgets/kit/toast.h"
#include "widgets/kit/plain_text.h"
#include "widgets/kit/modal.h"
#include "services/session/ssh_session.h"

#include <QPushButton>

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QPointer>
#include <QStringDecoder>
#include <QFontDatabase>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QToolButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace qo {

FormField::FormField(const QString &label, QWidget *field, const QString &help, QWidget *parent)
    : QWidget(parent), m_field(field) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto *title = kit::plainLabel(label, this);
    title->setBuddy(field);
    layout->addWidget(title);
    layout->addWidget(field);
    if (field->accessibleName().isEmpty()) field->setAccessibleName(label);
    if (!help.isEmpty()) {
        auto *helpLabel = kit::plainLabel(help, this);
        helpLabel->setWordWrap(true);
        dimLabel(helpLabel);
        QFont f = helpLabel->font();
        f.setPointSizeF(f.pointSizeF() * 0.9);
        helpLabel->setFont(f);
        layout->addWidget(helpLabel);
    }
    m_error = kit::plainLabel(this);
    m_error->setObjectName(QStringLiteral("field-error"));
    QPalette p = m_error->palette();
    p.setColor(QPalette::WindowText, kit::uiColors().error);
    m_error->setPalette(p);
    m_error->hide();
    layout->addWidget(m_error);
}

void FormField::setError(const QString &text) {
    m_error->setText(text);
    m_error->setVisible(!text.isEmpty());
}

QString FormField::error() const { return m_error->isHidden() ? QString() : m_error->text(); }

std::optional<qint64> wholeNumber(const QString &text) {
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    if (!ok) return std::nullopt;
    return value;
}

std::optional<QString> trimmedOrNone(const QString &text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    return t;
}

std::optional<QString> noneIfEmpty(const QString &text) {
    if (text.isEmpty()) return std::nullopt;
    return text;
}

QFont monospaceFont() {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setStyleHint(QFont::Monospace);
    return f;
}

QLineEdit *formLineEdit(const QString &placeholder) {
    auto *edit = new QLineEdit;
    edit->setPlaceholderText(placeholder);
    return edit;
}

void dimLabel(QLabel *label) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, kit::uiColors().onSurfaceDim);
    label->setPalette(p);
}

QLabel *smallDimLabel(const QString &text) {
    auto *label = kit::plainLabel(text);
    label->setWordWrap(true);
    QFont f = label->font();
    f.setPointSizeF(f.pointSizeF() * 0.9);
    label->setFont(f);
    dimLabel(label);
    return label;
}

QScrollArea *scrollingColumn(QVBoxLayout **column, const QMargins &margins, int spacing) {
    auto *body = new QWidget;
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(margins);
    layout->setSpacing(spacing);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(body);
    if (column) *column = layout;
    return scroll;
}

void clearLayout(QVBoxLayout *layout) {
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
}

QToolButton *cardMenuButton(const QString &accessibleName, const QList<std::pair<QString, QString>> &entries,
                            QObject *receiver, std::function<void(const QString &entry)> run,
                            const QStringList &iconNames) {
    auto *more = new QToolButton;
    more->setIcon(kit::icon(u"more_vert"));
    more->setAccessibleName(accessibleName);
    more->setPopupMode(QToolButton::InstantPopup);
    more->setAutoRaise(true);
    more->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    auto *menu = new QMenu(more);
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const auto &[id, label] = entries.at(i);
        const QString iconName = iconNames.value(i);
        QAction *action = iconName.isEmpty() ? menu->addAction(label) : menu->addAction(kit::icon(iconName), label);
        action->setObjectName(id);
        QObject::connect(action, &QAction::triggered, receiver, [run, id = id] { run(id); });
    }
    more->setMenu(menu);
    return more;
}

QWidget *cardRowWithMenu(QWidget *card, QWidget *screen, const QList<std::pair<QString, QString>> &entries,
                         std::function<void(const QString &entry)> run, const QStringList &iconNames) {
    QList<RowMenuItem<QString>> items;
    for (qsizetype i = 0; i < entries.size(); ++i) items.append({entries.at(i).second, entries.at(i).first, iconNames.value(i)});
    QPointer<QWidget> guard(screen);
    return new HoverableRow(card, [guard, items, run](QPoint at) {
        if (!guard) return;
        const std::optional<QString> chosen = showRowContextMenu<QString>(guard, at, items);
        if (chosen && guard) run(*chosen);
    });
}

QString readUtf8File(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("Cannot open %1: %2").arg(path, file.errorString()).toStdString());
    const QByteArray bytes = file.readAll();
    QStringDecoder decode(QStringDecoder::Utf8);
    QString text = decode(bytes);
    if (decode.hasError()) throw std::runtime_error(QStringLiteral("%1 is not UTF-8 text").arg(path).toStdString());
    return text;
}

ProxyFields addProxyFields(QVBoxLayout *layout) {
    const auto t = AppLocalizations::of();
    ProxyFields f{formLineEdit(), formLineEdit(QStringLiteral("8080")), formLineEdit(), formLineEdit()};
    f.port->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), f.port));
    f.port->setInputMethodHints(Qt::ImhDigitsOnly);
    f.password->setEchoMode(QLineEdit::Password);
    layout->addWidget(new FormField(t->editorProxyHost(), f.host));
    auto *row = new QHBoxLayout;
    row->addWidget(new FormField(t->editorProxyPort(), f.port), 1);
    row->addWidget(new FormField(t->editorProxyUser(), f.user), 2);
    layout->addLayout(row);
    layout->addWidget(new FormField(t->editorProxyPassword(), f.password));
    return f;
}

QCheckBox *switchRow(QVBoxLayout *layout, const QString &title, const QString &subtitle) {
    auto *box = new QCheckBox(title);
    box->setAccessibleName(title);
    layout->addWidget(box);
    if (!subtitle.isEmpty()) {
        auto *sub = kit::plainLabel(subtitle);
        sub->setWordWrap(true);
        sub->setContentsMargins(24, 0, 0, 0);
        dimLabel(sub);
        layout->addWidget(sub);
    }
    return box;
}

QFrame *dividerLine(QWidget *parent) {
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    QPalette p = line->palette();
    p.setColor(QPalette::WindowText, kit::uiColors().divider);
    line->setPalette(p);
    return line;
}

QLabel *sectionLabel(const QString &text, QWidget *parent) {
    auto *label = kit::plainLabel(text, parent);
    QFont f = label->font();
    f.setWeight(QFont::DemiBold);
    label->setFont(f);
    return label;
}

QWidget *noticeBox(const QString &iconName, const QString &text, const QColor &colour, QWidget *parent) {
    auto *box = new QFrame(parent);
    box->setObjectName(QStringLiteral("notice-box"));
    box->setAutoFillBackground(true);
    QPalette p = box->palette();
    p.setColor(QPalette::Window, kit::withAlpha(colour, 0.12));
    box->setPalette(p);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(12, 10, 12, 10);
    auto *icon = kit::plainLabel(box);
    icon->setPixmap(kit::icon(iconName, colour).pixmap(20, 20));
    icon->setAlignment(Qt::AlignTop);
    row->addWidget(icon);
    auto *label = kit::plainLabel(text, box);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(label, 1);
    return box;
}

kit::PageStack *pageStackOf(const QWidget *widget) { return kit::pageStackOf(widget); }

void pushPage(QWidget *from, QWidget *page) {
    if (kit::PageStack *stack = pageStackOf(from)) {
        stack->push(page);
        return;
    }
    page->setParent(from ? from->window() : nullptr, Qt::Window);
    page->setAttribute(Qt::WA_DeleteOnClose);
    // A page in a window of its own leaves on Escape too, as it would from a stack.
    auto *leave = new QAction(page);
    leave->setObjectName(QStringLiteral("page-window-back"));
    leave->setShortcuts({QKeySequence(Qt::Key_Escape), QKeySequence(QKeySequence::Back)});
    leave->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    page->addAction(leave);
    QObject::connect(leave, &QAction::triggered, page, [page] { page->close(); });
    page->resize(720, 760);
    page->show();
}

void closePage(QWidget *page) {
    // The page may be wrapped in a frame: the stack's top is the page or holds it.
    if (kit::PageStack *stack = pageStackOf(page)) {
        if (stack->top() && (stack->top() == page || stack->top()->isAncestorOf(page))) stack->pop();
        return;
    }
    if (page->isWindow()) page->close();
}

QCoro::Task<void> saveThenClose(QWidget *page, bool &saving, std::function<QCoro::Task<void>()> save, bool embedded,
                                std::function<void()> onClose) {
    QPointer<QWidget> self(page);
    saving = true;
    try {
        co_await save();
    } catch (...) {
        if (self) saving = false;
        throw;
    }
    if (!self) co_return;
    saving = false;
    if (embedded) {
        if (onClose) onClose();
    } else {
        closePage(page);
    }
}

QWidget *pageFrame(const QString &title, QWidget *body, const QList<QWidget *> &actions, QWidget *parent) {
    auto *frame = new QWidget(parent);
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new QWidget(frame);
    bar->setObjectName(QStringLiteral("page-title-bar"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 8, 12, 8);
    // Every page reached by pushing it has a way back; it hides where there is nowhere to go.
    auto *back = new kit::BackButton(bar);
    row->addWidget(back);
    auto *titleLabel = kit::plainLabel(title, bar);
    titleLabel->setObjectName(QStringLiteral("page-title"));
    QFont f = titleLabel->font();
    f.setPointSizeF(f.pointSizeF() * 1.25);
    f.setWeight(QFont::DemiBold);
    titleLabel->setFont(f);
    row->addWidget(titleLabel, 1);
    for (QWidget *action : actions) row->addWidget(action);
    layout->addWidget(bar);
    layout->addWidget(dividerLine(frame));
    layout->addWidget(body, 1);
    return frame;
}

void launchSave(QCoro::Task<void> task, const QString &component, QWidget *screen) {
    [](QCoro::Task<void> task, QString component, QPointer<QWidget> screen) -> QCoro::Task<void> {
        try {
            co_await std::move(task);
        } catch (const std::exception &error) {
            const QString reason = QString::fromUtf8(error.what());
            debugLog(component, QStringLiteral("save failed: %1").arg(reason));
            constexpr std::chrono::seconds kSaveFailedToast{8};
            const auto t = AppLocalizations::of();
            if (screen && t) kit::Toast::show(screen, t->saveFailed(reason), {}, kSaveFailedToast);
        }
    }(std::move(task), component, QPointer<QWidget>(screen));
}

void launchGuarded(QCoro::Task<void> task, const QString &component) {
    [](QCoro::Task<void> task, QString component) -> QCoro::Task<void> {
        try {
            co_await std::move(task);
        } catch (const std::exception &error) {
            debugLog(component, QStringLiteral("failed: %1").arg(QString::fromUtf8(error.what())));
        }
    }(std::move(task), component);
}

}  // namespace qo

namespace qo {

QCoro::Task<std::shared_ptr<SSHSession>> pickSessionSheet(QWidget *context, std::vector<std::shared_ptr<SSHSession>> sessions,
                                                          QString title, QString objectName, QString entryName) {
    const std::optional<int> chosen = co_await kit::showAdaptiveSheetOrDialog(
        context,
        [&](kit::ModalDialog *dialog) -> QWidget * {
            dialog->setObjectName(objectName);
            dialog->setWindowTitle(title);
            auto *content = new QWidget;
            auto *layout = new QVBoxLayout(content);
            layout->setContentsMargins(20, 16, 20, 16);
            auto *heading = kit::plainLabel(title);
            QFont f = heading->font();
            f.setWeight(QFont::DemiBold);
            f.setPointSizeF(f.pointSizeF() * 1.15);
            heading->setFont(f);
            layout->addWidget(heading);
            for (std::size_t i = 0; i < sessions.size(); ++i) {
                const SSHConnection &c = sessions[i]->connection;
                const QString address = c.username + QLatin1Char('@') + c.host;
                auto *entry = new QPushButton(kit::icon(u"dns"), c.name + QLatin1Char('\n') + address);
                entry->setObjectName(entryName);
                entry->setAccessibleName(c.name);
                entry->setAccessibleDescription(address);
                entry->setStyleSheet(QStringLiteral("text-align: left; padding: 8px;"));
                QObject::connect(entry, &QPushButton::clicked, dialog, [dialog, i] { dialog->done(int(i) + 1); });
                layout->addWidget(entry);
            }
            return content;
        },
        {.isDesktop = false});
    if (!chosen || *chosen < 1 || std::size_t(*chosen) > sessions.size()) co_return std::shared_ptr<SSHSession>{};
    co_return sessions[std::size_t(*chosen - 1)];
}

}  // namespace qo
