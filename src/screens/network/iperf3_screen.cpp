#include "screens/network/iperf3_screen.h"

#include "l10n/app_localizations.h"
#include "screens/network/net_tool_parts.h"
#include "screens/network/probe_tool_parts.h"
#include "screens/screen_parts.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/chips.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/plain_text.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <algorithm>

namespace qo {

namespace {

QComboBox *optionBox(const QString &accessibleName) {
    auto *box = new QComboBox;
    box->setAccessibleName(accessibleName);
    return box;
}

qint64 boxValue(const QComboBox *box, qint64 fallback) {
    const QVariant v = box->currentData();
    return v.isValid() ? v.toLongLong() : fallback;
}

QString mbps(double value) { return QString::number(value, 'f', 1) + QStringLiteral(" Mbit/s"); }

}  // namespace

Iperf3Screen::Iperf3Screen(AppState &app, QWidget *parent) : QWidget(parent) {
    Q_UNUSED(app);
    setObjectName(QStringLiteral("iperf3"));
    const auto t = AppLocalizations::of();
    QVBoxLayout *layout = nullptr;
    QWidget *page = probeToolPage(t->iperfTitle(), &layout);

    auto *help = kit::plainLabel(t->iperfHelp());
    help->setWordWrap(true);
    QFont small = help->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    help->setFont(small);
    layout->addWidget(help);

    m_host = formLineEdit(QStringLiteral("iperf.example.net"));
    m_host->setAccessibleName(t->iperfHostLabel());
    m_host->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase);
    // Blanks never belong in a host name: they are dropped from what is typed or pasted.
    connect(m_host, &QLineEdit::textEdited, this, [this](const QString &text) {
        QString cleaned = text;
        cleaned.remove(QRegularExpression(QStringLiteral("\\s")));
        if (cleaned != text) {
            const int cursor = m_host->cursorPosition() - static_cast<int>(text.size() - cleaned.size());
            m_host->setText(cleaned);
            m_host->setCursorPosition(std::max(0, cursor));
        }
    });
    layout->addWidget(new FormField(t->iperfHostLabel(), m_host));

    auto *row = new QHBoxLayout;
    m_port = formLineEdit();
    m_port->setText(QStringLiteral("5201"));
    m_port->setAccessibleName(t->iperfPortLabel());
    m_port->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_port));
    m_duration = optionBox(t->iperfDurationLabel());
    for (int s : {5, 10, 30, 60}) m_duration->addItem(t->iperfDurationOption(s), s);
    m_duration->setCurrentIndex(1);
    row->addWidget(new FormField(t->iperfPortLabel(), m_port), 1);
    row->addWidget(new FormField(t->iperfDurationLabel(), m_duration), 1);
    layout->addLayout(row);

    layout->addWidget(sectionLabel(t->iperfProtocolLabel()));
    m_protocol = new kit::ChipRow(kit::ChipRow::Mode::single);
    m_protocol->setAccessibleName(t->iperfProtocolLabel());
    m_protocol->addChip(QStringLiteral("tcp"), t->iperfProtocolTcp());
    m_protocol->addChip(QStringLiteral("udp"), t->iperfProtocolUdp());
    m_protocol->setChecked(QStringLiteral("tcp"), true);
    layout->addWidget(m_protocol);

    layout->addWidget(sectionLabel(t->iperfDirectionLabel()));
    m_direction = new kit::ChipRow(kit::ChipRow::Mode::single);
    m_direction->setAccessibleName(t->iperfDirectionLabel());
    m_direction->addChip(QStringLiteral("up"), t->iperfDirectionUp(), QStringLiteral("arrow_upward"));
    m_direction->addChip(QStringLiteral("down"), t->iperfDirectionDown(), QStringLiteral("arrow_downward"));
    m_direction->addChip(QStringLiteral("bidir"), t->iperfDirectionBidir(), QStringLiteral("swap_vert"));
    m_direction->setChecked(QStringLiteral("up"), true);
    layout->addWidget(m_direction);

    auto *row2 = new QHBoxLayout;
    m_parallel = optionBox(t->iperfParallelLabel());
    for (int p : {1, 2, 4, 8}) m_parallel->addItem(QString::number(p), p);
    m_window = optionBox(t->iperfWindowLabel());
    for (qint64 w : {0LL, 65536LL, 131072LL, 262144LL, 524288LL, 1048576LL}) m_window->addItem(formatWindowLabel(w), w);
    row2->addWidget(new FormField(t->iperfParallelLabel(), m_parallel), 1);
    row2->addWidget(new FormField(t->iperfWindowLabel(), m_window), 1);
    layout->addLayout(row2);

    m_bitrate = optionBox(t->iperfBitrateLabel());
    for (qint64 b : {1000000LL, 10000000LL, 100000000LL, 1000000000LL}) m_bitrate->addItem(formatBitrateLabel(b), b);
    m_bitrateField = new FormField(t->iperfBitrateLabel(), m_bitrate);
    layout->addWidget(m_bitrateField);

    m_errorBox = probeErrorBox(&m_errorLabel);
    layout->addWidget(m_errorBox);

    m_card = new QFrame;
    m_card->setObjectName(QStringLiteral("iperf-result"));
    static_cast<QFrame *>(m_card)->setFrameShape(QFrame::StyledPanel);
    m_cardLayout = new QVBoxLayout(m_card);
    m_cardLayout->setContentsMargins(14, 12, 14, 12);
    m_cardLayout->setSpacing(6);
    layout->addWidget(m_card);

    m_button = new QPushButton;
    m_button->setObjectName(QStringLiteral("iperf-start"));
    m_button->setMinimumHeight(40);
    connect(m_button, &QPushButton::clicked, this, [this] { isRunning() ? stop() : start(); });
    layout->addWidget(m_button);
    layout->addStretch(1);

    // A different protocol or direction redraws the last result in its layout.
    connect(m_protocol, &kit::ChipRow::changed, this, [this] { rebuild(); });
    connect(m_direction, &kit::ChipRow::changed, this, [this] { rebuild(); });

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(page);
    rebuild();
}

