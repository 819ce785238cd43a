#include "platform/text.h"

#include <QList>
#include <array>
#include <cstdint>

namespace korvel {
namespace {

// Unicode of the bytes 0x80-0x9F. The five bytes Windows-1252 leaves undefined map to the C1
// control of the same number, as MultiByteToWideChar does, so every byte survives a round trip.
constexpr std::array<char16_t, 32> kHighBlock = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 98-9F
};

constexpr std::array<unsigned char, 256> MakeUpperTable() {
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 256; ++c) {
        table[c] = static_cast<unsigned char>(c);
    }
    for (int c = 'a'; c <= 'z'; ++c) {
        table[c] = static_cast<unsigned char>(c - 0x20);
    }
    for (int c = 0xE0; c <= 0xFE; ++c) {
        if (c != 0xF7) { // division sign
            table[c] = static_cast<unsigned char>(c - 0x20);
        }
    }
    table[0x9A] = 0x8A; // š -> Š
    table[0x9C] = 0x8C; // œ -> Œ
    table[0x9E] = 0x8E; // ž -> Ž
    table[0xFF] = 0x9F; // ÿ -> Ÿ
    return table;
}

constexpr std::array<unsigned char, 256> kUpper = MakeUpperTable();

char FromCodePoint(char32_t u) {
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
        return static_cast<char>(u);
    }
    for (std::size_t i = 0; i < kHighBlock.size(); ++i) {
        if (kHighBlock[i] == u) {
            return static_cast<char>(0x80 + i);
        }
    }
    return '?';
}

} // namespace

std::string UpperText(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        c = static_cast<char>(kUpper[static_cast<unsigned char>(c)]);
    }
    return result;
}

QString ToUnicode(std::string_view cp1252) {
    QString result;
    result.reserve(static_cast<qsizetype>(cp1252.size()));
    for (char c : cp1252) {
        const auto b = static_cast<unsigned char>(c);
        result.append(QChar(b >= 0x80 && b < 0xA0 ? kHighBlock[b - 0x80] : char16_t(b)));
    }
    return result;
}

std::string FromUnicode(const QString& text) {
    std::string result;
    result.reserve(static_cast<std::size_t>(text.size()));
    // By code point, so a character outside the BMP becomes one '?', not two.
    for (char32_t u : text.toUcs4()) {
        result.push_back(FromCodePoint(u));
    }
    return result;
}

} // namespace korvel
