#include "api/manifesto_claims.hpp"

namespace vantorell {
namespace {

Campo<Mudanca> ler_mudanca(const nlohmann::json& valor) {
    if (auto objeto = exigir_objeto(valor); !objeto) {
        return std::unexpected(objeto.error());
    }
    Mudanca m;
    auto version = texto_exigido(valor, "version");
    auto channel = texto_exigido(valor, "channel");
    auto publicado = inteiro_opcional<std::int64_t>(valor, "publishedAt");
    auto notes = texto_exigido(valor, "notes");
    if (!version) {
        return std::unexpected(version.error());
    }
    if (!channel) {
        return std::unexpected(channel.error());
    }
    if (!publicado) {
        return std::unexpected(publicado.error());
    }
    if (!notes) {
        return std::unexpected(notes.error());
    }
    m.version = std::move(*version);
    m.channel = std::move(*channel);
    m.publishedAt = *publicado;
    m.notes = std::move(*notes);
    return m;
}

Campo<std::vector<Mudanca>> ler_mudancas(const nlohmann::json& objeto) {
    const nlohmann::json* lista = membro(objeto, "changes");
    if (lista == nullptr) {
        return std::vector<Mudanca>{};
    }
    if (!lista->is_array()) {
        return std::unexpected(ErroJson{"invalid type for `changes`, expected a sequence"});
    }
    std::vector<Mudanca> mudancas;
    mudancas.reserve(lista->size());
    for (const nlohmann::json& entrada : *lista) {
        auto m = ler_mudanca(entrada);
        if (!m) {
            return std::unexpected(m.error());
        }
        mudancas.push_back(std::move(*m));
    }
    return mudancas;
}

} // namespace

Campo<Claims> ler_claims(std::string_view texto) {
    auto json = ler_json_estrito(texto);
    if (!json) {
        return std::unexpected(json.error());
    }
    if (auto objeto = exigir_objeto(*json); !objeto) {
        return std::unexpected(objeto.error());
    }
    auto product = texto_exigido(*json, "product");
    auto channel = texto_exigido(*json, "channel");
    auto version = texto_exigido(*json, "version");
    auto assinado = inteiro_exigido<std::int64_t>(*json, "signedAt");
    auto sha256 = texto_exigido(*json, "sha256");
    auto tamanho = inteiro_opcional<std::uint64_t>(*json, "sizeBytes");
    auto mudancas = ler_mudancas(*json);
    auto truncado = booleano(*json, "changesTruncated", false);
    for (const ErroJson* erro :
         {product ? nullptr : &product.error(), channel ? nullptr : &channel.error(),
          version ? nullptr : &version.error(), assinado ? nullptr : &assinado.error(),
          sha256 ? nullptr : &sha256.error(), tamanho ? nullptr : &tamanho.error(),
          mudancas ? nullptr : &mudancas.error(), truncado ? nullptr : &truncado.error()}) {
        if (erro != nullptr) {
            return std::unexpected(*erro);
        }
    }
    return Claims{
        .product = std::move(*product),
        .channel = std::move(*channel),
        .version = std::move(*version),
        .signedAt = *assinado,
        .sha256 = std::move(*sha256),
        .sizeBytes = *tamanho,
        .changes = std::move(*mudancas),
        .changesTruncated = *truncado,
    };
}

nlohmann::ordered_json mudanca_para_json(const Mudanca& mudanca) {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["version"] = mudanca.version;
    json["channel"] = mudanca.channel;
    json["publishedAt"] =
        mudanca.publishedAt ? nlohmann::ordered_json(*mudanca.publishedAt) : nullptr;
    json["notes"] = mudanca.notes;
    return json;
}

} // namespace vantorell