Iperf3Screen::~Iperf3Screen() { m_client.reset(); }

Iperf3Protocol Iperf3Screen::protocol() const {
    return m_protocol->isChecked(QStringLiteral("udp")) ? Iperf3Protocol::udp : Iperf3Protocol::tcp;
}

Iperf3Direction Iperf3Screen::direction() const {
    if (m_direction->isChecked(QStringLiteral("down"))) return Iperf3Direction::down;
    if (m_direction->isChecked(QStringLiteral("bidir"))) return Iperf3Direction::bidir;
    return Iperf3Direction::up;
}

QString Iperf3Screen::formatBytes(qint64 n) {
    if (n < 1024) return QString::number(n) + QStringLiteral(" B");
    if (n < 1048576) return QString::number(static_cast<double>(n) / 1024.0, 'f', 1) + QStringLiteral(" kB");
    if (n < 1073741824) return QString::number(static_cast<double>(n) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
    return QString::number(static_cast<double>(n) / 1073741824.0, 'f', 2) + QStringLiteral(" GB");
}

QString Iperf3Screen::formatBitrateLabel(qint64 b) {
    if (b >= 1000000000) return QString::number(b / 1000000000) + QStringLiteral(" Gbit/s");
    if (b < 1000000) return QString::number(b / 1000) + QStringLiteral(" kbit/s");
    return QString::number(b / 1000000) + QStringLiteral(" Mbit/s");
}

QString Iperf3Screen::formatWindowLabel(qint64 w) {
    if (w == 0) return AppLocalizations::of()->iperfWindowDefault();
    if (w >= 1048576) return QString::number(w / 1048576) + QStringLiteral(" MiB");
    return QString::number(w / 1024) + QStringLiteral(" KiB");
}

double Iperf3Screen::mbpsFromTotal(qint64 bytes, std::chrono::microseconds elapsed) {
    const qint64 ms = elapsed.count() / 1000;
    if (ms == 0) return 0;
    return static_cast<double>(bytes) * 8 / (static_cast<double>(ms) / 1000.0) / 1e6;
}

void Iperf3Screen::start() {
    const auto t = AppLocalizations::of();
    const QString host = m_host->text().trimmed();
    if (host.isEmpty()) {
        m_error = t->iperfNeedHost();
        rebuild();
        return;
    }
    bool ok = false;
    qint64 port = m_port->text().trimmed().toLongLong(&ok);
    if (!ok) port = 5201;
    if (port < 1 || port > 65535) {
        m_error = t->iperfPortRange();
        rebuild();
        return;
    }
    m_lastSample.reset();
    m_error.clear();
    m_peakUp = 0;
    m_peakDown = 0;
    Iperf3Config config;
    config.host = host;
    config.port = static_cast<int>(port);
    config.duration = std::chrono::seconds(boxValue(m_duration, 10));
    config.parallel = static_cast<int>(boxValue(m_parallel, 1));
    config.protocol = protocol();
    config.direction = direction();
    config.windowBytes = boxValue(m_window, 0);
    config.bitrate = boxValue(m_bitrate, 1000000);
    m_lastConfig = config;
    m_client = std::make_unique<Iperf3Client>(config, m_clientOptions);
    QPointer<Iperf3Screen> self(this);
    m_client->run(
        [self](const Iperf3Sample &sample) {
            if (self) self->showSample(sample);
        },
        [self](const QString &error) {
            if (!self) return;
            self->m_error = error;
            self->rebuild();
        },
        [self] {
            // Ended: the client is let go from the event queue, not inside its own call.
            netToolLater(self, [self] {
                self->m_client.reset();
                self->rebuild();
            });
        });
    rebuild();
}

void Iperf3Screen::stop() {
    if (m_client) m_client->cancel();
    m_client.reset();
    rebuild();
}

void Iperf3Screen::showSample(const Iperf3Sample &sample) {
    m_lastSample = sample;
    if (!sample.isFinal) {
        m_peakUp = std::max(m_peakUp, static_cast<double>(sample.intervalBytesSent) * 8 / 1e6);
        m_peakDown = std::max(m_peakDown, static_cast<double>(sample.intervalBytesReceived) * 8 / 1e6);
    }
    rebuild();
}

void Iperf3Screen::rebuild() {
    const auto t = AppLocalizations::of();
    const bool running = isRunning();
    for (QWidget *w : std::initializer_list<QWidget *>{m_host, m_port, m_duration, m_protocol, m_direction, m_parallel,
                                                       m_window, m_bitrate}) {
        w->setEnabled(!running);
    }
    m_bitrateField->setVisible(protocol() == Iperf3Protocol::udp);
    setProbeError(m_errorBox, m_errorLabel, m_error);
    netToolSetAction(m_button, running ? t->iperfStop() : t->iperfStart(), running ? u"stop" : u"play_arrow");
    rebuildCard();
}

void Iperf3Screen::rebuildCard() {
    const auto t = AppLocalizations::of();
    m_card->setVisible(m_lastSample.has_value());
    QLayoutItem *item = nullptr;
    while ((item = m_cardLayout->takeAt(0)) != nullptr) {
        if (QWidget *w = item->widget()) w->deleteLater();
        if (QLayout *l = item->layout()) {
            QLayoutItem *inner = nullptr;
            while ((inner = l->takeAt(0)) != nullptr) {
                if (QWidget *w = inner->widget()) w->deleteLater();
                delete inner;
            }
        }
        delete item;
    }
    if (!m_lastSample) return;
    const Iperf3Sample &s = *m_lastSample;
    auto *heading = kit::plainLabel(s.isFinal ? t->iperfFinal() : t->iperfRunning(s.elapsed.count() / 1000000));
    heading->setObjectName(QStringLiteral("iperf-heading"));
    QFont hf = heading->font();
    hf.setBold(true);
    hf.setPointSizeF(hf.pointSizeF() * 1.1);
    heading->setFont(hf);
    m_cardLayout->addWidget(heading);
    auto statRow = [this](const QString &label, const QString &value, bool bold = false) {
        auto *row = new QHBoxLayout;
        auto *name = kit::plainLabel(label);
        auto *val = kit::plainLabel(value);
        QFont f = monospaceFont();
        f.setWeight(bold ? QFont::Bold : QFont::Normal);
        val->setFont(f);
        val->setAccessibleName(label);
        val->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(name);
        row->addStretch(1);
        row->addWidget(val);
        m_cardLayout->addLayout(row);
    };
    if (direction() == Iperf3Direction::bidir) {
        const double up =
            s.isFinal ? mbpsFromTotal(s.bytesSent, s.elapsed) : static_cast<double>(s.intervalBytesSent) * 8 / 1e6;
        const double down = s.isFinal ? mbpsFromTotal(s.bytesReceived, s.elapsed)
                                      : static_cast<double>(s.intervalBytesReceived) * 8 / 1e6;
        statRow(t->iperfStatUpload(), mbps(up), true);
        statRow(t->iperfStatDownload(), mbps(down), true);
        statRow(t->iperfStatPeak(), QStringLiteral("↑ ") + QString::number(m_peakUp, 'f', 1) + QStringLiteral(" / ↓ ") +
                                        QString::number(m_peakDown, 'f', 1) + QStringLiteral(" Mbit/s"));
    } else {
        statRow(t->iperfStatThroughput(), mbps(s.isFinal ? s.averageMbps() : s.instantMbps()), true);
        statRow(t->iperfStatAverage(), mbps(s.averageMbps()));
        statRow(t->iperfStatPeak(), mbps(direction() == Iperf3Direction::down ? m_peakDown : m_peakUp));
    }
    statRow(t->iperfStatTransferred(), formatBytes(s.bytesSent + s.bytesReceived));
    if (s.udpJitterMs) statRow(t->iperfStatJitter(), QString::number(*s.udpJitterMs, 'f', 3) + QStringLiteral(" ms"));
    if (s.udpLostPackets && s.udpPackets && *s.udpPackets != 0) {
        const double percent = static_cast<double>(*s.udpLostPackets) / static_cast<double>(*s.udpPackets) * 100.0;
        statRow(t->iperfStatPacketLoss(), QString::number(percent, 'f', 1) + QStringLiteral("% (") +
                                              QString::number(*s.udpLostPackets) + QLatin1Char('/') +
                                              QString::number(*s.udpPackets) + QLatin1Char(')'));
    }
    if (protocol() == Iperf3Protocol::udp && s.isFinal) {
        auto *note = kit::plainLabel(t->iperfUdpStatsNote());
        note->setWordWrap(true);
        QFont nf = note->font();
        nf.setPointSizeF(nf.pointSizeF() * 0.85);
        note->setFont(nf);
        dimLabel(note);
        m_cardLayout->addWidget(note);
    }
}

}  // namespace qo
