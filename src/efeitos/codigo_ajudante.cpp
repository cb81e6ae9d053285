#include "efeitos/codigo_ajudante.hpp"

#include "lib/mensagens.hpp"

namespace vantorell {

CodigoAjudante codigo_do_erro_io(int numero_do_erro) {
    // Exactly these two numbers mean "in use"; every other failure is a plain write failure.
    return numero_do_erro == 32 || numero_do_erro == 33 ? codigo_em_uso : codigo_falha_de_arquivo;
}

CodigoAjudante codigo_do_grupo(std::size_t grupo, CodigoAjudante codigo) {
    return static_cast<CodigoAjudante>(100 * (grupo + 1)) + codigo;
}

std::string mensagem_do_codigo(CodigoAjudante codigo) {
    switch (codigo) {
    case codigo_ok:
        return "ok";
    case codigo_pedido_invalido:
        return traduzir("Pedido inválido ao instalador.");
    case codigo_pacote_mudou:
        return traduzir("O pacote mudou depois de conferido. Nada foi instalado; tente de novo.");
    case codigo_pacote_recusado:
        return traduzir("O pacote não tem os arquivos esperados. Nada foi instalado.");
    case codigo_falha_de_arquivo:
        return traduzir("Não foi possível gravar na pasta de plug-ins da Adobe.");
    case codigo_caminho_link:
        return traduzir(
            "A pasta do efeito é um link (instalação de desenvolvimento); o app não mexe nela.");
    case codigo_em_uso:
        return traduzir("Um arquivo do efeito está em uso. Feche o Premiere e o After Effects e "
                        "tente de novo.");
    default:
        return traduzir_preencher("O instalador terminou com o código {codigo}.",
                                  {{"codigo", codigo}});
    }
}

std::optional<FalhaDoLote> falha_do_lote(CodigoAjudante codigo, std::size_t preparados) {
    if (codigo == codigo_ok) {
        return std::nullopt;
    }
    if (codigo < 100) {
        return FalhaDoLote{0, mensagem_do_codigo(codigo)};
    }
    const auto posicao = static_cast<std::size_t>(codigo / 100 - 1);
    const CodigoAjudante resto = codigo % 100;
    // The helper stops at the first failing group, so a group it never had, or a "failure"
    // that is a success code, says nothing about what it did.
    if (posicao >= preparados || resto == 0) {
        return FalhaDoLote{0, traduzir("Não foi possível saber se o instalador terminou bem.")};
    }
    return FalhaDoLote{posicao, mensagem_do_codigo(resto)};
}

} // namespace vantorell
