#pragma once
// MigrationState: which target object stands for which source object, kept in state.json. Every
// change is on disk before its setter returns. Structure changes (channels, roles, assets) and
// removals save the whole file atomically (see src/atomic_file.hpp); the two changes a history copy
// makes per message go to the journal beside it (see state_journal.hpp), which is folded into
// state.json on loading, by save(), and whenever it outgrows the file. The engine owns one;
// loop thread only, and no operation suspends.
//
// Saving keeps each map's serialised text and rebuilds only what changed; a new key appended to
// a map just extends its text, so folding in a journal does not re-serialise a million messages.
#include <array>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "discord/models/snowflake.hpp"
#include "src/core/ordered_map.hpp"
#include "src/core/state_journal.hpp"
#include "src/core/unfinished_message.hpp"
#include "src/id_text.hpp"

namespace gravlin {

// The two sides' ids as distinct types: a source id is never accepted where a target id is
// expected, so a swapped pair fails to compile instead of writing wrong mappings. Built
// explicitly from anything IdText accepts: SourceId(channel.id), TargetId(created_id).
struct SourceId : IdText {
    template <class T>
        requires(std::constructible_from<IdText, T> && !std::derived_from<std::remove_cvref_t<T>, IdText>)
    explicit SourceId(T&& v) : IdText(std::forward<T>(v)) {}
};
struct TargetId : IdText {
    template <class T>
        requires(std::constructible_from<IdText, T> && !std::derived_from<std::remove_cvref_t<T>, IdText>)
    explicit TargetId(T&& v) : IdText(std::forward<T>(v)) {}
};

class MigrationState;

// Changes of one message's copy that must land together (its mapping, the mappings of the
// system messages that share its post, whether it is finished): MigrationState::record writes
// them as one journal write, so a killed run leaves all of them or none.
class MessageRecords {
public:
    void map(SourceId message, const TargetId& post);
    void unfinished(SourceId message, const UnfinishedMessage& state);
    void finished(SourceId message);  // no longer unfinished, if it was
    [[nodiscard]] bool empty() const noexcept { return changes_.empty(); }

private:
    friend class MigrationState;
    struct Change {
        bool message_map = false;  // else the unfinished messages
        std::string key;
        std::string value;  // unfinished: empty removes the message
    };
    std::vector<Change> changes_;
};

class MigrationState {
public:
    // Loads the file when it exists, then the changes of its journal. Throws std::runtime_error
    // naming the file when either cannot be read or parsed or the file's top level is not an
    // object; both are then left as they were.
    explicit MigrationState(std::filesystem::path state_file = "state.json");
    // Folds a journal that is still open into state.json; failures are left for the next load.
    ~MigrationState();
    MigrationState(const MigrationState&) = delete;
    MigrationState& operator=(const MigrationState&) = delete;

    void load();
    // Writes all the maps, then empties the journal. Throws std::runtime_error naming the
    // file when that fails.
    void save();

    void set_channel_mapping(SourceId source, TargetId target);
    void set_category_mapping(SourceId source, TargetId target);
    void set_role_mapping(SourceId source, TargetId target);
    void set_emoji_mapping(SourceId source, TargetId target);
    void set_sticker_mapping(SourceId source, TargetId target);
    void set_message_mapping(SourceId source, TargetId target);

    [[nodiscard]] std::optional<std::string> get_corvane_channel_id(const SourceId& source) const;
    [[nodiscard]] std::optional<std::string> get_corvane_category_id(const SourceId& source) const;
    [[nodiscard]] std::optional<std::string> get_corvane_role_id(const SourceId& source) const;
    [[nodiscard]] std::optional<std::string> get_corvane_emoji_id(const SourceId& source) const;
    [[nodiscard]] std::optional<std::string> get_corvane_sticker_id(const SourceId& source) const;
    [[nodiscard]] std::optional<std::string> get_corvane_message_id(const SourceId& source) const;

    void remove_channel_mapping(const SourceId& source);
    void remove_category_mapping(const SourceId& source);
    void remove_role_mapping(const SourceId& source);
    void remove_emoji_mapping(const SourceId& source);
    void remove_sticker_mapping(const SourceId& source);

    // The changes in one journal write (see MessageRecords).
    void record(const MessageRecords& records);
    [[nodiscard]] std::optional<UnfinishedMessage> unfinished_message(const SourceId& message) const;
    // The oldest unfinished message of the channel (or thread), whose copy goes on from before it.
    [[nodiscard]] std::optional<std::uint64_t> first_unfinished(std::uint64_t channel_id) const;

    // The timestamp text is stored as given.
    void update_last_message_timestamp(SourceId channel, std::string timestamp);

    void clear_channel_mappings();  // channels and categories
    void clear_role_mappings();
    void clear_asset_mappings();    // emojis and stickers
    void clear_message_history();   // messages, last-message timestamps, unfinished messages

    [[nodiscard]] const std::filesystem::path& state_file() const noexcept { return state_file_; }
    [[nodiscard]] const std::filesystem::path& journal_file() const noexcept { return journal_.path(); }
    [[nodiscard]] const OrderedStringMap& channel_map() const noexcept { return maps_[CHANNELS]; }
    [[nodiscard]] const OrderedStringMap& category_map() const noexcept { return maps_[CATEGORIES]; }
    [[nodiscard]] const OrderedStringMap& role_map() const noexcept { return maps_[ROLES]; }
    [[nodiscard]] const OrderedStringMap& emoji_map() const noexcept { return maps_[EMOJIS]; }
    [[nodiscard]] const OrderedStringMap& sticker_map() const noexcept { return maps_[STICKERS]; }
    [[nodiscard]] const OrderedStringMap& message_map() const noexcept { return maps_[MESSAGES]; }
    [[nodiscard]] const OrderedStringMap& last_message_timestamps() const noexcept { return maps_[TIMESTAMPS]; }
    [[nodiscard]] const OrderedStringMap& unfinished_map() const noexcept { return maps_[UNFINISHED]; }
    // The channel's (or thread's) stored last-message time, when one is stored and reads.
    [[nodiscard]] std::optional<discord::Timestamp> last_message_time(std::uint64_t channel_id) const;

private:
    // Indices follow the member order of the file.
    enum Slot { CHANNELS, CATEGORIES, ROLES, EMOJIS, STICKERS, TIMESTAMPS, MESSAGES, UNFINISHED, SLOT_COUNT };

    void put(Slot slot, std::string key, std::string value);
    void put_and_save(Slot slot, IdText key, std::string value);
    void put_and_journal(Slot slot, IdText key, std::string value);
    void remove_and_save(Slot slot, const IdText& key);
    void clear_slot(Slot slot);
    [[nodiscard]] std::optional<std::string> get(Slot slot, const IdText& key) const;
    // Where an older build's prefixed key under "channels" ("role_5") belongs now: moves `slot`
    // and `key` there and returns true; false, both untouched, for any other key.
    static bool legacy_home(Slot& slot, std::string& key);
    bool upgrade_legacy_keys();

    std::filesystem::path state_file_;
    std::array<OrderedStringMap, SLOT_COUNT> maps_;
    // Serialised member lines of each map, valid unless stale_[slot].
    std::array<std::string, SLOT_COUNT> bodies_;
    std::array<bool, SLOT_COUNT> stale_{};
    StateJournal journal_;
    std::uint64_t file_size_ = 0;  // of the last whole save, to decide when to fold the journal in
};

}  // namespace gravlin
