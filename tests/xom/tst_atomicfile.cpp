#include "atomicfile.h"
#include "exporter.h"
#include "filebytes.h"
#include "temporaryfiles.h"
#include "xomfile.h"

#include "sanitized.h"
#include "testfiles.h"

#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <condition_variable>
#include <filesystem>
#include <system_error>
#include <functional>
#include <mutex>
#include <vector>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

#ifdef Q_OS_UNIX
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

QByteArray pattern(int size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + seed * 7) & 0xFF);
    return bytes;
}

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

QStringList entries(const QTemporaryDir &dir)
{
    return entries(dir.path());
}

#ifdef Q_OS_UNIX
// out.bin in dir, holding "old"; empty when it cannot be made.
QString oldTarget(const QTemporaryDir &dir)
{
    const QString path = dir.filePath("out.bin");
    return dir.isValid() && writeBytes(path, "old") ? path : QString();
}
#endif

bool writeAtomically(const QString &path, const QByteArray &bytes)
{
    AtomicFile file(path.toStdString());
    return file.open() && file.write(bytes.constData(), size_t(bytes.size())) && file.commit();
}

// Marks a file read-only as the user's own tools do: the read-only attribute on Windows, mode 0444 elsewhere.
bool markReadOnly(const QString &path)
{
#ifdef Q_OS_WIN
    return ::SetFileAttributesW(reinterpret_cast<const wchar_t *>(path.utf16()), FILE_ATTRIBUTE_READONLY) != 0;
#else
    return ::chmod(path.toLocal8Bit().constData(), 0444) == 0;
#endif
}

// The names in folder as the system holds them (UTF-8 bytes here, UTF-16 units on Windows).
std::vector<std::filesystem::path::string_type> nativeNames(const QString &folder)
{
    std::vector<std::filesystem::path::string_type> names;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(std::filesystem::u8path(folder.toStdString()), error);
         !error && entry != std::filesystem::directory_iterator(); entry.increment(error))
        names.push_back(entry->path().filename().native());
    return names;
}

// How many units the system counts in a name: the bytes of its UTF-8 form, or its UTF-16 units on Windows.
qsizetype nameUnits(const QString &name)
{
#ifdef Q_OS_WIN
    return name.size();
#else
    return name.toUtf8().size();
#endif
}

// piece repeated, then filled up with "x" to exactly units units.
QString nameOfUnits(const QString &piece, qsizetype units)
{
    QString name;
    while (nameUnits(name + piece) <= units)
        name += piece;
    while (nameUnits(name) < units)
        name += 'x';
    return name;
}

// The name of the temporary a write of folder/target gives, left behind as a writer that was killed leaves it.
QString leaveLeftover(const QString &folder, const QString &target)
{
    const QStringList before = entries(folder);
    AtomicFile writer(QDir(folder).filePath(target).toStdString());
    if (!writer.open() || !writer.write("partial", 7))
        return QString();
    QStringList made = entries(folder);
    for (const QString &name : before)
        made.removeOne(name);
    writer.discard();
    return made.size() == 1 && writeBytes(QDir(folder).filePath(made.first()), "partial") ? made.first() : QString();
}

// The text a link holds, as it was made (not resolved).
QString linkText(const QString &path)
{
    std::error_code error;
    return QString::fromStdString(std::filesystem::read_symlink(path.toStdString(), error).string());
}

#ifdef Q_OS_WIN
// Whether symbolic links can be made in folder: Windows lets only a user with the privilege to create them (or in
// developer mode) do so, and a run-time library without them makes none.
bool linksCanBeMade(const QString &folder)
{
    const std::filesystem::path probe = QDir(folder).filePath("link-probe").toStdWString();
    std::error_code error;
    std::filesystem::create_symlink("nowhere", probe, error);
    std::error_code ignored;
    std::filesystem::remove(probe, ignored);
    return !error;
}
#define REQUIRE_LINKS(folder)                                                                                          \
    do {                                                                                                               \
        if (!linksCanBeMade(folder))                                                                                   \
            QSKIP("symbolic links cannot be made here: no privilege to create them, or no run-time support");          \
    } while (false)
#else
#define REQUIRE_LINKS(folder)                                                                                          \
    do {                                                                                                               \
    } while (false)
#endif

// Links given as "name>where it points", made in folder.
bool makeLinks(const QString &folder, const QStringList &links)
{
    for (const QString &link : links) {
        const QStringList parts = link.split('>');
        std::error_code error;
        std::filesystem::create_symlink(parts[1].toStdString(), QDir(folder).filePath(parts[0]).toStdString(), error);
        if (error)
            return false;
    }
    return true;
}

// A second name of the file at existing.
bool makeHardLink(const QString &existing, const QString &name)
{
    std::error_code error;
    std::filesystem::create_hard_link(existing.toStdString(), name.toStdString(), error);
    return !error;
}

// The system's words for an error number, as the writers give them.
QString reasonOf(int error)
{
    return QString::fromStdString(std::generic_category().message(error));
}

// Runs the model's writer `writer` ("save", "export" or "writeFileBytes") to out; the model's error text.
bool writeWith(const QString &writer, const QString &out, QString &error)
{
    XomFile model;
    bool ok = false;
    if (writer == "save")
        ok = model.save(out.toStdString());
    else if (writer == "export")
        ok = exportXml(model, ":/XOMSCHM.dat", out.toStdString(), {}, {});
    else
        ok = writeFileBytes(out.toStdString(), { 'n', 'e', 'w' });
    error = QString::fromStdString(model.lastError());
    return ok;
}

