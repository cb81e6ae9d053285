#pragma once
#include <string>
#include <string_view>

namespace vantorell {

// Every bundle id of the maker begins with these 14 bytes (lower case only).
inline constexpr std::string_view kPrefixoBundle = "com.vantorell.";

// A well-formed bundle id of the maker: 14 to 80 bytes, "com.vantorell." followed by
// something that does not start with ".", no "..", no trailing ".", only a-z, 0-9 and ".".
[[nodiscard]] bool bundle_id_valido(std::string_view texto);

// The bundle id of an extension's slug: the prefix and the slug, except that the free
// edition "ostrel-free" shares the bundle id of "ostrel". The slug is not checked here.
[[nodiscard]] std::string bundle_do_slug(std::string_view slug);

} // namespace vantorell
