// Writes the seed corpus of every fuzz target into <dir>/<target>/ from the fixture builders.

#include "xombuilder.h"

#include <QDir>
#include <QFile>
#include <QString>

namespace {

void writeSeed(const QString &dir, const QString &target, int n, const QByteArray &bytes)
{
    QDir().mkpath(dir + "/" + target);
    QFile f(QString("%1/%2/seed%3").arg(dir, target).arg(n));
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

QList<QByteArray> xomSeeds()
{
    QList<QByteArray> seeds;
    XomBuilder plain;
    plain.strings = {"", "Name", "Other"};
    plain.addType("XDataBank", 1);
    plain.addType("XIntResourceDetails", 2);
    plain.addContainer(QByteArray("\x00", 1) + varint(2) + varint(2) + varint(3));
    plain.addContainer(le32(7) + varint(1) + le32(0));
    plain.addContainer(le32(9) + varint(2) + le32(1), false);
    plain.tail = "trailing";
    seeds << plain.build();

    XomBuilder empty;
    seeds << empty.build();

    XomBuilder cut = plain;
    cut.containers[1].payload += "CTNR";
    seeds << cut.build();
    return seeds;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return 1;
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const QList<QByteArray> xom = xomSeeds();
    for (int i = 0; i < xom.size(); ++i)
        writeSeed(dir, "fuzz_xomfile_load", i, xom[i]);
    return 0;
}
