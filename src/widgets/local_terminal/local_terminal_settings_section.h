#pragma once

#include "services/local_terminal/local_shell_choice.h"

#include <QWidget>

class QComboBox;
class QLabel;

namespace qo {

class AppLocalizations;
class LocalTerminalLauncher;

// The settings screen's "Local terminal" section: which shell a new local terminal starts. The
// offered shells are probed again every time the section is built.
class LocalTerminalSettingsSection : public QWidget {
    Q_OBJECT
public:
    explicit LocalTerminalSettingsSection(LocalTerminalLauncher &launcher, QWidget *parent = nullptr);

    QComboBox *shellDropdown() const { return m_dropdown; }

private:
    void rebuild();
    void pick(int index);

    LocalTerminalLauncher &m_launcher;
    QLabel *m_heading = nullptr;
    QLabel *m_shellLabel = nullptr;
    QComboBox *m_dropdown = nullptr;
};

// The label of a shell choice in the dropdown.
QString localShellLabel(const AppLocalizations &texts, LocalShellChoice choice);

}  // namespace qo
