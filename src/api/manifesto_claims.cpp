/*
 * Turns the text of a manifest into Claims and a change-log entry back into JSON. ler_claims
 * parses the whole text first and passes a parse error on unchanged; the members are then read by
 * key, with ler_mudanca handling the entries of "changes". Meaning is not judged here:
 * conferir_manifesto checks the version, the hash form and the signing time afterwards.
 */
#include "api/manifesto_claims.hpp"

namespace vantorell {
namespace {

Campo<Mudanca> ler_mudanca(const nlohmann::json& valor) {
    LeituraRegistro r(valor);
    Mudanca m;
    r.ler(m.version, texto_exigido(valor, "version"));
    r.ler(m.channel, texto_exigido(valor, "channel"));
    r.ler(m.publishedAt, inteiro_opcional<std::int64_t>(valor, "publishedAt"));
    r.ler(m.notes, texto_exigido(valor, "notes"));
    return r.concluir(std::move(m));
}

} // namespace

Campo<Claims> ler_claims(std::string_view texto) {
    auto json = ler_json_estrito(texto);
    if (!json) {
        return std::unexpected(json.error());
    }
    // A reference into the parsed value, which must outlive the reader working on it.
    const nlohmann::json& v = *json;
    LeituraRegistro r(v);
    Claims claims;
    r.ler(claims.product, texto_exigido(v, "product"));
    r.ler(claims.channel, texto_exigido(v, "channel"));
    r.ler(claims.version, texto_exigido(v, "version"));
    r.ler(claims.signedAt, inteiro_exigido<std::int64_t>(v, "signedAt"));
    r.ler(claims.sha256, texto_exigido(v, "sha256"));
    r.ler(claims.sizeBytes, inteiro_opcional<std::uint64_t>(v, "sizeBytes"));
    r.ler(claims.changes, lista_de_registros<Mudanca>(v, "changes", ler_mudanca));
    r.ler(claims.changesTruncated, booleano(v, "changesTruncated", false));
    return r.concluir(std::move(claims));
}

nlohmann::ordered_json mudanca_para_json(const Mudanca& mudanca) {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["version"] = mudanca.version;
    json["channel"] = mudanca.channel;
    // Both branches become JSON values, so a missing date keeps its key.
    json["publishedAt"] =
        mudanca.publishedAt ? nlohmann::ordered_json(*mudanca.publishedAt) : nullptr;
    json["notes"] = mudanca.notes;
    return json;
}

} // namespace vantorell
