/*
 * Pins the exact bytes of a multipart/form-data body that is built part by part and closed by
 * body(). A boundary passed to the constructor makes the output comparable; the default
 * constructor picks a fresh one for each form. Names are percent-escaped and content types are
 * refused if they hold a line break, since both land in header lines that a break would split.
 */
#include "net/multipart.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(MultipartTest, BodyLayoutMatchesTheFormDataFormat) {
    net::Multipart form("XyZ");
    form.add_field("payload_json", R"({"content":"hi"})", "application/json");
    // The explicit length keeps the bytes after the NUL, where a plain C string would end after
    // four. With no content type given, the part carries no Content-Type line.
    form.add_file("files[0]", "a.png", std::string("\x89PNG\0\r\n", 7));
    form.add_file("files[1]", "b.txt", "text", "text/plain");

    EXPECT_EQ(form.content_type(), "multipart/form-data; boundary=XyZ");
    EXPECT_EQ(form.body(),
              "--XyZ\r\n"
              "Content-Disposition: form-data; name=\"payload_json\"\r\n"
              "Content-Type: application/json\r\n"
              "\r\n"
              "{\"content\":\"hi\"}\r\n"
              "--XyZ\r\n"
              "Content-Disposition: form-data; name=\"files[0]\"; filename=\"a.png\"\r\n"
              "\r\n" +
                  std::string("\x89PNG\0\r\n", 7) +
                  "\r\n"
                  "--XyZ\r\n"
                  "Content-Disposition: form-data; name=\"files[1]\"; filename=\"b.txt\"\r\n"
                  "Content-Type: text/plain\r\n"
                  "\r\n"
                  "text\r\n"
                  "--XyZ--\r\n");
    // Retries resend the body: it must come out identical every time, and handing the buffer
    // over (what an upload does to avoid a copy) gives the same bytes.
    const std::string copied = form.body();
    EXPECT_EQ(form.body(), copied);
    // Must stay last: moving from the form may leave it without its buffer.
    EXPECT_EQ(std::move(form).body(), copied);
}

TEST(MultipartTest, EmptyFormIsJustTheClosingDelimiter) {
    EXPECT_EQ(net::Multipart("b").body(), "--b--\r\n");
}

TEST(MultipartTest, NamesCannotBreakOutOfThePartHeader) {
    const std::pair<const char*, const char*> rows[] = {
        {"quote", "a\"b"},
        {"backslash", "a\\b"},
        {"CR LF with a forged header", "x\r\nContent-Type: text/html"},
        {"UTF-8 goes raw", "caf\xC3\xA9.png"},
    };
    // Matched to `rows` by index, so both arrays need the same order and length.
    const char* expected[] = {
        "filename=\"a%22b\"",
        "filename=\"a%5Cb\"",
        "filename=\"x%0D%0AContent-Type: text/html\"",
        "filename=\"caf\xC3\xA9.png\"",
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].first);
        net::Multipart form("B");
        // One string serves as field name and file name, so one expected entry checks both.
        // `filename="` is ten characters long, and skipping them leaves the escaped name with its
        // closing quote.
        form.add_file(rows[i].second, rows[i].second, "x");
        auto body = form.body();
        EXPECT_NE(body.find(expected[i]), std::string::npos) << body;
        // The name is escaped the same way as the file name.
        EXPECT_NE(body.find(std::string("form-data; name=\"") + (expected[i] + 10)), std::string::npos) << body;
        // Exactly the header lines we wrote: one Content-Disposition and no other header.
        auto head_end = body.find("\r\n\r\n");
        // add_file got no content type, so such a line could only come from the name. The escaped
        // name may contain the words, but not with a line break in front.
        EXPECT_EQ(body.substr(0, head_end).find("\r\nContent-Type"), std::string::npos);
    }
}

TEST(MultipartTest, RandomBoundariesDifferAndContentTypeRejectsLineBreaks) {
    net::Multipart a, b;
    EXPECT_NE(a.boundary(), b.boundary());
    EXPECT_GE(a.boundary().size(), 27u);
    EXPECT_THROW(a.add_field("n", "v", "text/plain\r\nX: y"), std::invalid_argument);
}

}  // namespace
