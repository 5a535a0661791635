#include "protocol/options.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <optional>
#include <stdexcept>

#include "board/notation.h"
#include "board/position.h"
#include "eval/parameters.h"
#include "protocol/output.h"
#include "search/search.h"
#include "search/transposition_table.h"

namespace settings {

namespace {

std::map<std::string, std::unique_ptr<Option>> BuildOptions() {
    std::map<std::string, std::unique_ptr<Option>> table;
    auto add = [&table](Option* option) { table.emplace(option->name, std::unique_ptr<Option>(option)); };
    add(new Option960("UCI_Chess960", false));
    add(new OptionHash("Hash", DEFAULT_HASH_MB, 1, 16384));
    add(new OptionButton("Clear Hash"));
    add(new OptionButton("Print Options", true));
    add(new OptionSpin("MultiPV", 1, 1, 216));
    // One thread unless the GUI asks for more: a match runner that never sets the option must not
    // start one search thread per core per engine. Stored as already set, as HelperThreads starts
    // with 0, so reading it never pushes anything into the engine.
    auto* threads = new OptionThread("Threads", 1, 1, 128);
    threads->value = 1;
    add(threads);
    add(new OptionCheck("Ponder", false));
    // The defaults below are the engine's own start values (contempt 10, probe depth 1), so that
    // the first read of an unset option, which applies its default, changes nothing.
    add(new OptionContempt("Contempt", 10, -1000, 1000));
    add(new OptionString("BookFile", "book.bin"));
    add(new OptionCheck("OwnBook", false));
    add(new OptionString("UCI_Opponent", ""));
    add(new OptionSpin("MoveOverhead", 0, 0, 60000));
    add(new OptionSpin("Nodestime", 0, 0, INT_MAX, true));
    add(new OptionString("SyzygyPath", ""));
    add(new OptionSpin("SyzygyProbeDepth", 1, 0, 129));
    return table;
}

[[noreturn]] void MissingKey() { throw std::out_of_range("invalid map<K, T> key"); }

template <class Kind> Kind& Get(const std::string& name) {
    Kind* option = dynamic_cast<Kind*>(Find(name));
    if (!option) MissingKey();
    return *option;
}

} // namespace

std::map<std::string, std::unique_ptr<Option>> Options = BuildOptions();

// Saturating, so an enormous number still clamps to an option's maximum.
std::optional<int64_t> LeadingInteger(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value > (INT64_MAX - 9) / 10 ? INT64_MAX : value * 10 + (text[i] - '0');
    return negative ? -value : value;
}

Option::Option(std::string optionName, OptionKind optionKind, std::string defaultText, std::string minText,
               std::string maxText, bool isHidden)
    : name(std::move(optionName)), kind(optionKind), defaultValue(std::move(defaultText)),
      minValue(std::move(minText)), maxValue(std::move(maxText)), hidden(isHidden) {}

OptionSpin::OptionSpin(const std::string& optionName, int defaultInt, int minInt, int maxInt, bool isHidden)
    : Option(optionName, SPIN, std::to_string(defaultInt), std::to_string(minInt), std::to_string(maxInt),
             isHidden),
      minimum(minInt), maximum(maxInt) {}

bool OptionSpin::Set(const std::string& text) {
    const std::optional<int64_t> parsed = LeadingInteger(text);
    if (!parsed) return false;
    value = int(std::clamp<int64_t>(*parsed, minimum, maximum));
    return true;
}

bool OptionSpin::ApplySetoption(const Tokens& tokens) { return tokens.size() >= 5 && Set(tokens[4]); }

bool OptionHash::Set(const std::string& text) {
    if (!OptionSpin::Set(text)) return false;
    TT.Resize(value);
    return true;
}

bool OptionThread::Set(const std::string& text) {
    if (!OptionSpin::Set(text)) return false;
    HelperThreads = value - 1;
    return true;
}

bool OptionContempt::Set(const std::string& text) {
    if (!OptionSpin::Set(text)) return false;
    Parameters.Contempt = Value(value);
    return true;
}

OptionCheck::OptionCheck(const std::string& optionName, bool defaultBool)
    : Option(optionName, CHECK, defaultBool ? "true" : "false", "", "", false), value(defaultBool) {}

bool OptionCheck::Set(const std::string& text) {
    value = text == "true";
    return true;
}

bool OptionCheck::ApplySetoption(const Tokens& tokens) { return tokens.size() >= 5 && Set(tokens[4]); }

bool Option960::Set(const std::string& text) {
    Chess960Notation = text == "true";
    return true;
}

OptionString::OptionString(const std::string& optionName, const std::string& defaultText)
    : Option(optionName, STRING, defaultText, "", "", false), value(defaultText) {}

bool OptionString::Set(const std::string& text) {
    value = text;
    return true;
}

bool OptionString::ApplySetoption(const Tokens& tokens) {
    std::string text;
    for (size_t i = 4; i < tokens.size(); ++i) {
        if (i > 4) text += ' ';
        text += tokens[i];
    }
    return Set(text);
}

OptionButton::OptionButton(const std::string& optionName, bool isHidden)
    : Option(optionName, BUTTON, "", "", "", isHidden) {}

Option* Find(const std::string& name) {
    const auto it = Options.find(name);
    return it == Options.end() ? nullptr : it->second.get();
}

int GetInt(const std::string& name) {
    OptionSpin& spin = Get<OptionSpin>(name);
    if (spin.value == OptionSpin::NOT_SET) spin.Set(spin.defaultValue);
    return spin.value;
}

bool GetBool(const std::string& name) { return Get<OptionCheck>(name).value; }

std::string GetString(const std::string& name) {
    const auto* option = dynamic_cast<const OptionString*>(Find(name));
    return option ? option->value : "";
}

void SetValue(const std::string& name, const std::string& text) {
    Option* option = Find(name);
    if (!option) option = Options.emplace(name, std::make_unique<OptionString>(name, "")).first->second.get();
    option->Set(text);
}

void PrintUCIOptions() {
    for (const auto& [name, option] : Options) {
        if (option->hidden) continue;
        std::string line = "option name " + name + " type ";
        auto append = [&line](const char* word, const std::string& text) {
            if (!text.empty()) line += std::string(" ") + word + " " + text;
        };
        switch (option->kind) {
        case SPIN:
            line += "spin";
            append("default", option->defaultValue);
            append("min", option->minValue);
            append("max", option->maxValue);
            break;
        case CHECK:
            line += "check";
            append("default", option->defaultValue);
            break;
        case BUTTON:
            line += "button";
            break;
        case STRING:
            line += "string";
            append("default", option->defaultValue);
            break;
        }
        WriteLine(line);
    }
}

void PrintOptionValues() {
    for (const auto& [name, option] : Options) {
        std::string text;
        switch (option->kind) {
        case SPIN:
            text = std::to_string(GetInt(name));
            break;
        case CHECK:
            text = static_cast<const OptionCheck&>(*option).value ? "1" : "0";
            break;
        case STRING:
            text = static_cast<const OptionString&>(*option).value;
            break;
        case BUTTON:
            break;
        }
        WriteLine("info string " + name + " " + text);
    }
}

std::vector<Tokens> ReadSettingsFile(const std::string& fileName) {
    std::vector<Tokens> commands;
    std::ifstream file(fileName);
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';') continue;
        const size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        std::string name = line.substr(0, equals);
        if (!Find(name)) continue;
        commands.push_back({"setoption", "name", std::move(name), "value", line.substr(equals + 1)});
    }
    return commands;
}

} // namespace settings
