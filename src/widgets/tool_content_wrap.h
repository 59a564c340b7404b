#pragma once

// Width caps for content on wide windows:
//   CappedWidth        centres its child and keeps it at most 1100 wide;
//   ToolContentWrap    centres a tool screen's content at exactly 680 wide when there is more room;
//   KeyboardSafeSheet  the padding of a sheet's body: 20 left and right, 16 top and bottom (there is
//                      no on-screen keyboard to keep clear of on the desktop).

#include <QWidget>

namespace qo {

class CappedWidth : public QWidget {
    Q_OBJECT
public:
    explicit CappedWidth(QWidget *child, QWidget *parent = nullptr);

protected:
    void resizeEvent(QResizeEvent *event) override;
};

class ToolContentWrap : public QWidget {
    Q_OBJECT
public:
    explicit ToolContentWrap(QWidget *child, QWidget *parent = nullptr);
    QWidget *child() const { return m_child; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_child;
};

class KeyboardSafeSheet : public QWidget {
    Q_OBJECT
public:
    explicit KeyboardSafeSheet(QWidget *child, QWidget *parent = nullptr);
};

}  // namespace qo
