// ostravik_tuner: fits the evaluation parameters to a tuning file (tools/tuner/make_data.py writes
// one), then prints the errors and writes the tuned values.
//
//   ostravik_tuner FILE [--threads 2] [--minutes 60] [--passes 100] [--min-support 5000]
//                  [--out PREFIX] [--resolve] [--fixed NAME_PREFIX]...
//
// The last tenth of FILE's lines is held out: the search never sees it, and its error before and
// after tells whether the fit carries over. A value that weighs in fewer than --min-support
// training positions is not tuned. --resolve resolves the quiescence leaves again under the
// parameters of each finished pass. --fixed keeps the values whose names start with NAME_PREFIX
// (PIECEVAL, KING_TABLE_MG, ...) as they are. PREFIX.defaults holds the statements for
// src/eval/parameters.cpp (tools/tuner/apply.py), PREFIX.setvalue the "setvalue" lines of the exported
// options.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <string>
#include <vector>

#include "board/initialize.h"
#include "eval/evaluation.h"
#include "eval/parameters.h"
#include "tuner.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Exit code 2 marks a wrong command line; main returns 1 when the data cannot be used.
int Usage() {
    std::cerr << "usage: ostravik_tuner FILE [--threads N] [--minutes M] [--passes N] [--min-support N] "
                 "[--out PREFIX] [--resolve] [--fixed NAME_PREFIX]...\n";
    return 2;
}

} // namespace

