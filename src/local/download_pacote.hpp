#pragma once
// The download of one package from an address the site handed out: only from the allowed
// hosts, streamed to a transfer file inside the app folder, cut off past the signed size,
// with its SHA-256 digest computed on the way.

#include "lib/configuracao.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vantorell {

// Whether an address is https on one of the allowed download hosts.
[[nodiscard]] bool endereco_de_download_permitido(const HostsDeDownload& hosts,
                                                  std::string_view endereco);

// Told after each chunk is written: bytes so far and the expected total when known.
using AoBaixar = std::function<void(std::uint64_t recebidos, std::optional<std::uint64_t> total)>;

// A body without a signed size is still cut off here, so an endless answer cannot fill the disk.
inline constexpr std::uint64_t limite_rigido_de_download = 4ull << 30;

// Downloads into the package path (through its ".part" sibling) and answers the lower-case
// hexadecimal SHA-256 of the stored file, or the failure text of the step that failed.
[[nodiscard]] std::expected<std::string, std::string>
baixar_pacote(const Configuracao& configuracao, const AoBaixar& ao_baixar,
              std::string_view endereco, const std::filesystem::path& pacote,
              std::optional<std::uint64_t> tamanho_assinado,
              std::uint64_t limite_rigido = limite_rigido_de_download);

} // namespace vantorell
