/*
 * Parses one JSON text into a nlohmann tree through the library's SAX interface. ler_json_estrito
 * first screens the raw bytes, then hands the text to a ConstrutorEstrito, whose callbacks put
 * each value into the tree under `resultado` and keep a stack of the containers still open. A
 * callback that returns false stops the parse, and the text left in `erro_` becomes the caller's
 * error.
 */
#include "comum/json_estrito.hpp"

#include <set>
#include <utility>
#include <vector>

namespace vantorell {
namespace {

using nlohmann::json;

// Builds the value like nlohmann's own DOM parser, and also refuses a member name that
// appears twice in one object (nlohmann would keep the last one silently).
class ConstrutorEstrito {
public:
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    bool null() { return colocar(json(nullptr)); }
    bool boolean(bool v) { return colocar(json(v)); }
    bool number_integer(number_integer_t v) { return colocar(json(v)); }
    bool number_unsigned(number_unsigned_t v) { return colocar(json(v)); }
    bool number_float(number_float_t v, const string_t& /*texto*/) { return colocar(json(v)); }
    bool string(string_t& v) { return colocar(json(std::move(v))); }
    // The SAX interface requires this member; JSON text has no syntax for binary values.
    bool binary(binary_t& /*v*/) {
        erro_ = "binary values are not JSON";
        return false;
    }

    bool start_object(std::size_t /*n*/) {
        json* novo = colocar_recipiente(json::object());
        if (novo == nullptr) {
            return false;
        }
        // The container already sits in the tree, so the level points at it there and its members
        // are added in place.
        pilha_.push_back(Nivel{novo, {}, {}});
        return true;
    }
    bool key(string_t& nome) {
        Nivel& topo = pilha_.back();
        // Names are remembered per open object: {"a":{"a":1}} passes, {"a":1,"a":2} stops at the
        // second key.
        if (!topo.vistos.insert(nome).second) {
            erro_ = "duplicate field `" + nome + "`";
            return false;
        }
        // Kept until the member's value arrives, which colocar_recipiente then stores under this
        // name.
        topo.chave = nome;
        return true;
    }
    bool end_object() {
        pilha_.pop_back();
        return true;
    }
    bool start_array(std::size_t /*n*/) {
        json* novo = colocar_recipiente(json::array());
        if (novo == nullptr) {
            return false;
        }
        pilha_.push_back(Nivel{novo, {}, {}});
        return true;
    }
    bool end_array() {
        pilha_.pop_back();
        return true;
    }
    bool parse_error(std::size_t /*pos*/, const std::string& /*token*/,
                     const nlohmann::detail::exception& ex) {
        if (erro_.empty()) {
            erro_ = ex.what();
        }
        return false;
    }

    json resultado;
    std::string erro_;

private:
    struct Nivel {
        // Points into the tree. It stays valid because only the innermost container grows: a
        // parent array gets its next element, and may move its storage, only after this level is
        // popped.
        json* valor;
        std::set<std::string> vistos;
        std::string chave;
    };

    // Puts a value at the root, at the end of the open array or under the pending key, and returns
    // its address there.
    json* colocar_recipiente(json v) {
        if (pilha_.empty()) {
            resultado = std::move(v);
            return &resultado;
        }
        Nivel& topo = pilha_.back();
        if (topo.valor->is_array()) {
            topo.valor->push_back(std::move(v));
            return &topo.valor->back();
        }
        json& lugar = (*topo.valor)[topo.chave];
        lugar = std::move(v);
        return &lugar;
    }
    bool colocar(json v) { return colocar_recipiente(std::move(v)) != nullptr; }

    std::vector<Nivel> pilha_;
};

constexpr std::string_view kBom = "\xEF\xBB\xBF";

} // namespace

std::expected<json, ErroJson> ler_json_estrito(std::string_view texto, Bom bom) {
    if (texto.starts_with(kBom)) {
        if (bom == Bom::recusar) {
            return std::unexpected(ErroJson{"byte-order mark before the value"});
        }
        texto.remove_prefix(kBom.size());
        // nlohmann would skip a second mark too.
        if (texto.starts_with(kBom)) {
            return std::unexpected(ErroJson{"byte-order mark before the value"});
        }
    }
    // nlohmann reads a NUL byte as the end of the input, so "{}\0junk" would pass. A raw NUL
    // is valid nowhere in JSON text (inside a string it must be escaped).
    if (texto.find('\0') != std::string_view::npos) {
        return std::unexpected(ErroJson{"NUL byte in the text"});
    }
    ConstrutorEstrito construtor;
    bool ok = false;
    try {
        // The `true` makes text after the value an error, and the `false` refuses comments.
        ok = json::sax_parse(texto.begin(), texto.end(), &construtor, json::input_format_t::json,
                             true, false);
    } catch (const std::exception& ex) {
        return std::unexpected(ErroJson{ex.what()});
    }
    if (!ok) {
        return std::unexpected(
            ErroJson{construtor.erro_.empty() ? "invalid JSON" : construtor.erro_});
    }
    return std::move(construtor.resultado);
}

} // namespace vantorell
