#include "screens/connections/ssh_config_import_screen.h"

#include "l10n/app_localizations.h"
#include "screens/screen_parts.h"
#include "services/app/app_state.h"
#include "services/ssh_config/ssh_config_import.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/plain_text.h"
#include "widgets/kit/toast.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QUuid>
#include <QVBoxLayout>

namespace qo {

namespace {

const QString kComponent = QStringLiteral("ssh_config_import");

SshConfigImportScreen::FilePicker &filePicker() {
    static SshConfigImportScreen::FilePicker picker = [](QWidget *context) {
        return QFileDialog::getOpenFileName(context);
    };
    return picker;
}

}  // namespace

void SshConfigImportScreen::setFilePicker(FilePicker picker) {
    filePicker() = picker ? std::move(picker) : [](QWidget *context) { return QFileDialog::getOpenFileName(context); };
}

SshConfigImportScreen::SshConfigImportScreen(AppState &app, bool embedded, QWidget *parent)
    : QWidget(parent), m_app(app), m_embedded(embedded) {
    setObjectName(QStringLiteral("ssh-config-import"));
    const auto t = AppLocalizations::of();
    m_import = new QPushButton;
    m_import->setObjectName(QStringLiteral("ssh-config-import-button"));
    m_import->setIcon(kit::icon(u"download"));
    connect(m_import, &QPushButton::clicked, this, [this] { launchGuarded(importTicked(), kComponent); });

    auto *bodyWidget = new QWidget;
    m_body = new QVBoxLayout(bodyWidget);
    m_body->setContentsMargins(0, 0, 0, 0);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    if (embedded) {
        auto *top = new QHBoxLayout;
        top->setContentsMargins(20, 12, 20, 0);
        top->addStretch(1);
        top->addWidget(m_import);
        outer->addLayout(top);
        outer->addWidget(bodyWidget, 1);
    } else {
        outer->addWidget(pageFrame(t->importSshConfigTitle(), bodyWidget, {m_import}));
    }
    rebuild();
}

void SshConfigImportScreen::updateImportButton() {
    const auto t = AppLocalizations::of();
    m_import->setVisible(!m_hosts.isEmpty());
    m_import->setText(t->importSshConfigImportCount(m_ticked.size()));
    m_import->setAccessibleName(m_import->text());
    m_import->setEnabled(!m_ticked.isEmpty());
}

void SshConfigImportScreen::rebuild() {
    const auto t = AppLocalizations::of();
    clearLayout(m_body);
    updateImportButton();
    if (m_loading) {
        auto *progress = new QProgressBar;
        progress->setObjectName(QStringLiteral("ssh-config-loading"));
        progress->setRange(0, 0);
        progress->setMaximumWidth(240);
        m_body->addStretch(1);
        m_body->addWidget(progress, 0, Qt::AlignCenter);
        m_body->addStretch(1);
    } else if (!m_error.isEmpty()) {
        auto *error = kit::plainLabel(m_error);
        error->setObjectName(QStringLiteral("ssh-config-error"));
        error->setWordWrap(true);
        error->setAlignment(Qt::AlignCenter);
        QPalette p = error->palette();
        p.setColor(QPalette::WindowText, kit::uiColors().error);
        error->setPalette(p);
        auto *retry = new QPushButton(kit::icon(u"refresh"), t->actionRetry());
        retry->setAccessibleName(t->actionRetry());
        connect(retry, &QPushButton::clicked, this, [this] { launchGuarded(pickFile(), kComponent); });
        m_body->addStretch(1);
        m_body->addWidget(error);
        m_body->addWidget(retry, 0, Qt::AlignCenter);
        m_body->addStretch(1);
    } else if (!m_hosts.isEmpty()) {
        m_body->addWidget(hostList(), 1);
    } else {
        m_body->addWidget(emptyState(), 1);
    }
}

QWidget *SshConfigImportScreen::hostList() {
    const auto t = AppLocalizations::of();
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setStyleHint(QFont::Monospace);
    auto *list = new QWidget;
    auto *layout = new QVBoxLayout(list);
    layout->setContentsMargins(20, 12, 20, 20);
    layout->setSpacing(10);
    for (const ImportableHost &h : m_hosts) {
        auto *entry = new QWidget;
        entry->setObjectName(QStringLiteral("ssh-config-host"));
        auto *row = new QHBoxLayout(entry);
        row->setContentsMargins(0, 0, 0, 0);
        auto *box = new QCheckBox;
        box->setAccessibleName(h.alias);
        box->setChecked(m_ticked.contains(h.alias));
        const QString alias = h.alias;
        connect(box, &QCheckBox::toggled, this, [this, alias](bool on) {
            if (on) m_ticked.insert(alias);
            else m_ticked.remove(alias);
            updateImportButton();
        });
        row->addWidget(box, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        auto *title = kit::plainLabel(h.alias);
        QFont tf = title->font();
        tf.setWeight(QFont::DemiBold);
        title->setFont(tf);
        title->setBuddy(box);
        texts->addWidget(title);
        auto *address = kit::plainLabel(h.user.value_or(t->importSshConfigNoUser()) + QLatin1Char('@') +
                                   h.hostname.value_or(h.alias) + QLatin1Char(':') + QString::number(h.port.value_or(22)));
        address->setObjectName(QStringLiteral("ssh-config-address"));
        address->setFont(mono);
        texts->addWidget(address);
        QStringList extra;
        if (h.identityfile) extra << QStringLiteral("IdentityFile: ") + *h.identityfile;
        if (h.proxyjump) extra << QStringLiteral("ProxyJump: ") + *h.proxyjump;
        if (!extra.isEmpty()) {
            auto *more = kit::plainLabel(extra.join(QLatin1Char('\n')));
            QFont small = more->font();
            small.setPointSizeF(small.pointSizeF() * 0.9);
            more->setFont(small);
            dimLabel(more);
            texts->addWidget(more);
        }
        row->addLayout(texts, 1);
        layout->addWidget(entry);
    }
    layout->addStretch(1);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(list);
    return scroll;
}

QWidget *SshConfigImportScreen::emptyState() {
    const auto t = AppLocalizations::of();
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("ssh-config-empty"));
    auto *layout = new QVBoxLayout(box);
    layout->setAlignment(Qt::AlignCenter);
    auto *icon = kit::plainLabel();
    icon->setPixmap(kit::icon(u"description", kit::uiColors().onSurfaceDim).pixmap(64, 64));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    auto *hint = kit::plainLabel(t->importSshConfigEmptyHint());
    hint->setAlignment(Qt::AlignCenter);
    layout->addWidget(hint);
    auto *choose = new QPushButton(kit::icon(u"folder_open"), t->importSshConfigChooseFile());
    choose->setAccessibleName(t->importSshConfigChooseFile());
    connect(choose, &QPushButton::clicked, this, [this] { launchGuarded(pickFile(), kComponent); });
    layout->addWidget(choose, 0, Qt::AlignCenter);
    return box;
}

QCoro::Task<void> SshConfigImportScreen::pickFile() {
    m_error.clear();
    m_loading = true;
    rebuild();
    QPointer<SshConfigImportScreen> self(this);
    try {
        const QString path = filePicker()(this);
        if (!self) co_return;
        if (path.isEmpty()) {
            m_loading = false;
            rebuild();
            co_return;
        }
        // A large file must not hold the window: it is read and parsed on a worker thread.
        auto reading = SshConfigImport::readHostsInBackground(path);
        QList<ImportableHost> hosts = co_await std::move(reading);
        if (!self) co_return;
        m_hosts = std::move(hosts);
        m_ticked.clear();
        for (const ImportableHost &h : m_hosts) m_ticked.insert(h.alias);
    } catch (const std::exception &error) {
        if (!self) co_return;
        m_error = QString::fromUtf8(error.what());
    }
    m_loading = false;
    rebuild();
    co_return;
}

QCoro::Task<void> SshConfigImportScreen::importTicked() {
    const auto t = AppLocalizations::of();
    QPointer<SshConfigImportScreen> self(this);
    QPointer<QWidget> window(this->window());
    AppState *app = &m_app;
    int count = 0;
    try {
        count = co_await SshConfigImport::importHosts(
            m_hosts, m_ticked, [app](SSHConnection c) -> QCoro::Task<void> { co_await app->saveConnection(c); });
    } catch (const std::exception &error) {
        // The hosts saved before the failure stay; say that the rest did not make it.
        if (window) kit::Toast::show(window, t->errorWithDetail(QString::fromUtf8(error.what())));
        co_return;
    }
    if (window) kit::Toast::show(window, t->importSshConfigImported(count));
    if (self && !m_embedded) closePage(this);
}

}  // namespace qo
