#pragma once
// What the protocol in use changes in the engine's output. The line writer itself is
// platform/line_writer.h.

#include <string>

#include "platform/line_writer.h"

// 0 before a protocol is chosen, 1 UCI, 2 XBoard.
enum ProtocolKind : int { NO_PROTOCOL = 0, UCI_PROTOCOL = 1, XBOARD_PROTOCOL = 2 };
extern int Protocol;
// When set, the UCI driver lists the tunable evaluation parameters after its own options.
extern bool ShowTuningOptions;

// The message sink of every engine message (LogLine): "info string " + text under UCI, "# " + text
// under XBoard, bare otherwise.
void ProtocolMessage(const std::string& text);
