#pragma once
#include <string_view>

namespace vantorell {

// A broken internal invariant: the message on stderr, then the process ends at once,
// nothing unwound and nothing cleaned up.
[[noreturn]] void falha_fatal(std::string_view mensagem);

} // namespace vantorell
