#pragma once
// Strict JSON reading: exactly one value, JSON white space around it and nothing else,
// valid UTF-8, a member given twice is an error. Numbers keep nlohmann's kinds: integers
// stay integers, anything with a fraction or exponent (or out of 64-bit range) is a float,
// which the integer readers of json_campos refuse.

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace vantorell {

struct ErroJson {
    std::string descricao;
};

enum class Bom {
    recusar, // a leading UTF-8 byte-order mark is an error
    pular,   // a leading UTF-8 byte-order mark is skipped
};

[[nodiscard]] std::expected<nlohmann::json, ErroJson> ler_json_estrito(std::string_view texto,
                                                                       Bom bom = Bom::recusar);

} // namespace vantorell
