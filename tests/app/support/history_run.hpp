#pragma once
// Driving and checking the history copy of the sample's busiest channel, "general" onto its
// namesake, for the proofs that interrupt it (kills, gateway drops): the source's messages in
// the order the copy walks them, the menu road to a started copy, a watch on the posts the
// target receives, and the end check that every message is there once and in order.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/child_process.hpp"
#include "stand_ins_thread.hpp"

namespace testing_support {

// The source channel as the copy walks it: each message, oldest first, and right after a
// message that started a thread, that thread's messages.
struct SourceHistory {
    std::vector<std::string> channel;                           // the channel's own messages
    std::map<std::string, std::vector<std::string>> threads;   // starter message -> thread messages
    std::vector<std::string> walk;                              // everything, in copy order

    static SourceHistory general() {
        const auto seed = nlohmann::ordered_json::parse(
            std::ifstream(std::string(GRAVLIN_SOURCE_DIR) + "/sandbox/seeds/discord_sample.json"));
        auto sorted_ids = [](const nlohmann::ordered_json& messages) {
            std::vector<std::uint64_t> ids;
            for (const auto& m : messages) ids.push_back(std::stoull(m["id"].get<std::string>()));
            std::sort(ids.begin(), ids.end());
            std::vector<std::string> out;
            for (auto id : ids) out.push_back(std::to_string(id));
            return out;
        };
        SourceHistory h;
        std::string general_id;
        for (const auto& ch : seed["guilds"][0]["channels"])
            if (ch["name"] == "general") general_id = ch["id"].get<std::string>();
        for (const auto& ch : seed["guilds"][0]["channels"]) {
            if (ch["name"] == "general") h.channel = sorted_ids(ch["messages"]);
            // Only general's threads: other channels of the sample have threads of their own.
            if (ch.contains("starter_message_id") && ch.value("parent_id", std::string()) == general_id)
                h.threads[ch["starter_message_id"].get<std::string>()] = sorted_ids(ch["messages"]);
        }
        for (const auto& id : h.channel) {
            h.walk.push_back(id);
            if (auto t = h.threads.find(id); t != h.threads.end()) h.walk.insert(h.walk.end(), t->second.begin(), t->second.end());
        }
        return h;
    }

