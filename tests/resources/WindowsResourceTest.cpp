// Compiles the Windows resource script with the mingw-w64 resource compiler and reads the
// compiled .res back: manifests, icon group and the raw-data pictures and banners.
#include "ResourceFiles.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <gtest/gtest.h>
#include <map>

using namespace nvrtest;

namespace {

constexpr int kRtIcon = 3;
constexpr int kRtRcdata = 10;
constexpr int kRtGroupIcon = 14;
constexpr int kRtManifest = 24;

struct ResEntry {
    int type = 0;
    QString typeName;
    int id = -1; // -1 when named
    QString name;
    int language = 0;
    QByteArray data;
};

// A type or name field of a .res header: 0xFFFF and an ordinal, or a zero-ended UTF-16 string.
bool readNameOrId(const QByteArray& res, qsizetype& at, int& id, QString& name) {
    if (at + 4 > res.size())
        return false;
    if (le16(res, at) == 0xffff) {
        id = int(le16(res, at + 2));
        at += 4;
        return true;
    }
    id = -1;
    while (at + 2 <= res.size()) {
        const quint32 ch = le16(res, at);
        at += 2;
        if (ch == 0)
            return true;
        name.append(QChar(char16_t(ch)));
    }
    return false;
}

std::optional<std::vector<ResEntry>> parseRes(const QByteArray& res) {
    std::vector<ResEntry> entries;
    qsizetype at = 0;
    while (at + 8 <= res.size()) {
        const quint32 dataSize = le32(res, at);
        const quint32 headerSize = le32(res, at + 4);
        qsizetype p = at + 8;
        ResEntry e;
        if (!readNameOrId(res, p, e.type, e.typeName) || !readNameOrId(res, p, e.id, e.name))
            return std::nullopt;
        p = (p + 3) & ~qsizetype(3);
        if (p + 16 > res.size())
            return std::nullopt;
        e.language = int(le16(res, p + 6));
        const qsizetype dataAt = at + headerSize;
        if (dataAt + dataSize > res.size())
            return std::nullopt;
        e.data = res.mid(dataAt, dataSize);
        // The first entry is the empty marker that opens every .res file.
        if (!(e.type == 0 && e.id == 0 && dataSize == 0))
            entries.push_back(e);
        at = (dataAt + dataSize + 3) & ~qsizetype(3);
    }
    return entries;
}

// The attributes the system reads from a manifest, keyed "element/attribute".
std::map<QString, QString> manifestAttributes(const QByteArray& xml, QString* error) {
    std::map<QString, QString> out;
    QXmlStreamReader reader(xml);
    QString dependency;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QString element = reader.name().toString();
        if (element == QStringLiteral("dependentAssembly"))
            dependency = QStringLiteral("dependency/");
        for (const auto& a : reader.attributes())
            out[(element == QStringLiteral("assemblyIdentity") ? dependency : QString()) + element +
                QLatin1Char('/') + a.name().toString()] = a.value().toString();
    }
    if (reader.hasError())
        *error = reader.errorString();
    return out;
}

class WindowsResources : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_entries = new std::vector<ResEntry>();
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString out = dir.filePath(QStringLiteral("nvrdownload.res"));
        QProcess windres;
        windres.setWorkingDirectory(sourcePath(QStringLiteral("resources")));
        windres.setProcessChannelMode(QProcess::MergedChannels);
        windres.start(QStringLiteral(NVR_WINDRES),
                      {QStringLiteral("--preprocessor=") + QStringLiteral(NVR_RC_PREPROCESSOR),
                       QStringLiteral("-i"), QStringLiteral("nvrdownload.rc"), QStringLiteral("-O"),
                       QStringLiteral("res"), QStringLiteral("-o"), out});
        ASSERT_TRUE(windres.waitForFinished(60000)) << "windres did not finish";
        ASSERT_EQ(windres.exitStatus(), QProcess::NormalExit);
        ASSERT_EQ(windres.exitCode(), 0) << windres.readAll().toStdString();
        const auto parsed = parseRes(readAll(out));
        ASSERT_TRUE(parsed.has_value()) << "the compiled .res is malformed";
        *s_entries = *parsed;
    }
    static void TearDownTestSuite() {
        delete s_entries;
        s_entries = nullptr;
    }
    void SetUp() override {
        if (s_entries == nullptr || s_entries->empty())
            GTEST_FAIL() << "the resource script did not compile";
    }
    static std::vector<const ResEntry*> find(int type) {
        std::vector<const ResEntry*> out;
        for (const ResEntry& e : *s_entries)
            if (e.type == type)
                out.push_back(&e);
        return out;
    }
    static std::vector<ResEntry>* s_entries;
};

std::vector<ResEntry>* WindowsResources::s_entries = nullptr;

} // namespace

