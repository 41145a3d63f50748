// The real binary copying the sample server's whole history through menu entry 8 against the
// stand-in services: several channels at once give the same community as one at a time, and
// whatever stops a run (a kill, a refused token, a state that cannot be saved), the next run
// of entry 8 finishes it with every post once and in order. A rerun copies only what is new.
// A private thread is copied only when the operator asks; two channels never go into one.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/child_process.hpp"
#include "support/copy_steps.hpp"
#include "support/stand_ins_thread.hpp"
#include "support/state_file.hpp"
#include "support/temp_dir.hpp"

using namespace std::chrono_literals;

namespace {

using Json = nlohmann::ordered_json;
using testing_support::PtySession;
using testing_support::StandInsThread;
using testing_support::TempDir;
using testing_support::tool_path;

// Each target channel's posts as a reader sees them, oldest first: author, text, file names,
// embeds, and the place of the post a reply links to (ids differ from one community to another).
using Community = std::map<std::string, std::vector<std::string>>;

Community community_of(StandInsThread& services) {
    return services.inspect([](sandbox::corvane::Service& s) {
        Community out;
        // A link to a channel names it by id, which each community gives its own.
        std::map<std::string, std::string> names;
        for (const auto& channel : s.channels(s.guild_id()))
            names[channel["id"].get<std::string>()] = channel["name"].get<std::string>();
        const auto linked_by_name = [&](std::string text) {
            for (const auto& [id, name] : names)
                for (std::size_t at; (at = text.find("<#" + id + ">")) != std::string::npos;)
                    text.replace(at, id.size() + 3, "<#" + name + ">");
            return text;
        };
        for (const auto& channel : s.channels(s.guild_id())) {
            const Json posts = s.messages(channel["id"].get<std::string>());
            if (posts.empty()) continue;
            std::map<std::string, std::size_t> place;
            for (std::size_t i = 0; i < posts.size(); ++i) place[posts[i]["id"].get<std::string>()] = i;
            auto& shown = out[channel["name"].get<std::string>()];
            for (const auto& post : posts) {
                std::string text = post["author"].value("username", std::string()) + ": " +
                                   linked_by_name(post["content"].get<std::string>());
                for (const auto& file : post.value("attachments", Json::array()))
                    text += " [file " + file.value("filename", std::string()) + "]";
                if (post.contains("embeds") && !post["embeds"].empty()) text += " " + post["embeds"].dump();
                if (post.contains("message_reference")) {
                    const auto linked = place.find(post["message_reference"].value("message_id", std::string()));
                    text += " (reply to post " +
                            (linked == place.end() ? std::string("elsewhere") : std::to_string(linked->second)) + ")";
                }
                shown.push_back(std::move(text));
            }
        }
        return out;
    });
}

// Channel by channel, the first post that differs, so a failure shows what a reader would see.
void expect_same_community(const Community& actual, const Community& expected) {
    for (const auto& [channel, posts] : expected) {
        SCOPED_TRACE("#" + channel);
        const auto found = actual.find(channel);
        ASSERT_NE(found, actual.end());
        const auto& got = found->second;
        const auto differs = std::mismatch(got.begin(), got.end(), posts.begin(), posts.end());
        if (differs.first != got.end() || differs.second != posts.end())
            ADD_FAILURE() << "post " << (differs.first - got.begin()) << " of " << got.size() << " (expected "
                          << posts.size() << "):\n  got:      "
                          << (differs.first == got.end() ? std::string("(none)") : *differs.first)
                          << "\n  expected: " << (differs.second == posts.end() ? std::string("(none)") : *differs.second);
    }
    for (const auto& [channel, posts] : actual)
        EXPECT_TRUE(expected.contains(channel)) << "unexpected posts in #" << channel;
}

std::size_t post_count(StandInsThread& services) {
    return services.inspect([](sandbox::corvane::Service& s) {
        std::size_t n = 0;
        for (const auto& channel : s.channels(s.guild_id()))
            n += s.store().find_channel(channel["id"].get<std::string>())->messages.size();
        return n;
    });
}

// Returns once the community holds `count` posts, reading the tool's terminal meanwhile so that
// it never blocks on a full one; the caller acts within a fraction of a millisecond of the post.
// Use with ASSERT_NO_FATAL_FAILURE.
void wait_for_community_posts(PtySession& tool, StandInsThread& services, std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (post_count(services) < count) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << tool.output();
        tool.pump();
        std::this_thread::sleep_for(100us);
    }
}

