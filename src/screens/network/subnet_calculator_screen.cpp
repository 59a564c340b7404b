#include "screens/network/subnet_calculator_screen.h"

#include "l10n/app_localizations.h"
#include "screens/network/net_tool_parts.h"
#include "screens/screen_guard.h"
#include "screens/screen_parts.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/plain_text.h"
#include "widgets/tool_content_wrap.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

namespace qo {

namespace {
const QString kComponent = QStringLiteral("subnet_calc");
}

SubnetCalculatorScreen::SubnetCalculatorScreen(const QString &initialText, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("subnet-calculator"));
    const auto t = AppLocalizations::of();
    m_tabs = new QTabWidget;

    // Subnet tab.
    QVBoxLayout *subnet = nullptr;
    QScrollArea *subnetScroll = scrollingColumn(&subnet);
    m_cidr = formLineEdit();
    m_cidr->setObjectName(QStringLiteral("subnet-calc-input"));
    m_cidr->setFont(monospaceFont());
    m_cidr->setText(initialText.isEmpty() ? QStringLiteral("192.168.1.130/27") : initialText);
    m_cidr->setAccessibleName(t->subnetCalcInputLabel());
    m_cidrField = new FormField(t->subnetCalcInputLabel(), m_cidr, t->subnetCalcInputHint());
    subnet->addWidget(m_cidrField);
    auto *subnetResults = new QWidget;
    m_subnetResults = new QVBoxLayout(subnetResults);
    m_subnetResults->setContentsMargins(0, 8, 0, 0);
    m_subnetResults->setSpacing(2);
    subnet->addWidget(subnetResults);
    subnet->addStretch(1);
    connect(m_cidr, &QLineEdit::textChanged, this,
            [this] { guardedRun(kComponent, "cidr", [this] { onCidrChanged(); }); });
    m_tabs->addTab(subnetScroll, t->subnetCalcTabSubnet());

    // Range tab.
    QVBoxLayout *range = nullptr;
    QScrollArea *rangeScroll = scrollingColumn(&range);
    m_start = formLineEdit();
    m_start->setObjectName(QStringLiteral("subnet-range-start"));
    m_start->setFont(monospaceFont());
    m_start->setAccessibleName(t->subnetCalcRangeStart());
    range->addWidget(new FormField(t->subnetCalcRangeStart(), m_start));
    m_end = formLineEdit();
    m_end->setObjectName(QStringLiteral("subnet-range-end"));
    m_end->setFont(monospaceFont());
    m_end->setAccessibleName(t->subnetCalcRangeEnd());
    m_endField = new FormField(t->subnetCalcRangeEnd(), m_end);
    m_endField->errorLabel()->setWordWrap(true);
    range->addWidget(m_endField);
    connect(m_end, &QLineEdit::returnPressed, this,
            [this] { guardedRun(kComponent, "convert", [this] { convertRange(); }); });
    auto *convert = new QPushButton(t->subnetCalcRangeConvert());
    convert->setObjectName(QStringLiteral("subnet-range-convert"));
    convert->setAccessibleName(t->subnetCalcRangeConvert());
    connect(convert, &QPushButton::clicked, this,
            [this] { guardedRun(kComponent, "convert", [this] { convertRange(); }); });
    range->addWidget(convert, 0, Qt::AlignLeft);
    auto *rangeResults = new QWidget;
    m_rangeResults = new QVBoxLayout(rangeResults);
    m_rangeResults->setContentsMargins(0, 8, 0, 0);
    m_rangeResults->setSpacing(2);
    range->addWidget(rangeResults);
    range->addStretch(1);
    m_tabs->addTab(rangeScroll, t->subnetCalcTabRange());

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(pageFrame(t->toolSubnetCalcTitle(), new ToolContentWrap(m_tabs), {}));

    // The example (or the handed-in text) is computed before the first frame; no error line yet.
    m_info = SubnetCalc::tryParse(m_cidr->text());
    rebuildSubnet();
    rebuildRange();
}

void SubnetCalculatorScreen::onCidrChanged() {
    m_edited = true;
    m_info = SubnetCalc::tryParse(m_cidr->text());
    rebuildSubnet();
}

