#pragma once
#include "api/jarra_cookies.hpp"

#include <gtest/gtest.h>

namespace vantorell::teste {

// Every member of two cookie records, with the cookie's name in the failure message.
inline void esperar_cookie_igual(const CookieGuardado& a, const CookieGuardado& b) {
    SCOPED_TRACE(a.nome);
    EXPECT_EQ(a.nome, b.nome);
    EXPECT_EQ(a.valor, b.valor);
    EXPECT_EQ(a.caminho, b.caminho);
    EXPECT_EQ(a.caminho_do_atributo, b.caminho_do_atributo);
    EXPECT_EQ(a.dominio, b.dominio);
    EXPECT_EQ(a.so_o_host, b.so_o_host);
    EXPECT_EQ(a.seguro, b.seguro);
    EXPECT_EQ(a.http_only, b.http_only);
    EXPECT_EQ(a.expira_em, b.expira_em);
}

} // namespace vantorell::teste
