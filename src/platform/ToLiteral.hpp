#pragma once
// Escapes a text into a double-quoted literal that can be embedded in a JSON
// document: the report carries the score record's JSON inside a string this way.
#include <string>
#include <string_view>

namespace rehabvr::platform {

// `input` is UTF-8. Every UTF-16 code unit of it is written by this table:
//   0 -> \0, 7 -> \a, 8 -> \b, 9 -> \t, 10 -> \n, 11 -> \v, 12 -> \f, 13 -> \r,
//   " -> \", \ -> \\, 32..126 otherwise -> itself,
//   anything else -> \u and four lower-case hexadecimal digits
// (so a character outside the basic plane gives two \u sequences, one per
// surrogate). The result is pure ASCII. A byte sequence that is not valid
// UTF-8 stands for U+FFFD (one per maximal invalid subsequence), as when the
// bytes are decoded into a UTF-16 text first.
std::string ToLiteral(std::string_view input);

// The UTF-16 code units of a UTF-8 text, with the same replacement of invalid
// sequences as ToLiteral.
std::u16string Utf16Units(std::string_view utf8);

}  // namespace rehabvr::platform
