#include "app/main_window.h"

namespace qo {

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Quillorbit"));
    resize(1200, 800);
}

}  // namespace qo
