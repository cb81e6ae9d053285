/*
 * Sets up a temporary system root, runs the helper program on it as a child process and reads back
 * what changed. A test writes a package, turns it into an argument group with its digest, runs the
 * helper and compares folder trees. Root, packages and sentinel are siblings under one temporary
 * folder, so a write that strays from the effects folder shows up in the comparison.
 */
#include "ajudante_teste.hpp"

#include "efeitos/nomes_efeito.hpp"
#include "plataforma/programas.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

namespace vantorell::teste {

std::string sha256_hex(const std::string& bytes) {
    unsigned char resumo[EVP_MAX_MD_SIZE];
    unsigned int tamanho = 0;
    EVP_Digest(bytes.data(), bytes.size(), resumo, &tamanho, EVP_sha256(), nullptr);
    std::string hex;
    constexpr char d[] = "0123456789abcdef";
    for (unsigned int i = 0; i < tamanho; ++i) {
        // Both digits are written even when the first is zero, so byte 0x0a gives "0a" and the
        // length stays fixed.
        hex += d[resumo[i] >> 4];
        hex += d[resumo[i] & 15];
    }
    return hex;
}

std::vector<EntradaZipTeste> bundle_completo(const std::string& tronco,
                                             const std::string& prefixo) {
    const std::string b = prefixo + tronco + ".plugin/Contents/";
    return {zip_arquivo(b + "MacOS/" + tronco, "binario de " + tronco, 0644),
            zip_arquivo(b + "Info.plist", "<plist>" + tronco + "</plist>", 0644)};
}

CenarioAjudante::CenarioAjudante() {
    std::filesystem::create_directories(raiz);
    std::filesystem::create_directories(pacotes);
    escrever_arquivo(sentinela / "guardado", "intocado");
}

std::filesystem::path CenarioAjudante::base() const {
    return pasta_dos_efeitos(raiz);
}

std::filesystem::path CenarioAjudante::efeito(const std::string& pasta) const {
    return base() / pasta;
}

std::filesystem::path CenarioAjudante::pacote(const std::string& nome,
                                              const std::vector<EntradaZipTeste>& entradas) {
    const auto caminho = pacotes / nome;
    gravar_zip(caminho, entradas);
    return caminho;
}

std::vector<std::string> CenarioAjudante::grupo(const std::filesystem::path& pacote,
                                                const std::string& pasta, const std::string& versao,
                                                const std::string& lista) const {
    // The digest is taken from the disk at this moment, so a package altered afterwards no longer
    // matches its group.
    const auto bytes = ler_arquivo(pacote);
    return {pacote.string(), sha256_hex(bytes.value_or("")), pasta, versao, lista};
}

SaidaAjudante CenarioAjudante::rodar(const std::vector<std::string>& argumentos) const {
    auto programas = criar_programas_do_sistema();
    PedidoPrograma pedido;
    pedido.executavel = PROGRAMA_AJUDANTE;
    pedido.argumentos.push_back(raiz.string());
    pedido.argumentos.insert(pedido.argumentos.end(), argumentos.begin(), argumentos.end());
    pedido.limite = std::chrono::seconds(60);
    auto resultado = programas->executar(pedido);
    // A program that could not be run fails the test without aborting it; the caller then gets
    // empty output and no status.
    EXPECT_TRUE(resultado.has_value()) << resultado.error().descricao;
    if (!resultado) {
        return {};
    }
    EXPECT_EQ(resultado->erros, "");
    return SaidaAjudante{resultado->saida, resultado->codigo_saida};
}

Arvore CenarioAjudante::fora_dos_efeitos() const {
    Arvore arvore = ler_arvore(temp.caminho());
    const std::string prefixo = base().lexically_relative(temp.caminho()).generic_string();
    // With the prefix "raiz/a/b" this drops that path, what lies below it, and the folders "raiz"
    // and "raiz/a". A link standing in for one of those parents is kept, because its value is not
    // "dir".
    std::erase_if(arvore, [&](const auto& par) {
        // The effects folder itself and the folders above it that lead there.
        return par.first == prefixo || par.first.starts_with(prefixo + "/") ||
               (prefixo.starts_with(par.first + "/") && par.second == "dir");
    });
    return arvore;
}

Arvore CenarioAjudante::sentinela_intacta() const {
    // The mode counts as well as the text, so a permission change alone is noticed.
    return Arvore{{"guardado", "0644:intocado"}};
}

} // namespace vantorell::teste
