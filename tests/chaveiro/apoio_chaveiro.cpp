#include "apoio_chaveiro.hpp"

#include "apoio/home_temporario.hpp"

#include <algorithm>
#include <cstdlib>
#include <libsecret/secret.h>

namespace vantorell::teste {

bool no_modo_do_chaveiro(std::string_view modo) {
    const char* atual = std::getenv("VANTORELL_TESTE_CHAVEIRO");
    // An unset variable matches no mode, not even an empty one.
    return atual != nullptr && modo == atual;
}

std::filesystem::path raiz_do_chaveiro() {
    const char* raiz = std::getenv("VANTORELL_RAIZ_CHAVEIRO");
    return raiz != nullptr ? std::filesystem::path(raiz) : std::filesystem::path();
}

std::vector<ItemVisto> itens_no_servico(const std::string& servico, const std::string& conta) {
    std::vector<ItemVisto> vistos;
    GError* erro = nullptr;
    SecretService* s = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &erro);
    if (s == nullptr) {
        g_clear_error(&erro);
        // A service that cannot be reached gives the same empty list as a search without matches.
        return vistos;
    }
    // The table has no free functions and only borrows its strings, so servico and conta must
    // outlive the search.
    GHashTable* atributos = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(atributos, const_cast<char*>("service"),
                        const_cast<char*>(servico.c_str()));
    g_hash_table_insert(atributos, const_cast<char*>("account"), const_cast<char*>(conta.c_str()));
    // A null schema matches on the attributes alone, and SECRET_SEARCH_ALL returns duplicates too
    // instead of just the first match.
    GList* itens =
        secret_service_search_sync(s, nullptr, atributos, SECRET_SEARCH_ALL, nullptr, &erro);
    // After a failed search the list is null, which GLib treats as empty, so the loop and the
    // cleanup below still work.
    g_clear_error(&erro);
    for (GList* l = itens; l != nullptr; l = l->next) {
        auto* item = static_cast<SecretItem*>(l->data);
        ItemVisto v;
        GHashTable* deles = secret_item_get_attributes(item);
        GHashTableIter it;
        gpointer chave = nullptr;
        gpointer valor = nullptr;
        g_hash_table_iter_init(&it, deles);
        while (g_hash_table_iter_next(&it, &chave, &valor)) {
            v.atributos.emplace_back(static_cast<const char*>(chave),
                                     static_cast<const char*>(valor));
        }
        g_hash_table_unref(deles);
        // Hash table order is unspecified; sorting lets tests compare against a fixed list.
        std::ranges::sort(v.atributos);
        gchar* rotulo = secret_item_get_label(item);
        v.rotulo = rotulo != nullptr ? rotulo : "";
        g_free(rotulo);
        vistos.push_back(std::move(v));
    }
    g_list_free_full(itens, g_object_unref);
    g_hash_table_unref(atributos);
    g_object_unref(s);
    return vistos;
}

std::vector<std::filesystem::path> arquivos_contendo(const std::filesystem::path& pasta,
                                                     std::string_view trecho) {
    std::vector<std::filesystem::path> achados;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(pasta, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file(ec)) {
            const auto conteudo = ler_arquivo(it->path());
            if (conteudo && conteudo->find(trecho) != std::string::npos) {
                achados.push_back(it->path());
            }
        }
    }
    return achados;
}

CookieGuardado cookie_de_teste(std::string valor) {
    // Built whole: GCC 12 at -O3 reads member-by-member text assignments as overlapping copies.
    return CookieGuardado{.nome = "sessao_site",
                          .valor = std::move(valor),
                          .caminho = "/",
                          .caminho_do_atributo = true,
                          .dominio = "vantorell.com.br",
                          .so_o_host = false,
                          .seguro = true,
                          .http_only = true,
                          .expira_em = std::nullopt};
}

} // namespace vantorell::teste
