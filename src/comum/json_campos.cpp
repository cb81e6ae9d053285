/*
 * Reads typed members out of a parsed JSON object and returns each failure as an ErroJson value
 * that names the field where one is involved. The readers share one lookup, which separates an
 * absent member from one present with null, and each then decides what these two cases mean. No
 * value is converted from one type to another.
 */
#include "comum/json_campos.hpp"

namespace vantorell {

namespace {
ErroJson faltando(std::string_view nome) {
    return ErroJson{"missing field `" + std::string(nome) + "`"};
}
ErroJson tipo_errado(std::string_view nome, std::string_view esperado) {
    return ErroJson{"invalid type for `" + std::string(nome) + "`, expected " +
                    std::string(esperado)};
}
} // namespace

// The pointer returned refers to the caller's value, not to a copy, so it is valid only while that
// value lives.
Campo<const nlohmann::json*> exigir_objeto(const nlohmann::json& valor) {
    if (!valor.is_object()) {
        return std::unexpected(ErroJson{"expected an object"});
    }
    return &valor;
}

// nullptr stands both for an absent member and for an objeto that is not an object, so the
// required readers report either as a missing field. A member holding null gives a real pointer.
// The pointer refers into objeto.
const nlohmann::json* membro(const nlohmann::json& objeto, std::string_view nome) {
    if (!objeto.is_object()) {
        return nullptr;
    }
    const auto it = objeto.find(std::string(nome));
    return it == objeto.end() ? nullptr : &*it;
}

Campo<std::string> texto_exigido(const nlohmann::json& objeto, std::string_view nome) {
    const nlohmann::json* v = membro(objeto, nome);
    if (v == nullptr) {
        return std::unexpected(faltando(nome));
    }
    if (!v->is_string()) {
        return std::unexpected(tipo_errado(nome, "a string"));
    }
    return v->get<std::string>();
}

Campo<std::optional<std::string>> texto_opcional(const nlohmann::json& objeto,
                                                 std::string_view nome) {
    const nlohmann::json* v = membro(objeto, nome);
    // The one reader here that takes null as absent; a number or a list is still an error.
    if (v == nullptr || v->is_null()) {
        return std::optional<std::string>{};
    }
    if (!v->is_string()) {
        return std::unexpected(tipo_errado(nome, "a string"));
    }
    return std::optional<std::string>{v->get<std::string>()};
}

namespace {
// Shared by both list readers. One element that is not a string fails the whole list, while an
// empty array gives an empty list.
Campo<std::vector<std::string>> textos_de(const nlohmann::json& v, std::string_view nome) {
    if (!v.is_array()) {
        return std::unexpected(tipo_errado(nome, "a sequence"));
    }
    std::vector<std::string> saida;
    saida.reserve(v.size());
    for (const auto& e : v) {
        if (!e.is_string()) {
            return std::unexpected(tipo_errado(nome, "a sequence of strings"));
        }
        saida.push_back(e.get<std::string>());
    }
    return saida;
}
} // namespace

Campo<std::vector<std::string>> lista_de_textos(const nlohmann::json& objeto, std::string_view nome,
                                                std::vector<std::string> padrao) {
    // The default stands in only for an absent member. An explicit null goes on to textos_de and
    // fails, and an explicit [] stays empty instead of taking the default.
    const nlohmann::json* v = membro(objeto, nome);
    if (v == nullptr) {
        return padrao;
    }
    return textos_de(*v, nome);
}

// Only presence is required: [] passes.
Campo<std::vector<std::string>> lista_de_textos_exigida(const nlohmann::json& objeto,
                                                        std::string_view nome) {
    const nlohmann::json* v = membro(objeto, nome);
    if (v == nullptr) {
        return std::unexpected(faltando(nome));
    }
    return textos_de(*v, nome);
}

Campo<bool> booleano(const nlohmann::json& objeto, std::string_view nome, bool padrao) {
    const nlohmann::json* v = membro(objeto, nome);
    if (v == nullptr) {
        return padrao;
    }
    // Strict on type: 1 or "true" is an error, and so is null; none of them falls back to padrao.
    if (!v->is_boolean()) {
        return std::unexpected(tipo_errado(nome, "a boolean"));
    }
    return v->get<bool>();
}

} // namespace vantorell
