// Describing item scripts (format_item_script), which the item detail window does every
// frame for up to four scripts: microseconds per call on a generated corpus of 200
// typical scripts (100-500 bytes), 20 long ones (2-5 KB, with assignment-only chains,
// nested branches and autobonus) and the hostile set, each as a share of the 16.7 ms
// frame budget (counter frame_pct).
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUENMAR_BENCH=ON -DQUENMAR_TESTS=OFF
//   cmake --build build/bench --target bench_item_script && build/bench/bench/bench_item_script
#include "describe/script_format.h"

#include "frame_budget.h"

#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

// One fixed context for every call, so differences in time come from the scripts alone.
const ScriptContext PLAYER{99, 50, 80, 60, 40, 30, 70, 20, 7};

// ---------------------------------------------------------------------------------
// Corpus
// ---------------------------------------------------------------------------------

class Generator {
  public:
    // The seed fixes the engine's sequence, but the standard leaves the algorithm of
    // uniform_int_distribution to the library, so corpora are comparable only between builds with
    // the same standard library.
    explicit Generator(unsigned seed) : rng_(seed) {}

    // Both bounds are inclusive, which is why pick asks for N - 1.
    int number(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    template <size_t N> const char* pick(const char* const (&words)[N]) { return words[number(0, int(N) - 1)]; }

    // One ordinary statement.
    std::string statement()
    {
        static const char* const STATS[] = {"bStr",      "bAgi",      "bVit", "bInt",      "bDex",
                                            "bLuk",      "bMaxHP",    "bAtk", "bMatkRate", "bCastrate",
                                            "bAspdRate", "bCritical", "bFlee"};
        static const char* const RACES[] = {"RC_Demon", "RC_Undead", "RC_Brute", "RC_DemiHuman", "RC_All"};
        static const char* const ELES[] = {"Ele_Fire", "Ele_Water", "Ele_Holy", "Ele_Dark", "Ele_Neutral"};
        static const char* const FORMULAS[] = {"getrefine()*2", "readparam(bStr)/10", "BaseLevel/15", "getrefine()",
                                               "(readparam(bDex)+readparam(bLuk))/20"};
        // Drawn before the case is chosen, even though the formula and skill cases do not use it;
        // moving it would shift every later draw and change the whole corpus.
        const std::string n = std::to_string(number(1, 30));
        // Ten equally likely outcomes: plain bonuses hold two of them, the other forms one each.
        switch (number(0, 9)) {
        case 0:
        case 1:
            return std::string("bonus ") + pick(STATS) + "," + n + ";";
        case 2:
            return std::string("bonus ") + pick(STATS) + "," + pick(FORMULAS) + ";";
        case 3:
            return std::string("bonus2 bAddRace,") + pick(RACES) + "," + n + ";";
        case 4:
            return std::string("bonus2 bSubEle,") + pick(ELES) + "," + n + ";";
        case 5:
            // The appended "0" multiplies by ten in the text: n = 7 is written as 70.
            return "bonus3 bAutoSpell,\"MG_FIREBOLT\"," + std::to_string(number(1, 5)) + "," + n + "0;";
        case 6:
            return "sc_start SC_BLESSING," + std::to_string(number(1, 10)) + "0000," + n + ";";
        case 7:
            // The upper bound is ten times the lower, as in rand(7,70), so the range is never
            // reversed.
            return "heal rand(" + n + "," + n + "0),0;";
        case 8:
            return "skill \"SM_BASH\"," + std::to_string(number(1, 10)) + ";";
        default:
            return "bonus2 bAddEff,Eff_Stun," + n + "0;";
        }
    }

    std::string condition()
    {
        static const char* const CONDITIONS[] = {
            "getrefine() >= 7", "BaseLevel >= 90", "readparam(bStr) >= 80", "getskilllv(\"SM_BASH\") >= 5",
            "!rand(4)",         "checkriding()"};
        return pick(CONDITIONS);
    }

    // 100 to 500 bytes of statements, sometimes a branch.
    std::string typical()
    {
        // The target is a lower bound: the loop stops after the piece that reaches it, so a script
        // can run somewhat past 500 bytes.
        const size_t target = static_cast<size_t>(number(100, 500));
        std::string s;
        while (s.size() < target) {
            // One piece in five is a branch. The operands of + have no fixed evaluation order, so
            // the compiler decides which of these calls draws first, and with it the text a seed
            // yields.
            if (number(0, 4) == 0)
                s += "if (" + condition() + ") { " + statement() + " " + statement() + " } ";
            else
                s += statement() + " ";
        }
        return s;
    }

    // 2 to 5 KB: assignment-only chains with their uses, nested branches and autobonus.
    std::string long_script()
    {
        const size_t target = static_cast<size_t>(number(2000, 5000));
        std::string s;
        while (s.size() < target) {
            switch (number(0, 3)) {
            case 0:
                // One of the three arms sets .@b, and the bonuses after the chain use it: refine 9
                // gives 20 and then 10 for the race bonus, refine 7 gives 10 and 5.
                s += "if (getrefine() >= 9) .@b = 20; else if (getrefine() >= 7) .@b = 10; else .@b = 5; "
                     "bonus bAtk,.@b; bonus2 bAddRace,RC_Demon,.@b/2; ";
                break;
            case 1:
                // The else belongs to the inner if, so its statement depends on both conditions.
                s += "if (" + condition() + ") { " + statement() + " if (" + condition() + ") { " + statement() + " " +
                     statement() + " } else { " + statement() + " } } ";
                break;
            case 2:
                s += "autobonus \"{ " + statement() + " " + statement() + " }\",10" + std::to_string(number(0, 9)) +
                     ",5000; ";
                break;
            default:
                // A variable built up in steps: starting at 3 with refine 7 it becomes 10, and the
                // bonus 100. Later pieces of the same script assign .@v anew.
                s += ".@v = " + std::to_string(number(1, 9)) + "; .@v += getrefine(); bonus bMaxHP,.@v*10; " +
                     statement() + " ";
                break;
            }
        }
        return s;
    }

  private:
    std::mt19937 rng_;
};

std::string repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

struct Corpus {
    std::vector<std::string> typical;
    std::vector<std::string> long_scripts;
    std::vector<std::pair<const char*, std::string>> hostile;
};

// Built on the first call and kept for the whole run, so references into it stay valid. The
// registration of BM_HostileScript already calls it during static initialisation, before main, so
// generation never falls into a measured loop.
const Corpus& corpus()
{
    static const Corpus c = [] {
        Corpus out;
        // One generator serves both sets in turn, so changing the number of typical scripts also
        // changes the long ones.
        Generator gen(20260613);
        for (int i = 0; i < 200; ++i)
            out.typical.push_back(gen.typical());
        for (int i = 0; i < 20; ++i)
            out.long_scripts.push_back(gen.long_script());

        std::string autobonus = "bonus bStr,1";
        // Each pass wraps the previous text once more, giving 20 levels; the closing semicolon is
        // added in the list below.
        for (int i = 0; i < 20; ++i)
            autobonus = "autobonus (" + autobonus + "),1000";
        std::string deep_both = "bonus bNoKnockback";
        // Each of the 12 passes puts the text inside 64 branches and an autobonus, 768 branches in
        // all, so both kinds of nesting combine.
        for (int i = 0; i < 12; ++i)
            deep_both = "autobonus " + repeat("if (x) { ", 64) + deep_both + ";" + repeat(" }", 64);
        std::string chain = "if (x) {";
        // Ten thousand different variables are set inside one branch, then the last is read 10,000
        // times after it; a look-up scanning them all would need about 100 million comparisons.
        for (int i = 0; i < 10000; ++i)
            chain += " .@v" + std::to_string(i) + " = 1;";
        chain += " }" + repeat(" bonus bStr,.@v9999;", 10000);
        std::string bad_utf8;
        // Covers several malformed forms: a lead byte without its continuation, a byte UTF-8 never
        // uses, a stray continuation, and sequences of three and four bytes cut short.
        for (int i = 0; i < 200; ++i)
            bad_utf8 += "warp \"\xc3\xff\x80\xe2\x82\",1; bonus \xf0\x9f,1; ";

        // The position is the benchmark's argument, so reordering renumbers the cases. Some
        // entries punish plain substitution: 40 doublings of 1 reach 2^40, about 1.1 trillion, and
        // 4,088 digits used four times in 5,000 statements would expand to some 82 MB.
        out.hostile = {
            {"nested_ifs_10000", repeat("if (x) { ", 10000) + "bonus bStr,1;" + repeat(" }", 10000)},
            {"open_parens_100000", "bonus bStr," + std::string(100000, '(') + "1;"},
            {"balanced_parens_100000",
             "if (" + std::string(100000, '(') + "getrefine() >= 7" + std::string(100000, ')') + ") bonus bStr,1;"},
            {"doubling_40", ".@a = 1;" + repeat(" .@a += .@a;", 40) + " bonus bStr,.@a;"},
            {"autobonus_20_deep", autobonus + ";"},
            {"autobonus_12_in_64_bodies", deep_both + ";"},
            {"digit_runs",
             repeat("bonus bStr,99999999999999999999; sc_start SC_BLESSING,99999999999,99999999999; ", 50)},
            {"invalid_utf8", bad_utf8},
            {"work_allowance", ".@v = " + std::string(4088, '1') + ";" + repeat(" bonus bStr,.@v+.@v+.@v+.@v;", 5000)},
            {"branch_vars_10000", chain},
        };
        return out;
    }();
    return c;
}

// ---------------------------------------------------------------------------------
// Benchmarks
// ---------------------------------------------------------------------------------

// Each iteration describes the next script of the set: the time is per call.
void describe_each(benchmark::State& state, const std::vector<std::string>& scripts)
{
    // The set must not be empty, since the index is taken modulo its size. A run shorter than the
    // set averages only its first scripts.
    size_t i = 0;
    size_t lines = 0;
    run_against_frame(state, [&] {
        // The result is created and destroyed inside the loop, so freeing the lines counts towards
        // the time of a call.
        const std::vector<ScriptLine> out = format_item_script(scripts[i].c_str(), &PLAYER);
        lines += out.size();
        benchmark::DoNotOptimize(out.data());
        i = (i + 1) % scripts.size();
    });
    state.counters["lines_per_call"] =
        static_cast<double>(lines) / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
}

void BM_TypicalScript(benchmark::State& state) { describe_each(state, corpus().typical); }
BENCHMARK(BM_TypicalScript)->Unit(benchmark::kMicrosecond);

void BM_LongScript(benchmark::State& state) { describe_each(state, corpus().long_scripts); }
BENCHMARK(BM_LongScript)->Unit(benchmark::kMicrosecond);

void BM_HostileScript(benchmark::State& state)
{
    // Binds references into the static corpus, so the script is not copied here.
    const auto& [name, script] = corpus().hostile[static_cast<size_t>(state.range(0))];
    state.SetLabel(name);
    // The braces copy the script into a one-element vector that lives until describe_each returns;
    // the copy is made before the loop starts.
    describe_each(state, {script});
}
// Both ends are inclusive, hence the - 1; a new entry in the list gets its case without a change
// here.
BENCHMARK(BM_HostileScript)
    ->DenseRange(0, static_cast<int64_t>(corpus().hostile.size()) - 1)
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
