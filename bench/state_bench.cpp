// State store costs: one message mapping stored with 100,000 already in the file (including the flushes
// to disk), against a baseline that re-serialises every map for every save; and loading a
// state file of 1,000,000 message mappings. Runs in a scratch folder under the working
// directory, so the flushes hit the same disk the tool would use.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "src/atomic_file.hpp"
#include "src/core/state.hpp"
#include "src/core/state_json.hpp"

namespace {

namespace fs = std::filesystem;
using gravlin::SourceId;
using gravlin::TargetId;

// A folder beside the working directory holding a state.json with `messages` mappings.
struct Fixture {
    fs::path dir;
    fs::path file;
    explicit Fixture(int messages) {
        dir = fs::current_path() / ("state-bench-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        file = dir / "state.json";
        gravlin::OrderedStringMap map;
        for (int i = 0; i < messages; ++i)
            map.set(std::to_string(1100000000000000000LL + i), std::to_string(1200000000000000000LL + i));
        gravlin::OrderedStringMap empty;
        std::ofstream(file, std::ios::binary) << gravlin::state_json::render_file(
            {&empty, &empty, &empty, &empty, &empty, &empty, &map});
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

std::string maps_text(const gravlin::MigrationState& s) {
    return gravlin::state_json::render_file({&s.channel_map(), &s.category_map(), &s.role_map(), &s.emoji_map(),
                                             &s.sticker_map(), &s.last_message_timestamps(), &s.message_map()});
}

// What the tool does per copied message: one new mapping, on disk at once (journaled, and now
// and then folded into the file).
void BM_SaveNewMessageMapping(benchmark::State& st) {
    Fixture f(static_cast<int>(st.range(0)));
    gravlin::MigrationState state(f.file);
    state.save();  // builds the cached text once, as the first save after start-up does
    long long id = 1300000000000000000LL;
    for (auto _ : st) {
        state.set_message_mapping(SourceId(id), TargetId(id + 1));
        ++id;
    }
    st.counters["file_MB"] = static_cast<double>(fs::file_size(f.file)) / 1e6;
}

// Baseline: the same change, with every map serialised again for the save.
void BM_SaveNewMessageMapping_FullReserialise(benchmark::State& st) {
    Fixture f(static_cast<int>(st.range(0)));
    gravlin::MigrationState state(f.file);
    gravlin::OrderedStringMap messages = state.message_map();
    gravlin::OrderedStringMap empty;
    long long id = 1300000000000000000LL;
    for (auto _ : st) {
        messages.set(std::to_string(id), std::to_string(id + 1));
        ++id;
        std::string text =
            gravlin::state_json::render_file({&empty, &empty, &empty, &empty, &empty, &empty, &messages});
        std::string_view piece = text;
        gravlin::write_file_atomically(f.file, {&piece, 1});
    }
}

// Serialisation alone, without the file system.
void BM_SerialiseAllMaps(benchmark::State& st) {
    Fixture f(static_cast<int>(st.range(0)));
    gravlin::MigrationState state(f.file);
    for (auto _ : st) benchmark::DoNotOptimize(maps_text(state));
}

void BM_LoadStateFile(benchmark::State& st) {
    Fixture f(static_cast<int>(st.range(0)));
    for (auto _ : st) {
        std::optional<gravlin::MigrationState> state;
        state.emplace(f.file);
        benchmark::DoNotOptimize(state->message_map().size());
        st.PauseTiming();  // freeing a million entries is not part of loading them
        state.reset();
        st.ResumeTiming();
    }
    st.counters["file_MB"] = static_cast<double>(fs::file_size(f.file)) / 1e6;
}

}  // namespace

BENCHMARK(BM_SaveNewMessageMapping)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_SaveNewMessageMapping_FullReserialise)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_SerialiseAllMaps)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadStateFile)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
