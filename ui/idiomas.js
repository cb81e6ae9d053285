// The page's texts. The page is written in Portuguese and each Portuguese text is its own key:
// a row holds the Portuguese text, then English, then Japanese. Placeholders are names in
// braces and every translation carries the same ones, in the order its language needs.
'use strict';

// One map per translated language; Portuguese has none, its texts are the keys.
const TEXTOS = (() => {
  const linhas = [
    // Window and banners
    ['Minimizar', 'Minimize', '最小化'],
    ['Maximizar', 'Maximize', '最大化'],
    ['Fechar', 'Close', '閉じる'],
    ['Depois', 'Later', '後で'],
    ['Atualizar e reiniciar', 'Update and restart', 'アップデートして再起動'],
    ['Ok', 'OK', 'OK'],
    ['Voltar versão', 'Roll back', '元に戻す'],
    ['Algo deu errado.', 'Something went wrong.', '問題が発生しました。'],

    // Sign-in and no connection
    ['Entrar na conta', 'Sign in', 'ログイン'],
    [
      'Use a mesma conta do site. O navegador abre e você só confirma este computador.',
      'Use the same account as on the site. The browser opens and you only confirm this computer.',
      'サイトと同じアカウントを使います。ブラウザーが開くので、このコンピューターを確認するだけです。',
    ],
    ['Confirme no navegador', 'Confirm in the browser', 'ブラウザーで確認してください'],
    [
      'Confira se o código no site é este e clique em <b>Autorizar este computador</b>.',
      'Check that the code on the site matches this one and click <b>Authorize this computer</b>.',
      'サイトのコードがこれと同じか確認し、<b>このコンピューターを承認</b>をクリックしてください。',
    ],
    ['Esperando a autorização…', 'Waiting for authorization…', '承認を待っています…'],
    ['Cancelar', 'Cancel', 'キャンセル'],
    ['Abrir o site de novo', 'Open the site again', 'サイトをもう一度開く'],
    [
      'Não deu para abrir o navegador. Acesse {url}',
      'Could not open the browser. Go to {url}',
      'ブラウザーを開けませんでした。{url} にアクセスしてください',
    ],
    [
      'O pedido expirou. Tente entrar de novo.',
      'The request expired. Try signing in again.',
      'リクエストの有効期限が切れました。もう一度ログインしてください。',
    ],
    ['Sem conexão com o site', 'No connection to the site', 'サイトに接続できません'],
    [
      'O app precisa do site da Vantorell para conferir sua conta e as versões. Verifique a internet.',
      'The app needs the Vantorell site to check your account and the versions. Check your internet connection.',
      'アカウントとバージョンの確認には Vantorell のサイトが必要です。インターネット接続を確認してください。',
    ],
    ['Tentar de novo', 'Try again', '再試行'],

    // Head of the main screen
    ['Suas extensões', 'Your extensions', 'あなたの拡張機能'],
    ['Atualizar lista', 'Refresh list', 'リストを更新'],
    ['Diagnóstico', 'Diagnostics', '診断'],
    ['Abrir minha conta no site', 'Open my account on the site', 'サイトでアカウントを開く'],
    ['Sair', 'Sign out', 'ログアウト'],
    ['Mostrar', 'Show', '表示'],
    ['Tudo', 'All', 'すべて'],
    ['Extensões', 'Extensions', '拡張機能'],
    ['Efeitos e transições', 'Effects and transitions', 'エフェクトとトランジション'],

    // Cards
    ['Versão {v}', 'Version {v}', 'バージョン {v}'],
    ['(sem notas)', '(no notes)', '（メモなし）'],
    [
      'Versão {v}, instalada por fora do app',
      'Version {v}, installed outside the app',
      'バージョン {v}（アプリ外でインストール）',
    ],
    ['Versão {v} disponível', 'Version {v} available', 'バージョン {v} を利用できます'],
    ['Sem versão publicada ainda', 'No version published yet', '公開されたバージョンはまだありません'],
    ['Roda no {nome}', 'Runs in {nome}', '{nome} で動作'],
    ['Nova versão', 'New version', '新しいバージョン'],
    ['Em dia', 'Up to date', '最新'],
    ['Transições', 'Transitions', 'トランジション'],
    ['Efeito', 'Effect', 'エフェクト'],
    ['Só {sistema}', '{sistema} only', '{sistema} のみ'],
    ['Sem suporte no Mac', 'Not supported on Mac', 'Mac 非対応'],
    [
      'Ainda não tem suporte para o Mac. Por enquanto, só funciona no Windows.',
      'Not supported on the Mac yet. For now it only works on Windows.',
      'まだ Mac には対応していません。現在は Windows でのみ動作します。',
    ],
    ['desenvolvimento', 'development', '開発版'],
    ['Migrar para o app', 'Move to the app', 'アプリに移行'],
    ['Atualizar', 'Update', 'アップデート'],
    ['Instalar', 'Install', 'インストール'],
    ['Desinstalar', 'Uninstall', 'アンインストール'],
    ['O que muda nesta versão', 'What changes in this version', 'このバージョンの変更点'],
    [
      'Instalação de desenvolvimento (link): o app não mexe nela.',
      'Development install (link): the app leaves it alone.',
      '開発用インストール（リンク）：アプリは変更しません。',
    ],
    [
      'Ainda não está pronta para o {sistema}. Quando estiver, aparece aqui para instalar.',
      'Not ready for {sistema} yet. When it is, it shows up here to install.',
      '{sistema} 版はまだ準備中です。準備ができたら、ここからインストールできます。',
    ],
    [
      'Vai para a pasta de plug-ins da Adobe, que vale para o Premiere e o After Effects: o Windows pede permissão de administrador.',
      "Goes into Adobe's plug-ins folder, shared by Premiere and After Effects: Windows asks for administrator permission.",
      'Premiere と After Effects で共通の Adobe プラグインフォルダーに入ります。Windows が管理者の許可を求めます。',
    ],
    [
      'A versão antiga (do Google Drive) também está instalada e aparece duplicada no Premiere. Desinstalar tira as duas.',
      'The old version (from Google Drive) is also installed and shows up twice in Premiere. Uninstalling removes both.',
      '旧バージョン（Google Drive 版）もインストールされていて、Premiere に重複して表示されます。アンインストールすると両方とも削除されます。',
    ],
    [
      'Você tem a versão antiga (do Google Drive). Instalar põe a nova, que se atualiza sozinha, e tira a antiga.',
      'You have the old version (from Google Drive). Installing puts in the new one, which updates itself, and removes the old one.',
      '旧バージョン（Google Drive 版）が入っています。インストールすると自動でアップデートされる新バージョンが入り、旧バージョンは削除されます。',
    ],
    [
      'Instalada por outro instalador, para todos os usuários do {sistema}: assim ela não se atualiza sozinha.',
      'Installed by another installer, for all users of {sistema}: this way it does not update itself.',
      '別のインストーラーで {sistema} の全ユーザー向けにインストールされています。このままでは自動でアップデートされません。',
    ],
    [
      'Instalada por fora do app, numa pasta com outro nome: assim ela não se atualiza sozinha.',
      'Installed outside the app, in a folder with another name: this way it does not update itself.',
      'アプリ外で、別の名前のフォルダーにインストールされています。このままでは自動でアップデートされません。',
    ],
    [
      'Esta cópia não tem a assinatura oficial e só abre com o modo de desenvolvedor da Adobe ligado.',
      "This copy lacks the official signature and only opens with Adobe's developer mode turned on.",
      'このコピーには公式の署名がなく、Adobe の開発者モードがオンのときだけ開きます。',
    ],
    [
      'Ao lado da do app, o Premiere vê duas cópias.',
      "Next to the app's copy, Premiere sees two copies.",
      'アプリのコピーと合わせて、Premiere には 2 つのコピーが見えています。',
    ],
    [
      'Migrar instala a versão oficial pelo app e guarda a cópia antiga; licença e preferências continuam.',
      'Moving installs the official version through the app and keeps the old copy; license and preferences stay.',
      '移行すると公式バージョンがアプリからインストールされ、古いコピーは保管されます。ライセンスと設定はそのままです。',
    ],
    [
      'O Mac pede a senha de administrador.',
      'The Mac asks for the administrator password.',
      'Mac が管理者パスワードを求めます。',
    ],
    [
      'O Windows pede permissão de administrador.',
      'Windows asks for administrator permission.',
      'Windows が管理者の許可を求めます。',
    ],

    // Groups
    ['Instaladas por fora do app', 'Installed outside the app', 'アプリ外でインストール済み'],
    [
      'Migre para o app cuidar delas: instalação oficial, atualização automática e nada duplicado no Premiere.',
      'Move them to the app so it looks after them: official install, automatic updates and nothing duplicated in Premiere.',
      'アプリに移行すると管理を任せられます：公式インストール、自動アップデート、Premiere での重複なし。',
    ],
    ['Migrar todas', 'Move all', 'すべて移行'],
    ['Atualizações disponíveis', 'Updates available', '利用可能なアップデート'],
    ['Atualizar tudo', 'Update all', 'すべてアップデート'],
    ['Instaladas', 'Installed', 'インストール済み'],
    // The title of the extensions not installed yet; it stands between these two groups.
    ['Disponíveis para instalar', 'Available to install', 'インストール可能'],
    [
      'A lista completa do site não respondeu: aparecem só as extensões da conta e as instaladas.',
      "The site's full list did not answer: only your account's extensions and the installed ones are shown.",
      'サイトの完全なリストが応答しませんでした。アカウントの拡張機能とインストール済みのものだけを表示しています。',
    ],
    [
      'Plug-ins nativos e grátis para o Premiere e o After Effects. Uma permissão de administrador instala todos de uma vez.',
      'Free native plug-ins for Premiere and After Effects. One administrator permission installs them all at once.',
      'Premiere と After Effects 用の無料ネイティブプラグイン。管理者の許可 1 回ですべてまとめてインストールできます。',
    ],
    ['Instalar todos ({n})', 'Install all ({n})', 'すべてインストール（{n}）'],
    ['Efeitos e transições: {erro}', 'Effects and transitions: {erro}', 'エフェクトとトランジション：{erro}'],
    ['Ainda não disponíveis no {sistema}', 'Not available on {sistema} yet', '{sistema} ではまだ利用できません'],
    [
      'Funcionam no {outro}. Cada uma chega ao {sistema} quando for testada nele.',
      'They work on {outro}. Each one comes to {sistema} once it has been tested there.',
      '{outro} で動作します。{sistema} でのテストが済んだものから順に利用できるようになります。',
    ],
    ['Nada por aqui ainda', 'Nothing here yet', 'まだ何もありません'],
    [
      'Não há extensões nem efeitos para mostrar. Confira a internet e atualize a lista.',
      'There are no extensions or effects to show. Check your internet connection and refresh the list.',
      '表示する拡張機能やエフェクトがありません。インターネット接続を確認して、リストを更新してください。',
    ],
    ['Ver extensões no site', 'See extensions on the site', 'サイトで拡張機能を見る'],

    // Summary and host warning
    ['{n} atualização esperando', '{n} update waiting', '更新待ち {n} 件'],
    ['{n} atualizações esperando', '{n} updates waiting', '更新待ち {n} 件'],
    ['{n} para migrar', '{n} to move', '移行待ち {n} 件'],
    ['{partes} · {n} no computador', '{partes} · {n} on this computer', '{partes} · このコンピューターに {n} 件'],
    [
      '{n} no computador, tudo em dia',
      '{n} on this computer, all up to date',
      'このコンピューターに {n} 件、すべて最新',
    ],
    [
      'Nada instalado neste computador ainda',
      'Nothing installed on this computer yet',
      'このコンピューターにはまだ何もインストールされていません',
    ],
    [' e ', ' and ', ' と '],
    [
      '{nomes} aberto. Feche os programas da Adobe para instalar, atualizar ou desinstalar.',
      '{nomes} is open. Close the Adobe programs to install, update or uninstall.',
      '{nomes} が起動しています。インストール、アップデート、アンインストールするには Adobe のプログラムを終了してください。',
    ],
    [
      '{nomes} abertos. Feche os programas da Adobe para instalar, atualizar ou desinstalar.',
      '{nomes} are open. Close the Adobe programs to install, update or uninstall.',
      '{nomes} が起動しています。インストール、アップデート、アンインストールするには Adobe のプログラムを終了してください。',
    ],

    // Progress
    ['Conferindo a versão…', 'Checking the version…', 'バージョンを確認しています…'],
    ['Baixado e conferido.', 'Downloaded and checked.', 'ダウンロードして確認しました。'],
    ['Instalando…', 'Installing…', 'インストールしています…'],
    [
      'Digite a senha de administrador do Mac…',
      "Enter the Mac's administrator password…",
      'Mac の管理者パスワードを入力してください…',
    ],
    [
      'Confirme a permissão de administrador na janela do Windows…',
      'Confirm the administrator permission in the Windows prompt…',
      'Windows のウィンドウで管理者の許可を確認してください…',
    ],
    ['Pronto.', 'Done.', '完了しました。'],
    ['Baixando… {r} de {t} MB', 'Downloading… {r} of {t} MB', 'ダウンロード中… {r} / {t} MB'],
    ['Baixando… {r} MB', 'Downloading… {r} MB', 'ダウンロード中… {r} MB'],
    [
      'Versão {v} instalada. Abra o Premiere ou o After Effects para usar.',
      'Version {v} installed. Open Premiere or After Effects to use it.',
      'バージョン {v} をインストールしました。Premiere または After Effects を開いて使ってください。',
    ],
    [
      'Versão {v} instalada pelo app. A partir de agora ela se atualiza por aqui.',
      'Version {v} installed by the app. From now on it updates from here.',
      'バージョン {v} をアプリでインストールしました。今後はここからアップデートされます。',
    ],

    // Confirmations
    [
      'O Mac vai pedir a senha de administrador para tirar a cópia de todos os usuários.',
      'The Mac will ask for the administrator password to remove the copy for all users.',
      '全ユーザー用のコピーを削除するため、Mac が管理者パスワードを求めます。',
    ],
    [
      'O Windows vai pedir permissão de administrador para tirar a cópia de todos os usuários.',
      'Windows will ask for administrator permission to remove the copy for all users.',
      '全ユーザー用のコピーを削除するため、Windows が管理者の許可を求めます。',
    ],
    ['Migrar {n} extensões para o app?', 'Move {n} extensions to the app?', '{n} 件の拡張機能をアプリに移行しますか？'],
    ['Migrar {nome} para o app?', 'Move {nome} to the app?', '{nome} をアプリに移行しますか？'],
    [
      'O app baixa a versão oficial, instala na pasta dele e guarda a cópia antiga fora do Premiere (nada é apagado). A licença e as preferências continuam. Depois disso, as atualizações chegam por aqui.',
      'The app downloads the official version, installs it in its own folder and keeps the old copy outside Premiere (nothing is deleted). The license and preferences stay. After that, updates arrive here.',
      'アプリが公式バージョンをダウンロードして専用フォルダーにインストールし、古いコピーは Premiere の外に保管します（何も削除されません）。ライセンスと設定はそのままです。以降のアップデートはここから届きます。',
    ],
    [
      'O app baixa a versão oficial de {nomes}, instala na pasta dele e guarda a cópia antiga fora do Premiere (nada é apagado). A licença e as preferências continuam. Depois disso, as atualizações chegam por aqui.',
      'The app downloads the official version of {nomes}, installs it in its own folder and keeps the old copy outside Premiere (nothing is deleted). The license and preferences stay. After that, updates arrive here.',
      'アプリが {nomes} の公式バージョンをダウンロードして専用フォルダーにインストールし、古いコピーは Premiere の外に保管します（何も削除されません）。ライセンスと設定はそのままです。以降のアップデートはここから届きます。',
    ],
    ['Migrar', 'Move', '移行'],
    ['Desinstalar {nome}?', 'Uninstall {nome}?', '{nome} をアンインストールしますか？'],
    [
      'O efeito sai do Premiere e do After Effects; projetos que o usam vão mostrar o efeito como ausente. O Windows pede permissão de administrador. Dá para instalar de novo a qualquer momento.',
      'The effect leaves Premiere and After Effects; projects that use it will show the effect as missing. Windows asks for administrator permission. You can install it again at any time.',
      'エフェクトは Premiere と After Effects から削除されます。使用しているプロジェクトではエフェクトが見つからないと表示されます。Windows が管理者の許可を求めます。いつでも再インストールできます。',
    ],
    [
      'A extensão sai do Premiere e do After Effects, junto com a versão antiga do Google Drive. Suas preferências continuam; dá para instalar de novo a qualquer momento.',
      'The extension leaves Premiere and After Effects, together with the old version from Google Drive. Your preferences stay; you can install it again at any time.',
      '拡張機能は旧バージョン（Google Drive 版）とともに Premiere と After Effects から削除されます。設定はそのまま残り、いつでも再インストールできます。',
    ],
    [
      'A extensão sai do Premiere e do After Effects. Suas preferências e a licença continuam; dá para instalar de novo a qualquer momento.',
      'The extension leaves Premiere and After Effects. Your preferences and license stay; you can install it again at any time.',
      '拡張機能は Premiere と After Effects から削除されます。設定とライセンスはそのまま残り、いつでも再インストールできます。',
    ],

    // Diagnostics
    [
      'Cole isto no ticket do Discord. Não leva seu nome, e-mail nem o nome do usuário do Windows.',
      'Paste this into the Discord ticket. It does not carry your name, e-mail or Windows user name.',
      'Discord のチケットに貼り付けてください。名前、メールアドレス、Windows のユーザー名は含まれません。',
    ],
    ['Coletando…', 'Collecting…', '収集しています…'],
    ['Copiar', 'Copy', 'コピー'],
    ['Copiado', 'Copied', 'コピーしました'],

    // Application update and queue
    ['Vantorell App {v} disponível', 'Vantorell App {v} available', 'Vantorell App {v} を利用できます'],
    ['Conferindo a assinatura e preparando…', 'Checking the signature and preparing…', '署名を確認して準備しています…'],
    ['{nomes}: atualização na fila', '{nomes}: update queued', '{nomes}：アップデート待ち'],
    ['Atualizações na fila: {nomes}', 'Queued updates: {nomes}', 'アップデート待ち：{nomes}'],
    [
      'Entra quando você fechar o Premiere e o After Effects. Pode minimizar esta janela; o app espera.',
      'It goes in when you close Premiere and After Effects. You can minimize this window; the app waits.',
      'Premiere と After Effects を終了すると適用されます。このウィンドウは最小化してかまいません。アプリが待機します。',
    ],
    [
      'Versão anterior de volta. Abra o Premiere para conferir.',
      'The previous version is back. Open Premiere to check.',
      '前のバージョンに戻しました。Premiere を開いて確認してください。',
    ],
    [
      'O app ficou minimizado esperando o Premiere fechar.',
      'The app stayed minimized, waiting for Premiere to close.',
      'アプリは最小化したまま、Premiere の終了を待っています。',
    ],
  ];
  const coluna = (i) => Object.freeze(Object.fromEntries(linhas.map((l) => [l[0], l[i]])));
  return Object.freeze({ en: coluna(1), jp: coluna(2) });
})();