#ifdef Q_OS_UNIX
// A user id that is not this process's, for files "another user" owns.
constexpr uid_t kOtherUser = 65534;

// Runs work as an ordinary user: in a child process that became kOtherUser when this one is the administrator (to
// whom every file is writable), in this process otherwise. The child's text comes back through a pipe; false when
// the child could not be made or become that user.
bool asOrdinaryUser(const std::function<QString()> &work, QString &answer)
{
    if (::geteuid() != 0) {
        answer = work();
        return true;
    }
    int ends[2];
    if (::pipe(ends) != 0)
        return false;
    const pid_t pid = fork();
    if (pid == 0) {
        ::close(ends[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0)
            _exit(2);
        const QByteArray text = work().toUtf8();
        const bool sent = ::write(ends[1], text.constData(), size_t(text.size())) == ssize_t(text.size());
        _exit(sent ? 0 : 1);
    }
    ::close(ends[1]);
    QByteArray text;
    char buffer[512];
    for (ssize_t n; pid > 0 && (n = ::read(ends[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, qsizetype(n));
    ::close(ends[0]);
    int status = -1;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    answer = QString::fromUtf8(text);
    return true;
}

// Hands path (a link itself, not its end) to uid when this process may do so.
bool giveTo(const QString &path, uid_t uid)
{
    return ::lchown(path.toLocal8Bit().constData(), uid, gid_t(-1)) == 0;
}

qint64 sizeOnDisk(int descriptor)
{
    struct stat info;
    return fstat(descriptor, &info) == 0 ? qint64(info.st_size) : -1;
}
#endif

#ifdef Q_OS_UNIX
// A write of bytes to target in a child process: setUp, open, write, then it reports and waits for a byte (or the
// end of the pipe) before it commits, and exits with 0 when the commit succeeded.
struct ChildWriter
{
    pid_t pid = -1;
    bool ready = false; // opened and written, and now waiting
    int go = -1;

    ChildWriter(const std::string &target, const QByteArray &bytes, const std::function<void()> &setUp)
    {
        int toChild[2];
        int fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            ::close(toChild[1]);
            ::close(fromChild[0]);
            setUp();
            AtomicFile file(target);
            bool ok = file.open() && file.write(bytes.constData(), size_t(bytes.size()));
            const char done = ok ? 'y' : 'n';
            char told = 0;
            ok = ok && ::write(fromChild[1], &done, 1) == 1 && ::read(toChild[0], &told, 1) >= 0 && file.commit();
            _exit(ok ? 0 : 1);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        go = toChild[1];
        char done = 0;
        ready = pid > 0 && ::read(fromChild[0], &done, 1) == 1 && done == 'y';
        ::close(fromChild[0]);
    }
    // Lets a waiting child commit (or find the pipe's end) and gives how it ended.
    int finish()
    {
        if (go >= 0)
            ::close(go);
        go = -1;
        int status = -1;
        return pid > 0 && waitpid(pid, &status, 0) == pid ? status : -1;
    }
};
#endif

} // namespace

class TestAtomicFile : public QObject
{
    Q_OBJECT

private slots:
    void syncedInSteps_data();
    void syncedInSteps();
    void abandonedWhileSyncing();
    void syncFindsEveryByteHandedOver_data();
    void syncFindsEveryByteHandedOver();
    void writesThroughLinks_data();
    void writesThroughLinks();
    void callersWriteThroughLinks_data();
    void callersWriteThroughLinks();
    void failuresSayWhy_data();
    void failuresSayWhy();
    void linksInSharedFolders_data();
    void linksInSharedFolders();
    void unwritableTargetsAreRefused_data();
    void unwritableTargetsAreRefused();
    void leftoverTemporaries_data();
    void leftoverTemporaries();
    void leftoversBesideTheFileALinkEndsAt_data();
    void leftoversBesideTheFileALinkEndsAt();
    void leftoverOfAWriterStillWritingIsKept();
    void holdingATemporary_data();
    void holdingATemporary();
    void killedWritersLeftoverGoesAtTheNextWrite();
    void readOnlyTargetIsRefused_data();
    void readOnlyTargetIsRefused();
    void readOnlyTemporaryIsRemoved_data();
    void readOnlyTemporaryIsRemoved();
    void longNamesAreWritten_data();
    void longNamesAreWritten();
    void leftoversOfLongNames_data();
    void leftoversOfLongNames();
    void endingSignalRemovesTheTemporary_data();
    void endingSignalRemovesTheTemporary();
};

void TestAtomicFile::syncedInSteps_data()
{
    QTest::addColumn<int>("pieces");
    QTest::addColumn<int>("pieceSize");
    QTest::addColumn<int>("syncStep");
    QTest::newRow("below one step") << 10 << 1000 << (1 << 20);
    QTest::newRow("many steps, pieces across them") << 300 << 4099 << (64 << 10);
    QTest::newRow("one piece over many steps") << 1 << (3 << 20) << 4096;
    QTest::newRow("a step a piece") << 200 << 1 << 1;
}

// However often the written part is synced beside the writing, the file put in place holds every byte in order.
void TestAtomicFile::syncedInSteps()
{
    QFETCH(int, pieces);
    QFETCH(int, pieceSize);
    QFETCH(int, syncStep);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("out.bin");
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
    }
    QByteArray expected;
    AtomicFile file(path.toStdString(), size_t(syncStep));
    QVERIFY(file.open());
    for (int i = 0; i < pieces; ++i) {
        const QByteArray piece = pattern(pieceSize, i);
        QVERIFY(file.write(piece.constData(), size_t(piece.size())));
        expected += piece;
    }
    QVERIFY(file.commit());
    QCOMPARE(contents(path), expected);
    QCOMPARE(entries(dir), QStringList { "out.bin" });
}

// Syncing had begun when the write was given up, by discard() or by the end of the object: the target is as it was.
void TestAtomicFile::abandonedWhileSyncing()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("out.bin");
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
    }
    const QByteArray piece = pattern(100000, 1);
    for (bool byDiscard : { true, false }) {
        AtomicFile file(path.toStdString(), 4096);
        QVERIFY(file.open());
        for (int i = 0; i < 20; ++i)
            QVERIFY(file.write(piece.constData(), size_t(piece.size())));
        if (byDiscard) {
            file.discard();
            QVERIFY(!file.write("x", 1));
            QVERIFY(!file.commit());
        }
    }
    QCOMPARE(contents(path), QByteArray("old"));
    QCOMPARE(entries(dir), QStringList { "out.bin" });
}

