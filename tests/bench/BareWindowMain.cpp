// The bare window as a program, for the floors:
//   --text             also draws one line of text
//   --stay             runs on after the first frame until it is killed
//   --traffic ADDRESS  the idle floor: as --stay, and on its timer polls the unit at ADDRESS and
//                      broadcasts discovery as a connected controller does (ControllerTraffic);
//                      prints "answered" once both kinds of answer have come in
#include <QApplication>
#include <cstdio>
#include <cstring>
#include <memory>

#include "BareWindow.h"
#include "ControllerTraffic.h"
#include "FirstFrameProbe.h"

namespace {

bool Has(int argc, char** argv, const char* option) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], option) == 0) return true;
    }
    return false;
}

const char* ValueOf(int argc, char** argv, const char* option) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], option) == 0) return argv[i + 1];
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace quarventa;
    using bench::FirstFrameProbe;
    QApplication app(argc, argv);
    bench::BareWindow window(Has(argc, argv, "--text"));
    std::unique_ptr<bench::ControllerTraffic> traffic;
    if (const char* unit = ValueOf(argc, argv, "--traffic")) {
        const auto address = protocol::Ipv4Address::FromDotted(unit);
        if (!address) {
            std::fprintf(stderr, "not an address: %s\n", unit);
            return 2;
        }
        traffic = std::make_unique<bench::ControllerTraffic>(*address);
        if (!traffic->Start()) {
            std::fprintf(stderr, "cannot bind the units' port\n");
            return 1;
        }
        QObject::connect(&window.Timer(), &QTimer::timeout, &window,
                         [&traffic, reported = false]() mutable {
                             traffic->OnTick();
                             if (!reported && traffic->Answered()) {
                                 reported = true;
                                 std::printf("answered\n");
                                 std::fflush(stdout);
                             }
                         });
    }
    const bool stay = traffic || Has(argc, argv, "--stay");
    FirstFrameProbe probe(
        &window, stay ? FirstFrameProbe::AfterReport::Stay : FirstFrameProbe::AfterReport::Exit);
    window.show();
    return app.exec();
}