// The configuration for `services`, entry 1, then leaves the tool. Use with ASSERT_NO_FATAL_FAILURE.
void copy_structure(const TempDir& dir, StandInsThread& services) {
    dir.write("config.yaml", services.config_yaml());
    PtySession tool(tool_path(), dir.str(), services.env());
    testing_support::run_copy(tool, {testing_support::full_copy().front()});
}

// After "Channels to copy" is answered: waits for the scan to end, and answers the question on
// private threads with `answer` when it is asked (a run that finds none left asks none). Use
// with ASSERT_NO_FATAL_FAILURE.
void answer_private_threads(PtySession& tool, const std::string& answer = "") {
    const std::size_t from = tool.output().rfind("Channels to copy");
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    for (;;) {
        tool.pump(10ms);
        const std::string& out = tool.output();
        if (out.find("public channel", from) != std::string::npos) {
            tool.send(answer + "\r");
            return;
        }
        if (out.find("Channels at the same time", from) != std::string::npos ||
            out.find("Nothing new to copy.", from) != std::string::npos)
            return;
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << out;
    }
}

// Drives entry 8 from the main menu to the start of the copy: every channel, `at_once` at a
// time, private threads left out. Use with ASSERT_NO_FATAL_FAILURE.
void start_server_copy(PtySession& tool, int at_once) {
    ASSERT_TRUE(tool.wait_for("Select an option")) << tool.output();
    tool.send("8\r");
    ASSERT_TRUE(tool.wait_for("Channels to copy")) << tool.output();
    tool.send("\r");
    ASSERT_NO_FATAL_FAILURE(answer_private_threads(tool));
    ASSERT_TRUE(tool.wait_for("Channels at the same time")) << tool.output();
    tool.send(std::to_string(at_once) + "\r");
    ASSERT_TRUE(tool.wait_for("Start copying")) << tool.output();
    tool.send("y\r");
}

// A whole run of entry 8 that ends as `ending` says, then Exit. Use with ASSERT_NO_FATAL_FAILURE.
void run_server_copy(const TempDir& dir, StandInsThread& services, int at_once,
                     const std::string& ending = "Server history copied: ") {
    PtySession tool(tool_path(), dir.str(), services.env());
    ASSERT_NO_FATAL_FAILURE(start_server_copy(tool, at_once));
    ASSERT_TRUE(tool.wait_for(ending, 120s)) << tool.output();
    ASSERT_TRUE(tool.wait_for("Select an option")) << tool.output();
    tool.send("q\r");
    EXPECT_EQ(tool.wait_exit(), 0);
}

