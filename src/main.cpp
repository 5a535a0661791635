/*
 * Installs the crash handler first, so front-end crashes are covered too.
 */
#include "platform/crash_handler.h"
#include "protocol/front_end.h"

int main(int argc, char** argv) {
    platform::InstallCrashHandler();
    return RunFrontEnd(argc, argv);
}
