#pragma once
// The record a version manifest carries, as the site signs it. Member names keep the
// site's English keys.

#include "comum/json_campos.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorell {

// One change-log entry shown with an available update.
struct Mudanca {
    std::string version;
    std::string channel;
    std::optional<std::int64_t> publishedAt;
    std::string notes;

    friend bool operator==(const Mudanca&, const Mudanca&) = default;
};

struct Claims {
    std::string product;
    std::string channel;
    std::string version;
    std::int64_t signedAt = 0;
    std::string sha256;
    std::optional<std::uint64_t> sizeBytes;
    std::vector<Mudanca> changes;
    bool changesTruncated = false;

    friend bool operator==(const Claims&, const Claims&) = default;
};

// The whole text as one JSON Claims object (strict reading; unknown members ignored).
[[nodiscard]] Campo<Claims> ler_claims(std::string_view texto);

// {version, channel, publishedAt, notes} in this order, publishedAt null when absent.
[[nodiscard]] nlohmann::ordered_json mudanca_para_json(const Mudanca& mudanca);

} // namespace vantorell
