#pragma once
// The URL opener's scope check: an address may go to the browser only when it matches one of
// the granted patterns. A pattern is an http(s) origin, exactly (only its root, no query), or
// followed by "/*" (any path below it, with any query). User info, fragments, other ports,
// other schemes, look-alike hosts and anything a URL parser would read differently are refused.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vantorell {

// The address as it is to be handed to the browser (the parser's own rendering of it, so
// what was checked is what opens), or none when no pattern allows it.
[[nodiscard]] std::optional<std::string> endereco_no_escopo(std::string_view endereco,
                                                            std::span<const std::string> padroes);

} // namespace vantorell