void TestAtomicFile::syncFindsEveryByteHandedOver_data()
{
    QTest::addColumn<int>("pieces");
    QTest::addColumn<int>("pieceSize");
    QTest::addColumn<int>("syncStep");
    QTest::newRow("the last sync, small pieces") << 3 << 1000 << (1 << 20);
    QTest::newRow("a sync in steps, then the last") << 1 << 5000 << 4096;
}

// Each sync must find every byte written before it on the file, not in a buffer of the stream: what a sync misses
// is lost to a power cut after the rename.
void TestAtomicFile::syncFindsEveryByteHandedOver()
{
#ifndef Q_OS_UNIX
    QSKIP("the size seen at the sync is read with fstat");
#else
    QFETCH(int, pieces);
    QFETCH(int, pieceSize);
    QFETCH(int, syncStep);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    std::mutex mutex;
    std::condition_variable seen;
    std::vector<qint64> sizes;
    AtomicFile file(dir.filePath("out.bin").toStdString(), size_t(syncStep));
    file.setSyncObserver([&](int descriptor) {
        const qint64 size = sizeOnDisk(descriptor);
        std::lock_guard<std::mutex> lock(mutex);
        sizes.push_back(size);
        seen.notify_all();
    });
    QVERIFY(file.open());
    const QByteArray piece = pattern(pieceSize, 3);
    qint64 total = 0;
    std::vector<qint64> expected;
    for (int i = 0; i < pieces; ++i) {
        QVERIFY(file.write(piece.constData(), size_t(piece.size())));
        total += piece.size();
    }
    if (total >= syncStep) {
        // The step's sync runs beside the writing; it is waited for so that it sees the file as it stood.
        std::unique_lock<std::mutex> lock(mutex);
        QVERIFY(seen.wait_for(lock, std::chrono::seconds(20), [&] { return !sizes.empty(); }));
        expected.push_back(total);
    }
    QVERIFY(file.commit());
    expected.push_back(total);
    QCOMPARE(sizes, expected);
#endif
}

void TestAtomicFile::writesThroughLinks_data()
{
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<QString>("existing");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QStringList>("after");
    QTest::newRow("a link to a file") << QStringList { "out>real" } << "real"
                                      << "real" << QStringList { "out", "real", "sub" };
    QTest::newRow("a dangling link") << QStringList { "out>real" } << QString() << "real"
                                     << QStringList { "out", "real", "sub" };
    QTest::newRow("a link to a link") << QStringList { "out>mid", "mid>real" } << "real"
                                      << "real" << QStringList { "mid", "out", "real", "sub" };
    QTest::newRow("a relative link into a subfolder") << QStringList { "out>sub/real" } << "sub/real"
                                                      << "sub/real" << QStringList { "out", "sub" };
    QTest::newRow("relative to the link, not to the start")
        << QStringList { "out>sub/up", "sub/up>../x" } << QString() << "x" << QStringList { "out", "sub", "x" };
    // The system follows 40 links in a row and no more.
    QStringList chain { "out>l1" };
    for (int i = 1; i < AtomicFile::maxLinkHops; ++i)
        chain << QString("l%1>l%2").arg(i).arg(i + 1);
    QStringList chainAfter = QStringList(chain).replaceInStrings(QRegularExpression(">.*"), QString());
    chainAfter << "sub";
    const QString last = QString("l%1").arg(AtomicFile::maxLinkHops);
    chainAfter << last;
    chainAfter.sort();
    QTest::newRow("a chain of 40 links") << chain << QString() << last << chainAfter;
    chain << last + QString(">l%1").arg(AtomicFile::maxLinkHops + 1);
    QTest::newRow("a chain of 41 links") << chain << QString() << QString() << chainAfter;
    QTest::newRow("a loop") << QStringList { "out>mid", "mid>out" } << QString() << QString()
                            << QStringList { "mid", "out", "sub" };
    QTest::newRow("a link to itself") << QStringList { "out>out" } << QString() << QString()
                                      << QStringList { "out", "sub" };
}

// A link as the output is followed to where it ends, which is written, created when missing; the links stay as they
// were. A loop writes nothing.
void TestAtomicFile::writesThroughLinks()
{
    QFETCH(QStringList, links);
    QFETCH(QString, existing);
    QFETCH(QString, written);
    QFETCH(QStringList, after);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir("sub"));
    REQUIRE_LINKS(dir.path());
    QVERIFY(makeLinks(dir.path(), links));
    if (!existing.isEmpty())
        QVERIFY(writeBytes(dir.filePath(existing), "old"));

    QCOMPARE(writeAtomically(dir.filePath("out"), "new"), !written.isEmpty());

    for (const QString &link : links) {
        const QStringList parts = link.split('>');
        QVERIFY2(QFileInfo(dir.filePath(parts[0])).isSymLink(), qPrintable(parts[0]));
        QCOMPARE(linkText(dir.filePath(parts[0])), parts[1]);
    }
    if (!written.isEmpty())
        QCOMPARE(contents(dir.filePath(written)), QByteArray("new"));
    QCOMPARE(entries(dir), after);
    QVERIFY(entries(dir.filePath("sub")).filter(".tmp").isEmpty());
}

