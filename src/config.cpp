/*
 * Loads the settings from YAML and writes them back. Loading demands a single document with a
 * mapping on top, then copies each known key into an AppConfig through read_text or read_whole,
 * which refuse a value of the wrong type and name the field. Types come from kind_of and not from
 * yaml-cpp's own conversions, so 123 and '123' are told apart. to_yaml writes the same keys that
 * load_config reads, so a new setting has to be added to both.
 */
#include "src/config.hpp"

#include "src/atomic_file.hpp"

#include <yaml-cpp/yaml.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>
#include <regex>
#include <stdexcept>

#include "src/yaml_scalar.hpp"

namespace gravlin {
namespace {

using yaml::Kind;

std::string line_of(const YAML::Node& node) {
    auto mark = node.Mark();
    if (mark.line < 0) return {};
    return " (line " + std::to_string(mark.line + 1) + ")";
}

[[noreturn]] void field_error(const std::string& field, const std::string& what, const YAML::Node& node) {
    throw std::runtime_error("Invalid configuration: " + field + " " + what + line_of(node));
}

// How a safe YAML 1.1 reader types this node.
Kind kind_of(const YAML::Node& node) {
    // Null, map and sequence are settled by structure; only scalars need their tag looked at.
    if (node.IsNull()) return Kind::NUL;
    if (node.IsMap()) return Kind::MAP;
    if (node.IsSequence()) return Kind::SEQ;
    const auto& tag = node.Tag();
    // yaml-cpp tags a quoted (or block) scalar "!" and a plain one "?".
    if (tag == "!" || tag == "tag:yaml.org,2002:str") return Kind::STR;
    // A plain scalar carries no type of its own, so its spelling decides. Explicit tags other than
    // the string one, such as `!!int`, end in the error below.
    if (tag == "?" || tag.empty()) return yaml::resolve_plain(node.Scalar());
    throw std::runtime_error("Invalid configuration: unsupported tag " + tag + line_of(node));
}

std::string read_text(const YAML::Node& parent, const char* key, const std::string& field) {
    auto node = parent[key];
    // A missing key has no place in the file, so this message carries no line.
    if (!node.IsDefined()) throw std::runtime_error("Invalid configuration: " + field + " is required but missing");
    auto kind = kind_of(node);
    if (kind != Kind::STR)
        field_error(field, std::string("must be text, found ") + yaml::kind_name(kind) +
                               " (quote the value, e.g. '123')", node);
    return node.Scalar();
}

// Returns nullopt only for an absent key, which lets the caller keep its default. A key that is
// present but unusable throws, an empty value included.
std::optional<std::int64_t> read_whole(const YAML::Node& parent, const char* key, const std::string& field) {
    auto node = parent[key];
    if (!node.IsDefined()) return std::nullopt;
    auto kind = kind_of(node);
    const auto& s = node.Scalar();
    if (kind == Kind::INT) {
        if (auto v = yaml::parse_int(s)) return *v;
        field_error(field, "is out of range", node);
    }
    if (kind == Kind::FLOAT) {
        double d = yaml::parse_float(s);
        // 2.0 gives 2, while 2.5, infinity and NaN are refused. The 9e18 bound lies under the
        // largest 64-bit integer, about 9.22e18, so the cast cannot overflow.
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9e18) return static_cast<std::int64_t>(d);
        field_error(field, "must be a whole number, found " + s, node);
    }
    if (kind == Kind::STR) {
        // A quoted number is what a hand-edited file most likely meant.
        static const std::regex digits("[-+]?[0-9]+");
        // '50' in quotes gives 50. Other spellings such as '0x10', and digits too large to parse,
        // drop through to the error at the end.
        if (std::regex_match(s, digits)) {
            if (auto v = yaml::parse_int(s)) return *v;
        }
    }
    field_error(field, std::string("must be a whole number, found ") + yaml::kind_name(kind), node);
}

// True for a root that amounts to nothing: null, an empty map or list, empty text, false or zero.
// Other scalars give false here and are then refused by load_config's mapping check.
bool false_like(const YAML::Node& root) {
    switch (kind_of(root)) {
        case Kind::NUL: return true;
        case Kind::MAP:
        case Kind::SEQ: return root.size() == 0;
        case Kind::STR: return root.Scalar().empty();
        case Kind::BOOL: return !yaml::parse_bool(root.Scalar());
        case Kind::INT: return yaml::parse_int(root.Scalar()) == std::optional<std::int64_t>(0);
        case Kind::FLOAT: return yaml::parse_float(root.Scalar()) == 0.0;
        default: return false;
    }
}

}  // namespace