// Works in a fixed order: split the lines, resolve them to leaves, fit K, search, then measure and
// write. The search changes the live parameters in place, so whatever must describe the starting
// values (K, the errors before, the initial list) is taken ahead of it.
int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::string file = argv[1];
    int threads = 2, passes = 100, minSupport = 5000;
    double minutes = 60;
    std::string out = "tuned";
    bool resolve = false;
    std::vector<std::string> fixed;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        // An option that needs a value matches just when another argument follows, so a trailing
        // --threads falls through to Usage().
        const bool hasValue = i + 1 < argc;
        // atoi gives 0 for text that is not a number, so "--threads x" runs with one thread.
        if (a == "--threads" && hasValue)
            threads = std::max(1, std::atoi(argv[++i]));
        else if (a == "--minutes" && hasValue)
            minutes = std::atof(argv[++i]);
        else if (a == "--passes" && hasValue)
            passes = std::max(0, std::atoi(argv[++i]));
        else if (a == "--min-support" && hasValue)
            minSupport = std::max(0, std::atoi(argv[++i]));
        else if (a == "--out" && hasValue)
            out = argv[++i];
        else if (a == "--resolve")
            resolve = true;
        else if (a == "--fixed" && hasValue)
            fixed.push_back(argv[++i]);
        else
            return Usage();
    }
    // The clock starts before loading, so resolving the leaves and fitting K use up part of
    // --minutes, although the deadline is not checked until the search.
    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(minutes * 60));

    InitializeTables();
    ContemptEval = EVAL_ZERO;
    std::vector<std::string> trainingLines, heldOutLines;
    int64_t skipped = 0;
    // One tenth is held out: 95 usable lines give 86 for training and the last 9 for the held-out
    // error.
    if (!tuner::LoadLines(file, trainingLines, heldOutLines, 1, skipped)) {
        std::cerr << "Tuning file " << file << " cannot be read\n";
        return 1;
    }
    // Resolve() resets the counter it is given, so the two sets need separate ones for the total
    // below.
    int64_t unresolved = 0, unresolvedHeldOut = 0;
    std::vector<tuner::Sample> training = tuner::Resolve(trainingLines, threads, unresolved);
    std::vector<tuner::Sample> heldOut = tuner::Resolve(heldOutLines, threads, unresolvedHeldOut);
    std::cout << std::setprecision(7) << training.size() << " training and " << heldOut.size()
              << " held-out positions (" << skipped + unresolved + unresolvedHeldOut
              << " lines skipped), resolved in " << SecondsSince(start) << " s" << std::endl;
    // An empty held-out set does not stop the run: fewer than ten usable lines give one, and its
    // error then prints as 0.
    if (training.empty()) return 1;

    // K is fitted once, under the starting values, and then kept; refitting it later would mix a
    // change of scale into the comparison of errors.
    const double k = tuner::FitK(training, threads);
    const double trainingBefore = tuner::MeanSquaredError(training, k, threads);
    const double heldOutBefore = tuner::MeanSquaredError(heldOut, k, threads);
    std::cout << "K " << k << "\nerror before: training " << trainingBefore << ", held out " << heldOutBefore
              << "  (" << SecondsSince(start) << " s)" << std::endl;

    const std::vector<tuner::TunedValue> values = tuner::TunedValues(fixed);
    std::vector<int> initial;
    for (const tuner::TunedValue& v : values) initial.push_back(v.Get());
    std::cout << values.size() << " values tuned" << std::endl;

    tuner::SearchLimits limits;
    limits.deadline = deadline;
    limits.minSupport = size_t(minSupport);
    tuner::SearchResult result;
    int done = 0;
    // Without --resolve a single call does up to `passes` passes and the loop ends after it. With
    // --resolve a call does one pass, and the leaves are renewed before the next.
    while (done < passes) {
        limits.maxPasses = resolve ? 1 : passes;
        const tuner::SearchResult r = tuner::LocalSearch(training, values, k, threads, limits);
        done += r.passes;
        result.errorEvaluations += r.errorEvaluations;
        result.outOfTime = r.outOfTime;
        // result.passes is still 0 in the first round, so that round is compared with
        // trainingBefore and later ones with the round before. It must therefore be set after this
        // test.
        if (!resolve || r.outOfTime || r.error >= (result.passes ? result.error : trainingBefore)) {
            result.error = r.error;
            break;
        }
        result.error = r.error;
        result.passes = done;
        // The best line of captures can differ under the new values, so the old leaves are
        // replaced before the next pass.
        training = tuner::Resolve(trainingLines, threads, unresolved);
        std::cout << "leaves resolved again: error " << tuner::MeanSquaredError(training, k, threads)
                  << std::endl;
    }
    result.passes = done;

    const double trainingAfter = tuner::MeanSquaredError(training, k, threads);
    const double heldOutAfter = tuner::MeanSquaredError(heldOut, k, threads);
    std::cout << "error after " << result.passes << " passes (" << result.errorEvaluations
              << " error evaluations, " << SecondsSince(start) << " s"
              << (result.outOfTime ? ", stopped at the deadline" : "") << "): training " << trainingAfter
              << ", held out " << heldOutAfter << std::endl;
    // Until here the held-out leaves were those of the starting values, which keeps heldOutBefore
    // and heldOutAfter comparable.
    heldOut = tuner::Resolve(heldOutLines, threads, unresolvedHeldOut);
    std::cout << "held out, leaves resolved under the tuned values: "
              << tuner::MeanSquaredError(heldOut, k, threads) << std::endl;

    std::vector<size_t> order;
    for (size_t i = 0; i < values.size(); ++i)
        if (values[i].Get() != initial[i]) order.push_back(i);
    // Sorts indexes rather than values, so that an entry still finds its starting value in
    // initial. A change of -40 comes before one of 25.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return std::abs(values[a].Get() - initial[a]) > std::abs(values[b].Get() - initial[b]);
    });
    std::cout << order.size() << " values changed; the largest changes:\n";
    for (size_t n = 0; n < std::min<size_t>(order.size(), 25); ++n)
        std::cout << "  " << values[order[n]].name << " " << initial[order[n]] << " -> "
                  << values[order[n]].Get() << "\n";

    // The temporary stream is closed, and its text flushed, at the end of the statement.
    std::ofstream(out + ".defaults") << tuner::DefaultsText();
    std::ofstream(out + ".setvalue") << tuner::SetValueText();
    std::cout << "wrote " << out << ".defaults and " << out << ".setvalue" << std::endl;
    return 0;
}
