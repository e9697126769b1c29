#include "transfer/MHttpGetResume.h"

#include "platform/Clock.h"
#include "platform/InetLayer.h"
#include "platform/LocalFile.h"
#include "transfer/InternetErrors.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <algorithm>
#include <exception>
#include <memory>
#include <vector>

namespace {

const QString kAgente = QStringLiteral("MHttpGetResume");
constexpr qint64 kTamanhoBloco = 8192;
// Passes in a row that end without getting the file beyond the furthest point it has reached in
// the attempt (and without an error) before the attempt gives up.
constexpr int kMaxPassesSemProgresso = 3;
// Where the validator of the bytes in the local file is kept, and how long one may be.
constexpr char kAtributoValidador[] = "user.norvane.validator";
constexpr qsizetype kMaxValidador = 1024;

QString textoExcecao(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

QString textoStatusHttp(int status) {
    return QStringLiteral("<<< HTTP %1 - Resposta inesperada do servidor. >>>").arg(status);
}

const QString kTextoArquivoMudou =
    QStringLiteral("<<< O arquivo no servidor mudou durante o download. >>>");
const QString kTextoNaoCorresponde = QStringLiteral(
    "O arquivo local não corresponde ao do servidor; o download recomeça do início...");

// "bytes first-last/total" or "bytes */total"; -1 for a part that is "*" or missing.
struct ContentRange {
    qint64 first = -1;
    qint64 last = -1;
    qint64 total = -1;
};

bool lerContentRange(const QByteArray& text, ContentRange& range) {
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\s*bytes\s+(?:(\d+)-(\d+)|\*)/(\d+|\*)\s*$)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = pattern.match(QString::fromLatin1(text));
    if (!m.hasMatch())
        return false;
    range = {};
    if (m.capturedLength(1) > 0) {
        range.first = m.captured(1).toLongLong();
        range.last = m.captured(2).toLongLong();
    }
    if (m.captured(3) != QLatin1String("*"))
        range.total = m.captured(3).toLongLong();
    return true;
}

// An address that names its own scheme ("https://...", "ftp://...") keeps it; others are
// taken as http.
bool temEsquema(const QString& address) {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    return pattern.match(address).hasMatch();
}

// The validator an answer gives for its file: a strong ETag, else Last-Modified. A weak ETag
// cannot vouch for bytes, so it is never used.
QString validadorDe(const inet::Request& requisicao) {
    QByteArray valor;
    if (requisicao.queryHeader("etag", valor) && valor.startsWith("W/"))
        valor.clear();
    if (valor.isEmpty())
        requisicao.queryHeader("last-modified", valor);
    return QString::fromLatin1(valor);
}

// A validator read back from the disk is used only if it could have come from a header.
QString validadorGuardado(const LocalFile& arquivo) {
    const QByteArray valor = arquivo.attribute(kAtributoValidador, kMaxValidador);
    const bool imprimivel =
        std::all_of(valor.begin(), valor.end(), [](char c) { return c >= 0x20 && c <= 0x7e; });
    return imprimivel ? QString::fromLatin1(valor) : QString();
}

} // namespace

TMHttpGetResume::TMHttpGetResume()
    : m_clock(&systemClock()), m_formatSettings(FormatSettings::fromLocale()) {}
TMHttpGetResume::~TMHttpGetResume() = default;

void TMHttpGetResume::setClock(IClock* clock) {
    m_clock = clock ? clock : &systemClock();
}

void TMHttpGetResume::ProcessMessages() {
    EscreverProgressoPendente();
    if (m_pump)
        m_pump();
    else if (QCoreApplication::instance())
        QCoreApplication::processEvents();
    if (m_progressPumpIntervalMs > 0)
        m_ultimoBombeamentoMs = m_clock->monotonicMs();
}

void TMHttpGetResume::InformarStatus(const QString& text) {
    EscreverProgressoPendente();
    m_lastStatus = text;
    if (FStatus)
        FStatus(this, text);
    ProcessMessages();
}