void TestAtomicFile::callersWriteThroughLinks_data()
{
    QTest::addColumn<QString>("writer");
    QTest::addColumn<bool>("loop");
    for (const char *writer : { "save", "export", "writeFileBytes" }) {
        QTest::addRow("%s through a link", writer) << QString(writer) << false;
        QTest::addRow("%s into a loop", writer) << QString(writer) << true;
    }
}

// The model's writers keep their texts: through a link the file it points to is written, a loop is "cannot write".
void TestAtomicFile::callersWriteThroughLinks()
{
    QFETCH(QString, writer);
    QFETCH(bool, loop);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    REQUIRE_LINKS(dir.path());
    QVERIFY(makeLinks(dir.path(), loop ? QStringList { "out>mid", "mid>out" } : QStringList { "out>real" }));
    if (!loop)
        QVERIFY(writeBytes(dir.filePath("real"), "old"));
    const QString out = dir.filePath("out");
    QString error;
    QCOMPARE(writeWith(writer, out, error), !loop);
    if (loop && writer != "writeFileBytes")
        QCOMPARE(error, "cannot write " + out + ": " + reasonOf(ELOOP));
    QVERIFY(QFileInfo(dir.filePath("out")).isSymLink());
    if (!loop) {
        const QByteArray bytes = contents(dir.filePath("real"));
        QVERIFY(bytes != "old" && !bytes.isEmpty());
        QVERIFY(writer != "save" || bytes.startsWith("MOIK"));
        QVERIFY(writer != "export" || bytes.contains("<xomArchive"));
    }
    QVERIFY(entries(dir).filter(".tmp").isEmpty());
}

void TestAtomicFile::failuresSayWhy_data()
{
    QTest::addColumn<QString>("writer");
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<QString>("reason");
    for (const char *writer : { "save", "export" }) {
        QTest::addRow("%s: a loop of links", writer)
            << QString(writer) << QStringList { "out>mid", "mid>out" } << reasonOf(ELOOP);
        QTest::addRow("%s: a link to a folder", writer)
            << QString(writer) << QStringList { "out>sub" } << reasonOf(EISDIR);
        QTest::addRow("%s: a link into a missing folder", writer)
            << QString(writer) << QStringList { "out>none/real" } << reasonOf(ENOENT);
#ifdef Q_OS_UNIX
        QTest::addRow("%s: a pipe", writer)
            << QString(writer) << QStringList { "out>pipe" } << QString("not a regular file");
#endif
    }
}

// A write that cannot be made says why, in the system's words, after the path the user gave.
void TestAtomicFile::failuresSayWhy()
{
    QFETCH(QString, writer);
    QFETCH(QStringList, links);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir("sub"));
#ifdef Q_OS_UNIX
    QCOMPARE(::mkfifo(dir.filePath("pipe").toLocal8Bit().constData(), 0600), 0);
#endif
    REQUIRE_LINKS(dir.path());
    QVERIFY(makeLinks(dir.path(), links));
    QString error;
    QVERIFY(!writeWith(writer, dir.filePath("out"), error));
    QCOMPARE(error, "cannot write " + dir.filePath("out") + ": " + reason);
    QVERIFY(entries(dir.filePath("sub")).isEmpty());
    QVERIFY(entries(dir).filter(".tmp").isEmpty());
}

void TestAtomicFile::linksInSharedFolders_data()
{
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<bool>("folderIsMine");
    QTest::addColumn<bool>("linkIsMine");
    QTest::addColumn<bool>("viaMyLink");
    QTest::addColumn<bool>("followed");
    QTest::newRow("another user's link in a shared folder") << 01777 << true << false << false << false;
    QTest::newRow("the same link reached through a link of mine") << 01777 << true << false << true << false;
    QTest::newRow("the shared folder's owner's link") << 01777 << false << false << false << true;
    QTest::newRow("my own link in another user's shared folder") << 01777 << false << true << false << true;
    QTest::newRow("a folder everyone may write but not sticky") << 0777 << true << false << false << true;
    QTest::newRow("a sticky folder only its owner may write") << 01755 << true << false << false << true;
}

