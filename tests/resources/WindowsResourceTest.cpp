// Compiles the Windows resource script with the mingw-w64 resource compiler and reads the
// compiled .res back: manifests, icon group and the raw-data pictures and banners.
#include "ResourceFiles.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <utility>
#include <vector>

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

using Attributes = std::map<QString, QString>;

// Whether a manifest's attributes have these values ("element/attribute", value).
::testing::AssertionResult
hasAttributes(const Attributes& attributes,
              const std::vector<std::pair<const char*, const char*>>& expected) {
    std::string faults;
    for (const auto& [key, value] : expected) {
        const auto it = attributes.find(QString::fromUtf8(key));
        const QString found = it == attributes.end() ? QStringLiteral("(none)") : it->second;
        if (found != QString::fromUtf8(value))
            faults += std::string(key) + " is " + found.toStdString() + ", not " + value + "; ";
    }
    if (!faults.empty())
        return ::testing::AssertionFailure() << faults;
    return ::testing::AssertionSuccess();
}

// An entry of an icon group (GRPICONDIR): the size and depth of an image, its bytes and the
// RT_ICON id that holds it.
struct GroupEntry {
    int size = 0;
    int bits = 0;
    quint32 bytes = 0;
    int id = 0;
};

// Reads an icon group: reserved, type 1, count, then 14-byte entries.
::testing::AssertionResult readIconGroup(const QByteArray& data, std::vector<GroupEntry>& entries) {
    if (data.size() < 6)
        return ::testing::AssertionFailure() << "group of " << data.size() << " bytes";
    if (le16(data, 2) != 1)
        return ::testing::AssertionFailure() << "group of type " << le16(data, 2);
    const int count = int(le16(data, 4));
    if (data.size() != 6 + 14 * count)
        return ::testing::AssertionFailure()
               << "group of " << data.size() << " bytes for " << count << " entries";
    for (int i = 0; i < count; ++i) {
        const qsizetype e = 6 + 14 * i;
        entries.push_back(
            {quint8(data[e]), int(le16(data, e + 6)), le32(data, e + 8), int(le16(data, e + 12))});
    }
    return ::testing::AssertionSuccess();
}

// Whether a group's entry names an icon of its bytes and bit depth.
::testing::AssertionResult namesItsIcon(const GroupEntry& entry,
                                        const std::map<int, const ResEntry*>& icons) {
    const auto it = icons.find(entry.id);
    if (it == icons.end())
        return ::testing::AssertionFailure() << "group names a missing icon " << entry.id;
    const QByteArray& icon = it->second->data;
    if (quint32(icon.size()) != entry.bytes)
        return ::testing::AssertionFailure() << "icon " << entry.id << " of " << icon.size()
                                             << " bytes, the group says " << entry.bytes;
    if (icon.size() < 16 || int(le16(icon, 14)) != entry.bits)
        return ::testing::AssertionFailure()
               << "icon " << entry.id << " is not at the group's " << entry.bits << " bits";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult allInLanguage(const std::vector<const ResEntry*>& entries,
                                         int language) {
    for (const ResEntry* e : entries) {
        if (e->language != language)
            return ::testing::AssertionFailure()
                   << "entry " << e->id << " in language " << e->language;
    }
    return ::testing::AssertionSuccess();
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
    std::map<int, Attributes> byLanguage;
    for (const ResEntry* m : manifests) {
        EXPECT_EQ(m->id, 1);
        QString error;
        byLanguage[m->language] = manifestAttributes(m->data, &error);
        EXPECT_TRUE(error.isEmpty()) << "language " << m->language << ": " << error.toStdString();
    }
    ASSERT_EQ(byLanguage.count(1033), 1u);
    ASSERT_EQ(byLanguage.count(1042), 1u);

    EXPECT_TRUE(
        hasAttributes(byLanguage[1033],
                      {{"requestedExecutionLevel/level", "requireAdministrator"},
                       {"requestedExecutionLevel/uiAccess", "false"},
                       {"assemblyIdentity/version", "1.0.0.0"},
                       {"assemblyIdentity/processorArchitecture", "x86"},
                       {"dependency/assemblyIdentity/name", "Microsoft.Windows.Common-Controls"},
                       {"dependency/assemblyIdentity/version", "6.0.0.0"},
                       {"dependency/assemblyIdentity/processorArchitecture", "x86"}}))
        << "the administrator's manifest";
    EXPECT_TRUE(
        hasAttributes(byLanguage[1042],
                      {{"requestedExecutionLevel/level", "asInvoker"},
                       {"requestedExecutionLevel/uiAccess", "false"},
                       {"dependency/assemblyIdentity/name", "Microsoft.Windows.Common-Controls"},
                       {"dependency/assemblyIdentity/version", "6.0.0.0"},
                       {"dependency/assemblyIdentity/processorArchitecture", "*"}}))
        << "the invoker's manifest";
}

TEST_F(WindowsResources, CarryTheIconGroupMainiconWithTwelveImages) {
    const auto groups = find(kRtGroupIcon);
    ASSERT_EQ(groups.size(), 1u);
    const ResEntry& group = *groups.front();
    EXPECT_EQ(group.name, QStringLiteral("MAINICON"));
    EXPECT_EQ(group.language, 1042);
    std::vector<GroupEntry> entries;
    ASSERT_TRUE(readIconGroup(group.data, entries));
    ASSERT_EQ(entries.size(), 12u);
    const auto images = find(kRtIcon);
    EXPECT_TRUE(allInLanguage(images, 1042));
    std::map<int, const ResEntry*> icons;
    for (const ResEntry* e : images)
        icons[e->id] = e;
    QList<QPair<int, int>> found;
    for (const GroupEntry& entry : entries) {
        EXPECT_TRUE(namesItsIcon(entry, icons));
        found.append({entry.size, entry.bits});
    }
    EXPECT_TRUE(holdsEachIconSizeAndDepthOnce(found));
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
