#include "screens/network/mac_vendor_screen.h"

#include "l10n/app_localizations.h"
#include "screens/network/net_tool_parts.h"
#include "screens/screen_guard.h"
#include "screens/screen_parts.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/plain_text.h"
#include "widgets/tool_content_wrap.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

namespace qo {

namespace {
const QString kComponent = QStringLiteral("mac_vendor");

QWidget *message(const QString &iconName, const QString &text, const QColor &colour, const QString &objectName) {
    return netToolBanner(iconName, text, colour, objectName);
}
}  // namespace

MacVendorScreen::MacVendorScreen(const QString &initialText, const QString &host, QWidget *parent)
    : QWidget(parent), m_host(host) {
    setObjectName(QStringLiteral("mac-vendor"));
    const auto t = AppLocalizations::of();
    QVBoxLayout *column = nullptr;
    QScrollArea *scroll = scrollingColumn(&column);

    if (!m_host.isEmpty()) {
        auto *card = new QFrame;
        card->setObjectName(QStringLiteral("mac-vendor-host"));
        card->setFrameShape(QFrame::StyledPanel);
        auto *cardLayout = new QVBoxLayout(card);
        cardLayout->addWidget(sectionLabel(t->macVendorHostContext(m_host)));
        QLabel *hint = kit::plainLabel(t->macVendorHostHint());
        hint->setWordWrap(true);
        cardLayout->addWidget(hint);
        auto *commandRow = new QHBoxLayout;
        commandRow->addWidget(netToolMonoLabel(arpCommand()), 1);
        auto *copy = new QToolButton;
        copy->setObjectName(QStringLiteral("mac-vendor-host-copy"));
        copy->setIcon(kit::icon(u"content_copy"));
        copy->setToolTip(t->macVendorHostCopy());
        copy->setAccessibleName(t->macVendorHostCopy());
        connect(copy, &QToolButton::clicked, this,
                [this] { netToolCopy(this, arpCommand(), AppLocalizations::of()->macVendorCopied()); });
        commandRow->addWidget(copy);
        cardLayout->addLayout(commandRow);
        column->addWidget(card);
    }

    m_input = formLineEdit(QStringLiteral("00:1B:63:AA:BB:CC"));
    m_input->setObjectName(QStringLiteral("mac-vendor-input"));
    m_input->setFont(monospaceFont());
    m_input->setAccessibleName(t->macVendorInputLabel());
    m_input->setText(initialText);
    column->addWidget(new FormField(t->macVendorInputLabel(), m_input));
    auto *result = new QWidget;
    m_result = new QVBoxLayout(result);
    m_result->setContentsMargins(0, 8, 0, 0);
    column->addWidget(result);
    column->addStretch(1);
    connect(m_input, &QLineEdit::textChanged, this, [this] { guardedRun(kComponent, "input", [this] { rebuild(); }); });

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(pageFrame(t->toolMacVendorTitle(), new ToolContentWrap(scroll), {}));

    m_table = MacVendorAssetLoader::loaded();
    if (!m_table) launchGuarded(loadTable(), kComponent);
    rebuild();
}

QCoro::Task<void> MacVendorScreen::loadTable() {
    QPointer<MacVendorScreen> self(this);
    MacVendorAssetLoader::Table table;
    bool failed = false;
    try {
        table = co_await MacVendorAssetLoader::load();
    } catch (const std::exception &e) {
        debugLog(kComponent,
                 QStringLiteral("no se pudo cargar la tabla de fabricantes: ") + QString::fromUtf8(e.what()));
        failed = true;
    }
    if (!self) co_return;
    m_table = table;
    m_failed = failed;
    rebuild();
}

void MacVendorScreen::rebuild() {
    const auto t = AppLocalizations::of();
    const kit::UiColors &c = kit::uiColors();
    clearLayout(m_result);
    if (m_failed) {
        m_result->addWidget(
            message(QStringLiteral("error"), t->macVendorDbError(), c.error, QStringLiteral("mac-vendor-db-error")));
        return;
    }
    if (!m_table) {
        m_result->addWidget(message(QStringLiteral("hourglass_empty"), t->macVendorLoading(), c.onSurfaceDim,
                                    QStringLiteral("mac-vendor-loading")));
        return;
    }
    const QString text = m_input->text().trimmed();
    const auto macRow = [&] {
        if (const auto formatted = MacVendorDb::formatMac(text)) {
            m_result->addWidget(
                netToolField(t->macVendorMacLabel(), *formatted, true, QStringLiteral("mac-vendor-mac")));
        }
    };
    if (text.isEmpty()) {
        m_result->addWidget(message(QStringLiteral("help"), t->macVendorEmpty(), c.onSurfaceDim, {}));
    } else if (!MacVendorDb::isMacLike(text)) {
        m_result->addWidget(message(QStringLiteral("error"), t->macVendorInvalid(), c.error, {}));
    } else if (MacVendorDb::isMulticast(text)) {
        macRow();
        m_result->addWidget(message(QStringLiteral("group"), t->macVendorMulticastWarning(), c.warning,
                                    QStringLiteral("mac-vendor-multicast")));
    } else if (MacVendorDb::isLocallyAdministered(text)) {
        macRow();
        m_result->addWidget(message(QStringLiteral("shuffle"), t->macVendorLocalWarning(), c.warning,
                                    QStringLiteral("mac-vendor-local")));
    } else if (const auto hit = m_table->match(text)) {
        auto *card = new QFrame;
        card->setFrameShape(QFrame::StyledPanel);
        auto *cardLayout = new QVBoxLayout(card);
        QLabel *label = kit::plainLabel(t->macVendorVendorLabel());
        dimLabel(label);
        cardLayout->addWidget(label);
        QLabel *vendor = kit::plainLabel(hit->vendor);
        vendor->setObjectName(QStringLiteral("mac-vendor-result"));
        vendor->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        vendor->setWordWrap(true);
        QFont big = vendor->font();
        big.setPointSizeF(big.pointSizeF() * 1.5);
        big.setBold(true);
        vendor->setFont(big);
        cardLayout->addWidget(vendor);
        if (const auto formatted = MacVendorDb::formatMac(text)) {
            cardLayout->addWidget(
                netToolField(t->macVendorMacLabel(), *formatted, true, QStringLiteral("mac-vendor-mac")));
        }
        cardLayout->addWidget(
            netToolField(t->macVendorPrefixLabel(), hit->prefix, true, QStringLiteral("mac-vendor-prefix")));
        m_result->addWidget(card);
    } else {
        macRow();
        m_result->addWidget(message(QStringLiteral("search"), t->macVendorUnknown(), c.onSurfaceDim,
                                    QStringLiteral("mac-vendor-unknown")));
    }
    QLabel *note = kit::plainLabel(t->macVendorOfflineNote(m_table->size()));
    note->setObjectName(QStringLiteral("mac-vendor-offline-note"));
    note->setWordWrap(true);
    dimLabel(note);
    m_result->addSpacing(8);
    m_result->addWidget(note);
}

}  // namespace qo
