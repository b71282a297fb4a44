#pragma once

// Builds XOM file images in memory for tests. Every field can be overridden, so a test can
// produce a well-formed file or corrupt exactly the part it is about.

#include <QByteArray>
#include <QList>
#include <initializer_list>
#include <optional>
#include <vector>

struct XomBuilder
{
    struct Type
    {
        QByteArray tag = "TYPE";
        quint32 version = 0;
        qint32 count = 0;
        quint32 nZero = 0;
        QByteArray guid = QByteArray(16, '\0'); // padded or cut to 16 bytes
        QByteArray name;                        // padded with NULs or cut to 32 bytes
    };
    struct Container
    {
        bool ctnr = true;
        quint8 zver = 0;
        quint16 xid = 0;
        QByteArray payload;
    };

    QByteArray magic = "MOIK";
    quint32 version = 0x02000000;
    QByteArray headerGap1 = QByteArray(16, '\0'); // bytes 8..23
    std::optional<quint32> numTypes;              // default: types.size()
    std::optional<quint32> maxCount;              // default: sum of positive counts
    qint32 rootCount = 0;
    QByteArray headerGap2 = QByteArray(28, '\0'); // bytes 36..63

    QList<Type> types;
    std::optional<QByteArray> schmBlock; // default: "GUID", 12 zeros, "SCHM", 1, 0, 0
    QByteArray strsTag = "STRS";

    // The string table: by default built from `strings`, each NUL-terminated in order.
    QList<QByteArray> strings;
    std::optional<QList<quint32>> offsets; // explicit offsets instead of the built ones
    std::optional<QByteArray> stringData;  // explicit data area instead of the built one
    std::optional<quint32> stringCount;    // overrides N
    std::optional<quint32> stringDataSize; // overrides D

    QList<Container> containers;
    QByteArray tail;

    // Adds a type with `count` and returns its index.
    int addType(const QByteArray &name, qint32 count, quint32 typeVersion = 0);
    void addContainer(const QByteArray &payload, bool ctnr = true, quint8 zver = 0, quint16 xid = 0);

    QByteArray build() const;
    std::vector<uint8_t> bytes() const;
};

// What the importer's root count rule gives for a built file: the containers of the nine root types.
int rootRuleCount(const XomBuilder &b);
// The file with the root count the importer gives it (when the rule counts any container).
XomBuilder withRootRule(XomBuilder b);
// The file changed as little as export, import and save need to reproduce it byte for byte: every
// payload non-empty, a NUL within each 32-byte type name, and the root count of the rule.
XomBuilder reproducibleByImport(XomBuilder b);

// Little-endian helpers for hand-written payloads.
QByteArray le32(quint32 value);
QByteArray le16(quint16 value);
QByteArray leFloat(float value);
// The floats one after another, as vectors and matrices hold them.
QByteArray leFloats(std::initializer_list<float> values);
QByteArray varint(quint32 value);
