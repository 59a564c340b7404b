#include "widgets/local_terminal/local_terminal_settings_section.h"

#include "core/log.h"
#include "l10n/app_localizations.h"
#include "services/local_terminal/local_terminal_launcher.h"
#include "widgets/kit/plain_text.h"

#include <qcoro/qcorotask.h>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QStyle>
#include <QVBoxLayout>

namespace qo {

QString localShellLabel(const AppLocalizations &texts, LocalShellChoice choice) {
    switch (choice) {
        case LocalShellChoice::automatic:
            return texts.localTerminalShellAuto();
        case LocalShellChoice::pwsh:
            return texts.localTerminalShellPwsh();
        case LocalShellChoice::windowsPowerShell:
            return texts.localTerminalShellWindowsPowerShell();
        case LocalShellChoice::cmd:
            return texts.localTerminalShellCmd();
        case LocalShellChoice::wsl:
            return texts.localTerminalShellWsl();
        case LocalShellChoice::bash:
        case LocalShellChoice::sh:
            // Program names, the same in every language.
            return localShellChoiceName(choice);
    }
    return localShellChoiceName(choice);
}

LocalTerminalSettingsSection::LocalTerminalSettingsSection(LocalTerminalLauncher &launcher, QWidget *parent)
    : QWidget(parent), m_launcher(launcher) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_heading = kit::plainLabel(this);
    m_heading->setObjectName(QStringLiteral("heading"));
    QFont headingFont = m_heading->font();
    headingFont.setBold(true);
    m_heading->setFont(headingFont);
    m_heading->setForegroundRole(QPalette::Highlight);
    column->addWidget(m_heading);

    auto *row = new QHBoxLayout();
    auto *icon = kit::plainLabel(this);
    icon->setPixmap(
        QIcon::fromTheme(QStringLiteral("utilities-terminal"), style()->standardIcon(QStyle::SP_ComputerIcon))
            .pixmap(20, 20));
    row->addWidget(icon);
    m_shellLabel = kit::plainLabel(this);
    row->addWidget(m_shellLabel, 1);
    m_dropdown = new QComboBox(this);
    m_dropdown->setObjectName(QStringLiteral("local-terminal-shell"));
    m_dropdown->setFrame(false);
    row->addWidget(m_dropdown);
    column->addLayout(row);

    connect(m_dropdown, &QComboBox::activated, this, &LocalTerminalSettingsSection::pick);
    rebuild();
}

void LocalTerminalSettingsSection::rebuild() {
    const auto texts = AppLocalizations::of(this);
    m_heading->setText(texts->localTerminalTitle());
    m_shellLabel->setText(texts->localTerminalShellLabel());

    const QList<LocalShellChoice> offered = m_launcher.shellResolver()->available();
    const LocalShellChoice stored = m_launcher.prefs().shell();
    // A stored shell that is no longer there shows as automatic; the stored value stays as it is.
    const LocalShellChoice selected = offered.contains(stored) ? stored : LocalShellChoice::automatic;
    const QSignalBlocker blocker(m_dropdown);
    m_dropdown->clear();
    for (LocalShellChoice choice : offered) {
        m_dropdown->addItem(localShellLabel(*texts, choice), localShellChoiceName(choice));
        if (choice == selected) m_dropdown->setCurrentIndex(m_dropdown->count() - 1);
    }
}

void LocalTerminalSettingsSection::pick(int index) {
    const std::optional<LocalShellChoice> choice = localShellChoiceFromName(m_dropdown->itemData(index).toString());
    if (!choice) return;
    [](QPointer<LocalTerminalSettingsSection> self, LocalTerminalPrefs *prefs,
       LocalShellChoice picked) -> QCoro::Task<void> {
        try {
            co_await prefs->setShell(picked);
        } catch (const std::exception &e) {
            debugLog(QStringLiteral("local-terminal"),
                     QStringLiteral("storing the shell choice failed: %1").arg(QString::fromUtf8(e.what())));
        }
        // Shows what is stored now, also after a failed write.
        if (self) self->rebuild();
    }(this, &m_launcher.prefs(), *choice);
}

}  // namespace qo