void SubnetCalculatorScreen::copy(const QString &text) {
    netToolCopy(this, text, AppLocalizations::of()->subnetCalcCopied(text));
}

void SubnetCalculatorScreen::rebuildSubnet() {
    const auto t = AppLocalizations::of();
    m_cidrField->setError(m_edited && !m_info ? t->subnetCalcInvalid() : QString());
    clearLayout(m_subnetResults);
    if (!m_info) return;
    const SubnetInfo &i = *m_info;
    const auto row = [&](const QString &label, const QString &value, bool highlighted = false) {
        m_subnetResults->addWidget(netToolValueRow(
            label, value, t->subnetCalcCopy(), [this, value] { copy(value); }, highlighted));
    };
    row(t->subnetCalcCidr(), i.cidr, true);
    row(t->subnetCalcNetwork(), i.network);
    if (i.hasNetworkAndBroadcast) row(t->subnetCalcBroadcast(), i.broadcast);
    row(t->subnetCalcMask(), i.mask);
    row(t->subnetCalcWildcard(), i.wildcard);
    row(t->subnetCalcFirstUsable(), i.firstUsable);
    row(t->subnetCalcLastUsable(), i.lastUsable);
    row(t->subnetCalcUsableHosts(), QString::number(i.usableHosts));
    row(t->subnetCalcTotalAddresses(), QString::number(i.totalAddresses));
    row(t->subnetCalcClass(), i.ipClass);
    row(t->subnetCalcScope(), i.isPrivate ? t->subnetCalcScopePrivate() : t->subnetCalcScopePublic());
    if (!i.hasNetworkAndBroadcast) {
        m_subnetResults->addWidget(netToolBanner(QStringLiteral("info"), t->subnetCalcNoBroadcast(),
                                                 kit::uiColors().primary, QStringLiteral("subnet-calc-no-broadcast")));
    }
    m_subnetResults->addSpacing(8);
    m_subnetResults->addWidget(sectionLabel(t->subnetCalcBinaryTitle().toUpper()));
    const auto binary = [&](const QString &label, const QString &value) {
        auto *small = kit::plainLabel(label);
        dimLabel(small);
        m_subnetResults->addWidget(small);
        auto *scroll = new QScrollArea;
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        QLabel *text = netToolMonoLabel(value);
        text->setWordWrap(false);
        scroll->setWidget(text);
        scroll->setWidgetResizable(true);
        scroll->setFixedHeight(text->sizeHint().height() + 6);
        m_subnetResults->addWidget(scroll);
    };
    binary(t->subnetCalcBinaryAddress(), i.ipBinary);
    binary(t->subnetCalcNetwork(), i.networkBinary);
    binary(t->subnetCalcMask(), i.maskBinary);
}

void SubnetCalculatorScreen::convertRange() {
    try {
        m_range = SubnetCalc::rangeToCidrs(m_start->text(), m_end->text());
        m_rangeError = false;
    } catch (const ToolFormatError &) {
        m_range.reset();
        m_rangeError = true;
    }
    rebuildRange();
}

void SubnetCalculatorScreen::rebuildRange() {
    const auto t = AppLocalizations::of();
    m_endField->setError(m_rangeError ? t->subnetCalcRangeInvalid() : QString());
    clearLayout(m_rangeResults);
    if (!m_range) return;
    const QStringList blocks = *m_range;
    auto *head = new QWidget;
    auto *headLayout = new QHBoxLayout(head);
    headLayout->setContentsMargins(0, 0, 0, 0);
    QLabel *title = sectionLabel(t->subnetCalcRangeCount(blocks.size()));
    title->setObjectName(QStringLiteral("subnet-range-count"));
    headLayout->addWidget(title, 1);
    auto *copyAll = new QPushButton(t->subnetCalcCopyAll());
    copyAll->setFlat(true);
    copyAll->setAccessibleName(t->subnetCalcCopyAll());
    connect(copyAll, &QPushButton::clicked, this, [this, blocks] { copy(blocks.join(QLatin1Char('\n'))); });
    headLayout->addWidget(copyAll);
    m_rangeResults->addWidget(head);
    for (const QString &block : blocks) {
        m_rangeResults->addWidget(netToolValueRow({}, block, t->subnetCalcCopy(), [this, block] { copy(block); }));
    }
}

}  // namespace qo
