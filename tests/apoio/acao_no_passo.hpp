#pragma once
// A test's own action right after each file step of this process (through the seam in
// comum/passo_de_arquivo.hpp), for as long as the object lives: it can put something in the
// way of the next step, so that step fails with the system's own error.

#include <functional>
#include <string_view>

namespace vantorell::teste {

class AcaoNoPasso {
public:
    // `acao` receives the kind of the step just done ("trocar", "apagar pasta", ...).
    explicit AcaoNoPasso(std::function<void(std::string_view passo)> acao);
    ~AcaoNoPasso();
    AcaoNoPasso(const AcaoNoPasso&) = delete;
    AcaoNoPasso& operator=(const AcaoNoPasso&) = delete;
};

} // namespace vantorell::teste
