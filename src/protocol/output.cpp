#include "protocol/output.h"

int Protocol = NO_PROTOCOL;
bool ShowTuningOptions = false;

void ProtocolMessage(const std::string& text) {
    const char* prefix = Protocol == UCI_PROTOCOL ? "info string " : Protocol == XBOARD_PROTOCOL ? "# " : "";
    WriteLine(prefix + text);
}

namespace {
// Installed before main, so that every message, from the first tables built on, follows Protocol.
[[maybe_unused]] const bool SinkInstalled = (SetMessageSink(&ProtocolMessage), true);
} // namespace
