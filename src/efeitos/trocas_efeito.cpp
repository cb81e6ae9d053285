#include "efeitos/trocas_efeito.hpp"

#include "efeitos/remocao_efeito.hpp"

#include <ranges>

namespace vantorell {
namespace {

void desfazer(const PastaAberta& pasta, const std::vector<TrocaFeita>& feitas,
              const std::vector<TrocaPendente>& pendentes) {
    for (const TrocaFeita& feita : std::views::reverse(feitas)) {
        // One exchange puts the replaced bundle back, so a death or a failed delete never
        // leaves a half-deleted bundle at the place the list reads.
        if (feita.anterior && trocar_entradas(pasta, *feita.anterior, feita.final)) {
            (void)remover_bundle_inteiro(pasta, *feita.anterior);
            continue;
        }
        (void)remover_bundle_inteiro(pasta, feita.final);
        if (feita.anterior) {
            (void)renomear(pasta, *feita.anterior, feita.final);
        }
    }
    for (const TrocaPendente& pendente : pendentes) {
        (void)remover_se_existir(pasta, pendente.novo);
    }
}

} // namespace

std::expected<void, CodigoAjudante> efetivar_trocas(const PastaAberta& pasta,
                                                    const std::vector<TrocaPendente>& pendentes,
                                                    const AoFimDasTrocas& ao_fim) {
    std::vector<TrocaFeita> feitas;
    const auto parar = [&](CodigoAjudante codigo) -> std::expected<void, CodigoAjudante> {
        desfazer(pasta, feitas, pendentes);
        return std::unexpected(codigo);
    };
    for (const TrocaPendente& pendente : pendentes) {
        const auto tipo = tipo_da_entrada(pasta, pendente.final);
        if (!tipo) {
            return parar(codigo_do_erro_io(tipo.error().value()));
        }
        if (*tipo == TipoEntrada::link) {
            // A link in a bundle's place is someone's own arrangement; moving it aside and
            // back is not ours to do.
            return parar(codigo_caminho_link);
        }
        if (*tipo == TipoEntrada::ausente) {
            if (auto movido = renomear(pasta, pendente.novo, pendente.final); !movido) {
                return parar(codigo_do_erro_io(movido.error().value()));
            }
            feitas.push_back(TrocaFeita{pendente.final, std::nullopt});
            continue;
        }
        const std::string anterior = pendente.final + std::string(sufixo_anterior);
        (void)remover_se_existir(pasta, anterior);
        // One exchange puts the new bundle in place, so the bundle's place is never empty
        // whenever the process dies; the bundle replaced then waits under ".anterior".
        if (trocar_entradas(pasta, pendente.novo, pendente.final)) {
            if (auto aparte = renomear(pasta, pendente.novo, anterior); !aparte) {
                (void)trocar_entradas(pasta, pendente.novo, pendente.final);
                return parar(codigo_do_erro_io(aparte.error().value()));
            }
            feitas.push_back(TrocaFeita{pendente.final, anterior});
            continue;
        }
        if (auto aparte = renomear(pasta, pendente.final, anterior); !aparte) {
            return parar(codigo_do_erro_io(aparte.error().value()));
        }
        if (auto movido = renomear(pasta, pendente.novo, pendente.final); !movido) {
            (void)renomear(pasta, anterior, pendente.final);
            return parar(codigo_do_erro_io(movido.error().value()));
        }
        feitas.push_back(TrocaFeita{pendente.final, anterior});
    }
    std::expected<void, CodigoAjudante> fim;
    if (ao_fim) {
        fim = ao_fim();
    }
    for (const TrocaFeita& feita : feitas) {
        if (feita.anterior) {
            (void)remover_se_existir(pasta, *feita.anterior);
        }
    }
    return fim;
}

} // namespace vantorell
