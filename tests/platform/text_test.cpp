/*
 * Tests the Windows-1252 text helpers: UpperText against a computed table, and round trips and
 * mappings through ToUnicode and FromUnicode. Further tests check the per-thread last system
 * error, its errno mapping and texts, and that the box handler from SetBoxHandler receives every
 * ShowBox request, including from several threads.
 */
#include "platform/dialogs.h"
#include "platform/syserror.h"
#include "platform/text.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

using namespace korvel;
using namespace korvel::platform;

namespace {
std::string Byte(int code) {
    return std::string(1, static_cast<char>(code));
}
} // namespace

TEST(UpperText, FollowsTheWindows1252TableForEveryByte) {
    for (int c = 0; c < 256; ++c) {
        int expected = c;
        // Builds the expected upper case from rules: a-z and 0xE0 to 0xFE except 0xF7 move down by
        // 0x20, so 0xE5 becomes 0xC5. Every other byte not named below stays the same.
        if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) {
            expected = c - 0x20;
        } else if (c == 0x9A || c == 0x9C || c == 0x9E) { // š œ ž
            expected = c - 0x10;
        } else if (c == 0xFF) { // ÿ -> Ÿ
            expected = 0x9F;
        }
        EXPECT_EQ(UpperText(Byte(c)), Byte(expected)) << "byte " << c;
    }
}

TEST(UpperText, NorwegianLettersAndMixedText) {
    // Bytes 0xB5, 0xDF and 0xF7 have no upper-case form, so they pass through unchanged.
    EXPECT_EQ(UpperText("bl\xe5 \xe6rfugl \xf8y \xb5 \xdf \xf7"),
              "BL\xc5 \xc6RFUGL \xd8Y \xb5 \xdf \xf7");
    // The embedded NUL survives, so the length counts, not a terminator.
    EXPECT_EQ(UpperText(std::string("a\0b", 3)), std::string("A\0B", 3));
}

TEST(Windows1252, AllBytesSurviveARoundTrip) {
    std::string all;
    for (int c = 0; c < 256; ++c) {
        all.push_back(static_cast<char>(c));
    }
    const QString unicode = ToUnicode(all);
    // Each byte becomes exactly one UTF-16 unit, including bytes such as 0x81 that keep their own
    // code point.
    ASSERT_EQ(unicode.size(), 256);
    EXPECT_EQ(FromUnicode(unicode), all);
}

TEST(Windows1252, HighBlockMapsLikeWindows) {
    struct Case {
        int byte;
        char16_t unicode;
    };
    const Case cases[] = {{0x80, 0x20AC}, {0x81, 0x0081}, {0x8A, 0x0160}, {0x8D, 0x008D},
                          {0x8F, 0x008F}, {0x90, 0x0090}, {0x96, 0x2013}, {0x9D, 0x009D},
                          {0x9F, 0x0178}, {0xA0, 0x00A0}, {0xE5, 0x00E5}, {0xFF, 0x00FF}};
    for (const auto& c : cases) {
        const QString u = ToUnicode(Byte(c.byte));
        ASSERT_EQ(u.size(), 1);
        EXPECT_EQ(u.at(0).unicode(), c.unicode) << "byte " << c.byte;
    }
}

TEST(Windows1252, UnmappableCharactersBecomeQuestionMarks) {
    // Greek, a C1 control Windows-1252 defines otherwise, and one character outside the BMP.
    const QString text = QString::fromUtf8("A\xce\xa9") + QChar(0x0080) +
                         QString::fromUtf8("\xf0\x9f\x94\xa7") + QString::fromUtf8("\xc3\xa6");
    // The character outside the BMP is a surrogate pair in QString, yet it yields one '?', not
    // two. U+0080 has no byte because 0x80 stands for U+20AC.
    EXPECT_EQ(FromUnicode(text), "A???\xe6");
}

TEST(SystemError, ErrnoMapsToWindowsCodes) {
    struct Case {
        int err;
        std::uint32_t code;
    };
    // Errno 0 maps to 0, which clears the last error.
    const Case cases[] = {{ENOENT, 2},      {EACCES, 5}, {EPERM, 5},   {EEXIST, 80}, {ENOSPC, 112},
                          {ENOTEMPTY, 145}, {EBUSY, 32}, {ENOTDIR, 3}, {0, 0}};
    for (const auto& c : cases) {
        SetLastSystemErrorFromErrno(c.err);
        EXPECT_EQ(LastSystemError(), c.code) << "errno " << c.err;
    }
}

// A new thread starts at 0, and its own set does not change the caller's value.
TEST(SystemError, LastErrorBelongsToTheCallingThread) {
    SetLastSystemError(5);
    std::uint32_t seenByOther = 99;
    std::thread other([&] {
        seenByOther = LastSystemError();
        SetLastSystemError(2);
    });
    other.join();
    EXPECT_EQ(seenByOther, 0u);
    EXPECT_EQ(LastSystemError(), 5u);
    // Reset so later tests on this thread start clean.
    SetLastSystemError(0);
}

TEST(SystemError, TextIsTheHostTextWithoutTrailingDotsOrBreaks) {
    const std::string text = SystemErrorText(5);
    EXPECT_FALSE(text.empty());
    const char last = text.back();
    EXPECT_NE(last, '.');
    // The last character is neither a dot nor whitespace or a control character.
    EXPECT_GT(static_cast<unsigned char>(last), ' ');
    EXPECT_EQ(SystemErrorText(0), "");
    EXPECT_EQ(SystemErrorText(999999), ""); // no text for an unknown code
}

TEST(SystemError, CodesTheFileOperationsSetThemselvesHaveAText) {
    // Rename onto an existing name and making an existing directory report 183.
    EXPECT_EQ(SystemErrorText(183), SystemErrorText(80));
    EXPECT_FALSE(SystemErrorText(183).empty());
}

TEST(SystemError, AnErrnoWithoutWindowsCodeKeepsItsHostText) {
    // EPROTO has no entry in the mapping table, yet it still gets a nonzero code and a text.
    SetLastSystemErrorFromErrno(EPROTO);
    const std::uint32_t code = LastSystemError();
    EXPECT_NE(code, 0u);
    EXPECT_FALSE(SystemErrorText(code).empty());
    SetLastSystemError(0);
}

TEST(BoxSeam, RecorderSeesEveryRequestAndIsRestored) {
    std::vector<BoxRequest> seen;
    // SetBoxHandler returns the handler it replaces, so putting it back returns the recorder,
    // which is non-empty.
    auto previous = SetBoxHandler([&](const BoxRequest& r) { seen.push_back(r); });
    ShowBox({"Feil", "Kan ikke \xe5pne", BoxIcon::Error, nullptr});
    auto mine = SetBoxHandler(previous);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].caption, "Feil");
    EXPECT_EQ(seen[0].text, "Kan ikke \xe5pne");
    EXPECT_EQ(seen[0].icon, BoxIcon::Error);
    EXPECT_TRUE(static_cast<bool>(mine));
}

TEST(BoxSeam, BoxesFromSeveralThreadsAllReachTheHandler) {
    std::atomic<int> count = 0;
    auto previous = SetBoxHandler([&](const BoxRequest&) { ++count; });
    std::vector<std::thread> threads;
    // Four threads each show 100 boxes, 400 in all, and the atomic counter must see every one.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 100; ++i) {
                ShowBox({"c", "t", BoxIcon::None, nullptr});
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    SetBoxHandler(previous);
    EXPECT_EQ(count, 400);
}