void TMHttpGetResume::VerificarErroInternet() {
    const QString texto = textoErroInternet(m_codigoPendente);
    if (texto.isEmpty())
        return;
    m_failure = FailureKind::Internet;
    m_errorCode = m_codigoPendente;
    InformarStatus(texto);
    FErro = true;
}

void TMHttpGetResume::Falhar(const QString& texto, FailureKind kind) {
    m_failure = kind;
    m_errorCode = 0;
    InformarStatus(texto);
    FErro = true;
}

void TMHttpGetResume::Falhar(const std::exception& e) {
    const bool local = dynamic_cast<const LocalFileError*>(&e) != nullptr;
    Falhar(textoExcecao(e), local ? FailureKind::LocalFile : FailureKind::Other);
}

// One network step: it runs only while the attempt has not failed, and its check follows either
// way, so a failure that no later step has cleared is reported again.
void TMHttpGetResume::Passo(const std::function<inet::ErrorCode()>& step) {
    if (!FErro)
        m_codigoPendente = step();
    VerificarErroInternet();
}

void TMHttpGetResume::AbrirRequisicao(PassHandles& h, const Alvo& alvo, const QByteArray& verbo) {
    inet::SessionOptions opcoes = m_sessionOptions;
    opcoes.idle = [this] { ProcessMessages(); };
    Passo([&] { return inet::openSession(kAgente, opcoes, h.sessao); });
    Passo(
        [&] { return inet::connect(*h.sessao, alvo.hostName, alvo.port, alvo.secure, h.conexao); });
    Passo([&] { return inet::openRequest(*h.conexao, verbo, alvo.caminho, h.requisicao); });
}

void TMHttpGetResume::FecharRequisicao(PassHandles& h) {
    if (h.requisicao || h.conexao || h.sessao)
        m_codigoPendente = inet::ErrorNone; // closing a handle succeeds
    h.requisicao.reset();
    h.conexao.reset();
    h.sessao.reset();
}

bool TMHttpGetResume::SepararURL(const QString& address, Alvo& alvo) {
    try {
        const QString url = temEsquema(address) ? address : QStringLiteral("http://") + address;
        FURL = url;
        inet::UrlParts partes;
        m_codigoPendente = inet::crackUrl(url, partes);
        VerificarErroInternet();
        alvo = Alvo{partes.hostName, partes.port, partes.secure(), partes.pathAndQuery()};
        return m_codigoPendente == inet::ErrorNone;
    } catch (const std::exception& e) {
        Falhar(e);
    }
    return false;
}

qint64 TMHttpGetResume::ObterTamanhoArquivo(const QString& address) {
    qint64 tamanho = 0;
    m_validador.clear();
    try {
        Alvo alvo;
        SepararURL(address, alvo);
        if (FErro)
            return 0;
        InformarStatus(QStringLiteral("Verificando tamanho do download..."));
        PassHandles h;
        AbrirRequisicao(h, alvo, "HEAD");
        Passo([&] { return h.requisicao->send(); });
        if (!FErro) {
            // An error page's length is not the file's size.
            const int status = h.requisicao->statusCode();
            m_validador = validadorDe(*h.requisicao);
            if (status < 200 || status > 299)
                Falhar(textoStatusHttp(status), FailureKind::HttpAnswer);
        }
        if (!FErro) {
            qint64 valor = 0;
            Passo([&] { return h.requisicao->queryContentLength(valor); });
            tamanho = FErro ? 0 : valor;
        }
        FecharRequisicao(h);
    } catch (const std::exception& e) {
        Falhar(e);
        tamanho = 0;
    }
    return tamanho;
}

// The validator sent in If-Range: that of the bytes on disk, else (for a file kept where no
// validator could be stored) the probe's.
QString TMHttpGetResume::ValidadorParaRetomar() const {
    return m_validadorLocal.isEmpty() ? m_validador : m_validadorLocal;
}

void TMHttpGetResume::ManterValidador(LocalFile& arquivo, const QString& validador) {
    if (validador == m_validadorLocal)
        return;
    // Where the file system keeps no extended attributes, only this protection is lost.
    arquivo.setAttribute(kAtributoValidador, validador.toLatin1());
    m_validadorLocal = validador;
}

