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

// Decodes one record member by member, in the order the decoder names them. The first
// failure (the value not being an object included) is the record's; members read after it
// are ignored. Every record decoder is written this way:
//
//     LeituraRegistro r(valor);
//     Registro registro;
//     r.ler(registro.slug, texto_exigido(valor, "slug"));
//     r.ler(registro.hosts, lista_de_textos(valor, "hosts"));
//     return r.concluir(std::move(registro));
class LeituraRegistro {
public:
    explicit LeituraRegistro(const nlohmann::json& valor) {
        if (auto objeto = exigir_objeto(valor); !objeto) {
            erro_ = std::move(objeto.error());
        }
    }

    template <class T, class U> void ler(T& destino, Campo<U> lido) {
        if (erro_) {
            return;
        }
        if (!lido) {
            erro_ = std::move(lido.error());
            return;
        }
        destino = std::move(*lido);
    }

    template <class R> [[nodiscard]] Campo<R> concluir(R registro) {
        if (erro_) {
            return std::unexpected(std::move(*erro_));
        }
        return registro;
    }

private:
    std::optional<ErroJson> erro_;
};

// The records listed under `nome`: absent, none; present, it must be a list whose every
// element decodes.
template <class T>
[[nodiscard]] Campo<std::vector<T>>
lista_de_registros(const nlohmann::json& objeto, std::string_view nome,
                   Campo<T> (*decodificar)(const nlohmann::json&)) {
    const nlohmann::json* v = membro(objeto, nome);
    std::vector<T> saida;
    if (v == nullptr) {
        return saida;
    }
    if (!v->is_array()) {
        return std::unexpected(
            ErroJson{"invalid type for `" + std::string(nome) + "`, expected a sequence"});
    }
    saida.reserve(v->size());
    for (const auto& e : *v) {
        auto item = decodificar(e);
        if (!item) {
            return std::unexpected(std::move(item.error()));
        }
        saida.push_back(std::move(*item));
    }
    return saida;
}

} // namespace vantorell
