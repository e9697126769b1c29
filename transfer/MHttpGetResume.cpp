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
// Passes in a row that end without a byte and without an error before the attempt gives up.
constexpr int kMaxPassesSemProgresso = 3;

QString textoExcecao(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

QString textoStatusHttp(int status) {
    return QStringLiteral("<<< HTTP %1 - Resposta inesperada do servidor. >>>").arg(status);
}

const QString kTextoArquivoMudou =
    QStringLiteral("<<< O arquivo no servidor mudou durante o download. >>>");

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

std::unique_ptr<inet::Session> abrirSessao(const std::function<void()>& pump) {
    auto sessao = inet::openSession(kAgente);
    if (sessao)
        sessao->setIdleFunction(pump);
    return sessao;
}

} // namespace

TMHttpGetResume::TMHttpGetResume()
    : m_clock(&systemClock()), m_formatSettings(FormatSettings::fromLocale()) {}
TMHttpGetResume::~TMHttpGetResume() = default;

void TMHttpGetResume::setClock(IClock* clock) {
    m_clock = clock ? clock : &systemClock();
}

void TMHttpGetResume::ProcessMessages() {
    if (m_pump)
        m_pump();
    else if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

void TMHttpGetResume::InformarStatus(const QString& text) {
    m_lastStatus = text;
    if (FStatus)
        FStatus(this, text);
    ProcessMessages();
}

void TMHttpGetResume::VerificarErroInternet() {
    const QString texto = textoErroInternet(inet::lastError());
    if (texto.isEmpty())
        return;
    InformarStatus(texto);
    FErro = true;
}

void TMHttpGetResume::Falhar(const QString& texto) {
    InformarStatus(texto);
    FErro = true;
}

bool TMHttpGetResume::SepararURL(const QString& address, Alvo& alvo) {
    try {
        const QString url = temEsquema(address) ? address : QStringLiteral("http://") + address;
        FURL = url;
        inet::UrlParts partes;
        const bool ok = inet::crackUrl(url, partes);
        VerificarErroInternet();
        alvo = Alvo{partes.hostName, partes.port, partes.secure(), partes.pathAndQuery()};
        return ok;
    } catch (const std::exception& e) {
        Falhar(textoExcecao(e));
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
        std::unique_ptr<inet::Session> sessao = abrirSessao([this] { ProcessMessages(); });
        VerificarErroInternet();
        std::unique_ptr<inet::Connection> conexao;
        if (!FErro)
            conexao = inet::connect(*sessao, alvo.hostName, alvo.port, alvo.secure);
        VerificarErroInternet();
        std::unique_ptr<inet::Request> requisicao;
        if (!FErro)
            requisicao = inet::openRequest(*conexao, "HEAD", alvo.caminho);
        VerificarErroInternet();
        if (!FErro)
            requisicao->send();
        VerificarErroInternet();
        if (!FErro) {
            // An error page's length is not the file's size.
            const quint32 codigo = inet::lastError();
            int status = 0;
            requisicao->queryStatusCode(status);
            QByteArray validador;
            if (requisicao->queryHeader("etag", validador) && validador.startsWith("W/"))
                validador.clear();
            if (validador.isEmpty())
                requisicao->queryHeader("last-modified", validador);
            m_validador = QString::fromLatin1(validador);
            inet::setLastError(codigo);
            if (status < 200 || status > 299)
                Falhar(textoStatusHttp(status));
        }
        if (!FErro) {
            qint64 valor = 0;
            requisicao->queryContentLength(valor);
            VerificarErroInternet();
            tamanho = FErro ? 0 : valor;
        }
        inet::closeHandle(requisicao);
        inet::closeHandle(conexao);
        inet::closeHandle(sessao);
    } catch (const std::exception& e) {
        Falhar(textoExcecao(e));
        tamanho = 0;
    }
    return tamanho;
}

TMHttpGetResume::Resposta TMHttpGetResume::AvaliarResposta(inet::Request& requisicao,
                                                           qint64 posicao) {
    // These queries are ours, not steps of the pass: the thread's code stays as it was.
    const quint32 codigo = inet::lastError();
    int status = 0;
    requisicao.queryStatusCode(status);
    QByteArray texto;
    ContentRange faixa;
    const bool temFaixa =
        requisicao.queryHeader("content-range", texto) && lerContentRange(texto, faixa);
    qint64 comprimento = -1;
    if (!requisicao.queryContentLength(comprimento))
        comprimento = -1;
    inet::setLastError(codigo);

    if (status == 416 && posicao > 0) {
        if (temFaixa && faixa.total == posicao) {
            // The server holds exactly what the local file holds.
            FTamanhoArquivo = posicao;
            FTotalRecebido = posicao;
            if (FProgressBar)
                FProgressBar->setMax(FTamanhoArquivo);
            return Resposta::Concluida;
        }
        InformarStatus(QStringLiteral(
            "O arquivo local não corresponde ao do servidor; o download recomeça do início..."));
        return Resposta::RecomecarDoZero;
    }
    if (status < 200 || status > 299) {
        Falhar(textoStatusHttp(status));
        return Resposta::Aceita;
    }
    if (status == 206) {
        if (!temFaixa || faixa.first != posicao) {
            Falhar(QStringLiteral(
                "<<< HTTP 206 - O servidor enviou um trecho diferente do pedido. >>>"));
        } else if (faixa.total >= 0 && faixa.total != FTamanhoArquivo) {
            Falhar(kTextoArquivoMudou);
        }
        return Resposta::Aceita;
    }
    // Any other success is the whole file.
    if (comprimento >= 0 && comprimento != FTamanhoArquivo) {
        Falhar(kTextoArquivoMudou);
        return Resposta::Aceita;
    }
    if (posicao > 0) {
        InformarStatus(QStringLiteral(
            "O servidor enviou o arquivo inteiro; o download recomeça do início..."));
        return Resposta::ArquivoInteiro;
    }
    return Resposta::Aceita;
}

qint64 TMHttpGetResume::ExecutarDownload(const QString& address, const QString& localPath,
                                         qint64 start) {
    qint64 posicao = start;
    try {
        Alvo alvo;
        SepararURL(address, alvo);
        FBytesRecebidos = 0;
        int passesSemProgresso = 0;
        std::vector<char> buffer(static_cast<size_t>(kTamanhoBloco));
        for (;;) {
            ++iRedownload;
            if (iRedownload > 1)
                InformarStatus(QStringLiteral("Download reiniciado automaticamente (%1)!")
                                   .arg(iRedownload - 1));

            std::unique_ptr<inet::Session> sessao;
            std::unique_ptr<inet::Connection> conexao;
            std::unique_ptr<inet::Request> requisicao;
            const auto fecharPasse = [&] {
                inet::closeHandle(requisicao);
                inet::closeHandle(conexao);
                inet::closeHandle(sessao);
            };
            if (!FErro)
                sessao = abrirSessao([this] { ProcessMessages(); });
            VerificarErroInternet();
            if (!FErro)
                conexao = inet::connect(*sessao, alvo.hostName, alvo.port, alvo.secure);
            VerificarErroInternet();
            if (!FErro)
                requisicao = inet::openRequest(*conexao, "GET", alvo.caminho);
            VerificarErroInternet();
            if (!FErro && posicao > 0) {
                InformarStatus(QStringLiteral("Download a ser resumido, definindo escopo..."));
                if (requisicao->addHeader(QStringLiteral("Range: bytes=%1-").arg(posicao)) &&
                    !m_validador.isEmpty())
                    requisicao->addHeader(QStringLiteral("If-Range: ") + m_validador);
                VerificarErroInternet();
            }
            if (!FErro) {
                InformarStatus(QStringLiteral("Enviando requisição ao servidor..."));
                requisicao->send();
                VerificarErroInternet();
            }
            Resposta resposta = Resposta::Aceita;
            if (!FErro)
                resposta = AvaliarResposta(*requisicao, posicao);
            if (FErro) {
                fecharPasse();
                if (FAutoRecon)
                    ReconectarAutomaticamente();
                return posicao;
            }
            if (resposta == Resposta::Concluida) {
                fecharPasse();
                return posicao;
            }

            bool escreveu = false;
            {
                LocalFile arquivo(localPath, LocalFile::Mode::Write);
                if (resposta != Resposta::Aceita)
                    posicao = 0;
                FTotalRecebido = posicao;
                if (arquivo.size() > posicao)
                    arquivo.truncate(posicao);
                arquivo.seek(posicao);
                if (resposta != Resposta::RecomecarDoZero) {
                    InformarStatus(posicao > 0 ? QStringLiteral("Resumindo download...")
                                               : QStringLiteral("Iniciando download..."));
                    do {
                        if (FErro) {
                            fecharPasse();
                            return posicao;
                        }
                        std::fill(buffer.begin(), buffer.end(), 0);
                        qint64 lidos = 0;
                        requisicao->read(buffer.data(), kTamanhoBloco, lidos);
                        VerificarErroInternet();
                        if (lidos == 0)
                            break;
                        if (lidos > FTamanhoArquivo - posicao) {
                            // More than the probed size: never write past it.
                            Falhar(kTextoArquivoMudou);
                            break;
                        }
                        arquivo.write(buffer.data(), lidos);
                        escreveu = true;
                        FBytesRecebidos += lidos;
                        posicao += lidos;
                        FTotalRecebido = posicao;
                        CalcularEstatisticas(posicao);
                        AtualizarProgresso(posicao);
                    } while (posicao != FTamanhoArquivo && FBaixando);
                }
            }
            fecharPasse();
            if (posicao == FTamanhoArquivo)
                return posicao;
            if (!FBaixando) {
                InformarStatus(QStringLiteral("Download pausado!"));
                return posicao;
            }
            passesSemProgresso = escreveu ? 0 : passesSemProgresso + 1;
            if (!FErro && passesSemProgresso >= kMaxPassesSemProgresso)
                Falhar(
                    QStringLiteral(
                        "<<< O servidor encerrou a conexão %1 vezes seguidas sem enviar dados. >>>")
                        .arg(passesSemProgresso));
        }
    } catch (const std::exception& e) {
        Falhar(textoExcecao(e));
    }
    return posicao;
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
    do {
        m_novaTentativa = false;
        ExecutarTentativa();
    } while (m_novaTentativa);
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
            if (LocalFile::exists(FArquivoLocal))
                FPos = LocalFile(FArquivoLocal, LocalFile::Mode::Read).size();
            if (!FErro && FPos > FTamanhoArquivo) {
                InformarStatus(QStringLiteral("O arquivo local é maior que o do servidor; o "
                                              "download recomeça do início..."));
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
        Falhar(textoExcecao(e));
    } catch (...) {
        Falhar(QStringLiteral("Erro inesperado durante o download."));
    }
    FBaixando = false;
}