    // Where option M resumes: the first channel message not wholly copied (itself, or a
    // thread started from it). M names channel messages only, so an unfinished thread is
    // taken again from its starter. Empty when everything is mapped.
    [[nodiscard]] std::string first_uncopied(const nlohmann::ordered_json& messages_map) const {
        for (const auto& id : channel) {
            if (!messages_map.contains(id)) return id;
            if (auto t = threads.find(id); t != threads.end())
                for (const auto& inner : t->second)
                    if (!messages_map.contains(inner)) return id;
        }
        return {};
    }
};

// The target "general", oldest first.
inline nlohmann::ordered_json general_posts(StandInsThread& services) {
    return services.inspect([](sandbox::corvane::Service& s) {
        auto ch = s.channel_named(s.guild_id(), "general");
        return ch ? s.messages((*ch)["id"].get<std::string>()) : nlohmann::ordered_json::array();
    });
}

inline std::size_t general_post_count(StandInsThread& services) {
    return services.inspect([](sandbox::corvane::Service& s) {
        auto ch = s.channel_named(s.guild_id(), "general");
        return ch ? s.store().find_channel((*ch)["id"].get<std::string>())->messages.size() : std::size_t{0};
    });
}

// How a copy of "general" starts at the "Start migration" question.
struct StartAt {
    std::string message_id = {};  // through M; empty: from the oldest message (Y)
    bool continuing = false;      // through C, which must then be offered
};

// Drives entry 5 from the main menu to the confirmation: "general" onto its namesake, started
// as `start` says. Use with ASSERT_NO_FATAL_FAILURE.
inline void start_copy(PtySession& tool, const StartAt& start = {}) {
    ASSERT_TRUE(tool.wait_for("Select an option")) << tool.output();
    tool.send("5\r");
    ASSERT_TRUE(tool.wait_for("Select Discord Channel")) << tool.output();
    tool.send("1\r");
    ASSERT_TRUE(tool.wait_for("Select Corvane Channel")) << tool.output();
    tool.send("\r");
    ASSERT_TRUE(tool.wait_for("Start migration")) << tool.output();
    if (start.continuing) {
        ASSERT_NE(tool.output().find("(C) Continue after the last copied message ("), std::string::npos);
        tool.send("C\r");
    } else if (start.message_id.empty()) {
        tool.send("\r");
    } else {
        tool.send("M\r");
        ASSERT_TRUE(tool.wait_for("Enter Discord Message Link")) << tool.output();
        tool.send(start.message_id + "\r");
        ASSERT_TRUE(tool.wait_for("Confirmed: Starting from")) << tool.output();
    }
    ASSERT_TRUE(tool.wait_for("Migration Summary & Estimates")) << tool.output();
    ASSERT_TRUE(tool.wait_for("?")) << tool.output();
    tool.send("y\r");
}

// Returns once the target "general" holds `count` posts, reading the tool's terminal meanwhile
// so that it never blocks on a full one; false after `limit`. The posts are counted where they
// land, so a caller that acts on the return acts within a fraction of a millisecond of the
// post, whatever the tool has printed.
inline bool wait_for_posts(PtySession& tool, StandInsThread& services, std::size_t count,
                           std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (general_post_count(services) < count) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        tool.pump();
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

// A moment of a copy to kill it at: once the target "general" holds `posts` posts, then
// `offset` later (sub-millisecond offsets land inside the state saves between posts).
struct KillPoint {
    std::string name;
    std::size_t posts;
    std::chrono::microseconds offset;
};

// Kills the running copy with SIGKILL at `point`, counted from `before` posts. Use with
// ASSERT_NO_FATAL_FAILURE.
inline void kill_at(PtySession& tool, StandInsThread& services, std::size_t before, const KillPoint& point) {
    ASSERT_TRUE(wait_for_posts(tool, services, before + point.posts)) << tool.output();
    std::this_thread::sleep_for(point.offset);
    tool.signal(SIGKILL);
    ASSERT_EQ(tool.wait_exit(), 128 + SIGKILL) << "the copy had ended before the kill";
}

// Every mapping of `state` names a post of the target "general".
inline void expect_mappings_point_at_posts(const nlohmann::ordered_json& state, const nlohmann::ordered_json& posts) {
    std::set<std::string> posted;
    for (const auto& m : posts) posted.insert(m["id"].get<std::string>());
    for (const auto& [source, target] : state["messages"].items())
        EXPECT_TRUE(posted.contains(target.get<std::string>())) << source << " -> " << target;
}

// After the copy has finished: every source message is mapped to a post of the target, and
// the mapped posts stand in the copy's order. `strays` posts besides the four thread markers
// are allowed unmapped: one per kill, the post whose reply the kill cut off, which the tool
// cannot know it made.
inline void expect_copied_once_in_order(const SourceHistory& source, const nlohmann::ordered_json& state,
                                        const nlohmann::ordered_json& posts, std::size_t before, std::size_t strays) {
    const auto& map = state["messages"];
    std::map<std::string, std::string> source_of;
    for (const auto& [s, t] : map.items()) source_of[t.get<std::string>()] = s;
    for (const auto& id : source.walk) EXPECT_TRUE(map.contains(id)) << "not copied: " << id;
    std::vector<std::string> order;
    std::size_t markers = 0, unmapped = 0;
    for (std::size_t i = before; i < posts.size(); ++i) {
        const auto& post = posts[i];
        if (auto s = source_of.find(post["id"].get<std::string>()); s != source_of.end()) {
            order.push_back(s->second);
        } else if (post["content"].get<std::string>().starts_with("> <<< ")) {
            ++markers;
        } else {
            ++unmapped;
        }
    }
    EXPECT_EQ(order, source.walk);
    EXPECT_EQ(markers, 2 * source.threads.size());
    EXPECT_LE(unmapped, strays);
}

}  // namespace testing_support
