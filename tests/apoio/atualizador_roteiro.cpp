/*
 * Plays a self-update facility from a shared script. The factory records the addresses it is given
 * and returns an updater holding the same script, so a test can set outcomes and read the records
 * through its own pointer. Access to the script goes through its mutex.
 */
#include "apoio/atualizador_roteiro.hpp"

namespace vantorell::teste {
namespace {

class AtualizadorRoteirizado final : public Atualizador {
public:
    explicit AtualizadorRoteirizado(std::shared_ptr<RoteiroAtualizador> r) : r_(std::move(r)) {}

    std::expected<std::optional<AtualizacaoApp>, std::string> procurar() override {
        std::lock_guard trava(r_->trava);
        return r_->procura;
    }

    std::expected<void, std::string> baixar_e_instalar(const AtualizacaoApp& a,
                                                       const AoReceberPedaco& ao_receber) override {
        std::vector<std::size_t> pedacos;
        std::optional<std::uint64_t> total;
        {
            // Copies the pieces and the total so that the callback below runs without the lock.
            // The mutex is not recursive, so a callback that locked it to inspect the script would
            // otherwise deadlock.
            std::lock_guard trava(r_->trava);
            r_->instalacoes.push_back(a);
            pedacos = r_->pedacos;
            total = r_->total;
        }
        for (const std::size_t n : pedacos) {
            ao_receber(n, total);
        }
        // The outcome is read only after the last piece, so a change made during the callbacks
        // still takes effect.
        std::lock_guard trava(r_->trava);
        return r_->instalacao;
    }

    std::string reiniciar() override {
        std::lock_guard trava(r_->trava);
        ++r_->reinicios;
        return r_->falha_do_reinicio;
    }

private:
    std::shared_ptr<RoteiroAtualizador> r_;
};

} // namespace

FabricaAtualizador fabrica_roteirizada(std::shared_ptr<RoteiroAtualizador> roteiro) {
    // The captured pointer keeps the script alive for as long as the factory exists.
    return [roteiro](std::vector<std::string> enderecos)
               -> std::expected<std::unique_ptr<Atualizador>, std::string> {
        {
            std::lock_guard trava(roteiro->trava);
            roteiro->enderecos_de_cada_criacao.push_back(std::move(enderecos));
        }
        return std::make_unique<AtualizadorRoteirizado>(roteiro);
    };
}

} // namespace vantorell::teste
