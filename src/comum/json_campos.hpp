#pragma once
// Typed members of a decoded JSON object, by the decoding rules the records share:
// unknown members are ignored elsewhere; a required member must be present with its type;
// an optional text may be absent or null; a list or boolean that is present must be of its
// type (null included as an error); integers must be JSON integers in range of their type.

#include "comum/json_estrito.hpp"

#include <concepts>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorell {

template <class T> using Campo = std::expected<T, ErroJson>;

// The object itself must be an object.
[[nodiscard]] Campo<const nlohmann::json*> exigir_objeto(const nlohmann::json& valor);

// Member lookup; nullptr when absent.
[[nodiscard]] const nlohmann::json* membro(const nlohmann::json& objeto, std::string_view nome);

[[nodiscard]] Campo<std::string> texto_exigido(const nlohmann::json& objeto, std::string_view nome);
// Absent or null: none.
[[nodiscard]] Campo<std::optional<std::string>> texto_opcional(const nlohmann::json& objeto,
                                                               std::string_view nome);
// Absent: the default; null or another type: error; every element must be a text.
[[nodiscard]] Campo<std::vector<std::string>> lista_de_textos(const nlohmann::json& objeto,
                                                              std::string_view nome,
                                                              std::vector<std::string> padrao = {});
[[nodiscard]] Campo<std::vector<std::string>> lista_de_textos_exigida(const nlohmann::json& objeto,
                                                                      std::string_view nome);
// Absent: the default; null or another type: error.
[[nodiscard]] Campo<bool> booleano(const nlohmann::json& objeto, std::string_view nome,
                                   bool padrao);

// A JSON integer that fits T; anything else is an error.
template <std::integral T> [[nodiscard]] Campo<T> inteiro_de(const nlohmann::json& valor) {
    if (valor.is_number_unsigned()) {
        const auto v = valor.get<std::uint64_t>();
        if (v <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
            return static_cast<T>(v);
        }
        return std::unexpected(ErroJson{"integer out of range"});
    }
    if (valor.is_number_integer()) {
        const auto v = valor.get<std::int64_t>();
        if constexpr (std::is_signed_v<T>) {
            if (v >= static_cast<std::int64_t>(std::numeric_limits<T>::min()) &&
                v <= static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
                return static_cast<T>(v);
            }
        } else {
            if (v >= 0 && static_cast<std::uint64_t>(v) <=
                              static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
                return static_cast<T>(v);
            }
        }
        return std::unexpected(ErroJson{"integer out of range"});
    }
    return std::unexpected(ErroJson{"expected an integer"});
}

template <std::integral T>
[[nodiscard]] Campo<T> inteiro_exigido(const nlohmann::json& objeto, std::string_view nome) {
    const nlohmann::json* v = membro(objeto, nome);
    if (v == nullptr) {
        return std::unexpected(ErroJson{"missing field `" + std::string(nome) + "`"});
    }
    return inteiro_de<T>(*v);
}

// Absent: the default; anything but an in-range integer: error.
template <std::integral T>
[[nodiscard]] Campo<T> inteiro(const nlohmann::json& objeto, std::string_view nome, T padrao) {
    const nlohmann::json* v = membro(objeto, nome);
    if (v == nullptr) {
        return padrao;
    }
    return inteiro_de<T>(*v);
}

// Absent or null: none.
template <std::integral T>
[[nodiscard]] Campo<std::optional<T>> inteiro_opcional(const nlohmann::json& objeto,
                                                       std::string_view nome) {
    const nlohmann::json* v = membro(objeto, nome);
    if (v == nullptr || v->is_null()) {
        return std::optional<T>{};
    }
    auto n = inteiro_de<T>(*v);
    if (!n) {
        return std::unexpected(n.error());
    }
    return std::optional<T>{*n};
}

} // namespace vantorell
