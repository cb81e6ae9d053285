/*
 * Converts between epoch seconds and two UTC text forms with the chrono calendar types, so neither
 * the local time zone nor the locale plays a part. Both writers split the moment through
 * `partes_de`, whose clamp keeps the year at four digits. The reader goes the other way and checks
 * shape, then digits, then calendar, before it does any arithmetic.
 */
#include "api/sessao_datas.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>

namespace vantorell {
namespace {

using namespace std::chrono;

struct Partes {
    int ano;
    unsigned mes, dia, dia_semana;
    long hora, minuto, segundo;
};

Partes partes_de(std::int64_t segundos) {
    constexpr std::int64_t minimo =
        sys_seconds{sys_days{year{1} / January / 1}}.time_since_epoch().count();
    constexpr std::int64_t maximo =
        sys_seconds{sys_days{year{9999} / December / 31} + hours{23} + minutes{59} + seconds{59}}
            .time_since_epoch()
            .count();
    const sys_seconds t{seconds{std::clamp(segundos, minimo, maximo)}};
    // floor rounds towards the past, also before 1970: -1 gives the day 1969-12-31 and the time
    // 23:59:59, where truncation would give 1970-01-01 and a negative time.
    const sys_days dia = floor<days>(t);
    const year_month_day ymd{dia};
    const hh_mm_ss hms{t - dia};
    return Partes{static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()),
                  weekday{dia}.c_encoding(),
                  static_cast<long>(hms.hours().count()),
                  static_cast<long>(hms.minutes().count()),
                  static_cast<long>(hms.seconds().count())};
}

// The caller must make sure that `inicio + n` lies within `texto`, as the indexing is unchecked.
// Signs and blanks are refused, and `valor` may hold a partial number after a false.
bool digitos(std::string_view texto, std::size_t inicio, std::size_t n, int& valor) {
    valor = 0;
    for (std::size_t i = inicio; i < inicio + n; ++i) {
        const char c = texto[i];
        if (c < '0' || c > '9') {
            return false;
        }
        valor = valor * 10 + (c - '0');
    }
    return true;
}

} // namespace

std::string data_utc_iso(std::int64_t segundos) {
    const Partes p = partes_de(segundos);
    std::array<char, 32> b{};
    (void)std::snprintf(b.data(), b.size(), "%04d-%02u-%02uT%02ld:%02ld:%02ldZ", p.ano, p.mes,
                        p.dia, p.hora, p.minuto, p.segundo);
    return b.data();
}

std::string data_utc_http(std::int64_t segundos) {
    // Starts at Sunday because c_encoding counts Sunday as 0; months count from 1, hence the `- 1`
    // on their index.
    static constexpr std::array<const char*, 7> dias = {"Sun", "Mon", "Tue", "Wed",
                                                        "Thu", "Fri", "Sat"};
    static constexpr std::array<const char*, 12> meses = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const Partes p = partes_de(segundos);
    std::array<char, 40> b{};
    (void)std::snprintf(b.data(), b.size(), "%s, %02u %s %04d %02ld:%02ld:%02ld GMT",
                        dias[p.dia_semana], p.dia, meses[p.mes - 1], p.ano, p.hora, p.minuto,
                        p.segundo);
    return b.data();
}

std::optional<std::int64_t> ler_data_utc_iso(std::string_view texto) {
    // YYYY-MM-DDTHH:MM:SSZ
    if (texto.size() != 20 || texto[4] != '-' || texto[7] != '-' || texto[10] != 'T' ||
        texto[13] != ':' || texto[16] != ':' || texto[19] != 'Z') {
        return std::nullopt;
    }
    int a = 0;
    int me = 0;
    int d = 0;
    int h = 0;
    int mi = 0;
    int s = 0;
    if (!digitos(texto, 0, 4, a) || !digitos(texto, 5, 2, me) || !digitos(texto, 8, 2, d) ||
        !digitos(texto, 11, 2, h) || !digitos(texto, 14, 2, mi) || !digitos(texto, 17, 2, s)) {
        return std::nullopt;
    }
    const year_month_day ymd{year{a}, month{static_cast<unsigned>(me)},
                             day{static_cast<unsigned>(d)}};
    // ok() refuses days such as 2027-02-29 but accepts year 0, so the year has its own check to
    // match the writers' range. A leap second (":60") is refused.
    if (a < 1 || !ymd.ok() || h > 23 || mi > 59 || s > 59) {
        return std::nullopt;
    }
    // "1970-01-02T00:00:01Z" gives 86400 + 1 = 86401.
    const sys_seconds t = sys_days{ymd} + hours{h} + minutes{mi} + seconds{s};
    return t.time_since_epoch().count();
}

} // namespace vantorell
