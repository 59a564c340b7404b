#pragma once

#include <QMainWindow>

namespace qo {

// The program's top-level window.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
};

}  // namespace qo
