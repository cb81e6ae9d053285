#pragma once
// The session text kept in the secret store: a pretty JSON array (two-space indentation,
// ": " separators, a line break at the end) with one object per cookie of the jar:
//   "raw_cookie"  the cookie as a Set-Cookie text,
//   "path"        [path, whether it came from the cookie's own Path attribute],
//   "domain"      {"HostOnly": host} | {"Suffix": domain} | "NotPresent" | "Empty",
//   "expires"     {"AtUtc": "YYYY-MM-DDTHH:MM:SSZ"} | "SessionEnd".
//
// The jar keeps less than a browser does: no SameSite, no Partitioned, no Max-Age (it turns
// Max-Age into an expiry). The text holds what the jar knows: raw_cookie carries HttpOnly,
// Secure, Path (when the path came from the attribute), Domain (for a domain cookie, without
// a leading dot) and Expires, in that order.

#include "api/jarra_cookies.hpp"

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace vantorell {

// A stored session past either bound is damaged. The site sets a handful of cookies; the
// bounds keep a damaged or planted session from stalling the start (the jar compares every
// added cookie with every one it holds, so its rebuild grows with the square of the count).
inline constexpr std::size_t kMaximoCookiesNaSessao = 200;
inline constexpr std::size_t kLimiteTextoSessao = std::size_t{1} << 20;

// Fails only when a cookie's bytes are not UTF-8 (JSON text cannot hold them unchanged).
[[nodiscard]] std::expected<std::string, std::string>
escrever_texto_sessao(const std::vector<CookieGuardado>& cookies);

// The Set-Cookie text of one cookie, as written in "raw_cookie".
[[nodiscard]] std::string texto_set_cookie(const CookieGuardado& cookie);

// Strict: one JSON array of cookie objects; members other than the four are skipped; a
// missing, repeated or ill-formed member makes the whole text unreadable. Name, value,
// Secure and HttpOnly come from "raw_cookie"; path, domain and expiry from their members.
// "NotPresent" and "Empty" give a cookie with an empty domain. Nothing is filtered here.
// A text longer than `kLimiteTextoSessao` or with more than `kMaximoCookiesNaSessao`
// cookies is unreadable as well.
[[nodiscard]] std::expected<std::vector<CookieGuardado>, std::string>
ler_texto_sessao(std::string_view texto);

} // namespace vantorell