TEST_F(WindowsResources, CarryTheTwoManifestsUnderOneIdInTwoLanguages) {
    const auto manifests = find(kRtManifest);
    ASSERT_EQ(manifests.size(), 2u);
    std::map<int, std::map<QString, QString>> byLanguage;
    for (const ResEntry* m : manifests) {
        EXPECT_EQ(m->id, 1);
        QString error;
        byLanguage[m->language] = manifestAttributes(m->data, &error);
        EXPECT_TRUE(error.isEmpty()) << "language " << m->language << ": " << error.toStdString();
    }
    ASSERT_EQ(byLanguage.count(1033), 1u);
    ASSERT_EQ(byLanguage.count(1042), 1u);

    auto& admin = byLanguage[1033];
    EXPECT_EQ(admin[QStringLiteral("requestedExecutionLevel/level")],
              QStringLiteral("requireAdministrator"));
    EXPECT_EQ(admin[QStringLiteral("requestedExecutionLevel/uiAccess")], QStringLiteral("false"));
    EXPECT_EQ(admin[QStringLiteral("assemblyIdentity/version")], QStringLiteral("1.0.0.0"));
    EXPECT_EQ(admin[QStringLiteral("assemblyIdentity/processorArchitecture")],
              QStringLiteral("x86"));
    EXPECT_EQ(admin[QStringLiteral("dependency/assemblyIdentity/name")],
              QStringLiteral("Microsoft.Windows.Common-Controls"));
    EXPECT_EQ(admin[QStringLiteral("dependency/assemblyIdentity/version")],
              QStringLiteral("6.0.0.0"));
    EXPECT_EQ(admin[QStringLiteral("dependency/assemblyIdentity/processorArchitecture")],
              QStringLiteral("x86"));

    auto& invoker = byLanguage[1042];
    EXPECT_EQ(invoker[QStringLiteral("requestedExecutionLevel/level")],
              QStringLiteral("asInvoker"));
    EXPECT_EQ(invoker[QStringLiteral("requestedExecutionLevel/uiAccess")], QStringLiteral("false"));
    EXPECT_EQ(invoker[QStringLiteral("dependency/assemblyIdentity/name")],
              QStringLiteral("Microsoft.Windows.Common-Controls"));
    EXPECT_EQ(invoker[QStringLiteral("dependency/assemblyIdentity/version")],
              QStringLiteral("6.0.0.0"));
    EXPECT_EQ(invoker[QStringLiteral("dependency/assemblyIdentity/processorArchitecture")],
              QStringLiteral("*"));
}

TEST_F(WindowsResources, CarryTheIconGroupMainiconWithTwelveImages) {
    const auto groups = find(kRtGroupIcon);
    ASSERT_EQ(groups.size(), 1u);
    const ResEntry& group = *groups.front();
    EXPECT_EQ(group.name, QStringLiteral("MAINICON"));
    EXPECT_EQ(group.language, 1042);
    // GRPICONDIR: reserved, type 1, count, then 14-byte entries naming RT_ICON ids.
    ASSERT_GE(group.data.size(), 6);
    EXPECT_EQ(le16(group.data, 2), 1u);
    const int count = int(le16(group.data, 4));
    ASSERT_EQ(count, 12);
    ASSERT_EQ(group.data.size(), 6 + 14 * count);
    std::map<int, const ResEntry*> icons;
    for (const ResEntry* e : find(kRtIcon)) {
        EXPECT_EQ(e->language, 1042);
        icons[e->id] = e;
    }
    QList<QPair<int, int>> found;
    for (int i = 0; i < count; ++i) {
        const qsizetype e = 6 + 14 * i;
        const int size = quint8(group.data[e]);
        const int bits = int(le16(group.data, e + 6));
        const quint32 bytes = le32(group.data, e + 8);
        const int id = int(le16(group.data, e + 12));
        ASSERT_EQ(icons.count(id), 1u) << "group names a missing icon " << id;
        EXPECT_EQ(quint32(icons[id]->data.size()), bytes);
        EXPECT_EQ(int(le16(icons[id]->data, 14)), bits) << "icon " << id;
        found.append({size, bits});
    }
    for (int size : {16, 32, 48, 64})
        for (int bits : {4, 24, 32})
            EXPECT_EQ(found.count({size, bits}), 1) << size << " px at " << bits << " bits";
}

TEST_F(WindowsResources, CarryThePicturesAndBannersByNameAsRawData) {
    const std::map<QString, QString> expected = {
        {QStringLiteral("IMGBRASSWINDDUEL_DOWNLOAD"), QStringLiteral("png")},
        {QStringLiteral("IMGMIRAFABLE_DOWNLOAD"), QStringLiteral("png")},
        {QStringLiteral("IMGBDEU_DOWNLOAD"), QStringLiteral("png")},
        {QStringLiteral("IMGHOLLOWCROWN_DOWNLOAD"), QStringLiteral("png")},
        {QStringLiteral("IMGVELDE_DOWNLOAD"), QStringLiteral("png")},
        {QStringLiteral("IMGASHGROVE_DOWNLOAD"), QStringLiteral("png")},
        {QStringLiteral("IMGSECTOR9_DOWNLOAD"), QStringLiteral("png")},
        {QStringLiteral("BRASSWINDBANNER"), QStringLiteral("swf")},
        {QStringLiteral("MIRAFABLEBANNER"), QStringLiteral("swf")},
        {QStringLiteral("BDEUBANNER"), QStringLiteral("swf")},
        {QStringLiteral("SECTOR9BANNER"), QStringLiteral("swf")},
    };
    const auto raw = find(kRtRcdata);
    EXPECT_EQ(raw.size(), expected.size());
    for (const ResEntry* e : raw) {
        SCOPED_TRACE(e->name.toStdString());
        const auto it = expected.find(e->name);
        ASSERT_NE(it, expected.end()) << "unexpected raw-data resource";
        const QByteArray file = readAll(
            sourcePath(QStringLiteral("resources/rcdata/%1.%2").arg(it->first, it->second)));
        ASSERT_FALSE(file.isEmpty());
        EXPECT_TRUE(e->data == file) << "bytes differ from the committed file";
    }
}
