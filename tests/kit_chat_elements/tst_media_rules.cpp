// Where message media may come from and which local files may be opened or played: only
// http/https addresses, only existing files inside the download folder (or this device's own
// copies), no path chosen by a sender.

#include "test_main.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_media_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Parent folders are made first, since QFile creates a file but not the folders above it. The file
// is closed when the local QFile goes out of scope, so its bytes are on disk before a caller uses
// the returned path.
QString touch(const QString& path, const QByteArray& bytes = "data") {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}
}  // namespace

// Each row builds real files under one temporary folder, asks KIMUIKitMediaFiles for a verdict and
// compares it. The download folder is the "media" subfolder, so its siblings serve as outside
// places. The opener is replaced by a recorder, and no desktop application is started.
class TestMediaRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before every data row, so the opened list counts one row only.
    void init() {
        m_opened.clear();
        KIMUIKitMediaFiles::setDownloadFolderForTests(m_dir.path() + "/media");
        KIMUIKitMediaFiles::setOpenerForTests([this](const QUrl& url) {
            m_opened.append(url.toLocalFile());
            // Reports success, so a false result in these tests comes from the path rules and not
            // from the opener.
            return true;
        });
    }
    // Both overrides outlive a row, and the opener captures this object, so they are taken back
    // after each one.
    void cleanup() {
        KIMUIKitMediaFiles::setDownloadFolderForTests(std::nullopt);
        KIMUIKitMediaFiles::setOpenerForTests({});
    }

    void onlyWebAddresses_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https") << "https://cdn.example.com/a.png" << true;
        QTest::newRow("http") << "http://cdn.example.com/a.png" << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("absolute path") << "/etc/passwd" << false;
        QTest::newRow("ftp") << "ftp://host/a.png" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("empty") << "" << false;
    }
    void onlyWebAddresses() {
        QFETCH(QString, address);
        QFETCH(bool, allowed);
        QCOMPARE(KIMUIKitMediaFiles::webUrl(address).has_value(), allowed);
    }

    void opensOnlyDownloadsThatExist_data() {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<bool>("create");
        QTest::addColumn<bool>("opened");
        // The folder name holds a literal "%31". Decoding it as a URL would give "m1", where no
        // report.pdf exists, and the row would fail.
        QTest::newRow("inside") << "media/m%31/report.pdf" << true << true;
        QTest::newRow("inside, gone") << "media/m1/gone.pdf" << false << false;
        QTest::newRow("outside") << "elsewhere/report.pdf" << true << false;
        // The text starts with the download folder, yet the path resolves to its sibling, so ".."
        // must be resolved before comparing.
        QTest::newRow("dot-dot out") << "media/../elsewhere/x.pdf" << true << false;
        // "media-evil" begins with the same letters as "media"; a bare prefix comparison would let
        // it through.
        QTest::newRow("prefix twin") << "media-evil/x.pdf" << true << false;
    }
    void opensOnlyDownloadsThatExist() {
        QFETCH(QString, relative);
        QFETCH(bool, create);
        QFETCH(bool, opened);
        const QString path = m_dir.path() + "/" + relative;
        if (create) touch(path);
        QDir().mkpath(m_dir.path() + "/media");
        QCOMPARE(KIMUIKitMediaFiles::openDownloadedFile(path), opened);
        // A refusal must come before the opener is called, not just show in the return value.
        QCOMPARE(m_opened.size(), opened ? 1 : 0);
    }

    // The link itself lies inside the download folder and only its target is outside, so the check
    // has to follow links.
    void linkOutOfTheFolderIsRefused() {
        const QString outside = touch(m_dir.path() + "/secret.txt");
        QDir().mkpath(m_dir.path() + "/media/m2");
        const QString link = m_dir.path() + "/media/m2/link.txt";
        QVERIFY(QFile::link(outside, link));
        QVERIFY(!KIMUIKitMediaFiles::openDownloadedFile(link));
    }

    // The second argument names this device's own copy. The same existing file opens when it
    // matches that argument and is refused when the argument is empty.
    void ownCopyOpensWhereItIs() {
        const QString own = touch(m_dir.path() + "/Documents/mine.pdf");
        QVERIFY(KIMUIKitMediaFiles::openDownloadedFile(own, own));
        QVERIFY(!KIMUIKitMediaFiles::openDownloadedFile(own, QString()));
    }

    void soundSources_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("localUrl");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        const QString inside = "media/s1/voice.m4a";
        QTest::newRow("https") << "https://cdn.example.com/v.m4a"
                               << ""
                               << ""
                               << "https://cdn.example.com/v.m4a";
        QTest::newRow("file scheme refused") << "file:///etc/passwd"
                                             << ""
                                             << ""
                                             << "(none)";
        QTest::newRow("bare path refused") << "/etc/passwd"
                                           << ""
                                           << ""
                                           << "(none)";
        QTest::newRow("download inside") << "" << inside << "" << inside;
        QTest::newRow("download outside") << ""
                                          << "elsewhere/voice.m4a"
                                          << ""
                                          << "(none)";
        // Like the row above, this file lies outside the download folder, but it arrives in path
        // instead of localUrl, and that field is accepted there.
        QTest::newRow("own recording") << ""
                                       << ""
                                       << "rec/own.m4a"
                                       << "rec/own.m4a";
    }
    void soundSources() {
        QFETCH(QString, url);
        QFETCH(QString, localUrl);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        // An empty value stays empty; otherwise it would become the temporary folder itself.
        const auto abs = [&](const QString& p) { return p.isEmpty() ? p : m_dir.path() + "/" + p; };
        SoundContent sound;
        sound.url = url;
        // The file is really created, so "download outside" is refused for its place and not for
        // being absent.
        if (!localUrl.isEmpty()) sound.localUrl = touch(abs(localUrl));
        if (!path.isEmpty()) sound.path = touch(abs(path));
        const auto source = KIMUIKitMediaFiles::playableSoundSource(sound);
        if (expected == "(none)") {
            QCOMPARE(source, std::nullopt);
        } else {
            QVERIFY(source.has_value());
            // Used as it is: no "/" turned into "\".
            QCOMPARE(*source, expected.startsWith("http") ? expected : abs(expected));
            QVERIFY(!source->contains('\\'));
        }
    }

private:
    QTemporaryDir m_dir;
    QStringList m_opened;
};

LUMORA_TEST_GUILESS_MAIN(TestMediaRules)
#include "tst_media_rules.moc"