// A run of entry 8 after a kill: it copies what is left, or finds nothing left when the kill
// came a moment after the last post it aimed before. Use with ASSERT_NO_FATAL_FAILURE.
void finish_after_kill(const TempDir& dir, StandInsThread& services) {
    PtySession tool(tool_path(), dir.str(), services.env());
    ASSERT_TRUE(tool.wait_for("Select an option")) << tool.output();
    tool.send("8\r");
    ASSERT_TRUE(tool.wait_for("Channels to copy")) << tool.output();
    tool.send("\r");
    ASSERT_NO_FATAL_FAILURE(answer_private_threads(tool));
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    bool copies = false;
    for (;;) {
        tool.pump(10ms);
        const std::string& out = tool.output();
        if (out.find("Nothing new to copy.") != std::string::npos) break;
        if (out.find("Channels at the same time") != std::string::npos) {
            copies = true;
            break;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << out;
    }
    if (copies) {
        tool.send("3\r");
        ASSERT_TRUE(tool.wait_for("Start copying")) << tool.output();
        tool.send("y\r");
        ASSERT_TRUE(tool.wait_for("Server history copied: ", 120s)) << tool.output();
    }
    ASSERT_TRUE(tool.wait_for("Select an option")) << tool.output();
    tool.send("q\r");
    EXPECT_EQ(tool.wait_exit(), 0);
}

// A run of entry 8 that finds nothing to copy. Use with ASSERT_NO_FATAL_FAILURE.
void expect_nothing_new(const TempDir& dir, StandInsThread& services) {
    PtySession tool(tool_path(), dir.str(), services.env());
    ASSERT_TRUE(tool.wait_for("Select an option")) << tool.output();
    tool.send("8\r");
    ASSERT_TRUE(tool.wait_for("Channels to copy")) << tool.output();
    tool.send("\r");
    ASSERT_TRUE(tool.wait_for("Nothing new to copy.", 60s)) << tool.output();
    ASSERT_TRUE(tool.wait_for("Select an option")) << tool.output();
    tool.send("q\r");
    EXPECT_EQ(tool.wait_exit(), 0);
}

// migration-report.md names every channel of the run, also those with nothing left to copy.
void expect_report_lists_every_channel(const TempDir& dir) {
    const std::string report = dir.read("migration-report.md");
    for (const char* channel : {"general", "announcements", "ideas", "no-category", "bot-feed", "support",
                                "mentions", "notices", "staff-room"})
        EXPECT_NE(report.find(std::string("| #") + channel + " |"), std::string::npos) << channel << "\n" << report;
}

// The number a phrase of the output gives: "Start copying 123 messages" -> 123 for "Start copying ".
long number_after(const std::string& out, const std::string& phrase) {
    const auto at = out.find(phrase);
    if (at == std::string::npos) return -1;
    return std::stol(out.substr(at + phrase.size()));
}

// The community an uninterrupted copy of the sample makes, once per test program.
const Community& uninterrupted_copy() {
    static const Community community = [] {
        StandInsThread services;
        TempDir dir;
        copy_structure(dir, services);
        run_server_copy(dir, services, 1);
        return community_of(services);
    }();
    return community;
}

TEST(EndToEndServerHistory, ThreeAtOnceMakesTheCommunityOneAtATimeMakesAndARerunPostsNothing) {
    const Community& one_at_a_time = uninterrupted_copy();
    ASSERT_GE(one_at_a_time.size(), 7u);

    StandInsThread services;
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(copy_structure(dir, services));
    {
        PtySession tool(tool_path(), dir.str(), services.env());
        ASSERT_NO_FATAL_FAILURE(start_server_copy(tool, 3));
        ASSERT_TRUE(tool.wait_for("Server history copied: ", 120s)) << tool.output();
        ASSERT_TRUE(tool.wait_for("Select an option")) << tool.output();
        // The channel the reader may not read is reported with the service's reason; the
        // others were copied all the same.
        const std::string& out = tool.output();
        EXPECT_NE(out.find("cannot be read: 403 Forbidden"), std::string::npos) << out;
        EXPECT_NE(out.find("#general: "), std::string::npos) << out;
        EXPECT_NE(out.find("#staff-room: channel #staff-room: 403 Forbidden (error code: 50001): Missing Access"), std::string::npos) << out;
        // The scan and the copy walk the history the same way, so the estimate is what is
        // posted: threads, forum posts and runs of system messages included.
        const long estimated = number_after(out, "Start copying ");
        EXPECT_GT(estimated, 100);
        EXPECT_EQ(number_after(out, "Server history copied: "), estimated) << out;
        tool.send("q\r");
        EXPECT_EQ(tool.wait_exit(), 0);
    }
    expect_same_community(community_of(services), one_at_a_time);

    expect_report_lists_every_channel(dir);

    ASSERT_NO_FATAL_FAILURE(expect_nothing_new(dir, services));
    expect_same_community(community_of(services), one_at_a_time);
}

// New messages in a channel and in a thread copied before: the rerun posts exactly those, the
// thread's after the channel's, between a "(continued)" marker and the end marker; also when
// that rerun is killed inside the continued section and run once more.
TEST(EndToEndServerHistory, ARerunCopiesOnlyWhatIsNewAndContinuesAThread) {
    struct Row {
        const char* name;
        std::optional<std::size_t> kill_after;  // posts of the rerun, then a kill and one more run
    };
    const std::vector<Row> rows{
        {"uninterrupted", std::nullopt},
        {"killed after the continued marker", 2},
        {"killed after the thread's first new message", 3},
        {"killed after the thread's last new message", 5},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        StandInsThread services;
        TempDir dir;
        ASSERT_NO_FATAL_FAILURE(copy_structure(dir, services));
        ASSERT_NO_FATAL_FAILURE(run_server_copy(dir, services, 3));
        const Community before = community_of(services);
        const std::size_t posts_before = post_count(services);

        services.inspect_source([](sandbox::discord::Service& s) {
            const auto channel_id = [&](const std::string& name) {
                for (const auto& [id, channel] : s.store().channels)
                    if (channel.name == name) return id;
                return sandbox::discord::Id{0};
            };
            sandbox::discord::StoredMessage added;
            added.author_id = s.store().channel(channel_id("general"))->messages.front().author_id;
            added.id = 1250000000000000001ULL;
            added.content = "News since the first copy";
            s.store().add_message(channel_id("general"), added);
            for (int i = 0; i < 3; ++i) {
                added.id = 1250000000000000002ULL + static_cast<std::uint64_t>(i) * 4194304;
                added.content = "A late answer in the thread, " + std::to_string(i + 1);
                s.store().add_message(channel_id("Design discussion"), added);
            }
            return 0;
        });
        if (row.kill_after) {
            PtySession tool(tool_path(), dir.str(), services.env());
            ASSERT_NO_FATAL_FAILURE(start_server_copy(tool, 3));
            ASSERT_NO_FATAL_FAILURE(wait_for_community_posts(tool, services, posts_before + *row.kill_after));
            tool.signal(SIGKILL);
            ASSERT_EQ(tool.wait_exit(), 128 + SIGKILL) << "the copy had ended before the kill";
            ASSERT_NO_FATAL_FAILURE(finish_after_kill(dir, services));
        } else {
            ASSERT_NO_FATAL_FAILURE(run_server_copy(dir, services, 3));
        }

        Community after = community_of(services);
        for (const auto& [channel, posts] : before) {
            ASSERT_GE(after[channel].size(), posts.size()) << channel;
            EXPECT_TRUE(std::equal(posts.begin(), posts.end(), after[channel].begin())) << channel;
            if (channel != "general") {
                EXPECT_EQ(after[channel].size(), posts.size()) << channel;
            }
        }
        const auto& general = after["general"];
        const std::vector<std::string> added(general.begin() + static_cast<long>(before.at("general").size()),
                                             general.end());
        const std::vector<std::string> expected{
            "News since the first copy", "> <<< THREAD: **Design discussion** (continued) >>>",
            "A late answer in the thread, 1", "A late answer in the thread, 2", "A late answer in the thread, 3",
            "> <<< END OF THREAD >>>"};
        ASSERT_EQ(added.size(), expected.size()) << ::testing::PrintToString(added);
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_NE(added[i].find(expected[i]), std::string::npos) << i << ": " << added[i];

        ASSERT_NO_FATAL_FAILURE(expect_nothing_new(dir, services));
    }
}

// Kills spread over a three-at-once run, some at seeded sub-millisecond offsets after a post so
// that they land inside state saves and inside threads; each followed by another run of entry 8.
TEST(EndToEndServerHistory, KilledAnywhereAndRunAgainEveryChannelIsCopiedExactlyOnce) {
    const Community& reference = uninterrupted_copy();
    StandInsThread services;
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(copy_structure(dir, services));

    std::vector<std::pair<std::size_t, std::chrono::microseconds>> points = {
        {1, 0us}, {4, 0us}, {9, 0us}, {30, 0us}, {75, 0us}, {140, 0us}, {220, 0us}};
    std::mt19937 seeded(20261216);
    for (auto [low, high] : {std::pair{10, 60}, std::pair{80, 200}, std::pair{230, 330}})
        points.push_back({std::uniform_int_distribution<std::size_t>(low, high)(seeded),
                          std::chrono::microseconds(std::uniform_int_distribution<int>(0, 999)(seeded))});
    std::sort(points.begin(), points.end());

    for (const auto& [posts, offset] : points) {
        SCOPED_TRACE("killed at post " + std::to_string(posts) + " + " + std::to_string(offset.count()) + " us");
        PtySession tool(tool_path(), dir.str(), services.env());
        ASSERT_NO_FATAL_FAILURE(start_server_copy(tool, 3));
        ASSERT_NO_FATAL_FAILURE(wait_for_community_posts(tool, services, posts));
        std::this_thread::sleep_for(offset);
        tool.signal(SIGKILL);
        ASSERT_EQ(tool.wait_exit(), 128 + SIGKILL) << "the copy had ended before the kill";
        ASSERT_NO_THROW((void)testing_support::read_state(dir.str())) << dir.read("state.json");
    }
    ASSERT_NO_FATAL_FAILURE(run_server_copy(dir, services, 3));
    expect_same_community(community_of(services), reference);
    expect_report_lists_every_channel(dir);
}

// The target's faults: none but those `arm` sets.
void set_corvane_faults(StandInsThread& services, const std::function<void(sandbox::Faults&)>& arm) {
    services.inspect([&](sandbox::corvane::Service& s) {
        s.faults().clear();
        arm(s.faults());
        return 0;
    });
}

// A three-at-once run of entry 8 whose target starts failing as `arm` says once the community
// holds `posts` posts: it must end with `stop_line`, every channel stopped, having sent no more
// than one post per running channel after the faults were armed. Use with
// ASSERT_NO_FATAL_FAILURE.
void stopped_mid_copy(const TempDir& dir, StandInsThread& services, std::size_t posts,
                      const std::function<void(sandbox::Faults&)>& arm, const std::string& stop_line) {
    PtySession tool(tool_path(), dir.str(), services.env());
    ASSERT_NO_FATAL_FAILURE(start_server_copy(tool, 3));
    ASSERT_NO_FATAL_FAILURE(wait_for_community_posts(tool, services, posts));
    const std::size_t logged = services.inspect([&](sandbox::corvane::Service& s) {
        arm(s.faults());
        return s.requests().entries().size();
    });
    ASSERT_TRUE(tool.wait_for(stop_line, 60s)) << tool.output();
    ASSERT_TRUE(tool.wait_for("Select an option")) << tool.output();
    // What the running channels had under way when the stop came, and nothing after.
    const std::size_t posts_after = services.inspect([logged](sandbox::corvane::Service& s) {
        std::size_t n = 0;
        const auto& entries = s.requests().entries();
        for (std::size_t i = logged; i < entries.size(); ++i) n += entries[i].method == "POST";
        return n;
    });
    EXPECT_LE(posts_after, 3u);
    tool.send("q\r");
    EXPECT_EQ(tool.wait_exit(), 0);
}

// A refused Corvane token stops every channel at once with one line; the next run, with the
// token accepted again, finishes the copy exactly once.
TEST(EndToEndServerHistory, ARefusedTokenStopsEveryChannelAndTheNextRunFinishes) {
    const Community& reference = uninterrupted_copy();
    StandInsThread services;
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(copy_structure(dir, services));
    ASSERT_NO_FATAL_FAILURE(stopped_mid_copy(
        dir, services, 60, [](sandbox::Faults& f) { f.fail(sandbox::FaultTarget(-1), 401); },
        "Server history migration stopped: the Corvane token was refused"));
    set_corvane_faults(services, [](sandbox::Faults&) {});
    ASSERT_NO_FATAL_FAILURE(run_server_copy(dir, services, 3));
    expect_same_community(community_of(services), reference);
}

// A state that cannot be saved (here a file-size limit the journal outgrows) stops the copy
// with one line naming state.json; the next run adopts the post whose mapping was lost.
TEST(EndToEndServerHistory, AFailedSaveStopsTheCopyAndTheNextRunFinishesExactlyOnce) {
    const Community& reference = uninterrupted_copy();
    StandInsThread services;
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(copy_structure(dir, services));
    {
        PtySession tool(tool_path(), dir.str(), services.env());
        ASSERT_NO_FATAL_FAILURE(start_server_copy(tool, 3));
        ASSERT_NO_FATAL_FAILURE(wait_for_community_posts(tool, services, 50));
        const auto journal = std::filesystem::path(dir.str()) / "state.json.journal";
        std::error_code ignored;
        const auto size = std::filesystem::file_size(journal, ignored);
        const rlimit limit{static_cast<rlim_t>(size), static_cast<rlim_t>(size)};
        ASSERT_EQ(::prlimit(tool.pid(), RLIMIT_FSIZE, &limit, nullptr), 0);
        ASSERT_TRUE(tool.wait_for("Server history migration stopped: Cannot save ", 60s)) << tool.output();
        ASSERT_TRUE(tool.wait_for("state.json")) << tool.output();
        ASSERT_TRUE(tool.wait_for("Select an option")) << tool.output();
        const std::size_t stopped_at = post_count(services);
        std::this_thread::sleep_for(300ms);
        tool.pump();
        EXPECT_EQ(post_count(services), stopped_at) << "posted after the failed save";
        tool.send("q\r");
        EXPECT_EQ(tool.wait_exit(), 0);
    }
    ASSERT_NO_FATAL_FAILURE(run_server_copy(dir, services, 3));
    expect_same_community(community_of(services), reference);
}

// The sample's private thread ("Moderators only" under #support) is named with its channel
// in the estimates and left out, unless the operator says yes to the question that follows;
// either way the copy posts what the estimate it starts from counts.
TEST(EndToEndServerHistory, APrivateThreadIsNamedAndCopiedOnlyWhenAskedFor) {
    struct Row {
        const char* name;
        const char* answer;
        bool copied;
    };
    const Row rows[] = {
        {"left out by default", "", false},
        {"copied after a yes", "y", true},
    };
    std::map<bool, long> estimates;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        StandInsThread services;
        TempDir dir;
        ASSERT_NO_FATAL_FAILURE(copy_structure(dir, services));
        PtySession tool(tool_path(), dir.str(), services.env());
        ASSERT_TRUE(tool.wait_for("Select an option")) << tool.output();
        tool.send("8\r");
        ASSERT_TRUE(tool.wait_for("Channels to copy")) << tool.output();
        tool.send("\r");
        ASSERT_TRUE(tool.wait_for("Server History Estimates", 60s)) << tool.output();
        ASSERT_TRUE(tool.wait_for("#support: 1 private thread not copied")) << tool.output();
        ASSERT_TRUE(tool.wait_for("Copy 1 private thread into its public channel? [y/n] (n): ")) << tool.output();
        tool.send(std::string(row.answer) + "\r");
        ASSERT_TRUE(tool.wait_for("Channels at the same time", 60s)) << tool.output();
        tool.send("3\r");
        ASSERT_TRUE(tool.wait_for("Start copying")) << tool.output();
        tool.send("y\r");
        ASSERT_TRUE(tool.wait_for("Server history copied: ", 120s)) << tool.output();
        ASSERT_TRUE(tool.wait_for("Select an option")) << tool.output();
        const std::string& out = tool.output();
        const long estimated = number_after(out, "Start copying ");
        EXPECT_EQ(number_after(out, "Server history copied: "), estimated) << out;
        estimates[row.copied] = estimated;
        // Named once: the estimates shown again after a yes count it in.
        EXPECT_EQ(out.find("private thread not copied"), out.rfind("private thread not copied")) << out;
        tool.send("q\r");
        EXPECT_EQ(tool.wait_exit(), 0);

        const auto support = community_of(services)["support"];
        const bool posted = std::any_of(support.begin(), support.end(),
                                        [](const std::string& post) { return post.find("Private note") != std::string::npos; });
        EXPECT_EQ(posted, row.copied) << ::testing::PrintToString(support);
    }
    EXPECT_EQ(estimates[true], estimates[false] + 1);
}

