#pragma once

// The UUID & ULID generator: a choice of kind, a count from 1 to 100 on a slider, and the list of
// identifiers, each copyable alone or all together. Every change of kind or count, and "Generate
// again", replaces the whole list with a new batch (IdGen). Nothing is saved.

#include "utils/tools/id_gen.h"

#include <QStringList>
#include <QWidget>

class QLabel;
class QPushButton;
class QSlider;
class QVBoxLayout;

namespace qo {

namespace kit {
class ChipRow;
}

class IdGeneratorScreen : public QWidget {
    Q_OBJECT
public:
    explicit IdGeneratorScreen(QWidget *parent = nullptr);

    IdKind kind() const { return m_kind; }
    int count() const { return m_count; }
    const QStringList &ids() const { return m_ids; }
    kit::ChipRow *kindChoice() const { return m_kindChoice; }
    QSlider *slider() const { return m_slider; }
    QPushButton *regenerateButton() const { return m_regenerate; }
    QPushButton *copyAllButton() const { return m_copyAll; }

    void setKind(IdKind kind);
    void setCount(int count);
    void regenerate();

private:
    void showIds();
    void copy(const QString &text, int count);

    IdKind m_kind = IdKind::uuidV4;
    int m_count = 1;
    QStringList m_ids;
    kit::ChipRow *m_kindChoice;
    QLabel *m_about;
    QLabel *m_countLabel;
    QSlider *m_slider;
    QPushButton *m_regenerate;
    QPushButton *m_copyAll;
    QVBoxLayout *m_rows;
};

}  // namespace qo
