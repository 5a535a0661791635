#include "protocol/front_end.h"

int main(int argc, char** argv) { return RunFrontEnd(argc, argv); }