// The migration part keeps its member initializers: a batch size of 50, a pause of 2 seconds and
// level INFO.
AppConfig default_config() {
    AppConfig c;
    c.discord_bot_token = "YOUR_DISCORD_TOKEN";
    c.corvane_bot_token = "YOUR_CORVANE_TOKEN";
    c.discord_server_id = "000000000000000000";
    c.corvane_community_id = "000000000000000000";
    return c;
}

AppConfig load_config(LinePrinter& out, const std::string& config_path) {
    std::error_code ec;
    if (!std::filesystem::exists(config_path, ec)) {
        auto config = default_config();
        // Saved before the message is printed, so a failed write throws without announcing a file.
        save_config(config, config_path);
        out.print_line("Created default configuration: " + config_path);
        return config;
    }

    std::vector<YAML::Node> docs;
    try {
        docs = YAML::LoadAllFromFile(config_path);
    } catch (const YAML::BadFile&) {
        throw std::runtime_error("Cannot read " + config_path + ": " + std::strerror(errno));
    }
    if (docs.size() > 1) throw std::runtime_error("Invalid configuration: expected a single YAML document in " + config_path);
    // A file without any document becomes a null node, which false_like reports as empty.
    YAML::Node root = docs.empty() ? YAML::Node() : docs.front();
    // Has to come before the field reads: `{}` is a mapping too and would otherwise be reported as
    // a missing token.
    if (false_like(root)) throw std::runtime_error("Configuration file is empty or invalid YAML.");
    if (!root.IsMap())
        throw std::runtime_error(std::string("Invalid configuration: the top level must be a mapping, found ") +
                                 yaml::kind_name(kind_of(root)) + line_of(root));

    AppConfig c;
    c.discord_bot_token = read_text(root, "discord_bot_token", "discord_bot_token");
    c.corvane_bot_token = read_text(root, "corvane_bot_token", "corvane_bot_token");
    c.discord_server_id = read_text(root, "discord_server_id", "discord_server_id");
    c.corvane_community_id = read_text(root, "corvane_community_id", "corvane_community_id");
    // The section may be absent, and each key in it too; defaults then stay. A bare `migration:`
    // is present but null, so it is refused as not a mapping.
    auto m = root["migration"];
    if (m.IsDefined()) {
        if (!m.IsMap())
            field_error("migration", std::string("must be a mapping, found ") + yaml::kind_name(kind_of(m)), m);
        if (auto v = read_whole(m, "batch_size", "migration.batch_size")) c.migration.batch_size = *v;
        if (auto v = read_whole(m, "rate_limit_delay_seconds", "migration.rate_limit_delay_seconds"))
            c.migration.rate_limit_delay = std::chrono::seconds(*v);
        // Checked first because read_text treats a missing key as an error, and this one is
        // optional.
        if (m["log_level"].IsDefined()) c.migration.log_level = read_text(m, "log_level", "migration.log_level");
    }
    return c;
}

// Texts pass through yaml_text_scalar so that an id made of digits reads back as text; left bare
// it would be an integer, which read_text refuses. Comments and unknown keys of a hand-edited file
// are not part of AppConfig and are lost on the next save.
std::string to_yaml(const AppConfig& c) {
    std::string out;
    auto line = [&out](const char* key, const std::string& value) {
        out += key;
        out += ": ";
        out += value;
        out += '\n';
    };
    line("discord_bot_token", yaml_text_scalar(c.discord_bot_token));
    line("corvane_bot_token", yaml_text_scalar(c.corvane_bot_token));
    line("discord_server_id", yaml_text_scalar(c.discord_server_id));
    line("corvane_community_id", yaml_text_scalar(c.corvane_community_id));
    out += "migration:\n";
    // The two leading spaces are the indentation that nests these keys under `migration`.
    line("  batch_size", std::to_string(c.migration.batch_size));
    line("  rate_limit_delay_seconds", std::to_string(c.migration.rate_limit_delay.count()));
    line("  log_level", yaml_text_scalar(c.migration.log_level));
    return out;
}

void save_config(const AppConfig& config, const std::string& config_path) {
    // Kept in a named local because `pieces` holds just a view of it.
    const std::string text = to_yaml(config);
    const std::string_view pieces[] = {text};
    // The file holds both bot tokens: only the owner may read it, also when it existed before.
    // Replaced whole, so that a crash never leaves it empty.
    write_file_atomically(config_path, pieces, 0600);
}

std::string yaml_text_scalar(const std::string& text) { return yaml::quote_text(text); }

}  // namespace gravlin
