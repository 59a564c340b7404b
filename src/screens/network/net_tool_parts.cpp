#include "screens/network/net_tool_parts.h"

#include "screens/screen_parts.h"
#include "services/network_tools/bandwidth_tester.h"
#include "services/network_tools/http_tester.h"
#include "services/network_tools/http_wire_client.h"
#include "services/network_tools/tls_inspector.h"
#include "services/network_tools/tool_socket_error.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/plain_text.h"
#include "widgets/kit/toast.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>

namespace qo {

QString netToolFailureText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const TlsInspectorException &e) {
        return e.textForm();
    } catch (const HttpTesterException &e) {
        return e.textForm();
    } catch (const ToolSocketError &e) {
        return e.textForm();
    } catch (const TlsHandshakeError &e) {
        return e.textForm();
    } catch (const HttpRequestRefused &e) {
        return e.textForm();
    } catch (const BandwidthTestError &e) {
        return e.textForm();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

void netToolCopy(QWidget *screen, const QString &text, const QString &message) {
    QGuiApplication::clipboard()->setText(text);
    if (!message.isEmpty()) kit::Toast::show(screen, message, {}, std::chrono::seconds(1));
}

QLabel *netToolMonoLabel(const QString &text) {
    auto *label = kit::plainLabel(text);
    label->setFont(monospaceFont());
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setWordWrap(true);
    return label;
}

QWidget *netToolValueRow(const QString &label, const QString &value, const QString &copyTooltip,
                         std::function<void()> onCopy, bool highlighted, const QString &objectName) {
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    if (!label.isEmpty()) {
        auto *name = kit::plainLabel(label);
        dimLabel(name);
        name->setMinimumWidth(130);
        layout->addWidget(name);
    }
    auto *text = netToolMonoLabel(value);
    if (!objectName.isEmpty()) text->setObjectName(objectName);
    if (highlighted) {
        QFont f = text->font();
        f.setBold(true);
        f.setPointSizeF(f.pointSizeF() * 1.25);
        text->setFont(f);
        QPalette p = text->palette();
        p.setColor(QPalette::WindowText, kit::uiColors().primary);
        text->setPalette(p);
    }
    layout->addWidget(text, 1);
    auto *copy = new QToolButton;
    copy->setIcon(kit::icon(u"content_copy"));
    copy->setToolTip(copyTooltip);
    copy->setAccessibleName(copyTooltip + QLatin1Char(' ') + (label.isEmpty() ? value : label));
    QObject::connect(copy, &QToolButton::clicked, row, [onCopy = std::move(onCopy)] {
        if (onCopy) onCopy();
    });
    layout->addWidget(copy);
    return row;
}

QWidget *netToolField(const QString &label, const QString &value, bool monospace, const QString &objectName) {
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(2);
    auto *name = kit::plainLabel(label);
    QFont bold = name->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 0.9);
    name->setFont(bold);
    layout->addWidget(name);
    auto *text = monospace ? netToolMonoLabel(value) : kit::plainLabel(value);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setWordWrap(true);
    if (!objectName.isEmpty()) text->setObjectName(objectName);
    layout->addWidget(text);
    return box;
}

QWidget *netToolBanner(const QString &iconName, const QString &text, const QColor &colour, const QString &objectName) {
    QWidget *box = noticeBox(iconName, text, colour);
    if (!objectName.isEmpty()) box->setObjectName(objectName);
    return box;
}

QLabel *netToolErrorLine(const QString &text) {
    auto *label = kit::plainLabel(text);
    label->setObjectName(QStringLiteral("net-tool-error"));
    label->setWordWrap(true);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, kit::uiColors().error);
    label->setPalette(p);
    QFont f = label->font();
    f.setPointSizeF(f.pointSizeF() * 0.9);
    label->setFont(f);
    return label;
}

void netToolSetAction(QAbstractButton *button, const QString &text, QStringView iconName) {
    button->setText(text);
    button->setAccessibleName(button->text());
    button->setIcon(kit::icon(iconName));
}

void netToolLater(QObject *screen, std::function<void()> step) {
    if (!screen) return;
    QPointer<QObject> guard(screen);
    QMetaObject::invokeMethod(
        screen,
        [guard, step = std::move(step)] {
            if (guard) step();
        },
        Qt::QueuedConnection);
}

}  // namespace qo
