#pragma once

// A row of chips: checkable tool buttons side by side, for filters ("several may be on") and
// segmented choices ("exactly one is on"). Each chip carries an id of the caller's choosing; the
// row reports changes by id. Chips are reachable with Tab and toggled with Space.
//
//   auto *row = new kit::ChipRow(kit::ChipRow::Mode::single, this);
//   row->addChip(QStringLiteral("ssh"), texts->protocolSsh());
//   row->addChip(QStringLiteral("telnet"), texts->protocolTelnet());
//   row->setChecked(QStringLiteral("ssh"), true);
//   connect(row, &kit::ChipRow::changed, this, [row] { use(row->checkedIds()); });

#include <QStringList>
#include <QWidget>

class QButtonGroup;
class QHBoxLayout;
class QToolButton;

namespace qo::kit {

class ChipRow : public QWidget {
    Q_OBJECT
public:
    // multiple: filter chips, each on or off; single: a segmented choice, one always on once chosen.
    enum class Mode { multiple, single };

    explicit ChipRow(Mode mode, QWidget *parent = nullptr);

    // Adds a chip at the end; an icon name from the icon font is optional.
    QToolButton *addChip(const QString &id, const QString &label, const QString &iconName = {});
    QToolButton *chip(const QString &id) const;

    // Does not emit changed().
    void setChecked(const QString &id, bool checked);
    bool isChecked(const QString &id) const;
    // In the order of the chips.
    QStringList checkedIds() const;
    QStringList ids() const { return m_ids; }

Q_SIGNALS:
    // A chip was toggled by the user.
    void changed(const QString &id, bool checked);

private:
    void applyColours();

    Mode m_mode;
    QHBoxLayout *m_layout;
    QButtonGroup *m_group = nullptr;
    QStringList m_ids;
    QList<QToolButton *> m_chips;
};

}  // namespace qo::kit
