#pragma once
// The two date forms of the stored session: the expiry member ("2027-03-05T14:07:09Z") and
// the Expires attribute of a Set-Cookie text ("Fri, 05 Mar 2027 14:07:09 GMT"). Times are
// whole seconds since the Unix epoch (UTC).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantorell {

// Moments outside years 1 to 9999 are brought to the nearest end of that range, so that
// the four-digit year always holds.
[[nodiscard]] std::string data_utc_iso(std::int64_t segundos);
[[nodiscard]] std::string data_utc_http(std::int64_t segundos);

// Exactly the form data_utc_iso writes, a real calendar day and time; none otherwise.
[[nodiscard]] std::optional<std::int64_t> ler_data_utc_iso(std::string_view texto);

} // namespace vantorell
