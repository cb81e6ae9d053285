#pragma once
// The post-install records "conferir.json": one record per installed version that awaits
// the panel's confirmation.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorell {

struct Conferencia {
    std::string slug;
    std::string bundle;
    std::string versao;
    std::optional<std::string> anterior;
    std::int64_t trocado_em = 0; // ms since the Unix epoch (UTC)
    std::uint32_t sessoes_sem_batimento = 0;
    bool avisado = false;

    bool operator==(const Conferencia&) const = default;
};

[[nodiscard]] std::filesystem::path arquivo_de_conferencia();

// All records, or none at all when any part of the text is damaged. Records whose slug
// or bundle id is malformed are dropped (later steps build paths from them).
[[nodiscard]] std::vector<Conferencia> conferencias_do_texto(std::string_view texto);
[[nodiscard]] std::string texto_das_conferencias(const std::vector<Conferencia>& lista);

[[nodiscard]] std::vector<Conferencia> ler_conferencias();
// A failed write is dropped.
void gravar_conferencias(const std::vector<Conferencia>& lista);
// Replaces the records of the same bundle id by this one, appended at the end.
void registrar_conferencia(const Conferencia& registro);

} // namespace vantorell
