#include "src/corvane_bot/post_split.hpp"

#include "src/utf8.hpp"

namespace gravlin {

std::size_t post_length(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++count) (void)decode_utf8(text, i);
    return count;
}

std::vector<std::string> split_post(std::string_view head, std::string_view body, std::size_t limit,
                                    std::string_view continuation) {
    // A continuation that leaves no room for the body would never let the split end.
    if (post_length(continuation) >= limit) continuation = {};
    std::vector<std::string> posts;
    std::string current(head);
    std::size_t room = limit > post_length(head) ? limit - post_length(head) : 0;
    bool first = true;
    const auto next_post = [&] {
        posts.push_back(std::move(current));
        current.assign(continuation);
        room = limit - post_length(continuation);
        first = false;
    };
    while (true) {
        const std::string_view window = utf8_prefix(body, room);
        if (window.size() == body.size()) {
            current.append(body);
            posts.push_back(std::move(current));
            break;
        }
        // The cut, and how much of the body it uses up (the break itself is dropped). A break
        // just past the room still ends this post: the post then holds the room exactly.
        const std::string_view reach = body.substr(0, window.size() + 1);
        std::size_t cut = reach.rfind('\n');
        if (cut == std::string_view::npos || cut == 0) cut = reach.rfind(' ');
        std::size_t used = cut + 1;
        if (cut == std::string_view::npos || cut == 0) {
            cut = window.size();
            used = cut;
        }
        // A head that leaves no room: it goes out alone, and the body follows.
        if (cut == 0 && first && !current.empty()) {
            next_post();
            continue;
        }
        if (cut == 0) {
            // A limit too small for even one code point: never loop for ever.
            cut = used = utf8_prefix(body, 1).size();
        }
        current.append(body.substr(0, cut));
        next_post();
        body.remove_prefix(used);
        if (body.empty()) break;
    }
    return posts;
}

}  // namespace gravlin
