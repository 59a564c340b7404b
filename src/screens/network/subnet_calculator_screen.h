#pragma once

// The subnet calculator: a Subnet tab that shows every figure of an address with a prefix or mask
// as the user types (the example 192.168.1.130/27, or the text handed in, is computed at once; the
// invalid-input line shows only once the user has edited the field), and a Range tab that turns a
// first and last address into the CIDR blocks covering it, on Convert or Enter.

#include "utils/tools/subnet_calc.h"

#include <QStringList>
#include <QWidget>

#include <optional>

class QLineEdit;
class QTabWidget;
class QVBoxLayout;

namespace qo {

class FormField;

class SubnetCalculatorScreen : public QWidget {
    Q_OBJECT
public:
    explicit SubnetCalculatorScreen(const QString &initialText = {}, QWidget *parent = nullptr);

    QLineEdit *cidrInput() const { return m_cidr; }
    QLineEdit *rangeStart() const { return m_start; }
    QLineEdit *rangeEnd() const { return m_end; }
    QTabWidget *tabs() const { return m_tabs; }
    const std::optional<SubnetInfo> &info() const { return m_info; }
    const std::optional<QStringList> &rangeResult() const { return m_range; }
    bool rangeError() const { return m_rangeError; }

    void convertRange();

private:
    void onCidrChanged();
    void rebuildSubnet();
    void rebuildRange();
    void copy(const QString &text);

    QTabWidget *m_tabs = nullptr;
    QLineEdit *m_cidr = nullptr;
    FormField *m_cidrField = nullptr;
    QVBoxLayout *m_subnetResults = nullptr;
    QLineEdit *m_start = nullptr;
    QLineEdit *m_end = nullptr;
    FormField *m_endField = nullptr;
    QVBoxLayout *m_rangeResults = nullptr;
    std::optional<SubnetInfo> m_info;
    bool m_edited = false;
    std::optional<QStringList> m_range;
    bool m_rangeError = false;
};

}  // namespace qo
