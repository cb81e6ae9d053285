#pragma once
// Test support for the folder steps: a whole-tree snapshot to prove what changed and what
// did not, and scripted failures of single file steps.

#include "local/mover.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vantorell::teste {

// Every entry under a folder, by relative path: "d" for a folder, "f <mode> <content>" for
// a file, "l <target>" for a link, "?" for anything else. The root itself is "" when it
// exists; an absent root gives an empty map.
using Arvore = std::map<std::string, std::string>;
[[nodiscard]] Arvore arvore(const std::filesystem::path& raiz);

// A copy that a killed operation was moving from `lugar` to `vaga`: whole at one of them, the
// slot otherwise empty or still holding `anterior` (what stood there before, if anything);
// never half moved, never lost. Appends what is wrong to `problemas`.
struct CopiaEmMovimento {
    const char* nome;
    std::filesystem::path lugar;
    std::filesystem::path vaga;
    const Arvore* copia;
    const Arvore* anterior;
};
void conferir_copia_em_movimento(const CopiaEmMovimento& c, std::vector<std::string>& problemas);

// A small extension copy: a manifest naming its bundle id (the folder's name unless given)
// and version, a nested file and a link.
void criar_copia(const std::filesystem::path& pasta, const std::string& versao,
                 const std::string& bundle = {});
// The version a copy's manifest names, "" when there is none.
[[nodiscard]] std::string versao_da_copia(const std::filesystem::path& pasta);

// The names in a folder, hidden ones included, sorted.
[[nodiscard]] std::vector<std::string> nomes_em(const std::filesystem::path& pasta);

// A child program, killed and reaped when the object goes.
class ProcessoFilho {
public:
    explicit ProcessoFilho(std::vector<std::string> argv);
    ~ProcessoFilho();
    ProcessoFilho(const ProcessoFilho&) = delete;
    ProcessoFilho& operator=(const ProcessoFilho&) = delete;
    // Waits for its end and reaps it.
    void esperar();
    [[nodiscard]] pid_t pid() const { return pid_ > 0 ? pid_ : -pid_; }

private:
    pid_t pid_ = 0;
};

// The id of a process that has ended and been reaped.
[[nodiscard]] pid_t pid_morto();

// Fails chosen steps: each rule matches a step and a path and fails it with an error, on
// every match or only on its n-th match (counting from 1).
class FalhasRoteirizadas final : public InjecaoDeFalhas {
public:
    using Teste = std::function<bool(const std::filesystem::path&)>;
    FalhasRoteirizadas& em(Passo passo, Teste teste, int erro, int vez = 0);
    FalhasRoteirizadas& em(Passo passo, const std::filesystem::path& caminho, int erro,
                           int vez = 0);
    [[nodiscard]] std::error_code falha(Passo passo,
                                        const std::filesystem::path& caminho) const override;
    [[nodiscard]] int disparos() const { return disparos_; }

private:
    struct Regra {
        Passo passo;
        Teste teste;
        int erro;
        int vez;
        mutable int vistos = 0;
    };
    std::vector<Regra> regras_;
    mutable int disparos_ = 0;
};

// A test on the file name: begins with the given text.
[[nodiscard]] FalhasRoteirizadas::Teste nome_comeca(std::string inicio);

} // namespace vantorell::teste
