/*
 * Checks the helpers that lay out and store reports. These cover a hex dump layout, binary size
 * units, and file and folder names cleaned for the file system. They also cover the report path
 * and folder built from an input's relative path, byte writes that either replace a file whole or
 * leave it untouched, and the recursive search for .xom inputs. Tests that touch the disk work in
 * a QTemporaryDir, which is removed when the test returns. Folder listings taken before and after
 * a failed write catch any stray file.
 */
#include "reportfiles.h"

#include "filesizelimit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <system_error>

class TestReportFiles : public QObject
{
    Q_OBJECT
private slots:
    void hexDumpLines_data();
    void hexDumpLines();
    void hexDumpFullLine();
    void hexDumpWideOffset();
    void formatSize_data();
    void formatSize();
    void sanitizeFileName_data();
    void sanitizeFileName();
    void reportPathFor_data();
    void reportPathFor();
    void makeFolder_data();
    void makeFolder();
    void writeFileReportsFailure();
    void failedWriteKeepsOldReport_data();
    void failedWriteKeepsOldReport();
    void listXomFilesWalksTree();
};

void TestReportFiles::hexDumpLines_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<quint64>("base");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty") << QByteArray() << quint64(0) << QString();
    QByteArray sixteen;
    for (int i = 0; i < 16; ++i)
        sixteen += char(0x30 + i);
    QTest::newRow("16 bytes")
        << sixteen << quint64(0)
        << QString("00000000  30 31 32 33 34 35 36 37  38 39 3A 3B 3C 3D 3E 3F  |0123456789:;<=>?|\n");
    // A short last line is padded so its bar lines up with full lines. The 15 missing bytes take
    // 45 characters plus the middle space, 46 in all. 0x7F shows as a dot.
    QTest::newRow("17 bytes") << sixteen + char(0x7F) << quint64(0)
                              << QString(
                                     "00000000  30 31 32 33 34 35 36 37  38 39 3A 3B 3C 3D 3E 3F  |0123456789:;<=>?|\n"
                                     "00000010  7F ")
            + QString(46, ' ') + QString(" |.|\n");
    // The offset column starts at the given base, 0x40, not at zero. The 11 bytes leave 5 missing,
    // padded with 15 spaces, because the middle space is already written. Zero bytes show as dots.
    QTest::newRow("MOIK example") << QByteArray("MOIK\0\0\0\x02"
                                                "ABC",
        11) << quint64(0x40)
                                  << QString("00000040  4D 4F 49 4B 00 00 00 02  41 42 43 ") + QString(15, ' ')
            + QString(" |MOIK....ABC|\n");
}

void TestReportFiles::hexDumpLines()
{
    QFETCH(QByteArray, bytes);
    QFETCH(quint64, base);
    QFETCH(QString, expected);
    QCOMPARE(hexDump(bytes.constData(), bytes.size(), base), expected);
}

void TestReportFiles::hexDumpFullLine()
{
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes += char(i);
    const QString dump = hexDump(bytes.constData(), bytes.size(), 0);
    const QStringList lines = dump.split('\n');
    QCOMPARE(lines.size(), 17);
    QVERIFY(lines.last().isEmpty());
    for (int i = 0; i < 16; ++i)
        QCOMPARE(lines[i].size() + 1, 79);
    // Bytes 0x20 to 0x2F, space included, appear as themselves in the text column. Bytes 0xF0 to
    // 0xFF on the last line appear only as dots.
    QCOMPARE(lines[2], QString("00000020  20 21 22 23 24 25 26 27  28 29 2A 2B 2C 2D 2E 2F  | !\"#$%&'()*+,-./|"));
    QCOMPARE(lines[15].right(18), QString("|................|"));
    QCOMPARE(hexDump(nullptr, 5, 0), QString());
    QCOMPARE(hexDump(bytes.constData(), -1, 0), QString());
}

void TestReportFiles::hexDumpWideOffset()
{
    const QByteArray bytes(20, 'a');
    const QStringList lines = hexDump(bytes.constData(), bytes.size(), 0xFFFFFFF8ull).split('\n');
    QVERIFY(lines[0].startsWith("FFFFFFF8  61"));
    // The offset grows past eight digits instead of wrapping: 0xFFFFFFF8 plus 16 is 0x100000008,
    // printed with nine digits.
    QVERIFY(lines[1].startsWith("100000008  61"));
}

