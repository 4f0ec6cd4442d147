// quarventa-cli: the controller for scripts, show control and remote shells.

#include "RunCli.h"

int main(int argc, char** argv) {
    return quarventa::cli::RunCli(argc, argv);
}