TMHttpGetResume::Resposta TMHttpGetResume::AvaliarResposta(inet::Request& requisicao,
                                                           const Passe& passe) {
    const qint64 posicao = passe.posicao;
    const int status = requisicao.statusCode();
    QByteArray texto;
    ContentRange faixa;
    const bool temFaixa =
        requisicao.queryHeader("content-range", texto) && lerContentRange(texto, faixa);
    qint64 comprimento = -1;
    if (requisicao.queryContentLength(comprimento) != inet::ErrorNone)
        comprimento = -1;

    if (status == 416 && posicao > 0) {
        // A total other than the probed size is another file; the local file is complete only
        // when it holds exactly the probed size.
        if (temFaixa && faixa.total >= 0 && faixa.total != FTamanhoArquivo) {
            Falhar(kTextoArquivoMudou, FailureKind::HttpAnswer);
            return Resposta::Aceita;
        }
        if (posicao == FTamanhoArquivo) {
            FTotalRecebido = posicao;
            return Resposta::Concluida;
        }
        InformarStatus(kTextoNaoCorresponde);
        return Resposta::RecomecarDoZero;
    }
    if (status < 200 || status > 299) {
        Falhar(textoStatusHttp(status), FailureKind::HttpAnswer);
        return Resposta::Aceita;
    }
    if (status == 206) {
        const QString pedido = ValidadorParaRetomar();
        const QString validador = validadorDe(requisicao);
        if (!temFaixa || faixa.first != posicao) {
            Falhar(QStringLiteral(
                       "<<< HTTP 206 - O servidor enviou um trecho diferente do pedido. >>>"),
                   FailureKind::HttpAnswer);
        } else if (faixa.total >= 0 && faixa.total != FTamanhoArquivo) {
            Falhar(kTextoArquivoMudou, FailureKind::HttpAnswer);
        } else if (posicao > 0 && !pedido.isEmpty() && !validador.isEmpty() &&
                   validador != pedido) {
            // A part of another file: the server ignored If-Range, or the file changed.
            InformarStatus(kTextoNaoCorresponde);
            return Resposta::RecomecarDoZero;
        }
        return Resposta::Aceita;
    }
    // Any other success is the whole file.
    if (comprimento >= 0 && comprimento != FTamanhoArquivo) {
        Falhar(kTextoArquivoMudou, FailureKind::HttpAnswer);
        return Resposta::Aceita;
    }
    if (posicao > 0) {
        InformarStatus(QStringLiteral(
            "O servidor enviou o arquivo inteiro; o download recomeça do início..."));
        return Resposta::ArquivoInteiro;
    }
    return Resposta::Aceita;
}

// Writes the answer's body into the local file from the position, block by block, until the
// body ends, the file is complete, a step fails or the caller pauses.
void TMHttpGetResume::ReceberCorpo(inet::Request& requisicao, Passe& passe, Resposta resposta) {
    LocalFile arquivo(passe.localPath, LocalFile::Mode::Write);
    if (resposta != Resposta::Aceita)
        passe.posicao = 0;
    FTotalRecebido = passe.posicao;
    if (arquivo.size() > passe.posicao)
        arquivo.truncate(passe.posicao);
    arquivo.seek(passe.posicao);
    if (resposta == Resposta::RecomecarDoZero) {
        ManterValidador(arquivo, QString());
        return;
    }
    // The validator goes with the bytes before they are written.
    ManterValidador(arquivo, passe.posicao == 0 ? validadorDe(requisicao) : ValidadorParaRetomar());
    InformarStatus(passe.posicao > 0 ? QStringLiteral("Resumindo download...")
                                     : QStringLiteral("Iniciando download..."));
    do {
        if (FErro)
            return;
        // Each block is written from where the HTTP layer holds it, not copied first.
        const char* bloco = nullptr;
        qint64 lidos = 0;
        m_codigoPendente = requisicao.readInPlace(bloco, kTamanhoBloco, lidos);
        VerificarErroInternet();
        if (lidos == 0)
            break;
        if (lidos > FTamanhoArquivo - passe.posicao) {
            // More than the probed size: never write past it.
            Falhar(kTextoArquivoMudou, FailureKind::HttpAnswer);
            break;
        }
        arquivo.write(bloco, lidos);
        passe.recebeuNoPasse = true;
        FBytesRecebidos += lidos;
        passe.posicao += lidos;
        FTotalRecebido = passe.posicao;
        CalcularEstatisticas(passe.posicao);
        AtualizarProgresso(passe.posicao);
    } while (passe.posicao != FTamanhoArquivo && FBaixando);
}

