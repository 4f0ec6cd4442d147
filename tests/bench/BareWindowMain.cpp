// The bare window as a program, for the start-up floor; --text also draws one line of text.
#include <QApplication>
#include <cstring>

#include "BareWindow.h"
#include "FirstFrameProbe.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    quarventa::bench::BareWindow window(argc > 1 && std::strcmp(argv[1], "--text") == 0);
    quarventa::bench::FirstFrameProbe probe(&window);
    window.show();
    return app.exec();
}