// Another user's link "shared/report.xml" that points at my private notes: where the system would not follow it
// (a sticky folder everyone may write), writing report.xml is refused and my notes stay as they were.
void TestAtomicFile::linksInSharedFolders()
{
#ifndef Q_OS_UNIX
    QSKIP("POSIX owners and modes");
#else
    QFETCH(int, folderMode);
    QFETCH(bool, folderIsMine);
    QFETCH(bool, linkIsMine);
    QFETCH(bool, viaMyLink);
    QFETCH(bool, followed);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString shared = dir.filePath("shared");
    const QString notes = dir.filePath("notes.txt");
    const QString report = shared + "/report.xml";
    QVERIFY(QDir(dir.path()).mkdir("shared"));
    QVERIFY(writeBytes(notes, "my notes"));
    REQUIRE_LINKS(shared);
    QVERIFY(makeLinks(shared, { "report.xml>" + notes }));
    REQUIRE_LINKS(dir.path());
    QVERIFY(makeLinks(dir.path(), { "mine>" + report }));
    if ((!folderIsMine && !giveTo(shared, kOtherUser)) || (!linkIsMine && !giveTo(report, kOtherUser)))
        QSKIP("making another user's files needs the administrator");
    QCOMPARE(::chmod(shared.toLocal8Bit().constData(), mode_t(folderMode)), 0);

    const QString out = viaMyLink ? dir.filePath("mine") : report;
    XomFile model;
    QCOMPARE(model.save(out.toStdString()), followed);

    QCOMPARE(readBytes(notes).startsWith("MOIK"), followed);
    if (!followed) {
        QCOMPARE(readBytes(notes), QByteArray("my notes"));
        QCOMPARE(QString::fromStdString(model.lastError()),
            "cannot write " + out + ": a link of another user in a shared folder is not followed");
    }
    QCOMPARE(linkText(report), notes);
    QCOMPARE(entries(shared), QStringList { "report.xml" });
    QCOMPARE(entries(dir), (QStringList { "mine", "notes.txt", "shared" }));
#endif
}

void TestAtomicFile::unwritableTargetsAreRefused_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<bool>("administrator");
    QTest::addColumn<bool>("written");
    QTest::newRow("a file I may only read") << "out" << 0444 << 0755 << false << false;
    QTest::newRow("a file I may only read, through a link") << "link" << 0444 << 0755 << false << false;
    QTest::newRow("a new file in a folder I may only read") << "none" << 0644 << 0555 << false << false;
    QTest::newRow("a file I may write") << "out" << 0644 << 0755 << false << true;
    QTest::newRow("a file I may write in a folder I may not") << "out" << 0644 << 0555 << false << false;
    QTest::newRow("the administrator's file of mode 0444") << "out" << 0444 << 0755 << true << true;
}

// As an ordinary user, a file or folder the user may not write is refused with the system's reason, as the user's
// own shell refuses it; the file and its mode stay. The administrator's shell writes any file, and so does the
// program run by the administrator, keeping the file's mode.
void TestAtomicFile::unwritableTargetsAreRefused()
{
#ifndef Q_OS_UNIX
    QSKIP("POSIX users and modes");
#else
    QFETCH(QString, target);
    QFETCH(int, mode);
    QFETCH(int, folderMode);
    QFETCH(bool, administrator);
    QFETCH(bool, written);
    if (administrator && ::geteuid() != 0)
        QSKIP("the administrator's own write");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The ordinary user's own folder, inside a folder it may enter.
    const QString folder = dir.filePath("user");
    QVERIFY(QDir(dir.path()).mkdir("user"));
    QCOMPARE(::chmod(dir.path().toLocal8Bit().constData(), 0755), 0);
    const QString file = folder + "/out";
    QVERIFY(writeBytes(file, "old"));
    REQUIRE_LINKS(folder);
    QVERIFY(makeLinks(folder, { "link>out" }));
    if (::geteuid() == 0 && !administrator)
        QVERIFY(giveTo(folder, kOtherUser) && giveTo(file, kOtherUser) && giveTo(folder + "/link", kOtherUser));
    QCOMPARE(::chmod(file.toLocal8Bit().constData(), mode_t(mode)), 0);
    QCOMPARE(::chmod(folder.toLocal8Bit().constData(), mode_t(folderMode)), 0);

    const QString out = folder + "/" + target;
    const auto work = [&out] {
        QString text;
        return writeWith("save", out, text) ? QString("OK") : text;
    };
    QString error;
    if (administrator)
        error = work();
    else
        QVERIFY(asOrdinaryUser(work, error));

    QCOMPARE(error, written ? QString("OK") : "cannot write " + out + ": " + reasonOf(EACCES));
    QCOMPARE(readBytes(file).startsWith("MOIK"), written);
    QVERIFY(written || readBytes(file) == "old");
    struct stat info;
    QCOMPARE(::stat(file.toLocal8Bit().constData(), &info), 0);
    QCOMPARE(int(info.st_mode & 07777), mode);
    QCOMPARE(::chmod(folder.toLocal8Bit().constData(), 0755), 0);
    QCOMPARE(entries(folder), (QStringList { "link", "out" }));
#endif
}

void TestAtomicFile::leftoverTemporaries_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("kept");
    QTest::newRow("a leftover of the target") << "out.bin.0123abcd.tmp"
                                              << "file" << false;
    QTest::newRow("an empty leftover") << "out.bin.ffffffff.tmp"
                                       << "empty" << false;
    QTest::newRow("another target's") << "cut.bin.0123abcd.tmp"
                                      << "file" << true;
    QTest::newRow("a longer target's") << "xout.bin.0123abcd.tmp"
                                       << "file" << true;
    QTest::newRow("upper-case digits") << "out.bin.0123ABCD.tmp"
                                       << "file" << true;
    QTest::newRow("letters past f") << "out.bin.backupzz.tmp"
                                    << "file" << true;
    QTest::newRow("seven digits") << "out.bin.0123abc.tmp"
                                  << "file" << true;
    QTest::newRow("nine digits") << "out.bin.0123abcde.tmp"
                                 << "file" << true;
    QTest::newRow("another ending") << "out.bin.0123abcd.bak"
                                    << "file" << true;
    QTest::newRow("no dot before the ending") << "out.bin.0123abcdxtmp"
                                              << "file" << true;
    QTest::newRow("another second letter") << "out.bin.0123abcd.tnp"
                                           << "file" << true;
    QTest::newRow("another last letter") << "out.bin.0123abcd.tmq"
                                         << "file" << true;
    QTest::newRow("a longer ending") << "out.bin.0123abcd.tmp.bak"
                                     << "file" << true;
    QTest::newRow("no dot before the digits") << "out.bin-0123abcd.tmp"
                                              << "file" << true;
    QTest::newRow("a folder of that name") << "out.bin.0123abcd.tmp"
                                           << "folder" << true;
    QTest::newRow("a link of that name") << "out.bin.0123abcd.tmp"
                                         << "link" << true;
    QTest::newRow("a second name of another file") << "out.bin.0123abcd.tmp"
                                                   << "hard link" << true;
    QTest::newRow("a read-only leftover") << "out.bin.0123abcd.tmp"
                                          << "read-only" << false;