TMHttpGetResume::PassOutcome TMHttpGetResume::ExecutarPasse(Passe& passe) {
    ++iRedownload;
    if (iRedownload > 1)
        InformarStatus(
            QStringLiteral("Download reiniciado automaticamente (%1)!").arg(iRedownload - 1));

    passe.recebeuNoPasse = false;
    PassHandles h;
    AbrirRequisicao(h, passe.alvo, "GET");
    if (!FErro && passe.posicao > 0) {
        InformarStatus(QStringLiteral("Download a ser resumido, definindo escopo..."));
        Passo([&] {
            const inet::ErrorCode code =
                h.requisicao->addHeader(QStringLiteral("Range: bytes=%1-").arg(passe.posicao));
            const QString validador = ValidadorParaRetomar();
            if (code != inet::ErrorNone || validador.isEmpty())
                return code;
            return h.requisicao->addHeader(QStringLiteral("If-Range: ") + validador);
        });
    }
    if (!FErro) {
        InformarStatus(QStringLiteral("Enviando requisição ao servidor..."));
        Passo([&] { return h.requisicao->send(); });
    }
    Resposta resposta = Resposta::Aceita;
    if (!FErro)
        resposta = AvaliarResposta(*h.requisicao, passe);
    if (FErro) {
        FecharRequisicao(h);
        return PassOutcome::Fail;
    }
    if (resposta != Resposta::Concluida)
        ReceberCorpo(*h.requisicao, passe, resposta);
    FecharRequisicao(h);
    if (passe.posicao == FTamanhoArquivo)
        return PassOutcome::Done;
    if (!FBaixando)
        return PassOutcome::Paused;
    // The body ended early, or a read failed: the next pass finds out which.
    return PassOutcome::Retry;
}

// A server that keeps ending the body before the file gets any further (cutting early while
// ignoring Range, say) ends the attempt after a few passes instead of being asked forever.
void TMHttpGetResume::ContarPasseSemProgresso(Passe& passe) {
    if (FErro)
        return;
    if (passe.posicao > passe.maisLonge) {
        passe.maisLonge = passe.posicao;
        passe.semProgresso = 0;
        passe.recebeuSemAvancar = false;
        return;
    }
    ++passe.semProgresso;
    passe.recebeuSemAvancar = passe.recebeuSemAvancar || passe.recebeuNoPasse;
    if (passe.semProgresso < kMaxPassesSemProgresso)
        return;
    Falhar(passe.recebeuSemAvancar
               ? QStringLiteral("<<< O servidor encerrou a conexão %1 vezes seguidas antes do "
                                "ponto já alcançado. >>>")
                     .arg(passe.semProgresso)
               : QStringLiteral(
                     "<<< O servidor encerrou a conexão %1 vezes seguidas sem enviar dados. >>>")
                     .arg(passe.semProgresso),
           FailureKind::HttpAnswer);
}

// One attempt's passes: each ends done, paused, failed or to be retried at once.
qint64 TMHttpGetResume::ExecutarDownload(const QString& address, const QString& localPath,
                                         qint64 start) {
    Passe passe;
    passe.localPath = localPath;
    passe.posicao = start;
    passe.maisLonge = start;
    try {
        SepararURL(address, passe.alvo);
        FBytesRecebidos = 0;
        for (;;) {
            switch (ExecutarPasse(passe)) {
            case PassOutcome::Done:
                return passe.posicao;
            case PassOutcome::Paused:
                InformarStatus(QStringLiteral("Download pausado!"));
                return passe.posicao;
            case PassOutcome::Fail:
                if (FAutoRecon)
                    ReconectarAutomaticamente();
                return passe.posicao;
            case PassOutcome::Retry:
                ContarPasseSemProgresso(passe);
                break;
            }
        }
    } catch (const std::exception& e) {
        Falhar(e);
    }
    return passe.posicao;
}

