#pragma once
// What a run left in its folder as the tool would read it back: state.json, then the records
// of state.json.journal in order when that file exists (while a history copy runs, its newest
// mappings may be only there). Each journal line is one JSON array [map, key, value]; a last
// line without its newline was torn by a kill and counts for nothing, as for the tool.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

namespace testing_support {

// Throws when state.json or a whole journal line does not parse. No state.json (a kill before
// the first save) reads as no mapping, as the tool starts from nothing then.
inline nlohmann::ordered_json read_state(const std::filesystem::path& dir) {
    auto state = nlohmann::ordered_json::object();
    if (std::ifstream in(dir / "state.json", std::ios::binary); in) state = nlohmann::ordered_json::parse(in);
    std::ifstream journal(dir / "state.json.journal", std::ios::binary);
    if (!journal) return state;
    const std::string text{std::istreambuf_iterator<char>(journal), std::istreambuf_iterator<char>()};
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        if (end == start) continue;
        const auto record = nlohmann::ordered_json::parse(text.substr(start, end - start));
        state[record.at(0).get<std::string>()][record.at(1).get<std::string>()] = record.at(2);
    }
    return state;
}

}  // namespace testing_support
