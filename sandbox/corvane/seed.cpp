/*
 * Turns JSON text or a ready-made document into a Seed that has passed a shape check. load reads a
 * file and hands the text to parse, parse hands the document to from_json, and minimal sends its
 * own document through from_json as well, so the checks sit in one place. They cover the bot token
 * and the list types; ids, role names and categories are resolved later, when a Store is built
 * from the Seed.
 */
#include "sandbox/corvane/seed.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace sandbox::corvane {

namespace {
// A missing list passes, but one given as null is refused, since null is not an array.
void require_array(const Json& parent, const char* name, const std::string& where) {
    if (parent.contains(name) && !parent[name].is_array())
        throw std::invalid_argument("seed: \"" + std::string(name) + "\" of " + where + " must be an array");
}
}  // namespace

Seed Seed::from_json(Json data) {
    if (!data.is_object()) throw std::invalid_argument("seed: the top level must be an object");
    // A missing bot becomes an empty object here and so ends in the token error below.
    const auto& bot = data.value("bot", Json::object());
    if (!bot.is_object() || !bot.contains("token") || !bot["token"].is_string() ||
        bot["token"].get<std::string>().empty())
        throw std::invalid_argument("seed: \"bot\".\"token\" is required");
    require_array(data, "users", "the seed");
    require_array(data, "guilds", "the seed");
    for (const auto& g : data.value("guilds", Json::array())) {
        if (!g.is_object()) throw std::invalid_argument("seed: every guild must be an object");
        const std::string where = "guild " + g.value("name", std::string("?"));
        for (const char* list : {"channels", "roles", "emojis", "stickers", "members", "bot_roles"}) require_array(g, list, where);
    }
    Seed s;
    s.data = std::move(data);
    return s;
}

Seed Seed::parse(std::string_view text) {
    Json data;
    try {
        data = Json::parse(text);
    } catch (const Json::parse_error& e) {
        throw std::invalid_argument(std::string("seed: not valid JSON: ") + e.what());
    }
    return from_json(std::move(data));
}

Seed Seed::load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::invalid_argument("seed: cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return parse(text.str());
}

Seed Seed::minimal(std::string token) {
    Json d = Json::object();
    d["bot"] = {{"token", std::move(token)},
                {"user", {{"id", "1100000000000000001"}, {"username", "gravlin-bot"}, {"bot", true}}}};
    // General has to come before welcome: Store::load_guild resolves a parent name among the
    // channels already added.
    d["guilds"] = Json::array({Json{
        {"id", "1200000000000000001"},
        {"name", "Sandbox Community"},
        {"channels", Json::array({Json{{"name", "General"}, {"type", 4}},
                                  Json{{"name", "welcome"}, {"type", 0}, {"topic", "Say hello"}, {"parent", "General"}},
                                  Json{{"name", "random"}, {"type", 0}}})},
        {"roles", Json::array({Json{{"name", "Moderator"}, {"color", 3447003}, {"hoist", true}}})},
        {"members", Json::array({Json{{"user", {{"id", "1100000000000000002"}, {"username", "ada"}}},
                                      {"roles", Json::array({"Moderator"})}}})},
    }});
    return from_json(std::move(d));
}

// Relies on the token check in from_json; a default-constructed Seed has no bot entry to read.
std::string Seed::bot_token() const { return data["bot"]["token"].get<std::string>(); }

}  // namespace sandbox::corvane
