#include "app/OwnersCloud.h"

#include "cloud/EmbeddedRecordDatabase.h"
#include "tests/fakes/FakeSystemLog.h"
#include "tests/fakes/VirtualDispatch.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <utime.h>

using namespace lanterna;
using namespace std::chrono_literals;

namespace
{

class OwnersCloudTest : public testing::Test
{
protected:
    [[nodiscard]] QStringList files(const QString &below) const { return QDir(folder.filePath(below)).entryList(QDir::Files); }
    /// A temporary file that was written so long before the dispatch's now.
    void writeOld(std::chrono::hours age) const
    {
        const TemporaryAssets::Written written = TemporaryAssets(folder.filePath("tmp")).write("document");
        const time_t then = dispatch.now().toSecsSinceEpoch() - std::chrono::seconds(age).count();
        const utimbuf times{then, then};
        ASSERT_EQ(::utime(written.path.toUtf8().constData(), &times), 0);
    }
    std::unique_ptr<OwnersCloud> make()
    {
        return std::make_unique<OwnersCloud>(
            dispatch, settings, log, folder.filePath("data"),
            [this]() -> std::unique_ptr<SecretStore> {
                ++secretsMade;
                return nullptr;
            },
            TemporaryAssets(folder.filePath("tmp")));
    }

    QTemporaryDir folder;
    FakeSystemLog log;
    VirtualDispatch dispatch;
    SettingsStore settings{folder.filePath("settings"), log};
    int secretsMade = 0;
};

} // namespace

TEST_F(OwnersCloudTest, OldTemporaryFilesGoAtTheStartAndHourly)
{
    writeOld(73h);
    writeOld(71h);
    const auto cloud = make();
    dispatch.runReady();
    EXPECT_EQ(files("tmp").size(), 1);
    dispatch.advance(59min);
    EXPECT_EQ(files("tmp").size(), 1);
    dispatch.advance(2h);
    EXPECT_TRUE(files("tmp").isEmpty());
}

TEST_F(OwnersCloudTest, DocumentGoesThroughATemporaryFileOfItsOwn)
{
    const auto cloud = make();
    const CloudParts parts = cloud->parts();
    EXPECT_TRUE(parts.writeTemporaryFile("one").isNull());
    EXPECT_TRUE(parts.writeTemporaryFile("two").isNull());
    EXPECT_EQ(files("tmp").size(), 2);
}

TEST_F(OwnersCloudTest, UnreadableDocumentIsKeptInTheDataFolderAndNamedInTheLog)
{
    const auto cloud = make();
    const CloudParts parts = cloud->parts();
    EXPECT_TRUE(parts.keepUnreadable("[1]").isNull());
    const QStringList kept = files("data/unreadable");
    ASSERT_EQ(kept.size(), 1);
    EXPECT_TRUE(log.contains("cloud: the unreadable document is kept as " + folder.filePath("data/unreadable/") + kept.first()));
}

TEST_F(OwnersCloudTest, WhatCannotBeKeptIsSaid)
{
    QFile inTheWay(folder.filePath("data"));
    ASSERT_TRUE(inTheWay.open(QIODevice::WriteOnly));
    EXPECT_FALSE(make()->parts().keepUnreadable("[1]").isEmpty());
}

TEST_F(OwnersCloudTest, EmbeddedDatabaseNeedsNoSecrets)
{
    const auto cloud = make();
    EXPECT_NE(dynamic_cast<EmbeddedRecordDatabase *>(cloud->parts().makeDatabase().get()), nullptr);
    EXPECT_EQ(cloud->databaseParts().embeddedFile, folder.filePath("data/records.sqlite"));
    EXPECT_EQ(secretsMade, 0);
}

TEST_F(OwnersCloudTest, PersonIsToldWhichStoreIsInUseUnlessItIsICloud)
{
    const auto cloud = make();
    EXPECT_TRUE(
        cloud->otherStore().startsWith("This Lanterna keeps its data in a database on this computer, " + folder.filePath("data/records.sqlite")));
    settings.setValue("cloudBackend", "webdav");
    settings.setValue("cloudWebDAVURL", "https://ann:secret@files.example/dav/?key=secret");
    EXPECT_TRUE(cloud->otherStore().startsWith("This Lanterna keeps its data in the WebDAV folder https://files.example/dav/. "))
        << cloud->otherStore().toStdString();
    settings.setValue("cloudBackend", "cloudkit");
    EXPECT_EQ(cloud->otherStore(), "");
}