void TestReportFiles::formatSize_data()
{
    QTest::addColumn<quint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << quint64(0) << "0 B";
    QTest::newRow("1023") << quint64(1023) << "1023 B";
    // Up to 1023 the count is whole bytes. From 1024 it is divided by the largest unit not above
    // it and shown with two decimals, so 1536 gives 1.50 KiB.
    QTest::newRow("1024") << quint64(1024) << "1.00 KiB";
    QTest::newRow("1536") << quint64(1536) << "1.50 KiB";
    // The unit is chosen before rounding. 1048575 is below 1 MiB, so it stays in KiB, and its
    // 1023.999... rounds to 1024.00.
    QTest::newRow("1048575") << quint64(1048575) << "1024.00 KiB";
    QTest::newRow("1048576") << quint64(1048576) << "1.00 MiB";
    QTest::newRow("1073741823") << quint64(1073741823) << "1024.00 MiB";
    QTest::newRow("1073741824") << quint64(1073741824) << "1.00 GiB";
    // GiB is the largest unit, so 5 TiB shows as 5120.00 GiB.
    QTest::newRow("5 TiB") << quint64(5) * 1024 * 1024 * 1024 * 1024 << "5120.00 GiB";
}

void TestReportFiles::formatSize()
{
    QFETCH(quint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(::formatSize(bytes), text);
}

void TestReportFiles::sanitizeFileName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("colon question") << "a:b?.xom"
                                    << "a_b_.xom";
    QTest::newRow("empty") << ""
                           << "_";
    QTest::newRow("tab") << "a\tb"
                         << "a_b";
    QTest::newRow("all nine") << "\"*/:<>?\\|"
                              << "_________";
    QTest::newRow("kept") << "Карта 1.b c"
                          << "Карта 1.b c";
    QTest::newRow("control 31") << QString("x") + QChar(31) << "x_";
}

void TestReportFiles::sanitizeFileName()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(::sanitizeFileName(name), expected);
}

void TestReportFiles::reportPathFor_data()
{
    QTest::addColumn<QString>("relPath");
    QTest::addColumn<QString>("expectedRel");
    QTest::addColumn<QString>("relDir");
    // Only the last suffix is replaced, so "a.b.xom" becomes "a.b_r.txt". The input's folder path
    // is kept under the root, and reportPathFor creates that folder, which the test then finds
    // existing.
    QTest::newRow("no folder") << "a.xom"
                               << "a_r.txt"
                               << "";
    QTest::newRow("two dots") << "maps/a.b.xom"
                              << "maps/a.b_r.txt"
                              << "maps";
    QTest::newRow("nested") << "x/y/z.xom"
                            << "x/y/z_r.txt"
                            << "x/y";
    QTest::newRow("tar") << "c.tar.xom"
                         << "c.tar_r.txt"
                         << "";
    // Each folder name is cleaned on its own, and the empty name between "//" is dropped, giving
    // "a_b/c_".
    QTest::newRow("sanitised dir") << "a:b//c?/f.xom"
                                   << "a_b/c_/f_r.txt"
                                   << "a_b/c_";
}

void TestReportFiles::reportPathFor()
{
    QFETCH(QString, relPath);
    QFETCH(QString, expectedRel);
    QFETCH(QString, relDir);
    QTemporaryDir dir;
    QCOMPARE(sanitizeRelativeDir(relPath), relDir);
    QString folderError = "left from before";
    const QString path = ::reportPathFor(dir.path(), relPath, "_r.txt", &folderError);
    QCOMPARE(path, dir.path() + "/" + expectedRel);
    QVERIFY(QFileInfo(path).absoluteDir().exists());
    QCOMPARE(folderError, QString());
}

void TestReportFiles::makeFolder_data()
{
    QTest::addColumn<QString>("path"); // below a folder that holds the file "file"
    QTest::addColumn<bool>("made");
    QTest::addColumn<QString>("error"); // %1: the folder named, as cleaned

    // The expected reason ends with the library's own text for the not-a-directory error as
    // std::error_code gives it. The check therefore matches whatever wording the platform uses.
    const QString notADir = QString::fromLocal8Bit(std::make_error_code(std::errc::not_a_directory).message().c_str());
    QTest::newRow("nested, new") << "x/y/z" << true << "";
    QTest::newRow("trailing slash") << "x/y/" << true << "";
    QTest::newRow("already there") << "." << true << "";
    // Both failures name the folder that was asked for, cleaned by QDir::cleanPath, not the file
    // in the way. For "file/reports/diff/" the trailing slash goes and the whole path stays.
    QTest::newRow("a file in its place") << "file" << false << "cannot create folder %1: " + notADir;
    QTest::newRow("a file as its parent") << "file/reports/diff/" << false << "cannot create folder %1: " + notADir;
}

