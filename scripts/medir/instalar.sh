#!/usr/bin/env bash
# Install of a package of about 200 MB and 3000 files from the loopback fake site (download, digest,
# check, extraction, swap) against a naive pipeline in the same run: curl to a file,
# sha256sum, unzip into a staging folder, mv into place. Best of three runs each.
# Last line: "instalar ratio=R" (the application's time with the window over the pipeline's),
# then the figures.
set -euo pipefail
build=${VANTORELL_BUILD_MEDIDA:-build-medida}
# Content size in MiB; it deflates to a package of about 200 MB.
mb=${MB:-260}
arquivos=${ARQUIVOS:-3000}
rodadas=${RODADAS:-3}
medir="$build/tests/medida/medir-instalar"
site_falso="$build/tests/site-falso"
trabalho=$(mktemp -d /tmp/vantorell-medir-instalar-XXXXXX)
site_pid=""
limpar() {
    if [ -n "$site_pid" ]; then kill "$site_pid" 2>/dev/null || true; wait "$site_pid" 2>/dev/null || true; fi
    rm -rf "$trabalho"
}
trap limpar EXIT

"$medir" preparar "$trabalho" "$mb" "$arquivos"
pacote_mb=$(( $(stat -c %s "$trabalho/pacote.zxp") / 1000000 ))

coproc SITE { exec "$site_falso" --nome site.test --nome downloads.vantorell.example --rotas "$trabalho/rotas.json"; }
site_pid=$SITE_PID
read -r _ porta <&"${SITE[0]}"
read -r _ ca <&"${SITE[0]}"

agora() { date +%s.%N; }
segundos() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
menor() { printf '%s\n' "$@" | sort -g | head -n1; }

ingenuo() {
    local d="$trabalho/ingenuo"
    rm -rf "$d"; mkdir -p "$d/staging" "$d/extensions"
    local t0; t0=$(agora)
    curl -sS --fail --cacert "$ca" --connect-to "downloads.vantorell.example:443:127.0.0.1:$porta" \
        -o "$d/pacote.zxp" https://downloads.vantorell.example/p/painel.zxp
    sha256sum "$d/pacote.zxp" >/dev/null
    unzip -q "$d/pacote.zxp" -d "$d/staging/com.vantorell.painel"
    mv "$d/staging/com.vantorell.painel" "$d/extensions/com.vantorell.painel"
    segundos "$t0" "$(agora)"
}

tempos_ingenuo=(); tempos_app=(); tempos_janela=(); memorias=()
for _ in $(seq "$rodadas"); do
    tempos_ingenuo+=("$(ingenuo)")
    saida=$("$medir" instalar "$trabalho" "$porta" "$ca")
    tempos_app+=("$(awk '/^segundos/ {print $2}' <<<"$saida")")
    memorias+=("$(awk '/^memoria_extra_kib/ {print $2}' <<<"$saida")")
    saida=$("$medir" instalar "$trabalho" "$porta" "$ca" janela)
    tempos_janela+=("$(awk '/^segundos/ {print $2}' <<<"$saida")")
    memorias+=("$(awk '/^memoria_extra_kib/ {print $2}' <<<"$saida")")
done

t_ingenuo=$(menor "${tempos_ingenuo[@]}")
t_app=$(menor "${tempos_app[@]}")
t_janela=$(menor "${tempos_janela[@]}")
memoria=$(printf '%s\n' "${memorias[@]}" | sort -g | tail -n1)
echo "pipeline ingenuo: ${t_ingenuo}s; app sem janela: ${t_app}s; app com janela: ${t_janela}s"
echo "memoria extra maxima do app: $((memoria / 1024)) MiB"
ratio=$(awk -v a="$t_janela" -v b="$t_ingenuo" 'BEGIN { printf "%.3f", a / b }')
echo "instalar ratio=$ratio app_s=$t_janela app_sem_janela_s=$t_app ingenuo_s=$t_ingenuo memoria_extra_mib=$((memoria / 1024)) pacote_mb=$pacote_mb arquivos=$arquivos"
