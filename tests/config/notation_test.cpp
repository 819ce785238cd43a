/*
 * Checks the visual notation, which writes control characters and other special bytes as bracketed
 * tokens such as [CR] or [163] and reads them back. EncodeVisual returns a new string, while
 * DecodeVisual rewrites its argument in place and reports bad tokens through the platform box
 * handler. SetUp swaps in a handler that records each box, so a test can assert that decoding
 * raised no box or exactly one. TearDown restores the earlier handler.
 */
#include "config/notation.h"
#include "platform/dialogs.h"

#include <gtest/gtest.h>
#include <vector>

using namespace korvel;
using korvel::platform::BoxRequest;

namespace {

// Builds a one-character string from a code 0-255; the cast keeps NUL and codes above 127, which a
// literal could end at or mangle.
std::string Byte(int code) {
    return std::string(1, static_cast<char>(code));
}

class Notation : public ::testing::Test {
protected:
    void SetUp() override {
        // The lambda captures this, so the handler has to be swapped back in TearDown before the
        // fixture dies.
        previous_ = platform::SetBoxHandler([this](const BoxRequest& r) { boxes_.push_back(r); });
    }
    void TearDown() override { platform::SetBoxHandler(previous_); }

    // Takes the text by value so DecodeVisual edits a copy and the caller's string stays as
    // written.
    std::string Decoded(std::string text) {
        DecodeVisual(text);
        return text;
    }

    std::vector<BoxRequest> boxes_;

private:
    platform::BoxHandler previous_;
};

} // namespace

TEST_F(Notation, EveryCodeSurvivesEncodeAndDecode) {
    std::string all;
    for (int c = 0; c < 256; ++c) {
        const std::string one = Byte(c);
        const std::string encoded = EncodeVisual(one);
        // The longest token, such as [XOFF] or [255], is six characters, so no single byte may
        // encode longer.
        EXPECT_LE(encoded.size(), 6u) << "code " << c;
        EXPECT_EQ(Decoded(encoded), one) << "code " << c << " written " << encoded;
        all += one;
    }
    const std::string encoded = EncodeVisual(all);
    // The joined encoding of all 256 codes must hold no raw NUL, CR, LF or DEL; the length 4 is
    // given because the literal starts with NUL.
    EXPECT_EQ(encoded.find_first_of(std::string("\0\r\n\x7f", 4)), std::string::npos);
    EXPECT_EQ(Decoded(encoded), all);
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(Notation, EncodeWritesTokensByTheTable) {
    struct Case {
        std::string text;
        std::string encoded;
    };
    // Printable ASCII passes through except the brackets and !, # and @, which become decimal
    // tokens; named control codes use their name, and 127 and above are written as numbers.
    const Case cases[] = {
        {"G0\r\n", "G0[CR][LF]"},
        {"\xa3", "[163]"},
        {" ", " "},
        {"[", "[91]"},
        {"]", "[93]"},
        {"!", "[33]"},
        {"#@", "[35][64]"},
        {Byte(0) + "\t\x11\x13\x1f", "[NUL][TAB][XON][XOFF][US]"},
        {"\x7f\xff", "[127][255]"},
        {"A-z~\"$\\^", "A-z~\"$\\^"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeVisual(c.text), c.encoded);
    }
}

TEST_F(Notation, DecodeAcceptsNamesInAnyCaseAndNumbersByTheIntegerSyntax) {
    struct Case {
        std::string text;
        std::string decoded;
    };
    // Names match in any letter case, and numbers take $ hex, 0x hex, leading zeros and a sign, so
    // [-0] still gives code 0.
    const Case cases[] = {
        {"[13][10]", "\r\n"},
        {"[cr]", "\r"},
        {"[Cr]", "\r"},
        {"[$41]", "A"},
        {"[065]", "A"},
        {"[0x41]", "A"},
        {"[-0]", Byte(0)},
        {"[XON]", "\x11"},
        {"[xoff]", "\x13"},
        {"# M64[TAB]Comment List", "# M64\tComment List"},
        {"a]b]", "a]b]"}, // a "]" without "[" is plain text
        {"no brackets", "no brackets"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Decoded(c.text), c.decoded) << c.text;
    }
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(Notation, ParseVisualTokenComparesNamesExactly) {
    EXPECT_EQ(ParseVisualToken("[CR]"), std::optional<std::uint8_t>(13));
    EXPECT_EQ(ParseVisualToken("[cr]"), std::nullopt); // DecodeVisual upper-cases first
    EXPECT_EQ(ParseVisualToken("[255]"), std::optional<std::uint8_t>(255));
    EXPECT_EQ(ParseVisualToken("(65)"), std::optional<std::uint8_t>(65)); // brackets unchecked
    EXPECT_EQ(ParseVisualToken("[]"), std::nullopt);
    // A negative number is refused here, which is why [-1] counts as a bad token when decoding.
    EXPECT_EQ(ParseVisualToken("[-1]"), std::nullopt);
}

// Each bad token is dropped, and however many faults there are, exactly one box appears whose text
// is the whole undecoded input; a [ with no ] in reach is dropped alone, so [1234567] keeps
// 1234567].
TEST_F(Notation, BadTokensAreDroppedAndOneBoxShowsTheUndecodedText) {
    struct Case {
        std::string text;
        std::string decoded;
    };
    const Case cases[] = {
        {"[DC1]", ""},
        {"[ABC]", ""},
        {"[256]", ""},
        {"[-1]", ""},
        {"[1234567]", "1234567]"},
        {"x[ABC]y[DC1]z[CR]", "xyz\r"}, // several faults, still one box
        {"[[CR]", ""},                  // the window "[[CR]" is one bad token
        {"ab[", "ab"},
    };
    for (const auto& c : cases) {
        // Cleared per case so the box count and text belong to this case only.
        boxes_.clear();
        EXPECT_EQ(Decoded(c.text), c.decoded) << c.text;
        ASSERT_EQ(boxes_.size(), 1u) << c.text;
        EXPECT_EQ(boxes_[0].caption, "Feil med visuell string");
        EXPECT_EQ(boxes_[0].text, c.text);
    }
}

TEST_F(Notation, ShortTextsAreLeftAlone) {
    // Texts of two characters or fewer come back unchanged with no box, while the three-character
    // ab[ in the test above loses its bracket.
    EXPECT_EQ(Decoded("a["), "a[");
    EXPECT_EQ(Decoded("[]"), "[]");
    EXPECT_EQ(Decoded(""), "");
    EXPECT_TRUE(boxes_.empty());
}
