// Placeholder until the main window lands: opens an empty window with the product title.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("QUARVENTA V1.1");
    window.setFixedSize(1050, 626);
    window.show();
    return app.exec();
}