let idiomaAtual = 'pt';

// The text for the current language with its placeholders filled. A text without a row shows
// in Portuguese; a placeholder without a value stays as written. Values are plain text.
function T(pt, vars) {
  const chave = String(pt);
  const mapa = Object.hasOwn(TEXTOS, idiomaAtual) ? TEXTOS[idiomaAtual] : null;
  const traducao = mapa && Object.hasOwn(mapa, chave) ? mapa[chave] : '';
  const modelo = typeof traducao === 'string' && traducao !== '' ? traducao : chave;
  if (vars === null || typeof vars !== 'object') {
    return modelo;
  }
  return modelo.replace(/\{([A-Za-z0-9_]+)\}/g, (inteiro, nome) =>
    Object.hasOwn(vars, nome) ? String(vars[nome]) : inteiro,
  );
}

// Translates the static document in place. Only `data-rico` elements get markup, and their
// markup comes from this file's rows, never from the site.
function traduzirPagina() {
  const corpo = document.body;
  if (!corpo) {
    return;
  }
  for (const elemento of corpo.querySelectorAll('[data-rico]')) {
    elemento.innerHTML = T(elemento.innerHTML.trim());
  }
  const andador = document.createTreeWalker(corpo, NodeFilter.SHOW_TEXT);
  const nos = [];
  for (let no = andador.nextNode(); no; no = andador.nextNode()) {
    const pai = no.parentElement;
    if (pai && pai.closest('script, [data-rico]')) {
      continue;
    }
    nos.push(no);
  }
  for (const no of nos) {
    const texto = no.nodeValue.trim();
    if (texto !== '') {
      no.nodeValue = T(texto);
    }
  }
  for (const elemento of corpo.querySelectorAll('[title], [aria-label]')) {
    for (const atributo of ['title', 'aria-label']) {
      if (elemento.hasAttribute(atributo)) {
        elemento.setAttribute(atributo, T(elemento.getAttribute(atributo)));
      }
    }
  }
}

// Sets the language chosen by the native side; anything unknown leaves the page in Portuguese.
function definirIdioma(codigo) {
  idiomaAtual = typeof codigo === 'string' && Object.hasOwn(TEXTOS, codigo) ? codigo : 'pt';
  // "jp" is the site's code; the document needs "ja", or Japanese takes a Chinese font variant.
  document.documentElement.lang = { pt: 'pt-BR', en: 'en', jp: 'ja' }[idiomaAtual];
  if (idiomaAtual !== 'pt') {
    traduzirPagina();
  }
}
