#pragma once

#include <QApplication>

namespace quarventa::app {

// The program's whole life: builds the main window, runs it, and ends when it closes.
class ControllerApp : public QApplication {
    Q_OBJECT
  public:
    ControllerApp(int& argc, char** argv);

    int Run();
};

}  // namespace quarventa::app
