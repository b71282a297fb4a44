// Writes the seed corpus of every fuzz target into <dir>/<target>/ from the fixture builders.

#include "schemapayloads.h"
#include "xombuilder.h"
#include "xomfixtures.h"

#include "exporter.h"
#include "filebytes.h"
#include "xomfile.h"
#include "xomschema.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace {

// Each target gets its own directory, created on demand, with files named seed0, seed1 and so on;
// a file that cannot be opened is skipped.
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
    plain.strings = { "", "Name", "Other" };
    plain.addType("XDataBank", 1);
    plain.addType("XIntResourceDetails", 2);
    plain.addContainer(QByteArray("\x00", 1) + varint(2) + varint(2) + varint(3));
    plain.addContainer(le32(7) + varint(1) + le32(0));
    plain.addContainer(le32(9) + varint(2) + le32(1), false);
    plain.tail = "trailing";
    seeds << plain.build();

    // A builder with nothing added still yields a seed of its own.
    XomBuilder empty;
    seeds << empty.build();

    // The builder is copied, so plain's seed stays whole while the copy gets the tag text appended
    // to its second container's payload.
    XomBuilder cut = plain;
    cut.containers[1].payload += "CTNR";
    seeds << cut.build();
    return seeds;
}

// The analyser's own corners: a missing string table, a headerless walk, counts past the data.
QList<QByteArray> analyseSeeds()
{
    // Starts from the reader's seeds and adds two builders with altered header fields.
    QList<QByteArray> seeds = xomSeeds();
    XomBuilder noStrs;
    noStrs.version = 0x01000000;
    noStrs.schmBlock = QByteArray();
    noStrs.strsTag = "XXXX";
    noStrs.addType("A", 3);
    noStrs.addContainer("raw", false);
    noStrs.addContainer("pay");
    seeds << noStrs.build();

    // Declared counts here go past what the file holds: a string count far above the three strings
    // given, a rootCount of -1 and a large count on the second type, with the first type's tag
    // replaced as well.
    XomBuilder counts;
    counts.addType("A", 2);
    counts.addType("B", 10000001);
    counts.types[0].tag = "TYPX";
    counts.rootCount = -1;
    counts.strings = { "a", "b", "c" };
    counts.stringCount = 0x40000000;
    seeds << counts.build();
    return seeds;
}

// Hand-edited import documents: rebuilt objects of each encoder, raw blocks, odd attributes.
QList<QByteArray> importSeeds()
{
    // The type list writes aType two ways, gives one type a guid and leaves the rest without
    // attributes, for the objects that follow.
    const QByteArray types = "<xomTypes><XDataBank aType=\"54595045\" Size=\"1\"/><XIntResourceDetails aType=\"TYPE\" "
                             "guid=\"{01234567-89AB-CDEF-0011-223344556677}\"/><XContainerResourceDetails/>"
                             "<WXFE_LevelDetails/><WXFE_WormAttachments/><WXFE_UnlockableItem/><XGraphSet/></xomTypes>";
    const QByteArray objects
        = "<xomObjects><XDataBank idx=\"1\"><Section>1</Section><IntResources href=\"i\"/>"
          "<ContainerResources href=\"c\"/></XDataBank>"
          "<XIntResourceDetails id=\"i\" idx=\"2\" xid=\"4\"><Value>-7</Value><Name>i</Name></XIntResourceDetails>"
          "<XContainerResourceDetails id=\"c\"><Value href=\"w\"/></XContainerResourceDetails>"
          "<WXFE_LevelDetails "
          "id=\"l\"><Level_Type>kLT_Story</Level_Type><BonusTime>0x10</BonusTime></WXFE_LevelDetails>"
          "<WXFE_WormAttachments id=\"w\"><Type>2</Type><Offsets "
          "href=\"l\"/><Glasses>1</Glasses></WXFE_WormAttachments>"
          "<WXFE_UnlockableItem zver=\"3\"><UnlockRequirements>a</UnlockRequirements></WXFE_UnlockableItem>"
          "<XGraphSet ctnr=\"0\"><RawData>Q1RO Ug==</RawData></XGraphSet></xomObjects>";
    const QByteArray raw = "<RawHeader>TU9JSw==</RawHeader><RawStrsBlock>AGkA</RawStrsBlock>"
                           "<RawOffsets>AAAAAAEAAAA=</RawOffsets><RawCtnrTable>dA==</RawCtnrTable>";
    QList<QByteArray> seeds;
    // The full seed puts raw blocks, types and objects inside one archive; the other two are an
    // empty archive and a document whose tags do not match.
    seeds << "<?xml version=\"1.0\"?>\n<xomArchive Version=\"33554432\" RootCount=\"2\">" + raw + types + objects
            + "</xomArchive>\n";
    seeds << "<xomArchive><xomTypes/><xomObjects/></xomArchive>";
    seeds << "<xomArchive>\n<xomTypes>\n<A/></xomObjects>";
    return seeds;
}

// The length of the first text in two bytes, then the two texts.
QByteArray textPair(const QByteArray &a, const QByteArray &b)
{
    // The length goes low byte first, as the text-diff target reads it: a 451-byte text gives 0xC3
    // then 0x01. Only the low 16 bits fit.
    return QByteArray(1, char(a.size() & 0xff)) + QByteArray(1, char(a.size() >> 8)) + a + b;
}

