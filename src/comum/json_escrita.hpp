#pragma once
// Writing JSON: compact, invalid UTF-8 replaced by U+FFFD, never throws. Records use
// nlohmann::ordered_json (declared member order); maps use nlohmann::json (sorted keys).

#include <nlohmann/json.hpp>
#include <string>

namespace vantorell {

[[nodiscard]] std::string escrever_json(const nlohmann::json& valor);
[[nodiscard]] std::string escrever_json(const nlohmann::ordered_json& valor);

} // namespace vantorell
