// The product: the entry routine picks a helper mode or the desktop application, which
// runs with the build's settings in the GTK shell.
#include "efeitos/entrada.hpp"
#include "efeitos/modos_ajudante.hpp"
#include "lib/app.hpp"
#include "lib/configuracao_produto.hpp"
#include "plataforma/gtk/casca_gtk.hpp"

#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::vector<std::string> argumentos(argv, argv + argc);
    vantorell::ModosDeEntrada modos;
    // The helper modes work under the build's fixed system root, before any shell, run time
    // or network is started.
    const std::filesystem::path raiz = vantorell::configuracao_produto().raiz_sistema;
    modos.instalar_efeitos = [&raiz](const std::vector<std::string>& a) {
        return vantorell::executar_instalar_efeitos(raiz, a);
    };
    modos.remover_efeito = [&raiz](const std::vector<std::string>& a) {
        return vantorell::executar_remover_efeito(raiz, a);
    };
    modos.retirar_comum = [&raiz](const std::vector<std::string>& a) {
        return vantorell::modo_retirar_comum(raiz, a);
    };
    modos.executar_app = [] {
        vantorell::executar_app(
            vantorell::configuracao_produto(),
            [](const vantorell::ContextoCasca& contexto, vantorell::GanchosCasca ganchos) {
                return vantorell::executar_casca(contexto, std::move(ganchos));
            });
    };
    return vantorell::despachar_modo(argumentos, modos);
}