// Two source channels mapped to one target (as a state written before links were one to one
// may hold): entry 8 names both and copies neither while both are chosen.
TEST(EndToEndServerHistory, TwoChannelsWithOneTargetAreNotCopiedTogether) {
    const std::string general = "1191168960364544001";
    const std::string support = "1191168960364544009";
    StandInsThread services;
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(copy_structure(dir, services));
    Json state = testing_support::read_state(dir.str());
    ASSERT_TRUE(state["channels"].contains(general)) << state.dump();
    state["channels"][support] = state["channels"][general];
    std::filesystem::remove(std::filesystem::path(dir.str()) / "state.json.journal");
    dir.write("state.json", state.dump());

    PtySession tool(tool_path(), dir.str(), services.env());
    ASSERT_TRUE(tool.wait_for("Select an option")) << tool.output();
    tool.send("8\r");
    ASSERT_TRUE(tool.wait_for("Channels to copy")) << tool.output();
    tool.send("\r");
    ASSERT_TRUE(tool.wait_for("#general (1) and #support (")) << tool.output();
    ASSERT_TRUE(tool.wait_for(") would both be copied into #general: choose one of them.")) << tool.output();
    ASSERT_TRUE(tool.wait_for("Channels to copy")) << tool.output();
    tool.send("B\r");
    ASSERT_TRUE(tool.wait_for("Select an option")) << tool.output();
    EXPECT_EQ(tool.output().find("Scanning history"), std::string::npos) << tool.output();
    tool.send("q\r");
    EXPECT_EQ(tool.wait_exit(), 0);
    EXPECT_EQ(post_count(services), 0u);
}

