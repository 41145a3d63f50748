/*
 * Checks how messages with files are written as multipart forms. Each test sends through the
 * client to a scripted server, then takes the recorded body apart with a small parser and compares
 * the parts. The first part holds the JSON payload and the files follow in order, tied to it by
 * their index. The tests also cover a retried upload and the cleaning of file names.
 */
#include "corvane/http.hpp"

#include <gtest/gtest.h>

#include "corvane/file.hpp"
#include "corvane/support/scripted_rest.hpp"

namespace corvane {
namespace {

struct Part {
    std::string name;
    std::optional<std::string> filename;
    std::optional<std::string> content_type;
    std::string value;
};

// Finds key=" and returns what lies before the next quote, or nullopt if the key is missing. No
// escapes are handled, so a quote inside a value would cut it short.
std::optional<std::string> header_param(const std::string& headers, const std::string& key) {
    auto at = headers.find(key + "=\"");
    if (at == std::string::npos) return std::nullopt;
    at += key.size() + 2;
    return headers.substr(at, headers.find('"', at) - at);
}

// Just enough of RFC 7578 to read back what the client wrote.
std::vector<Part> parse_form(const std::string& content_type, const std::string& body) {
    // The form separates parts with "--" plus the boundary. The boundary is taken as everything
    // after "boundary=" (9 characters), so it must come last in the header and stand without
    // quotes.
    const std::string boundary = "--" + content_type.substr(content_type.find("boundary=") + 9);
    std::vector<Part> parts;
    std::size_t pos = body.find(boundary);
    while (pos != std::string::npos) {
        pos += boundary.size();
        // The delimiter followed by "--" closes the form.
        if (body.compare(pos, 2, "--") == 0) break;
        pos += 2;  // CRLF after the delimiter
        auto head_end = body.find("\r\n\r\n", pos);
        std::string head = body.substr(pos, head_end - pos);
        // The line break before a delimiter belongs to the delimiter, so it is searched for as one
        // piece and kept out of the value. An empty file then yields next = head_end + 4 and a
        // length of 0.
        auto next = body.find("\r\n" + boundary, head_end);
        Part part;
        // The leading space keeps the search from matching the tail of "filename".
        part.name = header_param(head, " name").value_or("");
        part.filename = header_param(head, "filename");
        if (auto ct = head.find("Content-Type: "); ct != std::string::npos) {
            part.content_type = head.substr(ct + 14, head.find("\r\n", ct) - ct - 14);
        }
        part.value = body.substr(head_end + 4, next - head_end - 4);
        parts.push_back(part);
        pos = next + 2;
    }
    return parts;
}

class Multipart : public ::testing::Test {
protected:
    // Declared first so that the clock speed is in force before the server and client exist and
    // until both are gone.
    net::ScopedClockSpeed fast_{20};
    testing::ScriptedRest server_;
    HTTPClient http_{"multipart-test-token-0123456789", true, server_.api_url()};
};

TEST_F(Multipart, PayloadFirstThenOneFilePartPerRecord) {
    // The second file needs the explicit length 6, or the string would end at its leading NUL. Its
    // line break and dashes imitate the start of a delimiter, and the third file is empty.
    std::vector<AttachmentRecord> files{{"PNGDATA", "a.png"}, {std::string("\0\r\n--x", 6), "b.txt"}, {"", "c"}};
    Json reference = {{"message_id", "42"}};
    net::run(http_.send_message(7, "hi", std::nullopt, files, reference));

    const auto& r = server_.last();
    EXPECT_EQ(r.target, "/v1/channels/7/messages");
    auto content_type = r.headers.get("Content-Type").value_or("");
    ASSERT_TRUE(content_type.starts_with("multipart/form-data; boundary=")) << content_type;
    auto parts = parse_form(content_type, r.body);
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts[0].name, "payload_json");
    EXPECT_EQ(parts[0].filename, std::nullopt);
    EXPECT_EQ(parts[0].content_type, "application/json");
    EXPECT_EQ(parts[0].value,
              R"({"content":"hi","message_reference":{"message_id":"42"},"attachments":[)"
              R"({"id":0,"filename":"a.png"},{"id":1,"filename":"b.txt"},{"id":2,"filename":"c"}]})");
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(i);
        // Part 0 is the payload, so file i sits at i + 1, while its form name and attachment id
        // both use i.
        EXPECT_EQ(parts[i + 1].name, "files[" + std::to_string(i) + "]");
        EXPECT_EQ(parts[i + 1].filename, files[i].filename);
        EXPECT_EQ(parts[i + 1].value, files[i].data) << "bytes go out unchanged";
    }
}

// A 429 is the refusal a post is retried after (nothing was made).
TEST_F(Multipart, RetrySendsTheSameBytes) {
    server_.push(429, R"({"retry_after":0.01})");
    server_.push(200, R"({"id":"1"})");
    File upload(Bytes("hello"), "h.txt", true);
    std::vector<AttachmentRecord> files{upload.to_dict()};
    net::run(http_.send_message(7, std::nullopt, std::nullopt, files));
    ASSERT_EQ(server_.requests().size(), 2u);
    const auto& first = server_.requests()[0].request;
    const auto& second = server_.requests()[1].request;
    // Equal bodies include the delimiters, so the retry must reuse the boundary too.
    EXPECT_EQ(first.body, second.body);
    EXPECT_EQ(first.headers.get("Content-Type"), second.headers.get("Content-Type"));
    auto parts = parse_form(*second.headers.get("Content-Type"), second.body);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].value, R"({"attachments":[{"id":0,"filename":"SPOILER_h.txt"}]})");
    EXPECT_EQ(parts[1].filename, "SPOILER_h.txt");
}

// Attachment records come from elsewhere (a Discord attachment's name): the name written into
// the form and into the payload is the upload name, control characters replaced.
TEST_F(Multipart, RecordNamesGoOutAsUploadNames) {
    // A raw line break in the name would end the part's header line early. CR and LF each become
    // one underscore, and an empty name becomes "untitled".
    std::vector<AttachmentRecord> files{{"A", "evil\r\nname.png"}, {"B", ""}};
    net::run(http_.send_message(7, std::nullopt, std::nullopt, files));
    auto parts = parse_form(*server_.last().headers.get("Content-Type"), server_.last().body);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].value, R"({"attachments":[{"id":0,"filename":"evil__name.png"},{"id":1,"filename":"untitled"}]})");
    EXPECT_EQ(parts[1].filename, "evil__name.png");
    EXPECT_EQ(parts[2].filename, "untitled");
}

}  // namespace
}  // namespace corvane
