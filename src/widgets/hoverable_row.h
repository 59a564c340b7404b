#pragma once

// A row (a card in every use: keys, tunnels, snippets) that tints while the pointer is over it and,
// when given a context-menu callback, opens a menu on a right-click. A plain click is left to the
// content, which handles its own buttons.
//
//   auto *row = new HoverableRow(card, [this, id](QPoint global) { showMenuFor(id, global); });
//
// showRowContextMenu() opens a menu of valued entries anchored at that point and gives the chosen
// value back.

#include <QList>
#include <QMenu>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace qo {

class HoverableRow : public QWidget {
    Q_OBJECT
public:
    explicit HoverableRow(QWidget *child, std::function<void(QPoint globalPos)> onContextMenu = {},
                          QWidget *parent = nullptr);

    bool isHovered() const { return m_hovered; }
    QWidget *child() const { return m_child; }

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setHovered(bool hovered);

    QWidget *m_child;
    std::function<void(QPoint)> m_onContextMenu;
    bool m_hovered = false;
};

template <typename T>
struct RowMenuItem {
    QString label;
    T value;
    QString iconName;  // from the icon font, optional
    bool enabled = true;
};

namespace detail {
QMenu *buildRowMenu(QWidget *context, const QStringList &labels, const QStringList &iconNames,
                    const QList<bool> &enabled = {});
}

// Shows a menu with the items at the global position (its top-left corner there, moved inside the
// screen when it would not fit) and returns the chosen item's value, or nothing when dismissed.
template <typename T>
std::optional<T> showRowContextMenu(QWidget *context, QPoint globalPos, const QList<RowMenuItem<T>> &items) {
    QStringList labels, icons;
    QList<bool> enabled;
    for (const auto &item : items) {
        labels << item.label;
        icons << item.iconName;
        enabled << item.enabled;
    }
    QPointer<QMenu> menu = detail::buildRowMenu(context, labels, icons, enabled);
    QAction *chosen = menu->exec(globalPos);
    std::optional<T> out;
    if (chosen && menu) out = items.at(menu->actions().indexOf(chosen)).value;
    if (menu) menu->deleteLater();
    return out;
}

}  // namespace qo
