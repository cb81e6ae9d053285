#pragma once
// The one cookie jar shared by the two site clients: a libcurl share handle holding the
// cookies, guarded by one mutex that libcurl takes around every read and store (the same
// handle keeps the clients' TLS sessions, under a lock of their own). Emptying it
// starts a new share handle, so a sign-out is never undone by a late answer.

#include <cstddef>
#include <cstdint>
#include <curl/curl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vantorell {

// One cookie as the session store keeps it.
struct CookieGuardado {
    std::string nome;
    std::string valor;
    std::string caminho;
    bool caminho_do_atributo = true;
    // Host-only cookie for exactly `dominio`, or for `dominio` and its sub-domains.
    std::string dominio;
    bool so_o_host = true;
    bool seguro = false;
    bool http_only = false;
    // Seconds since the Unix epoch (UTC); none: lives until the session ends.
    std::optional<std::int64_t> expira_em;
};

// False for a record that could be misread as another cookie line or field: any control
// character (below 0x20, or 0x7F) in a text, an empty name, domain or path, or a domain
// starting with "#" (a comment or flag prefix in libcurl's cookie lines) or with
// "Set-Cookie:" (which libcurl would read as a header instead).
[[nodiscard]] bool cookie_aceito_na_jarra(const CookieGuardado& cookie);

class JarraCookies {
public:
    JarraCookies();
    ~JarraCookies();
    JarraCookies(const JarraCookies&) = delete;
    JarraCookies& operator=(const JarraCookies&) = delete;

    // Attaches the jar to an easy handle (cookies sent and stored through the share). The
    // result must be kept until the handle is cleaned up.
    [[nodiscard]] std::shared_ptr<void> ligar(CURL* pedido) const;

    // Every cookie of the jar, in the jar's own order, expired ones included. libcurl does
    // not record whether a path came from the Path attribute: `caminho_do_atributo` is
    // always true here.
    [[nodiscard]] std::vector<CookieGuardado> listar() const;
    // Replaces the jar's content by these cookies, in one step that no request observes
    // half-done. A record that could not be written as exactly one cookie line (see
    // `cookie_aceito_na_jarra`) is left out; the result is how many were left out. libcurl
    // may still drop a line by its own rules (for example a name prefix it enforces).
    std::size_t substituir(const std::vector<CookieGuardado>& cookies);
    // Empties the jar for every request sent from now on. A request already out stays on the
    // emptied jar's cookies: what its answer sets is dropped with them, never seen by a
    // later request, `listar` or save.
    void esvaziar();

private:
    struct Interno;
    std::unique_ptr<Interno> interno_;
};

} // namespace vantorell