void TestReportFiles::makeFolder()
{
    QFETCH(QString, path);
    QFETCH(bool, made);
    QFETCH(QString, error);
    QTemporaryDir dir;
    QFile file(dir.filePath("file"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const QString folder = dir.path() + "/" + path;
    QString reason;
    QCOMPARE(::makeFolder(folder, &reason), made);
    QCOMPARE(QFileInfo(folder).isDir(), made);
    QCOMPARE(reason, error.isEmpty() ? QString() : error.arg(QDir::cleanPath(folder)));
}

void TestReportFiles::writeFileReportsFailure()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("out.bin");
    // The second write replaces the first whole: "new" written over "old content" must not leave
    // "new content".
    QVERIFY(writeFile(path, QByteArray("old content")));
    QVERIFY(writeFile(path, QByteArray("new")));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("new"));
    f.close();
    QVERIFY(writeFile(dir.filePath("empty"), QByteArray()));
    QCOMPARE(QFileInfo(dir.filePath("empty")).size(), 0);

    QString error;
    // A missing parent folder is not created: the write fails and fills in the reason. The reason
    // argument may also be left out.
    QVERIFY(!writeFile(dir.filePath("missing/out.bin"), QByteArray("x"), &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!writeFile(dir.filePath("missing/out.bin"), QByteArray("x")));
}

void TestReportFiles::failedWriteKeepsOldReport_data()
{
    QTest::addColumn<bool>("diskFull"); // else the target is a folder
    QTest::newRow("disk fills up at the flush") << true;
    QTest::newRow("target is a folder") << false;
}

// A report that cannot be written whole leaves the previous one as it was and no temporary file beside it.
void TestReportFiles::failedWriteKeepsOldReport()
{
    QFETCH(bool, diskFull);
    QTemporaryDir dir;
    const QString old = dir.filePath("report.txt");
    QVERIFY(writeFile(old, QByteArray("previous report\n")));
    // Makes "folder.txt" a folder with an entry inside, so writing a file by that name has to
    // fail.
    QVERIFY(QDir().mkpath(dir.filePath("folder.txt/inner")));
    // Hidden entries are listed too, so a temporary file left beside the report would change the
    // list.
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    QString error;
    bool written = true;
    if (diskFull) {
#ifdef Q_OS_UNIX
        // Small enough for the device's buffer, so the failure comes only when the file is flushed and closed.
        FileSizeLimit disk(100);
        QVERIFY(disk.isActive());
        written = writeFile(old, QByteArray(1000, 'n'), &error);
#else
        QSKIP("needs a file size limit");
#endif
    } else {
        written = writeFile(dir.filePath("folder.txt"), QByteArray("new"), &error);
    }
    QVERIFY(!written);
    QVERIFY(!error.isEmpty());
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
    QFile f(old);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("previous report\n"));
    QVERIFY(QFileInfo(dir.filePath("folder.txt/inner")).isDir());
}

void TestReportFiles::listXomFilesWalksTree()
{
    QTemporaryDir dir;
    QDir root(dir.path());
    QVERIFY(root.mkpath("sub/deeper"));
    QVERIFY(root.mkpath("other"));
    for (const char *name :
        { "a.xom", "sub/b.XOM", "sub/deeper/c.Xom", "sub/note.txt", "sub/b.xom.bak", "other/d.xml" })
        QVERIFY(writeFile(root.filePath(name), "x"));
    QVERIFY(QFile::link(root.filePath("a.xom"), root.filePath("link.xom")));
    // Off Windows, neither link is followed. link.xom is not listed, and sub's files appear only
    // under sub, so the linked folder is not walked.
    QVERIFY(QFile::link(root.filePath("sub"), root.filePath("linkdir")));

    QStringList found = listXomFiles(dir.path());
    found.sort();
    QStringList expected { root.filePath("a.xom"), root.filePath("sub/b.XOM"), root.filePath("sub/deeper/c.Xom") };
#ifdef Q_OS_WIN
    // A Windows link made this way is a shortcut: an ordinary file, listed by its name like any other, and a folder's
    // shortcut is no folder to walk into.
    expected.insert(1, root.filePath("link.xom"));
#endif
    QCOMPARE(found, expected);
    QVERIFY(listXomFiles(root.filePath("other")).isEmpty());
}

QTEST_GUILESS_MAIN(TestReportFiles)
#include "tst_reportfiles.moc"
