// Sort keys for stores that compare bytes: the key of a text orders exactly
// as the international order of the engine (IntlCompare) does when keys are
// compared with memcmp (shorter first on a common prefix), and two keys are
// equal only when the texts are.
#pragma once

#include <cstddef>
#include <string>

namespace pxengine {

// The sort key of a UTF-8 text, written into out (cleared first):
//   the primary weights, one byte each for the letters, digits, punctuation
//   and controls of Latin-1 (0xFF and three bytes for any other character),
//   then a zero byte, then the text itself as the tie-break.
void IntlSortKey(const char* utf8, std::size_t n, std::string& out);

} // namespace pxengine