QList<QByteArray> textDiffSeeds()
{
    // Covers line endings, swapped lines, identical texts, a NUL and invalid UTF-8 bytes, and long
    // lines that differ near their end.
    return {
        textPair("abc\r\ndef\r\n", "abc\ndef\n"),
        textPair("x\ny\n", "y\nx\n"),
        textPair("same\nlines\n", "same\nlines\n"),
        textPair(QByteArray("bin\0ary\n", 8), "caf\xc3\xa9\n\xff\n"),
        textPair(QByteArray(450, 'q') + "\n", QByteArray(430, 'q') + "z\n"),
    };
}

// Loaded files for the exporter: the typical objects, their payloads cut short, and a few random
// objects of every schema kind.
QList<QByteArray> exportSeeds()
{
    QList<QByteArray> seeds;
    const XomBuilder typical = typicalObjectsFixture();
    seeds << typical.build();
    XomBuilder cut = typical;
    for (XomBuilder::Container &c : cut.containers)
        c.payload.chop(c.payload.size() / 2);
    seeds << cut.build();
    XomSchema schema;
    // If the built-in schema fails to load, only the first two seeds are returned.
    if (schema.load(":/XOMSCHM.dat"))
        seeds << schemaLaidOutFile(schema, 7, 40, 20, 64).build();
    return seeds;
}

// Schema texts: the built-in one, a small nested one with every attribute form, and a wrong root.
QList<QByteArray> schemaSeeds()
{
    return {
        QByteArray::fromStdString(builtinSchemaText()),
        "<?xml version=\"1.0\"?><xomSCHM Xgame=\"T\"><r>XInt</r><A guid=\"{1}\" Xver=\"2\" NoCntr=\"true\">"
        "<f x=\"XFloat\" y=\"XFloat\" z=\"XFloat\"/><c Xtype=\"XCollection\" Xpack=\"true\">XString</c>"
        "<B guid=\"{2}\" Xtype=\"XClass\"><h href=\"A\" Xver=\"1\" Nver=\"3\"/><C guid=\"{3}\"><m "
        "Xtype=\"XMapCollection\"/></C></B></A></xomSCHM>",
        "<schema><A guid=\"{1}\"/></schema>",
    };
}

// Files of schema-laid-out objects (every kind the inspector decodes) and cut copies of them.
QList<QByteArray> inspectorSeeds()
{
    QList<QByteArray> seeds;
    seeds << typicalObjectsFixture().build();
    XomSchema schema;
    if (!schema.load(":/XOMSCHM.dat"))
        return seeds;
    // Three generator seeds; each file is emitted whole and then again after each payload loses a
    // third of its bytes, since build() is called before and after the chop.
    for (quint32 seed = 11; seed < 14; ++seed) {
        XomBuilder laidOut = schemaLaidOutFile(schema, seed, 24, 12, 96);
        seeds << laidOut.build();
        for (XomBuilder::Container &c : laidOut.containers)
            c.payload.chop(c.payload.size() / 3);
        seeds << laidOut.build();
    }
    return seeds;
}

// The exporter's documents of the given files, each also without its RawData (every payload rebuilt).
QList<QByteArray> exportedDocuments(const QList<QByteArray> &files)
{
    QList<QByteArray> docs;
    // The temporary directory and its single reused file are removed when the function returns.
    QTemporaryDir dir;
    const std::string path = (dir.path() + "/seed.xml").toStdString();
    for (const QByteArray &bytes : files) {
        XomFile file;
        std::vector<uint8_t> xml;
        // A file that fails to load, export or read back adds no documents.
        if (!file.loadFromBytes(std::vector<uint8_t>(bytes.begin(), bytes.end()))
            || !exportXml(file, ":/XOMSCHM.dat", path, {}, {}) || !readFileBytes(path, xml))
            continue;
        const QByteArray doc(reinterpret_cast<const char *>(xml.data()), qsizetype(xml.size()));
        docs << doc;
        QByteArray rebuilt;
        // Dropping every line that begins with a RawData element only works if the exporter puts
        // each one on its own line; the remaining lines are rejoined with newlines.
        for (const QByteArray &line : doc.split('\n'))
            if (!line.trimmed().startsWith("<RawData"))
                rebuilt += line + '\n';
        docs << rebuilt;
    }
    return docs;
}

} // namespace

int main(int argc, char **argv)
{
    // The output directory is the only argument; without it nothing is written.
    if (argc < 2)
        return 1;
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const QList<QByteArray> xom = xomSeeds();
    for (int i = 0; i < xom.size(); ++i)
        writeSeed(dir, "fuzz_xomfile_load", i, xom[i]);
    QList<QByteArray> xml = importSeeds();
    // The import target also starts from the exporter's own documents, alongside the hand-edited
    // ones.
    xml << exportedDocuments(exportSeeds());
    for (int i = 0; i < xml.size(); ++i)
        writeSeed(dir, "fuzz_import", i, xml[i]);
    const QList<QByteArray> text = textDiffSeeds();
    for (int i = 0; i < text.size(); ++i)
        writeSeed(dir, "fuzz_textdiff", i, text[i]);
    // exportSeeds is built a second time here for the export target's own corpus.
    const QList<QByteArray> exported = exportSeeds();
    for (int i = 0; i < exported.size(); ++i)
        writeSeed(dir, "fuzz_export", i, exported[i]);
    const QList<QByteArray> analyse = analyseSeeds();
    for (int i = 0; i < analyse.size(); ++i)
        writeSeed(dir, "fuzz_analyse", i, analyse[i]);
    const QList<QByteArray> schema = schemaSeeds();
    for (int i = 0; i < schema.size(); ++i)
        writeSeed(dir, "fuzz_schema", i, schema[i]);
    const QList<QByteArray> inspector = inspectorSeeds();
    for (int i = 0; i < inspector.size(); ++i)
        writeSeed(dir, "fuzz_inspector_tree", i, inspector[i]);
    return 0;
}
