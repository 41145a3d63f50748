#include "src/corvane_bot/post_split.hpp"

#include <algorithm>
#include <optional>
#include <tuple>
#include <utility>

#include "src/utf8.hpp"

namespace gravlin {

std::size_t post_length(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++count) (void)decode_utf8(text, i);
    return count;
}

namespace {

constexpr std::string_view FENCE = "```";
constexpr std::string_view CLOSING_FENCE = "\n```";
// A longer "language" is no language; reopening with it could leave a post no room.
constexpr std::size_t LONGEST_TAG = 24;

// Where a body is cut to fit `room`: the cut, and how much of the body it uses up (the break
// it is made at is dropped). 0 when nothing of the body fits before a break.
std::pair<std::size_t, std::size_t> choose_cut(std::string_view body, std::size_t room) {
    const std::string_view window = utf8_prefix(body, room);
    // A break just past the room still ends this post: the post then holds the room exactly.
    const std::string_view reach = body.substr(0, window.size() + 1);
    std::size_t cut = reach.rfind('\n');
    if (cut == std::string_view::npos || cut == 0) cut = reach.rfind(' ');
    if (cut == std::string_view::npos || cut == 0) return {window.size(), window.size()};
    return {cut, cut + 1};
}

bool is_tag(std::string_view word) {
    if (word.empty() || word.size() > LONGEST_TAG) return false;
    for (const char c : word) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
                        c == '-' || c == '_' || c == '#' || c == '.';
        if (!ok) return false;
    }
    return true;
}

// Whether a fenced code block is open, as the services read fences: every run of three or more
// backticks opens or closes one. A block opened with a language right after its fence, alone on
// that line, names it.
struct Fence {
    bool open = false;
    std::string tag;
    std::optional<std::size_t> opened_at;  // where it opened in the text last followed, if there

    void follow(std::string_view text) {
        opened_at.reset();
        for (std::size_t i = 0; (i = text.find(FENCE, i)) != std::string_view::npos;) {
            std::size_t end = i;
            while (end < text.size() && text[end] == '`') ++end;
            open = !open;
            if (open) {
                const std::size_t eol = text.find('\n', end);
                const std::string_view word = text.substr(end, eol == std::string_view::npos ? 0 : eol - end);
                tag = is_tag(word) ? std::string(word) : std::string();
                opened_at = i;
            }
            i = end;
        }
    }
};

// A cut that falls inside a code block closes it in this post and opens it again in the next,
// so that no post shows code as text, or text as code.
struct Cut {
    std::size_t cut = 0;
    std::size_t used = 0;
    Fence after;          // the fences once the body up to the cut is in
    bool closes = false;  // this post closes a block the next one reopens
};

// The cut for `room`, leaving room for a closing fence when it falls inside a block that
// `next_room` (the next post's room) can reopen; `fence` is the state where `body` starts.
Cut cut_keeping_code(std::string_view body, std::size_t room, const Fence& fence, std::size_t next_room) {
    Cut out;
    std::tie(out.cut, out.used) = choose_cut(body, room);
    out.after = fence;
    out.after.follow(body.substr(0, out.cut));
    out.closes = out.after.open && room > CLOSING_FENCE.size() + 1 &&
                 next_room > FENCE.size() + LONGEST_TAG + 1 + CLOSING_FENCE.size() + 1;
    if (!out.closes) return out;
    std::tie(out.cut, out.used) = choose_cut(body, room - CLOSING_FENCE.size());
    out.after = fence;
    out.after.follow(body.substr(0, out.cut));
    // Cut inside the line that opens the block: the whole block goes to the next post.
    const auto opened = out.after.opened_at;
    if (out.after.open && opened && *opened > 0 &&
        body.substr(*opened, out.cut - *opened).find('\n') == std::string_view::npos) {
        out.cut = out.used = *opened;
        out.after = fence;
        out.after.follow(body.substr(0, out.cut));
    }
    return out;
}

}  // namespace

std::vector<std::string> split_post(std::string_view head, std::string_view body, std::size_t limit,
                                    std::string_view continuation) {
    // A continuation that leaves no room for the body would never let the split end.
    if (post_length(continuation) >= limit) continuation = {};
    std::vector<std::string> posts;
    std::string current(head);
    std::size_t room = limit > post_length(head) ? limit - post_length(head) : 0;
    bool first = true;
    Fence fence;
    const auto next_post = [&] {
        posts.push_back(std::move(current));
        current.assign(continuation);
        room = limit - post_length(continuation);
        first = false;
    };
    while (true) {
        if (utf8_prefix(body, room).size() == body.size()) {
            current.append(body);
            posts.push_back(std::move(current));
            break;
        }
        // A block is closed and reopened only where both posts keep room for some of the body.
        const std::size_t next_room = limit - post_length(continuation);
        auto [cut, used, after, closes] = cut_keeping_code(body, room, fence, next_room);
        // A head that leaves no room: it goes out alone, and the body follows.
        if (cut == 0 && first && !current.empty()) {
            next_post();
            continue;
        }
        if (cut == 0) {
            // A limit too small for even one code point: never loop for ever.
            cut = used = utf8_prefix(body, 1).size();
            after = fence;
            after.follow(body.substr(0, cut));
        }
        current.append(body.substr(0, cut));
        const bool reopen = closes && after.open;
        if (reopen) current.append(CLOSING_FENCE);
        next_post();
        if (reopen) {
            std::string opening(FENCE);
            opening += after.tag;
            opening += '\n';
            current.append(opening);
            room -= post_length(opening);
        }
        fence = std::move(after);
        body.remove_prefix(used);
        if (body.empty()) break;
    }
    // A later post of nothing but blanks and line breaks would show as an empty message.
    const auto blank = [&](const std::string& post) {
        return post.find_first_not_of(" \t\r\n", continuation.size()) == std::string::npos;
    };
    posts.erase(std::remove_if(posts.begin() + 1, posts.end(), blank), posts.end());
    return posts;
}

bool keep_first_posts(std::vector<std::string>& posts, std::size_t most, std::string_view note, std::size_t limit) {
    most = std::max<std::size_t>(most, 1);
    if (posts.size() <= most) return false;
    posts.resize(most);
    std::string& last = posts.back();
    const std::size_t room = post_length(note) + 1;
    if (post_length(last) + room > limit) last = split_post({}, last, limit > room ? limit - room : 1).front();
    last += '\n';
    last += note;
    return true;
}

}  // namespace gravlin
