#pragma once
// An engine on both stand-in services in a scratch folder, printing to a captured console, and
// the progress reports tests collect from its callbacks. Main thread; each helper runs the loop.
#include <memory>
#include <ostream>
#include <sstream>
#include <string>

#include "net/async.hpp"
#include "scratch_dir.hpp"
#include "src/core/engine.hpp"
#include "src/ui/console.hpp"
#include "stand_ins.hpp"

namespace testing_support {

// One progress callback: label, word (status or kind; empty where there is none), counts.
struct Report {
    std::string label;
    std::string word;
    int current = 0;
    int total = 0;
    bool operator==(const Report&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Report& r) {
    return os << "(" << r.label << ", " << r.word << ", " << r.current << "/" << r.total << ")";
}

class EngineOnStandIns {
protected:
    explicit EngineOnStandIns(nlohmann::ordered_json source = small_source(),
                              sandbox::corvane::Seed target = target_with(),
                              sandbox::corvane::Options target_options = {})
        : services_(std::move(source), std::move(target), {}, std::move(target_options)) {}

    // Built on first use, so that a test can drop it and build another on the same state file.
    gravlin::MigrationEngine& engine() {
        if (!engine_) engine_ = std::make_unique<gravlin::MigrationEngine>(services_.config(), "state.json", console_);
        return *engine_;
    }

    // Runs `body(engine)` with both connections open, the stop flag set when `running`.
    template <class F>
    void connected(F body, bool running = false) {
        auto run_all = [&]() -> net::awaitable<void> {
            auto& e = engine();
            co_await e.start_connections();
            e.is_running = running;
            co_await body(e);
            e.is_running = false;
            co_await e.close_connections();
        };
        net::run(run_all());
    }

    [[nodiscard]] std::string printed() const { return out_.str(); }

    ScratchDir dir_;
    StandIns services_;
    std::istringstream in_;
    std::ostringstream out_;
    gravlin::ui::Console console_{in_, out_};
    std::unique_ptr<gravlin::MigrationEngine> engine_;
};

}  // namespace testing_support
