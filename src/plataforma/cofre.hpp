#pragma once
// The secret store (the Keychain's place): one item per service and account, whose data is
// a byte string. Errors are values carrying the platform's own text, never shown to the user.
// The Linux implementation speaks to the Secret Service over D-Bus; tests use CofreMemoria.

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace vantorell {

// What names one item of the store.
struct ChaveCofre {
    std::string servico;
    std::string conta;
};

enum class CodigoCofre {
    ausente,      // no such item
    indisponivel, // no store answers (no session bus, no service, no usable collection)
    falha,        // the store answered with an error
};

struct ErroCofre {
    CodigoCofre codigo = CodigoCofre::falha;
    std::string descricao;
};

class Cofre {
public:
    virtual ~Cofre() = default;
    // Adds the item, or replaces the data of the item that already exists.
    [[nodiscard]] virtual std::expected<void, ErroCofre> guardar(const ChaveCofre& chave,
                                                                 std::string_view dados) = 0;
    [[nodiscard]] virtual std::expected<std::string, ErroCofre> ler(const ChaveCofre& chave) = 0;
    [[nodiscard]] virtual std::expected<void, ErroCofre> apagar(const ChaveCofre& chave) = 0;
};

// The platform's store. Its calls block until the store answers; run them off the main thread.
// They never start a bus or wait on a password prompt: without a usable store they fail.
[[nodiscard]] std::unique_ptr<Cofre> criar_cofre_do_sistema();

} // namespace vantorell
