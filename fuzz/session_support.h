#pragma once
// What the protocol sessions share: the engine-wide settings back to where the program starts
// before every input, and the lines a fuzzer must not send.

#include <cstring>
#include <string>

#include "eval/material_table.h"
#include "eval/parameters.h"
#include "fuzz_support.h"
#include "protocol/engine.h"
#include "search/seams.h"
#include "search/search.h"
#include "search/time_manager.h"

namespace fuzz {

// The evaluation parameters back to their start values, touching them only when they changed (new
// piece values rebuild the material table). Every other option is put back by the fresh Engine of
// each session, which puts every default into effect.
inline void ResetParameters() {
    static const EvalParameters initialParameters = Parameters;
    if (std::memcmp(&Parameters, &initialParameters, sizeof Parameters) != 0) {
        Parameters = initialParameters;
        BuildMaterialTable();
    }
}

// Two search threads rather than one per core: the helpers run, and searches start and stop fast.
inline void UseTwoThreads(Engine& engine) { engine.Options().SetValue("Threads", "2"); }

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
