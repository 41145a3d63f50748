/*
 * Feeds the multipart parser first with a body from the project's own writer, to get the same
 * parts back, and then with broken bodies, each of which must throw std::invalid_argument.
 */
#include "sandbox/corvane/form_data.hpp"

#include <gtest/gtest.h>

#include "net/multipart.hpp"

namespace sandbox::corvane {
namespace {

TEST(CorvaneFormData, ReadsWhatTheMultipartWriterProduces) {
    net::Multipart form("XyZ-boundary");
    form.add_field("payload_json", R"({"content":"hi"})", "application/json");
    // The content looks like a delimiter up to its last letter and ends in a NUL, so a parser that
    // matches loosely or treats data as a C string would cut it short. The length of 20 is given
    // because the constructor without one stops at the NUL.
    const std::string binary("\x89PNG\r\n--XyZ-boundar\0y", 20);
    form.add_file("files[0]", "a \"quoted\" name.png", binary);
    form.add_file("files[1]", "b.txt", "");

    const auto parts = parse_form_data(form.content_type(), form.body());
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].name, "payload_json");
    EXPECT_FALSE(parts[0].filename);
    EXPECT_EQ(parts[0].content_type, "application/json");
    EXPECT_EQ(parts[0].data, R"({"content":"hi"})");
    EXPECT_EQ(parts[1].name, "files[0]");
    EXPECT_EQ(parts[1].filename, "a \"quoted\" name.png");
    EXPECT_EQ(parts[1].data, binary);
    EXPECT_EQ(parts[2].filename, "b.txt");
    EXPECT_EQ(parts[2].data, "");
}

TEST(CorvaneFormData, RejectsMalformedBodies) {
    const std::string ok_type = "multipart/form-data; boundary=B";
    struct Row {
        const char* name;
        std::string type;
        std::string body;
    };
    // The last two rows differ in where the body breaks off: one after the part's data, with no
    // closing delimiter, the other before the blank line that ends the headers.
    const Row rows[] = {
        {"not multipart", "application/json", "{}"},
        {"no boundary", "multipart/form-data", "--B--"},
        {"no delimiter", ok_type, "hello"},
        {"part without name", ok_type, "--B\r\nContent-Disposition: form-data\r\n\r\nx\r\n--B--"},
        {"unterminated", ok_type, "--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nx"},
        {"headers never end", ok_type, "--B\r\nContent-Disposition: form-data; name=\"a\"\r\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_THROW(parse_form_data(row.type, row.body), std::invalid_argument);
    }
}

}  // namespace
}  // namespace sandbox::corvane