void TMHttpGetResume::ReconectarAutomaticamente() {
    iTempoAutoRecon = FTempoAutoRecon;
    if (FLblNumAutoRecon)
        FLblNumAutoRecon->setCaption(QString::number(iNumAutoRecon));
    ++iNumAutoRecon;
    InformarStatus(QStringLiteral("Aguarde, reconectando em %1 segundos...").arg(FTempoAutoRecon));
    ProcessMessages();
    while (iTempoAutoRecon >= 0 && FAutoRecon) {
        if (FLblTempoAutoRecon)
            FLblTempoAutoRecon->setCaption(QString::number(iTempoAutoRecon) + QStringLiteral(" s"));
        ProcessMessages();
        m_clock->sleepMs(1000);
        --iTempoAutoRecon;
    }
    // The new attempt begins once this one has unwound (IniciarDownload), so restarts never
    // deepen the call stack.
    FBaixando = false;
    m_novaTentativa = true;
}

void TMHttpGetResume::FinalizarDownload() {
    if (FBaixando && !FErro) {
        InformarStatus(QStringLiteral("Download concluído com sucesso!"));
        FBaixando = false;
    } else if (!FBaixando && !FErro) {
        InformarStatus(QStringLiteral("Download já efetuado e concluído com sucesso!"));
    }
    if (FConcluido)
        FConcluido(this);
}

void TMHttpGetResume::IniciarDownload() {
    if (FBaixando)
        return;
    m_failure = FailureKind::None;
    m_errorCode = 0;
    do {
        m_novaTentativa = false;
        ExecutarTentativa();
    } while (m_novaTentativa);
    EscreverProgressoPendente();
}

void TMHttpGetResume::ExecutarTentativa() {
    FBaixando = true;
    iRedownload = 0;
    FErro = false;
    if (FNumAutoRecon != 0 && FNumAutoRecon < iNumAutoRecon) {
        FErro = false;
        FBaixando = false;
        iNumAutoRecon = 1;
        InformarStatus(QStringLiteral(" -> Número máximo de reconexões automáticas já feitos (%1)!")
                           .arg(FNumAutoRecon));
        InformarStatus(QStringLiteral(" -> Experimente novamente mais tarde!"));
        return;
    }
    try {
        FTamanhoArquivo = ObterTamanhoArquivo(FURL);
        EscreverTotal();
        if (FTamanhoArquivo >= 1 || FErro) {
            FPos = 0;
            m_validadorLocal.clear();
            if (LocalFile::exists(FArquivoLocal)) {
                LocalFile arquivo(FArquivoLocal, LocalFile::Mode::Read);
                FPos = arquivo.size();
                m_validadorLocal = validadorGuardado(arquivo);
            }
            if (!FErro && FPos > FTamanhoArquivo) {
                InformarStatus(QStringLiteral("O arquivo local é maior que o do servidor; o "
                                              "download recomeça do início..."));
                FPos = 0;
            } else if (!FErro && FPos > 0 && !m_validador.isEmpty() &&
                       !m_validadorLocal.isEmpty() && m_validadorLocal != m_validador) {
                // The bytes on disk are of another version of the file, whatever their size.
                InformarStatus(kTextoNaoCorresponde);
                FPos = 0;
            }
            if (FTamanhoArquivo != FPos || FErro) {
                if (FProgressBar) {
                    FProgressBar->setMax(FTamanhoArquivo);
                    FProgressBar->setPosition(FPos);
                }
                FtInicial = m_clock->now();
                m_inicioMonotonicoMs = m_clock->monotonicMs();
                FPos = ExecutarDownload(FURL, FArquivoLocal, FPos);
                if (FBaixando)
                    FinalizarDownload();
            } else {
                FBaixando = false;
                FinalizarDownload();
            }
        }
    } catch (const std::exception& e) {
        Falhar(e);
    } catch (...) {
        Falhar(QStringLiteral("Erro inesperado durante o download."), FailureKind::Other);
    }
    FBaixando = false;
}