#ifdef Q_OS_UNIX
    QTest::newRow("one a writer holds") << "out.bin.0123abcd.tmp"
                                        << "held" << true;
#endif
}

// A write removes what earlier writes of the same target left behind and nobody holds; nothing else.
void TestAtomicFile::leftoverTemporaries()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(bool, kept);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString leftover = dir.filePath(name);
    QVERIFY(writeBytes(dir.filePath("out.bin"), "old"));
    QVERIFY(writeBytes(dir.filePath("keep"), "keep"));
    if (kind == "folder")
        QVERIFY(QDir(dir.path()).mkdir(name));
    else if (kind == "link") {
        REQUIRE_LINKS(dir.path());
        QVERIFY(makeLinks(dir.path(), { name + ">keep" }));
    } else if (kind == "hard link")
        QVERIFY(makeHardLink(dir.filePath("keep"), leftover));
    else
        QVERIFY(writeBytes(leftover, kind == "empty" ? QByteArray() : pattern(5000, 2)));
    QVERIFY(kind != "read-only" || markReadOnly(leftover));
#ifdef Q_OS_UNIX
    // A lock of its own, as another process's live writer holds it.
    const int held = kind == "held" ? ::open(leftover.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC) : -1;
    QVERIFY(kind != "held" || (held >= 0 && flock(held, LOCK_EX | LOCK_NB) == 0));
#endif

    QVERIFY(writeAtomically(dir.filePath("out.bin"), "new"));

#ifdef Q_OS_UNIX
    if (held >= 0)
        ::close(held);
#endif
    QCOMPARE(contents(dir.filePath("out.bin")), QByteArray("new"));
    QCOMPARE(entries(dir).contains(name), kept);
    QCOMPARE(contents(dir.filePath("keep")), QByteArray("keep"));
    QCOMPARE(entries(dir).size(), kept ? 3 : 2);
}

void TestAtomicFile::leftoversBesideTheFileALinkEndsAt_data()
{
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("kept");
    QTest::newRow("beside the file") << QStringList { "out>sub/real" } << "sub/real.0123abcd.tmp" << false;
    QTest::newRow("named after the link") << QStringList { "out>sub/real" } << "out.0123abcd.tmp" << true;
    QTest::newRow("beside the end of a chain") << QStringList { "out>mid", "mid>real" } << "real.0123abcd.tmp" << false;
    QTest::newRow("named after a link of the chain")
        << QStringList { "out>mid", "mid>real" } << "mid.0123abcd.tmp" << true;
}

// Written through a link, the file replaced is the one it ends at: what a killed write of that file left beside it
// goes, while a name of the link's is not one of its temporaries.
void TestAtomicFile::leftoversBesideTheFileALinkEndsAt()
{
    QFETCH(QStringList, links);
    QFETCH(QString, name);
    QFETCH(bool, kept);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir("sub"));
    REQUIRE_LINKS(dir.path());
    QVERIFY(makeLinks(dir.path(), links));
    QVERIFY(writeBytes(dir.filePath(name), pattern(5000, 3)));

    QVERIFY(writeAtomically(dir.filePath("out"), "new"));

    QCOMPARE(contents(dir.filePath("out")), QByteArray("new"));
    QCOMPARE(QFileInfo::exists(dir.filePath(name)), kept);
}

// Two writers of one target in this process: the second's sweep leaves the first's temporary alone.
void TestAtomicFile::leftoverOfAWriterStillWritingIsKept()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("out.bin");
    AtomicFile first(path.toStdString());
    QVERIFY(first.open());
    QVERIFY(first.write("first", 5));
    QVERIFY(writeAtomically(path, "second"));
    QCOMPARE(entries(dir).size(), 2);
    QVERIFY(first.commit());
    QCOMPARE(contents(path), QByteArray("first"));
    QCOMPARE(entries(dir), QStringList { "out.bin" });
}

void TestAtomicFile::holdingATemporary_data()
{
    QTest::addColumn<QString>("meanwhile"); // what happened between the file's creation and its hold
    QTest::addColumn<bool>("held");
    QTest::newRow("nothing") << QString() << true;
    QTest::newRow("a sweep has it locked") << "locked" << false;
    QTest::newRow("a sweep removed it") << "removed" << false;
    QTest::newRow("another file took its name") << "replaced" << false;
}

