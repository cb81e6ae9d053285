#pragma once
// Effect packages: the check of a package against the effect's listed bundles (run by the
// application after the download and again by the install helper), and the extraction of
// those bundles into staging bundles beside their final places.

#include "comum/pasta_aberta.hpp"
#include "efeitos/codigo_ajudante.hpp"
#include "efeitos/trocas_efeito.hpp"
#include "local/zip_leitor.hpp"

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantorell {

// Largest entry extracted, and largest sum of the entries extracted from one package.
inline constexpr std::uint64_t maximo_por_entrada_do_efeito = std::uint64_t{1} << 30;
inline constexpr std::uint64_t maximo_extraido_do_efeito = std::uint64_t{4} << 30;

struct LimitesEfeito {
    std::uint64_t por_entrada = maximo_por_entrada_do_efeito;
    std::uint64_t extraido = maximo_extraido_do_efeito;
};

// No NUL, not starting with "/", and its ".." components never climb above the top.
[[nodiscard]] bool nome_seguro_no_pacote(std::string_view nome);

// Every rule of an effect package, on the entries' names and modes only (no data is read).
// A failure is the user's text.
[[nodiscard]] std::expected<void, std::string>
conferir_pacote_efeito(ZipLeitor& zip, std::span<const std::string> nomes_listados);

// The same check on an archive behind a descriptor ("o pacote não é um zip válido" when it is
// none).
[[nodiscard]] std::expected<void, std::string>
conferir_pacote_efeito(int descritor, std::span<const std::string> nomes_listados);

// Writes each listed bundle's files into its staging bundle "X.plugin.novo" in the effect
// folder (a staging bundle left by an earlier run is removed first) and answers them in list
// order: 12 for an entry that cannot be read or placed, 13 or 15 for a failed file step, 14
// when a bundle's place holds a link (an entry past either cap is refused as 12). No
// installed bundle is touched.
[[nodiscard]] std::expected<std::vector<TrocaPendente>, CodigoAjudante>
extrair_efeitos(ZipLeitor& zip, std::span<const std::string> nomes_listados,
                const PastaAberta& pasta_do_efeito, const LimitesEfeito& limites = {});

} // namespace vantorell
