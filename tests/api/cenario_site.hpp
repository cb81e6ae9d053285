#pragma once
// A fake site with the two site clients on one shared jar, as the application builds them.

#include "api/cliente_site.hpp"
#include "api/jarra_cookies.hpp"
#include "apoio/site_falso.hpp"

#include <gtest/gtest.h>
#include <memory>

namespace vantorell::teste {

struct CenarioSite {
    explicit CenarioSite(OpcoesSiteFalso opcoes = {})
        : site(std::move(opcoes)), configuracao(site.configuracao()),
          jarra(std::make_shared<JarraCookies>()),
          cliente(ClienteSite(configuracao, opcoes_do_cliente(configuracao), jarra)),
          sem_redirecionamento(
              ClienteSite(configuracao, opcoes_sem_redirecionamento(configuracao), jarra)) {}

    // A client of this site with other settings (same jar).
    [[nodiscard]] ClienteSite outro_cliente(const Configuracao& c, bool seguir = true) const {
        return ClienteSite(c, seguir ? opcoes_do_cliente(c) : opcoes_sem_redirecionamento(c),
                           jarra);
    }

    SiteFalso site;
    Configuracao configuracao;
    std::shared_ptr<JarraCookies> jarra;
    ClienteSite cliente;
    ClienteSite sem_redirecionamento;
};

} // namespace vantorell::teste