// A writer holds its new temporary against every sweep until it drops the hold, also once its own descriptor is
// closed; one that a sweep took first is given up.
void TestAtomicFile::holdingATemporary()
{
#ifndef Q_OS_UNIX
    QSKIP("POSIX locks");
#else
    QFETCH(QString, meanwhile);
    QFETCH(bool, held);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("out.bin.0123abcd.tmp");
    const QByteArray native = path.toLocal8Bit();
    QVERIFY(writeBytes(path, "x"));
    const int descriptor = ::open(native.constData(), O_RDWR | O_CLOEXEC);
    QVERIFY(descriptor >= 0);
    const auto sweepCanLock = [&native] {
        const int sweep = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
        const bool locked = sweep >= 0 && ::flock(sweep, LOCK_EX | LOCK_NB) == 0;
        if (sweep >= 0)
            ::close(sweep);
        return locked;
    };
    const int sweep = meanwhile == "locked" ? ::open(native.constData(), O_RDONLY | O_CLOEXEC) : -1;
    QVERIFY(meanwhile != "locked" || (sweep >= 0 && ::flock(sweep, LOCK_EX | LOCK_NB) == 0));
    if (meanwhile == "removed" || meanwhile == "replaced")
        QCOMPARE(::unlink(native.constData()), 0);
    if (meanwhile == "replaced")
        QVERIFY(writeBytes(path, "other"));

    int holder = -2;
    QCOMPARE(holdTemporary(descriptor, path.toStdString(), holder), held);
    QCOMPARE(holder >= 0, held);
    if (sweep >= 0)
        ::close(sweep);
    ::close(descriptor);
    if (held) {
        QVERIFY(!sweepCanLock());
        dropTemporaryHold(holder);
        QCOMPARE(holder, -1);
        QVERIFY(sweepCanLock());
    }
#endif
}

// A writer killed outright leaves its temporary, but no lock: the next write of the target removes it.
void TestAtomicFile::killedWritersLeftoverGoesAtTheNextWrite()
{
#ifndef Q_OS_UNIX
    QSKIP("POSIX processes");
#else
    QTemporaryDir dir;
    const QString path = oldTarget(dir);
    QVERIFY(!path.isEmpty());
    ChildWriter child(path.toStdString(), "partial", [] {});
    QVERIFY(child.ready);
    kill(child.pid, SIGKILL);
    child.finish();
    QCOMPARE(entries(dir).size(), 2);

    QVERIFY(writeAtomically(path, "new"));
    QCOMPARE(contents(path), QByteArray("new"));
    QCOMPARE(entries(dir), QStringList { "out.bin" });
#endif
}

void TestAtomicFile::readOnlyTargetIsRefused_data()
{
    QTest::addColumn<QString>("writer");
    QTest::newRow("save") << "save";
    QTest::newRow("export") << "export";
    QTest::newRow("writeFileBytes") << "writeFileBytes";
}

// A file marked read-only in Windows is refused before anything is written, with the reason; the file, its mark and
// the folder stay as they were. (POSIX modes are the business of unwritableTargetsAreRefused.)
void TestAtomicFile::readOnlyTargetIsRefused()
{
#ifndef Q_OS_WIN
    QSKIP("the read-only attribute");
#else
    QFETCH(QString, writer);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString out = dir.filePath("Данные игры.xml");
    QVERIFY(writeBytes(out, "old"));
    QVERIFY(markReadOnly(out));
    QString error;
    QVERIFY(!writeWith(writer, out, error));
    if (writer != "writeFileBytes")
        QCOMPARE(error, "cannot write " + out + ": " + reasonOf(EACCES));
    QCOMPARE(readBytes(out), QByteArray("old"));
    const DWORD attributes = ::GetFileAttributesW(reinterpret_cast<const wchar_t *>(out.utf16()));
    QVERIFY(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY));
    QCOMPARE(entries(dir), QStringList { "Данные игры.xml" });
#endif
}

void TestAtomicFile::readOnlyTemporaryIsRemoved_data()
{
    QTest::addColumn<bool>("committed"); // discarded otherwise
    QTest::newRow("discarded") << false;
    QTest::newRow("a commit that cannot replace the target") << true;
}

// A temporary that became read-only (as an older writer made it, copying a read-only target's mark) still goes
// when the write is dropped or its rename fails.
void TestAtomicFile::readOnlyTemporaryIsRemoved()
{
    QFETCH(bool, committed);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString out = dir.filePath("out.bin");
    QVERIFY(writeBytes(out, "old"));
    AtomicFile file(out.toStdString());
    QVERIFY(file.open());
    QVERIFY(file.write("new", 3));
    QStringList temporaries = entries(dir);
    temporaries.removeOne("out.bin");
    QCOMPARE(temporaries.size(), 1);
    QVERIFY(markReadOnly(dir.filePath(temporaries.first())));
    if (committed) {
        // Nothing renames a file over a folder.
        QVERIFY(QFile::remove(out));
        QVERIFY(QDir(dir.path()).mkdir("out.bin"));
        QVERIFY(!file.commit());
    } else {
        file.discard();
    }
    QCOMPARE(entries(dir), QStringList { "out.bin" });
}

void TestAtomicFile::longNamesAreWritten_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("the longest that takes the short temporary") << nameOfUnits("a", 242);
    QTest::newRow("one longer") << nameOfUnits("a", 243);
    QTest::newRow("the longest name") << nameOfUnits("a", 255);
    // Cut inside a character, the temporary's name would not be text any more.
    QTest::newRow("Cyrillic, cut inside a letter") << nameOfUnits("д", 255);
    QTest::newRow("cut inside a character of two UTF-16 units") << nameOfUnits("😀", 255);
}

