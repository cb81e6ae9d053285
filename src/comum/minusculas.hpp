#pragma once
#include <string>
#include <string_view>

namespace vantorell {

// The full Unicode lower-case form of UTF-8 text (one character may become several; a final
// capital sigma becomes "ς"), the same in every language. Invalid bytes are replaced by
// U+FFFD first.
[[nodiscard]] std::string minusculas_unicode(std::string_view bruto);

} // namespace vantorell
