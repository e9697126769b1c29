#include "transfer/MHttpGetResume.h"

#include "platform/Clock.h"
#include "platform/InetLayer.h"
#include "platform/LocalFile.h"
#include "platform/LocalFileWriter.h"
#include "transfer/InternetErrors.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <algorithm>
#include <exception>
#include <memory>
#include <vector>

namespace {

const QString kUserAgent = QStringLiteral("MHttpGetResume");
constexpr qint64 kBlockSize = 8192;
// Passes in a row that end without getting the file beyond the furthest point it has reached in
// the attempt (and without an error) before the attempt gives up.
constexpr int kMaxPassesWithoutProgress = 3;
// Where the validator of the bytes in the local file is kept, and how long one may be.
constexpr char kValidatorAttribute[] = "user.norvane.validator";
constexpr qsizetype kMaxValidatorLength = 1024;

QString exceptionText(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

QString httpStatusText(int status) {
    return QStringLiteral("<<< HTTP %1 - Resposta inesperada do servidor. >>>").arg(status);
}

const QString kFileChangedText =
    QStringLiteral("<<< O arquivo no servidor mudou durante o download. >>>");
const QString kLocalFileMismatchText = QStringLiteral(
    "O arquivo local não corresponde ao do servidor; o download recomeça do início...");

// "bytes first-last/total" or "bytes */total"; -1 for a part that is "*" or missing.
struct ContentRange {
    qint64 first = -1;
    qint64 last = -1;
    qint64 total = -1;
};

bool parseContentRange(const QByteArray& text, ContentRange& range) {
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
bool hasScheme(const QString& address) {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    return pattern.match(address).hasMatch();
}

// The validator an answer gives for its file: a strong ETag, else Last-Modified. A weak ETag
// cannot vouch for bytes, so it is never used.
QString validatorOf(const inet::Request& request) {
    QByteArray value;
    if (request.queryHeader("etag", value) && value.startsWith("W/"))
        value.clear();
    if (value.isEmpty())
        request.queryHeader("last-modified", value);
    return QString::fromLatin1(value);
}

// A validator read back from the disk is used only if it could have come from a header.
QString storedValidator(const LocalFile& file) {
    const QByteArray value = file.attribute(kValidatorAttribute, kMaxValidatorLength);
    const bool printable =
        std::all_of(value.begin(), value.end(), [](char c) { return c >= 0x20 && c <= 0x7e; });
    return printable ? QString::fromLatin1(value) : QString();
}

} // namespace

TMHttpGetResume::TMHttpGetResume()
    : m_clock(&systemClock()), m_formatSettings(FormatSettings::fromLocale()) {}
TMHttpGetResume::~TMHttpGetResume() = default;

void TMHttpGetResume::setClock(IClock* clock) {
    m_clock = clock ? clock : &systemClock();
}

void TMHttpGetResume::processMessages() {
    writePendingProgress();
    if (m_pump)
        m_pump();
    else if (QCoreApplication::instance())
        QCoreApplication::processEvents();
    if (m_progressPumpIntervalMs > 0)
        m_lastPumpMs = m_clock->monotonicMs();
}

void TMHttpGetResume::InformarStatus(const QString& text) {
    writePendingProgress();
    m_lastStatus = text;
    if (FStatus)
        FStatus(this, text);
    processMessages();
}

void TMHttpGetResume::VerificarErroInternet() {
    const QString text = internetErrorText(m_pendingCode);
    if (text.isEmpty())
        return;
    m_failure = FailureKind::Internet;
    m_errorCode = m_pendingCode;
    InformarStatus(text);
    FErro = true;
}

void TMHttpGetResume::fail(const QString& text, FailureKind kind) {
    m_failure = kind;
    m_errorCode = 0;
    InformarStatus(text);
    FErro = true;
}

void TMHttpGetResume::fail(const std::exception& e) {
    const bool local = dynamic_cast<const LocalFileError*>(&e) != nullptr;
    fail(exceptionText(e), local ? FailureKind::LocalFile : FailureKind::Other);
}

// One network step: it runs only while the attempt has not failed, and its check follows either
// way, so a failure that no later step has cleared is reported again.
void TMHttpGetResume::runStep(const std::function<inet::ErrorCode()>& step) {
    if (!FErro)
        m_pendingCode = step();
    VerificarErroInternet();
}

void TMHttpGetResume::openHandles(PassHandles& h, const Target& target, const QByteArray& verb) {
    inet::SessionOptions options = m_sessionOptions;
    options.idle = [this] { processMessages(); };
    runStep([&] { return inet::openSession(kUserAgent, options, h.session); });
    runStep([&] {
        return inet::connect(*h.session, target.hostName, target.port, target.secure, h.connection);
    });
    runStep([&] { return inet::openRequest(*h.connection, verb, target.path, h.request); });
}

void TMHttpGetResume::closeHandles(PassHandles& h) {
    if (h.request || h.connection || h.session)
        m_pendingCode = inet::ErrorNone; // closing a handle succeeds
    h.request.reset();
    h.connection.reset();
    h.session.reset();
}

bool TMHttpGetResume::SepararURL(const QString& address, Target& target) {
    try {
        const QString url = hasScheme(address) ? address : QStringLiteral("http://") + address;
        FURL = url;
        inet::UrlParts parts;
        m_pendingCode = inet::crackUrl(url, parts);
        VerificarErroInternet();
        target = Target{parts.hostName, parts.port, parts.secure(), parts.pathAndQuery()};
        return m_pendingCode == inet::ErrorNone;
    } catch (const std::exception& e) {
        fail(e);
    }
    return false;
}

qint64 TMHttpGetResume::ObterTamanhoArquivo(const QString& address) {
    qint64 size = 0;
    m_probeValidator.clear();
    try {
        Target target;
        SepararURL(address, target);
        if (FErro)
            return 0;
        InformarStatus(QStringLiteral("Verificando tamanho do download..."));
        PassHandles h;
        openHandles(h, target, "HEAD");
        runStep([&] { return h.request->send(); });
        if (!FErro) {
            // An error page's length is not the file's size.
            const int status = h.request->statusCode();
            m_probeValidator = validatorOf(*h.request);
            if (status < 200 || status > 299)
                fail(httpStatusText(status), FailureKind::HttpAnswer);
        }
        if (!FErro) {
            qint64 value = 0;
            runStep([&] { return h.request->queryContentLength(value); });
            size = FErro ? 0 : value;
        }
        closeHandles(h);
    } catch (const std::exception& e) {
        fail(e);
        size = 0;
    }
    return size;
}

// The validator sent in If-Range: that of the bytes on disk, else (for a file kept where no
// validator could be stored) the probe's.
QString TMHttpGetResume::resumeValidator() const {
    return m_localValidator.isEmpty() ? m_probeValidator : m_localValidator;
}

void TMHttpGetResume::keepValidator(LocalFile& file, const QString& validator) {
    if (validator == m_localValidator)
        return;
    // Where the file system keeps no extended attributes, only this protection is lost.
    file.setAttribute(kValidatorAttribute, validator.toLatin1());
    m_localValidator = validator;
}

TMHttpGetResume::Answer TMHttpGetResume::evaluateAnswer(inet::Request& request,
                                                        const PassState& pass) {
    const qint64 position = pass.position;
    const int status = request.statusCode();
    QByteArray text;
    ContentRange range;
    const bool hasRange =
        request.queryHeader("content-range", text) && parseContentRange(text, range);
    qint64 length = -1;
    if (request.queryContentLength(length) != inet::ErrorNone)
        length = -1;

    if (status == 416 && position > 0) {
        // A total other than the probed size is another file; the local file is complete only
        // when it holds exactly the probed size.
        if (hasRange && range.total >= 0 && range.total != FTamanhoArquivo) {
            fail(kFileChangedText, FailureKind::HttpAnswer);
            return Answer::Accepted;
        }
        if (position == FTamanhoArquivo) {
            FTotalRecebido = position;
            return Answer::Complete;
        }
        InformarStatus(kLocalFileMismatchText);
        return Answer::StartOver;
    }
    if (status < 200 || status > 299) {
        fail(httpStatusText(status), FailureKind::HttpAnswer);
        return Answer::Accepted;
    }
    if (status == 206) {
        const QString requested = resumeValidator();
        const QString validator = validatorOf(request);
        if (!hasRange || range.first != position) {
            fail(QStringLiteral(
                     "<<< HTTP 206 - O servidor enviou um trecho diferente do pedido. >>>"),
                 FailureKind::HttpAnswer);
        } else if (range.total >= 0 && range.total != FTamanhoArquivo) {
            fail(kFileChangedText, FailureKind::HttpAnswer);
        } else if (position > 0 && !requested.isEmpty() && !validator.isEmpty() &&
                   validator != requested) {
            // A part of another file: the server ignored If-Range, or the file changed.
            InformarStatus(kLocalFileMismatchText);
            return Answer::StartOver;
        }
        return Answer::Accepted;
    }
    // Any other success is the whole file.
    if (length >= 0 && length != FTamanhoArquivo) {
        fail(kFileChangedText, FailureKind::HttpAnswer);
        return Answer::Accepted;
    }
    if (position > 0) {
        InformarStatus(QStringLiteral(
            "O servidor enviou o arquivo inteiro; o download recomeça do início..."));
        return Answer::WholeFile;
    }
    return Answer::Accepted;
}

// Writes the answer's body into the local file from the position, block by block, until the
// body ends, the file is complete, a step fails or the caller pauses.
void TMHttpGetResume::receiveBody(inet::Request& request, PassState& pass, Answer answer) {
    LocalFile file(pass.localPath, LocalFile::Mode::Write);
    if (answer != Answer::Accepted)
        pass.position = 0;
    FTotalRecebido = pass.position;
    if (file.size() > pass.position)
        file.truncate(pass.position);
    file.seek(pass.position);
    if (answer == Answer::StartOver) {
        keepValidator(file, QString());
        return;
    }
    // The validator goes with the bytes before they are written.
    keepValidator(file, pass.position == 0 ? validatorOf(request) : resumeValidator());
    InformarStatus(pass.position > 0 ? QStringLiteral("Resumindo download...")
                                     : QStringLiteral("Iniciando download..."));
    // Blocks are counted and reported one by one but reach the disk in large pieces, at most
    // one piece behind, written from the HTTP layer's buffer; the writer catches up before that
    // buffer is refilled, before the pass says anything else and when it ends. A piece the disk
    // refuses leaves the figures at what the file then holds.
    LocalFileWriter writer(file, [&pass, this](qint64 fileEnd) {
        FBytesRecebidos += fileEnd - pass.position;
        pass.position = fileEnd;
        FTotalRecebido = fileEnd;
    });
    do {
        if (FErro)
            return;
        // Each block is written from where the HTTP layer holds it, not copied first.
        const char* block = nullptr;
        qint64 bytesRead = 0;
        if (request.bytesHeld() == 0)
            writer.flush();
        m_pendingCode = request.readInPlace(block, kBlockSize, bytesRead);
        VerificarErroInternet();
        if (bytesRead == 0)
            break;
        if (bytesRead > FTamanhoArquivo - pass.position) {
            // More than the probed size: never write past it.
            writer.flush();
            fail(kFileChangedText, FailureKind::HttpAnswer);
            break;
        }
        writer.write(block, bytesRead);
        pass.receivedInPass = true;
        FBytesRecebidos += bytesRead;
        pass.position += bytesRead;
        FTotalRecebido = pass.position;
        computeFigures(pass.position);
        AtualizarProgresso(pass.position);
    } while (pass.position != FTamanhoArquivo && FBaixando);
    writer.flush();
}

TMHttpGetResume::PassOutcome TMHttpGetResume::runPass(PassState& pass) {
    ++iRedownload;
    if (iRedownload > 1)
        InformarStatus(
            QStringLiteral("Download reiniciado automaticamente (%1)!").arg(iRedownload - 1));

    pass.receivedInPass = false;
    PassHandles h;
    openHandles(h, pass.target, "GET");
    if (!FErro && pass.position > 0) {
        InformarStatus(QStringLiteral("Download a ser resumido, definindo escopo..."));
        runStep([&] {
            const inet::ErrorCode code =
                h.request->addHeader(QStringLiteral("Range: bytes=%1-").arg(pass.position));
            const QString validator = resumeValidator();
            if (code != inet::ErrorNone || validator.isEmpty())
                return code;
            return h.request->addHeader(QStringLiteral("If-Range: ") + validator);
        });
    }
    if (!FErro) {
        InformarStatus(QStringLiteral("Enviando requisição ao servidor..."));
        runStep([&] { return h.request->send(); });
    }
    Answer answer = Answer::Accepted;
    if (!FErro)
        answer = evaluateAnswer(*h.request, pass);
    if (FErro) {
        closeHandles(h);
        return PassOutcome::Fail;
    }
    if (answer != Answer::Complete)
        receiveBody(*h.request, pass, answer);
    closeHandles(h);
    if (pass.position == FTamanhoArquivo)
        return PassOutcome::Done;
    if (!FBaixando)
        return PassOutcome::Paused;
    // The body ended early, or a read failed: the next pass finds out which.
    return PassOutcome::Retry;
}

// A server that keeps ending the body before the file gets any further (cutting early while
// ignoring Range, say) ends the attempt after a few passes instead of being asked forever.
void TMHttpGetResume::countPassWithoutProgress(PassState& pass) {
    if (FErro)
        return;
    if (pass.position > pass.furthest) {
        pass.furthest = pass.position;
        pass.passesWithoutProgress = 0;
        pass.receivedWithoutAdvancing = false;
        return;
    }
    ++pass.passesWithoutProgress;
    pass.receivedWithoutAdvancing = pass.receivedWithoutAdvancing || pass.receivedInPass;
    if (pass.passesWithoutProgress < kMaxPassesWithoutProgress)
        return;
    fail(pass.receivedWithoutAdvancing
             ? QStringLiteral("<<< O servidor encerrou a conexão %1 vezes seguidas antes do "
                              "ponto já alcançado. >>>")
                   .arg(pass.passesWithoutProgress)
             : QStringLiteral(
                   "<<< O servidor encerrou a conexão %1 vezes seguidas sem enviar dados. >>>")
                   .arg(pass.passesWithoutProgress),
         FailureKind::HttpAnswer);
}

// One attempt's passes: each ends done, paused, failed or to be retried at once.
qint64 TMHttpGetResume::ExecutarDownload(const QString& address, const QString& localPath,
                                         qint64 start) {
    PassState pass;
    pass.localPath = localPath;
    pass.position = start;
    pass.furthest = start;
    try {
        SepararURL(address, pass.target);
        FBytesRecebidos = 0;
        for (;;) {
            switch (runPass(pass)) {
            case PassOutcome::Done:
                return pass.position;
            case PassOutcome::Paused:
                InformarStatus(QStringLiteral("Download pausado!"));
                return pass.position;
            case PassOutcome::Fail:
                if (FAutoRecon)
                    reconnectAutomatically();
                return pass.position;
            case PassOutcome::Retry:
                countPassWithoutProgress(pass);
                break;
            }
        }
    } catch (const std::exception& e) {
        fail(e);
    }
    return pass.position;
}

void TMHttpGetResume::reconnectAutomatically() {
    iTempoAutoRecon = FTempoAutoRecon;
    if (FLblNumAutoRecon)
        FLblNumAutoRecon->setCaption(QString::number(iNumAutoRecon));
    ++iNumAutoRecon;
    InformarStatus(QStringLiteral("Aguarde, reconectando em %1 segundos...").arg(FTempoAutoRecon));
    processMessages();
    while (iTempoAutoRecon >= 0 && FAutoRecon) {
        if (FLblTempoAutoRecon)
            FLblTempoAutoRecon->setCaption(QString::number(iTempoAutoRecon) + QStringLiteral(" s"));
        processMessages();
        m_clock->sleepMs(1000);
        --iTempoAutoRecon;
    }
    // The new attempt begins once this one has unwound (IniciarDownload), so restarts never
    // deepen the call stack.
    FBaixando = false;
    m_newAttempt = true;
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
        m_newAttempt = false;
        runAttempt();
    } while (m_newAttempt);
    writePendingProgress();
}

void TMHttpGetResume::runAttempt() {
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
        writeTotal();
        if (FTamanhoArquivo >= 1 || FErro) {
            FPos = 0;
            m_localValidator.clear();
            if (LocalFile::exists(FArquivoLocal)) {
                LocalFile file(FArquivoLocal, LocalFile::Mode::Read);
                FPos = file.size();
                m_localValidator = storedValidator(file);
            }
            if (!FErro && FPos > FTamanhoArquivo) {
                InformarStatus(QStringLiteral("O arquivo local é maior que o do servidor; o "
                                              "download recomeça do início..."));
                FPos = 0;
            } else if (!FErro && FPos > 0 && !m_probeValidator.isEmpty() &&
                       !m_localValidator.isEmpty() && m_localValidator != m_probeValidator) {
                // The bytes on disk are of another version of the file, whatever their size.
                InformarStatus(kLocalFileMismatchText);
                FPos = 0;
            }
            if (FTamanhoArquivo != FPos || FErro) {
                if (FProgressBar) {
                    FProgressBar->setMax(FTamanhoArquivo);
                    FProgressBar->setPosition(FPos);
                }
                FtInicial = m_clock->now();
                m_attemptStartMs = m_clock->monotonicMs();
                FPos = ExecutarDownload(FURL, FArquivoLocal, FPos);
                if (FBaixando)
                    FinalizarDownload();
            } else {
                FBaixando = false;
                FinalizarDownload();
            }
        }
    } catch (const std::exception& e) {
        fail(e);
    } catch (...) {
        fail(QStringLiteral("Erro inesperado durante o download."), FailureKind::Other);
    }
    FBaixando = false;
}
