#pragma once
// Verification of a signed version manifest: the site's Base64 claims text and its RSA
// signature, checked against the manifest public key of the settings.

#include "api/manifesto_claims.hpp"
#include "lib/configuracao.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace vantorell {

// The verified claims, or a refusal text already in the current language. `manifesto` and
// `assinatura` are the texts exactly as received; `agora_ms` is the current time (taken just
// before the call). The key is read afresh from `configuracao.chave_publica_manifesto`.
[[nodiscard]] std::expected<Claims, std::string>
conferir_manifesto(const Configuracao& configuracao, std::string_view manifesto,
                   std::string_view assinatura, std::string_view produto_esperado,
                   std::int64_t agora_ms);

} // namespace vantorell