// A post as "<author>: <head>\n<text>", whether the webhook made it under the author's name or the
// bot with an author line: a reply goes by the bot, and one posted before the message it answers
// has no link, so it goes by the webhook.
std::string by_author(std::string post) {
    const auto first_break = post.find('\n');
    const std::string author_line = "\n-# · ";
    if (first_break != std::string::npos && post.compare(first_break, author_line.size(), author_line) == 0) {
        const auto end = post.find('\n', first_break + 1);
        const std::string author = post.substr(first_break + author_line.size(), end - first_break - author_line.size());
        const std::string head = post.substr(post.find(": ") + 2, first_break - post.find(": ") - 2);
        std::string out = author;  // built with += (the house note on -Wrestrict)
        out += ": ";
        out += head;
        if (end != std::string::npos) out += post.substr(end);
        return out;
    }
    const std::string via = " (via Discord): ";
    if (const auto at = post.find(via); at != std::string::npos && at < first_break) post.erase(at, via.size() - 2);
    return post;
}

// Each channel's posts in any order, what "every message once" means when a message that failed
// is posted by a later run, after those copied since: a reply's link is left out (a reply posted
// before the message it answers has none), and so are the end markers and the "(continued)"
// markers a thread's retried message is posted between.
Community in_any_order(Community community) {
    for (auto& [channel, posts] : community) {
        std::erase_if(posts, [](const std::string& post) {
            return post.ends_with("> <<< END OF THREAD >>>") || post.find(" (continued) >>>") != std::string::npos;
        });
        for (auto& post : posts) {
            const auto at = post.find(" (reply to post ");
            if (at != std::string::npos) post.resize(at);
            post = by_author(std::move(post));
        }
        std::sort(posts.begin(), posts.end());
    }
    return community;
}

