// The progress step inside a real download: a resumed attempt from a loopback server, with a
// clock the test moves by one second per block.
#include "platform/Clock.h"
#include "transfer/Bindings.h"
#include "transfer/MHttpGetResume.h"
#include "transfer/TransferStats.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <httplib.h>
#include <stdexcept>
#include <thread>

namespace {

class SteppedClock final : public IClock {
public:
    double now() const override { return 45000.25 + double(ms) / 86'400'000.0; }
    qint64 monotonicMs() const override { return ms; }
    quint32 tickCount() const override { return quint32(ms); }
    void sleepMs(int n) override { ms += n; }
    qint64 ms = 5'000;
};

QByteArray fileBytes(int size) {
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 7 + i / 251) & 0xff);
    return data;
}

// Serves one file with HEAD and byte ranges on 127.0.0.1.
class FileServer {
public:
    explicit FileServer(const QByteArray& data) : m_data(data.toStdString()) {
        m_server.Get("/game/setup.exe", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(m_data, "application/octet-stream");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~FileServer() {
        m_server.stop();
        m_thread.join();
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/game/setup.exe").arg(m_port); }

private:
    std::string m_data;
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
};

struct Step {
    qint64 total;
    qint64 bytes;
    double tempoDownload;
    double tempoDecorrido;
    double taxa;
    qint64 bar;
    QString recebido, restante, decorrido, tempoRestante, taxaTexto;
};

class ResumedProgress : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        localPath = dir.filePath(QStringLiteral("setup.exe"));
        QFile part(localPath);
        ASSERT_TRUE(part.open(QIODevice::WriteOnly));
        part.write(data.left(kStart));
        part.close();

        d.setClock(&clock);
        d.setFormatSettings(fs);
        d.setMessagePump([] {});
        d.setMURL(server.url());
        d.setMArquivoLocal(localPath);
        d.setMProgressBar(&bar);
        d.setMLblTotal(&total);
        d.setMLblRecebido(&recebido);
        d.setMLblRestante(&restante);
        d.setMLblTempoDecorrido(&decorrido);
        d.setMLblTempoRestante(&tempoRestante);
        d.setMLblTaxaTransferencia(&taxa);
        d.setMOnStatus([this](TMHttpGetResume*, const QString& s) { statuses << s; });
        d.setMOnConcluido([this](TMHttpGetResume*) { ++concluido; });
    }

    static constexpr int kSize = 300'000;
    static constexpr int kStart = 120'000;
    const QByteArray data = fileBytes(kSize);
    FileServer server{data};
    QTemporaryDir dir;
    QString localPath;
    SteppedClock clock;
    FormatSettings fs;
    TMHttpGetResume d;
    ProgressHolder bar;
    CaptionHolder total, recebido, restante, decorrido, tempoRestante, taxa;
    QStringList statuses;
    int concluido = 0;
};

// The rate counts only this attempt's bytes over this attempt's time, while the bar, the amount
// and the percentages count the whole file.
TEST_F(ResumedProgress, RateCountsNewBytesWhilePercentagesCountTheWholeFile) {
    std::vector<Step> steps;
    d.setMOnProgress([&](TMHttpGetResume* s) {
        steps.push_back({s->MTotalRecebido(), s->MBytesRecebidos(), s->MTempoDownload(),
                         s->MTempoDecorrido(), s->MTaxaTransferencia(), bar.position,
                         recebido.caption, restante.caption, decorrido.caption,
                         tempoRestante.caption, taxa.caption});
        clock.ms += 1'000; // the next block arrives one second later
    });
    d.IniciarDownload();

    ASSERT_EQ(concluido, 1) << statuses.join(u'\n').toStdString();
    EXPECT_FALSE(d.MErro());
    EXPECT_TRUE(statuses.contains(QStringLiteral("Resumindo download...")));
    QFile result(localPath);
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    EXPECT_EQ(result.readAll(), data);

    EXPECT_EQ(total.caption, QStringLiteral("292.97 KB"));
    EXPECT_EQ(bar.max, kSize);
    ASSERT_GE(steps.size(), size_t(2));
    for (size_t k = 0; k < steps.size(); ++k) {
        SCOPED_TRACE(k);
        const Step& s = steps[k];
        const double seconds = double(k);
        EXPECT_EQ(s.bytes, s.total - kStart);
        EXPECT_EQ(s.bar, s.total);
        EXPECT_DOUBLE_EQ(s.tempoDownload, seconds);
        EXPECT_DOUBLE_EQ(s.tempoDecorrido, seconds / 86'400.0);
        EXPECT_EQ(s.recebido, recebidoText(s.total, kSize, fs));
        EXPECT_EQ(s.restante, restanteText(s.total, kSize, fs));
        EXPECT_EQ(s.decorrido, tempoDecorridoText(qint64(k) * 1'000, fs));
        if (k == 0) {
            // No time has passed yet: the rate and the estimate of a new component.
            EXPECT_EQ(s.taxaTexto, QStringLiteral("0.00 Kb/s"));
            EXPECT_EQ(s.tempoRestante, QStringLiteral("00:00:00 Remaining"));
        } else {
            const double rate = double(s.total - kStart) / 1024.0 / seconds;
            EXPECT_DOUBLE_EQ(s.taxa, rate);
            EXPECT_EQ(s.taxaTexto, taxaText(rate, fs));
            EXPECT_EQ(s.tempoRestante,
                      tempoRestanteText(double(kSize - s.total) / 1024.0 / rate, fs));
        }
    }
    const Step& last = steps.back();
    EXPECT_EQ(last.total, kSize);
    EXPECT_TRUE(last.recebido.endsWith(QStringLiteral("(100%)"))) << last.recebido.toStdString();
    EXPECT_EQ(last.restante, QStringLiteral("0.00 KB (0.00%)"));
    EXPECT_EQ(last.tempoRestante, QStringLiteral("00:00:00 Remaining"));
}

// A handler that throws does not end the transfer: its message becomes a status text and the
// next block is written as usual.
TEST_F(ResumedProgress, AnExceptionInTheProgressHandlerIsReportedAndTheTransferGoesOn) {
    int calls = 0;
    d.setMOnProgress([&](TMHttpGetResume*) {
        if (++calls == 2)
            throw std::runtime_error("falha no manipulador de progresso");
    });
    d.IniciarDownload();

    EXPECT_GT(calls, 2);
    EXPECT_EQ(statuses.count(QStringLiteral("falha no manipulador de progresso")), 1)
        << statuses.join(u'\n').toStdString();
    EXPECT_EQ(concluido, 1);
    EXPECT_FALSE(d.MErro());
    EXPECT_EQ(d.MTotalRecebido(), kSize);
    EXPECT_EQ(restante.caption, QStringLiteral("0.00 KB (0.00%)"));
}

} // namespace
