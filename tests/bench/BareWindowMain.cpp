// The bare window as a program, for the floors: --text also draws one line of text; --stay
// runs on after the first frame until it is killed.
#include <QApplication>
#include <cstring>

#include "BareWindow.h"
#include "FirstFrameProbe.h"

namespace {

bool Has(int argc, char** argv, const char* option) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], option) == 0) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    using quarventa::bench::FirstFrameProbe;
    QApplication app(argc, argv);
    quarventa::bench::BareWindow window(Has(argc, argv, "--text"));
    FirstFrameProbe probe(&window, Has(argc, argv, "--stay") ? FirstFrameProbe::AfterReport::Stay
                                                             : FirstFrameProbe::AfterReport::Exit);
    window.show();
    return app.exec();
}
