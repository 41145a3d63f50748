/*
 * Keeps the copy's id mappings, stored times and unfinished messages in one ordered map per slot,
 * backed by a JSON file and an append-only journal. Mapping changes other than those of messages
 * rewrite the whole file; message and time changes are only appended to the journal, until it
 * grows large enough to be folded into the file. Loading reads both, replays the journal over the
 * file's maps and saves the result. Each slot also caches its rendered JSON body, and its stale
 * flag says when that text no longer matches the map.
 */
#include "src/core/state.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "src/atomic_file.hpp"
#include "src/core/state_json.hpp"

namespace gravlin {
namespace {

// Erases each occurrence and puts nothing in its place. The search resumes at the erased position,
// so "role_role_5" becomes "5". `what` must not be empty, or the loop would never end.
std::string replace_all(std::string s, std::string_view what) {
    for (auto pos = s.find(what); pos != std::string::npos; pos = s.find(what, pos)) s.erase(pos, what.size());
    return s;
}

}  // namespace

namespace {

// The suffix goes after the whole file name, extension included: "state.json" gives
// "state.json.journal".
std::filesystem::path journal_path_of(const std::filesystem::path& state_file) {
    auto path = state_file;
    path += ".journal";
    return path;
}

// The journal is folded in once it outgrows the file, so rewriting costs about one byte per
// byte journaled; below this size a rewrite of a small file is not worth its flushes.
constexpr std::uint64_t MIN_JOURNAL_TO_FOLD = 8u << 20;

}  // namespace

// The journal's path is made from the member, because the parameter has been moved from by then.
// This needs state_file_ to be declared before journal_ in the class.
MigrationState::MigrationState(std::filesystem::path state_file)
    : state_file_(std::move(state_file)), journal_(journal_path_of(state_file_)) {
    stale_.fill(true);
    load();
}

MigrationState::~MigrationState() {
    // An empty journal means that no appended line waits to be folded in, so the file need not be
    // rewritten.
    if (journal_.size() == 0) return;
    try {
        save();
    } catch (const std::exception&) {
        // The journal stays on disk and is folded in by the next load.
    }
}

void MigrationState::load() {
    std::error_code ec;
    bool have_file = std::filesystem::exists(state_file_, ec);
    bool have_journal = std::filesystem::exists(journal_.path(), ec);
    if (!have_file && !have_journal) return;
    // With a journal but no state file, the journal is replayed over an empty object.
    std::string text = "{}";
    if (have_file) {
        text.clear();
        // Binary mode keeps the size from tellg equal to the number of bytes that read delivers.
        std::ifstream in(state_file_, std::ios::binary);
        if (!in) throw std::runtime_error("Cannot read state file " + state_file_.string());
        in.seekg(0, std::ios::end);
        auto size = in.tellg();
        in.seekg(0, std::ios::beg);
        if (size > 0) text.resize(static_cast<std::size_t>(size));
        if (!in.read(text.data(), static_cast<std::streamsize>(text.size())))
            throw std::runtime_error("Cannot read state file " + state_file_.string());
    }
    // Parsing fills local maps, so a file that fails to parse leaves the members untouched.
    std::array<OrderedStringMap, SLOT_COUNT> loaded;
    std::array<OrderedStringMap*, SLOT_COUNT> targets{};
    for (std::size_t i = 0; i < loaded.size(); ++i) targets[i] = &loaded[i];
    // A message map grows by one entry per copied message; size the index up front.
    loaded[MESSAGES].reserve(text.size() / 48);
    try {
        state_json::parse_file(text, targets);
    } catch (const std::exception& e) {
        throw std::runtime_error("Cannot load state file " + state_file_.string() + ": " + e.what());
    }
    // Read before anything changes, so that a bad journal leaves both files as they were.
    auto changes = StateJournal::read(journal_.path());
    // All journal lines get their slot before the first one is applied: an unknown map name in the
    // last line still stops the load with nothing changed.
    std::vector<Slot> slots;
    slots.reserve(changes.size());
    for (const auto& change : changes) {
        auto name = std::find(state_json::MEMBER_NAMES.begin(), state_json::MEMBER_NAMES.end(), change.member);
        if (name == state_json::MEMBER_NAMES.end())
            throw std::runtime_error("Cannot load state file " + journal_.path().string() + ": unknown map \"" +
                                     change.member + "\"");
        // The position in MEMBER_NAMES is the slot's value, so that array and the Slot enum must
        // keep the same order.
        slots.push_back(static_cast<Slot>(name - state_json::MEMBER_NAMES.begin()));
    }
    file_size_ = text.size();
    maps_ = std::move(loaded);
    stale_.fill(true);
    bool moved = upgrade_legacy_keys();
    // A journal line can hold a legacy key too: it moves as it is replayed, in its turn, so that
    // this load already gives what the next load of the folded file gives.
    for (std::size_t i = 0; i < changes.size(); ++i) {
        // legacy_home stands left of the || because it has to run for each line. The other way
        // round, the first moved key would short-circuit it and later legacy keys would stay in
        // the channel map.
        moved = legacy_home(slots[i], changes[i].key) || moved;
        // Replay follows the journal's order, so the last line for a key wins, and an unfinished
        // message with an empty text is removed again.
        put(slots[i], std::move(changes[i].key), std::move(changes[i].value));
    }
    // An existing journal, even an empty or torn one, is folded in and removed before anything
    // new is appended to it.
    if (moved || have_journal) save();
}

// Changes both arguments in place and tells whether it did: CHANNELS with "role_123" becomes ROLES
// with "123". Keys of other slots are left alone, whatever their prefix.
bool MigrationState::legacy_home(Slot& slot, std::string& key) {
    struct Legacy { std::string_view prefix; Slot slot; };
    static constexpr Legacy kinds[] = {{"role_", ROLES}, {"emoji_", EMOJIS}, {"sticker_", STICKERS}};
    if (slot != CHANNELS) return false;
    for (const auto& kind : kinds) {
        if (!key.starts_with(kind.prefix)) continue;
        slot = kind.slot;
        // Every occurrence goes, as the old writer's readers did; for digit ids it is the prefix alone.
        key = replace_all(std::move(key), kind.prefix);
        return true;
    }
    return false;
}

bool MigrationState::upgrade_legacy_keys() {
    bool moved = false;
    for (const auto& key : maps_[CHANNELS].keys()) {
        Slot slot = CHANNELS;
        std::string home_key = key;
        if (!legacy_home(slot, home_key)) continue;
        // The value is copied out first, since find returns a pointer into the map and the next
        // line erases the entry.
        std::string value = *maps_[CHANNELS].find(key);
        maps_[CHANNELS].erase(key);
        maps_[slot].set(std::move(home_key), std::move(value));
        moved = true;
    }
    if (moved) stale_.fill(true);
    return moved;
}

void MigrationState::save() {
    // These names are indexed by slot and must follow the enum's order. The assertion below
    // compares only the count of MEMBER_NAMES, so a swapped pair here would still compile.
    static constexpr std::string_view names[SLOT_COUNT] = {
        "    \"channels\": ", "    \"categories\": ", "    \"roles\": ", "    \"emojis\": ",
        "    \"stickers\": ", "    \"last_message_timestamps\": ", "    \"messages\": ",
        "    \"unfinished_messages\": "};
    static_assert(state_json::MEMBER_NAMES.size() == SLOT_COUNT);
    // The pieces are views, not copies, so the cached bodies must stay unchanged until the write
    // is done.
    std::vector<std::string_view> pieces;
    pieces.reserve(SLOT_COUNT * 4 + 2);
    pieces.emplace_back("{\n");
    for (int i = 0; i < SLOT_COUNT; ++i) {
        if (state_json::optional_member(i) && maps_[i].empty()) continue;
        // The comma relies on slot 0 having been written, so slot 0 must not be an optional
        // member.
        if (i > 0) pieces.emplace_back(",\n");
        // Only stale slots are rendered again; a change to one small mapping does not render the
        // large message map anew.
        if (stale_[i]) {
            bodies_[i] = state_json::render_body(maps_[i]);
            stale_[i] = false;
        }
        pieces.push_back(names[i]);
        if (maps_[i].empty()) {
            pieces.emplace_back("{}");
        } else {
            pieces.emplace_back("{\n");
            pieces.emplace_back(bodies_[i]);
            pieces.emplace_back("\n    }");
        }
    }
    pieces.emplace_back("\n}");
    write_file_atomically(state_file_, pieces);
    file_size_ = 0;
    for (auto piece : pieces) file_size_ += piece.size();
    // The journal is cleared only after the file is written. If the write throws, the changes are
    // still in the journal; if the run stops between the two steps, the next load replays lines
    // the file already holds, which gives the same maps.
    journal_.clear();
}

// Changes the map and its cached body in memory only; the caller has to save or journal the
// change.
void MigrationState::put(Slot slot, std::string key, std::string value) {
    // A finished message leaves the unfinished ones: the journal says so with an empty text.
    if (slot == UNFINISHED && value.empty()) {
        if (maps_[slot].erase(key)) stale_[slot] = true;
        return;
    }
    std::string line;
    // A new key on a current body needs just its own line added, which spares rendering the whole
    // map for each copied message. The line is made before set, because key and value are moved
    // into it.
    bool extend = !stale_[slot] && !maps_[slot].contains(key);
    if (extend) state_json::append_member(line, key, value);
    auto result = maps_[slot].set(std::move(key), std::move(value));
    if (result == OrderedStringMap::SetResult::APPENDED && extend) {
        if (!bodies_[slot].empty()) bodies_[slot] += ",\n";
        bodies_[slot] += line;
    } else if (result == OrderedStringMap::SetResult::REPLACED) {
        // A replaced value sits somewhere inside the cached text, so the whole body is rendered at
        // the next save.
        stale_[slot] = true;
    }
}

void MigrationState::put_and_save(Slot slot, IdText key, std::string value) {
    put(slot, std::move(key).str(), std::move(value));
    save();
}

void MigrationState::put_and_journal(Slot slot, IdText key, std::string value) {
    // The key's text is copied before the key is moved into put, as the journal line needs it too.
    std::string text = key.str();
    put(slot, std::move(key).str(), value);
    journal_.append(state_json::MEMBER_NAMES[slot], text, value);
    // A 1 MiB state file is rewritten once the journal passes 8 MiB, a 20 MiB file once it passes
    // 20 MiB.
    if (journal_.size() > std::max(MIN_JOURNAL_TO_FOLD, file_size_)) save();
}

void MigrationState::remove_and_save(Slot slot, const IdText& key) {
    if (maps_[slot].erase(key.str())) stale_[slot] = true;
    save();
}

// An empty body is the right text for an empty map, so the slot is not stale. Nothing is written
// here: the caller saves after clearing its slots.
void MigrationState::clear_slot(Slot slot) {
    maps_[slot].clear();
    bodies_[slot].clear();
    stale_[slot] = false;
}

std::optional<std::string> MigrationState::get(Slot slot, const IdText& key) const {
    if (const auto* v = maps_[slot].find(key.str())) return *v;
    return std::nullopt;
}

void MigrationState::set_channel_mapping(SourceId s, TargetId t) { put_and_save(CHANNELS, std::move(s), std::move(t).str()); }
void MigrationState::set_category_mapping(SourceId s, TargetId t) { put_and_save(CATEGORIES, std::move(s), std::move(t).str()); }
void MigrationState::set_role_mapping(SourceId s, TargetId t) { put_and_save(ROLES, std::move(s), std::move(t).str()); }
void MigrationState::set_emoji_mapping(SourceId s, TargetId t) { put_and_save(EMOJIS, std::move(s), std::move(t).str()); }
void MigrationState::set_sticker_mapping(SourceId s, TargetId t) { put_and_save(STICKERS, std::move(s), std::move(t).str()); }
// Unlike the mappings above, this one is journaled: there is one per copied message, and a full
// rewrite each time would grow with the history.
void MigrationState::set_message_mapping(SourceId s, TargetId t) { put_and_journal(MESSAGES, std::move(s), std::move(t).str()); }

std::optional<std::string> MigrationState::get_corvane_channel_id(const SourceId& s) const { return get(CHANNELS, s); }
std::optional<std::string> MigrationState::get_corvane_category_id(const SourceId& s) const { return get(CATEGORIES, s); }
std::optional<std::string> MigrationState::get_corvane_role_id(const SourceId& s) const { return get(ROLES, s); }
std::optional<std::string> MigrationState::get_corvane_emoji_id(const SourceId& s) const { return get(EMOJIS, s); }
std::optional<std::string> MigrationState::get_corvane_sticker_id(const SourceId& s) const { return get(STICKERS, s); }
std::optional<std::string> MigrationState::get_corvane_message_id(const SourceId& s) const { return get(MESSAGES, s); }

void MigrationState::remove_channel_mapping(const SourceId& s) { remove_and_save(CHANNELS, s); }
void MigrationState::remove_category_mapping(const SourceId& s) { remove_and_save(CATEGORIES, s); }
void MigrationState::remove_role_mapping(const SourceId& s) { remove_and_save(ROLES, s); }
void MigrationState::remove_emoji_mapping(const SourceId& s) { remove_and_save(EMOJIS, s); }
void MigrationState::remove_sticker_mapping(const SourceId& s) { remove_and_save(STICKERS, s); }

std::optional<discord::Timestamp> MigrationState::last_message_time(std::uint64_t channel_id) const {
    const auto* stored = maps_[TIMESTAMPS].find(std::to_string(channel_id));
    if (!stored) return std::nullopt;
    return discord::parse_timestamp(*stored);
}

// Changes are only collected here, in call order; the state and its journal see them when record
// is given the whole batch.
void MessageRecords::map(SourceId message, const TargetId& post) {
    changes_.push_back({true, std::move(message).str(), post.str()});
}

void MessageRecords::unfinished(SourceId message, const UnfinishedMessage& state) {
    changes_.push_back({false, std::move(message).str(), unfinished_text(state)});
}

// The empty text is the mark for "finished": put erases the entry when it meets it, both now and
// on replay.
void MessageRecords::finished(SourceId message) { changes_.push_back({false, std::move(message).str(), {}}); }

void MigrationState::record(const MessageRecords& records) {
    std::vector<StateJournal::Record> lines;
    lines.reserve(records.changes_.size());
    // Each change is applied before the next is looked at, so a message marked unfinished and then
    // finished in one batch gets both lines, and replay ends without it.
    for (const auto& change : records.changes_) {
        // A finished message that was never unfinished needs no line.
        if (!change.message_map && change.value.empty() && !maps_[UNFINISHED].contains(change.key)) continue;
        const Slot slot = change.message_map ? MESSAGES : UNFINISHED;
        lines.push_back({std::string(state_json::MEMBER_NAMES[slot]), change.key, change.value});
        put(slot, change.key, change.value);
    }
    // The whole batch goes to the journal in one append, after the maps have changed.
    journal_.append(lines);
    if (journal_.size() > std::max(MIN_JOURNAL_TO_FOLD, file_size_)) save();
}

std::optional<UnfinishedMessage> MigrationState::unfinished_message(const SourceId& message) const {
    const auto* text = maps_[UNFINISHED].find(message.str());
    return text ? parse_unfinished(*text) : std::nullopt;
}

std::optional<std::uint64_t> MigrationState::first_unfinished(std::uint64_t channel_id) const {
    std::optional<std::uint64_t> first;
    maps_[UNFINISHED].for_each([&](const std::string& key, const std::string& value) {
        const auto message = parse_unfinished(value);
        std::uint64_t id = 0;
        if (!message || message->channel_id != channel_id) return;
        // Ids are compared as numbers, since as text "100" would come before "99". A key that does
        // not start with a number is passed over.
        if (std::from_chars(key.data(), key.data() + key.size(), id).ec != std::errc()) return;
        if (!first || id < *first) first = id;
    });
    return first;
}

void MigrationState::update_last_message_timestamp(SourceId channel, std::string timestamp) {
    put_and_journal(TIMESTAMPS, std::move(channel), std::move(timestamp));
}

void MigrationState::clear_channel_mappings() {
    clear_slot(CHANNELS);
    clear_slot(CATEGORIES);
    save();
}
void MigrationState::clear_role_mappings() {
    clear_slot(ROLES);
    save();
}
void MigrationState::clear_asset_mappings() {
    clear_slot(EMOJIS);
    clear_slot(STICKERS);
    save();
}
// The three slots go together: a stored time kept without its messages would make handled_before
// pass over older messages that are no longer mapped. The single save also empties the journal, so
// no old line can bring them back.
void MigrationState::clear_message_history() {
    clear_slot(MESSAGES);
    clear_slot(TIMESTAMPS);
    clear_slot(UNFINISHED);
    save();
}

}  // namespace gravlin