// A storm of 500s on the webhook's posts: each channel it hits stops after five messages in a
// row, saying so; the rest go on. The next run posts every message that failed, exactly once.
TEST(EndToEndServerHistory, AServerErrorStormLeavesNothingMissingAndNothingDoubledAfterARerun) {
    const Community& reference = uninterrupted_copy();
    StandInsThread services;
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(copy_structure(dir, services));
    set_corvane_faults(services, [](sandbox::Faults& faults) {
        faults.fail(sandbox::FaultTarget(40, "POST", "/webhooks/{webhook_id}/{token}"), 500);
    });
    {
        PtySession tool(tool_path(), dir.str(), services.env());
        ASSERT_NO_FATAL_FAILURE(start_server_copy(tool, 3));
        ASSERT_TRUE(tool.wait_for("Server history copied: ", 120s)) << tool.output();
        ASSERT_TRUE(tool.wait_for("Select an option")) << tool.output();
        EXPECT_NE(tool.output().find("Stopped copying this channel: 5 messages in a row failed"), std::string::npos)
            << tool.output();
        tool.send("q\r");
        EXPECT_EQ(tool.wait_exit(), 0);
    }
    set_corvane_faults(services, [](sandbox::Faults&) {});
    ASSERT_NO_FATAL_FAILURE(run_server_copy(dir, services, 3));
    expect_same_community(in_any_order(community_of(services)), in_any_order(reference));
    ASSERT_NO_FATAL_FAILURE(expect_nothing_new(dir, services));
}

// The target's edge answers with the web page of a banned address: every channel stops at once,
// and nothing more is sent; the next run finishes, every post once and in order.
TEST(EndToEndServerHistory, ABanPageStopsEveryChannelAtOnceAndTheNextRunFinishes) {
    const Community& reference = uninterrupted_copy();
    StandInsThread services;
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(copy_structure(dir, services));
    ASSERT_NO_FATAL_FAILURE(stopped_mid_copy(dir, services, 40,
                                             [](sandbox::Faults& f) { f.banned(sandbox::FaultTarget(-1)); },
                                             "Server history migration stopped: 429 Too Many Requests"));
    set_corvane_faults(services, [](sandbox::Faults&) {});
    ASSERT_NO_FATAL_FAILURE(run_server_copy(dir, services, 3));
    expect_same_community(community_of(services), reference);
}

}  // namespace
