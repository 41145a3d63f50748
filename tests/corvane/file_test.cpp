/*
 * Checks the name and the bytes a File hands over for upload. The name tests cover its sources
 * (path, explicit name, none), the spoiler prefix and the replacement of control characters. The
 * reading tests cover paths, seekable streams and streams that can't seek, including where the
 * caller's stream stands afterwards.
 */
#include "corvane/file.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace corvane {
namespace {

struct NameCase {
    const char* name;
    File file;
    const char* upload_name;
};

// The name is settled first and the spoiler prefix goes on last: "\r" becomes "_" and then
// "SPOILER__". A name that already starts with SPOILER_ gets no second prefix, and "photos/" has
// nothing after the slash, so it counts as nameless.
TEST(File, UploadName) {
    std::istringstream stream("abc");
    const NameCase cases[] = {
        {"path", File("photos/cat.png"), "cat.png"},
        {"filesystem path", File(std::filesystem::path("/tmp/photos/dog.jpg")), "dog.jpg"},
        {"path with spoiler", File("photos/cat.png", std::nullopt, true), "SPOILER_cat.png"},
        {"explicit name wins", File("photos/cat.png", "kitten.png"), "kitten.png"},
        {"empty explicit name is ignored", File("photos/cat.png", ""), "cat.png"},
        {"prefix not doubled", File("x", "SPOILER_a.png", true), "SPOILER_a.png"},
        {"bytes", File(Bytes("abc")), "untitled"},
        {"bytes with spoiler", File(Bytes("abc"), std::nullopt, true), "SPOILER_untitled"},
        {"stream", File(stream), "untitled"},
        {"directory path", File("photos/"), "untitled"},
        {"control characters in an explicit name", File(Bytes("abc"), "a\nb\x1b[2J.png"), "a_b_[2J.png"},
        {"control characters with spoiler", File(Bytes("abc"), "\r", true), "SPOILER__"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.file.filename(), c.upload_name);
    }
}

// The name goes into the service's records and from there to other people's screens: a
// control character must not carry a line break or a terminal escape along.
TEST(File, UploadFilenameReplacesControlCharactersAndNamesTheNameless) {
    struct Row {
        const char* name;
        std::string in;
        std::string out;
    };
    // Each control character turns into one underscore, so "\r\n" gives two, while the C1 control
    // gives one although it takes two bytes in UTF-8. The row with a NUL passes its length, 5,
    // because the literal would otherwise end at the NUL.
    const Row rows[] = {
        {"plain", "report.pdf", "report.pdf"},
        {"empty", "", "untitled"},
        {"line break and escape", "a\r\nb\x1b]0;x\x07.txt", "a__b_]0;x_.txt"},
        {"NUL, tab and DEL", std::string("a\0\tb\x7f", 5), "a__b_"},
        {"C1 control", "a\xc2\x9b" "31m.png", "a_31m.png"},
        {"UTF-8, quotes and slashes are kept", "Ünï \"cödé\" 🎉/..\\x.png", "Ünï \"cödé\" 🎉/..\\x.png"},
        {"only control characters", "\n\n", "__"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(upload_filename(row.in), row.out);
    }
}

TEST(File, SeekableStreamIsReadWholeAndLeftWhereItStood) {
    std::istringstream stream("0123456789abcdefghij");
    // Starting in the middle separates the two promises: all 20 characters must be returned, not
    // just the last 10, and the position must be back at 10 afterwards.
    stream.seekg(10);
    File file(stream, "s.txt");
    EXPECT_EQ(file.to_dict(), (AttachmentRecord{"0123456789abcdefghij", "s.txt"}));
    EXPECT_EQ(stream.tellg(), 10);
    EXPECT_EQ(file._get_bytes(), "0123456789abcdefghij") << "a second read gives the same bytes";
    EXPECT_EQ(stream.tellg(), 10);
    file.close();
    std::string rest;
    stream >> rest;
    EXPECT_EQ(rest, "abcdefghij") << "the caller's stream stays usable after close";
}

// A stream that cannot seek (a pipe, say) is read from wherever it stands.
class NoSeekBuf : public std::stringbuf {
public:
    using std::stringbuf::stringbuf;

protected:
    // A position of -1 is how a stream buffer reports a failed seek, so both ways of seeking fail
    // on this stream.
    pos_type seekoff(off_type, std::ios_base::seekdir, std::ios_base::openmode) override { return pos_type(-1); }
    pos_type seekpos(pos_type, std::ios_base::openmode) override { return pos_type(-1); }
};

TEST(File, UnseekableStreamIsReadFromItsPosition) {
    NoSeekBuf buf("headbody");
    std::istream stream(&buf);
    char head[4];
    // Uses up "head", so "body" is all that can still be read.
    stream.read(head, 4);
    File file(stream);
    EXPECT_EQ(file._get_bytes(), "body");
}

TEST(File, PathIsReadAtToDictAndMissingFileFails) {
    auto path = std::filesystem::temp_directory_path() / "corvane_file_test.bin";
    {
        std::ofstream out(path, std::ios::binary);
        // The length is given because the data starts with a NUL, which would otherwise make the
        // string empty. The enclosing block closes the file, so the bytes are written out before
        // they are read back.
        out << std::string("\0\x01\x02z", 4);
    }
    File file(path.string());
    EXPECT_EQ(file.to_dict(), (AttachmentRecord{std::string("\0\x01\x02z", 4), "corvane_file_test.bin"}));
    std::filesystem::remove(path);
    // The same File object worked a moment ago, so this failure shows that the path is opened
    // again on each call and no earlier content is reused.
    EXPECT_THROW((void)file.to_dict(), std::filesystem::filesystem_error);
}

TEST(File, TextForm) {
    std::ostringstream out;
    out << File("a/b.png", std::nullopt, true);
    EXPECT_EQ(out.str(), "<File filename='SPOILER_b.png'>");
    EXPECT_EQ(to_string(File(Bytes(""))), "<File filename='untitled'>");
}

}  // namespace
}  // namespace corvane
