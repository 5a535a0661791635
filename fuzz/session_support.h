#pragma once
// What the protocol sessions share: the engine-wide settings back to where the program starts
// before every input, and the lines a fuzzer must not send.

#include <cstring>
#include <string>

#include "eval/material_table.h"
#include "eval/parameters.h"
#include "fuzz_support.h"
#include "protocol/options.h"
#include "search/seams.h"
#include "search/search.h"
#include "search/time_manager.h"

namespace fuzz {

// Options, evaluation parameters and the engine values they feed back to their start values,
// touching only what changed (a new hash size reallocates the table, new piece values rebuild the
// material table).
inline void ResetOptions() {
    static const EvalParameters initialParameters = Parameters;
    static const int initialOverhead = MoveOverhead.load(), initialProbeDepth = TablebaseProbeDepth;
    for (auto& [name, option] : settings::Options) {
        if (auto* spin = dynamic_cast<settings::OptionSpin*>(option.get())) {
            if (spin->value != settings::OptionSpin::NOT_SET &&
                std::to_string(spin->value) != spin->defaultValue)
                spin->Set(spin->defaultValue);
        } else if (auto* check = dynamic_cast<settings::OptionCheck*>(option.get())) {
            if (check->value != (check->defaultValue == "true")) check->Set(check->defaultValue);
        } else if (auto* text = dynamic_cast<settings::OptionString*>(option.get())) {
            if (text->value != text->defaultValue) text->Set(text->defaultValue);
        }
    }
    if (std::memcmp(&Parameters, &initialParameters, sizeof Parameters) != 0) {
        Parameters = initialParameters;
        BuildMaterialTable();
    }
    MoveOverhead.store(initialOverhead);
    TablebaseProbeDepth = initialProbeDepth;
}

// Two search threads rather than one per core: the helpers run, and searches start and stop fast.
inline void UseTwoThreads() {
    if (settings::GetInt("Threads") != 2) settings::Find("Threads")->Set("2");
    HelperThreads = 1;
}

// The words of a line split at single spaces, as both drivers split them.
inline std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words(1);
    for (char c : line) {
        if (c == ' ')
            words.emplace_back();
        else
            words.back() += c;
    }
    return words;
}

// The leading integer of word i, 0 when there is none.
inline int64_t NumberAt(const std::vector<std::string>& words, size_t i) {
    return i < words.size() ? settings::LeadingInteger(words[i]).value_or(0) : 0;
}

} // namespace fuzz