// Every name the file system takes can be written, also while its temporary is there: that name fits too and is
// still text.
void TestAtomicFile::longNamesAreWritten()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString out = dir.filePath(name);
    if (!writeBytes(out, "old")) {
#ifdef Q_OS_WIN
        // Wine keeps a name in the host's file system, whose limit is 255 bytes of UTF-8, not 255 UTF-16 units.
        QSKIP("no such name here");
#else
        QFAIL("the name cannot be made");
#endif
    }
    AtomicFile file(out.toStdString());
    QVERIFY2(file.open(), file.reason().c_str());
    QVERIFY(file.write("new", 3));
    const auto names = nativeNames(dir.path());
    QCOMPARE(names.size(), size_t(2));
    for (const auto &native : names) {
        QVERIFY(native.size() <= 255);
        const QString text = QString::fromStdString(std::filesystem::path(native).u8string());
        QCOMPARE(std::filesystem::u8path(text.toStdString()).native(), native);
        QVERIFY(!text.contains(QChar::ReplacementCharacter));
    }
    QVERIFY2(file.commit(), file.reason().c_str());
    QCOMPARE(readBytes(out), QByteArray("new"));
    QCOMPARE(entries(dir), QStringList { name });
}

void TestAtomicFile::leftoversOfLongNames_data()
{
    QTest::addColumn<QString>("leftoverOf");
    QTest::addColumn<QString>("written");
    QTest::addColumn<bool>("kept");
    const QString longName = nameOfUnits("d", 250);
    const QString alike = longName.left(longName.size() - 1) + "e";
    QTest::newRow("a long name's own") << longName << longName << false;
    QTest::newRow("another long name that begins alike") << longName << alike << true;
    QTest::newRow("of one that begins alike") << alike << longName << true;
    const QString longestShort = nameOfUnits("s", 242);
    QTest::newRow("the longest short name's, at a long name") << longestShort << longestShort + "s" << true;
    QTest::newRow("a long name's, at the longest short name") << longestShort + "s" << longestShort << true;
    // "<cut>.<hash>", which the long name's temporaries begin with, is a short name of its own.
    QTest::newRow("a long name's, at the name its temporaries begin with") << longName << "<stem>" << true;
    QTest::newRow("that name's, at the long name") << "<stem>" << longName << true;
}

// The sweep takes a long name's leftovers as that name's, and never another's, whatever the names share.
void TestAtomicFile::leftoversOfLongNames()
{
    QFETCH(QString, leftoverOf);
    QFETCH(QString, written);
    QFETCH(bool, kept);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The short name that a long name's temporaries begin with: the temporary without its digits, ".tmp" and the
    // character before the digits.
    const QString longName = nameOfUnits("d", 250);
    const QString longLeftover = leaveLeftover(dir.path(), longName);
    QVERIFY(!longLeftover.isEmpty() && QFile::remove(dir.filePath(longLeftover)));
    const QString stem = longLeftover.left(longLeftover.size() - 13);
    leftoverOf.replace("<stem>", stem);
    written.replace("<stem>", stem);

    const QString leftover = leaveLeftover(dir.path(), leftoverOf);
    QVERIFY(!leftover.isEmpty());
    QVERIFY(writeAtomically(dir.filePath(written), "new"));
    QCOMPARE(entries(dir).contains(leftover), kept);
    QCOMPARE(readBytes(dir.filePath(written)), QByteArray("new"));
    QCOMPARE(entries(dir).size(), kept ? 2 : 1);
}

void TestAtomicFile::endingSignalRemovesTheTemporary_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("ignoredBefore");
#ifdef Q_OS_UNIX
    QTest::newRow("SIGINT") << int(SIGINT) << false;
    QTest::newRow("SIGTERM") << int(SIGTERM) << false;
    QTest::newRow("SIGHUP") << int(SIGHUP) << false;
    QTest::newRow("a file-size limit") << int(SIGXFSZ) << false;
    QTest::newRow("SIGINT the program ignores") << int(SIGINT) << true;
#endif
}

// A signal that ends the process in the middle of a write takes the temporary with it and still ends the process
// as it would have; a signal the program ignores stays ignored. Run in a child process.
void TestAtomicFile::endingSignalRemovesTheTemporary()
{
#ifndef Q_OS_UNIX
    QSKIP("POSIX signals");
#else
    QFETCH(int, signal);
    QFETCH(bool, ignoredBefore);
#ifdef THREAD_SANITIZED_BUILD
    // That sanitizer runs a handler when it sees fit, and its raise() does not end the process at once.
    QSKIP("signals are deferred under ThreadSanitizer");
#endif
    QTemporaryDir dir;
    const QString path = oldTarget(dir);
    QVERIFY(!path.isEmpty());
    const QByteArray piece = pattern(100000, 4);
    ChildWriter child(path.toStdString(), piece, [signal, ignoredBefore] {
        // As the program starts, before the test framework put its own handlers in place.
        std::signal(signal, ignoredBefore ? SIG_IGN : SIG_DFL);
        removeTemporariesOnSignals();
        if (signal == SIGXFSZ) {
            const rlimit noCore { 0, 0 };
            const rlimit small { 50000, RLIM_INFINITY };
            setrlimit(RLIMIT_CORE, &noCore);
            setrlimit(RLIMIT_FSIZE, &small);
        }
    });
    // The limit ends the child in its write; the others come while it waits with the file open.
    QCOMPARE(child.ready, signal != SIGXFSZ);
    if (signal != SIGXFSZ)
        kill(child.pid, signal);
    const int status = child.finish();
    if (ignoredBefore) {
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        QCOMPARE(contents(path), piece);
    } else {
        QVERIFY2(WIFSIGNALED(status), qPrintable(QString::number(status)));
        QCOMPARE(WTERMSIG(status), signal);
        QCOMPARE(contents(path), QByteArray("old"));
    }
    QCOMPARE(entries(dir), QStringList { "out.bin" });
#endif
}

QTEST_GUILESS_MAIN(TestAtomicFile)
#include "tst_atomicfile.moc"
