#pragma once

// Payloads of the object types the converter treats specially (data bank, resource details,
// attachment sets and offsets, level details) and a file of typical objects built from them.

#include "xombuilder.h"

#include <optional>

QByteArray dataBankPayload(
    quint8 section, const QList<QList<quint32>> &lists); // the 8 lists in order; missing ones empty
QByteArray intDetailsPayload(qint32 value, quint32 name, quint32 flags = 0);
QByteArray uintDetailsPayload(quint32 value, quint32 name, quint32 flags = 0);
QByteArray floatDetailsPayload(float value, quint32 name, quint32 flags = 0);
QByteArray stringDetailsPayload(quint32 valueString, quint32 name, quint32 flags = 0);
QByteArray vectorDetailsPayload(float x, float y, float z, quint32 name, quint32 flags = 0);
QByteArray colorDetailsPayload(quint8 r, quint8 g, quint8 b, quint8 a, quint32 name, quint32 flags = 0);
QByteArray containerDetailsPayload(quint32 target, quint32 name, quint32 flags = 0);
QByteArray attachmentOffsetsPayload(const QList<float> &floats); // nine floats

struct WormAttachmentsFields
{
    quint32 meshId = 0;
    quint32 frontEndMeshId = 0;
    quint32 meshTextNameId = 0;
    bool glasses = false;
    bool tash = false;
    quint8 type = 0;
    QByteArray padding = QByteArray(3, '\0');
    QList<quint32> offsets;
    quint32 frontEndOffsets = 0;
    quint32 lock = 0;
    bool eyebrow = false;
};
QByteArray wormAttachmentsPayload(const WormAttachmentsFields &f);

struct LevelDetailsFields
{
    quint32 frontendName = 0;
    quint32 frontendBriefing = 0;
    quint32 frontendImage = 0;
    quint32 levelScriptName = 0;
    quint32 levelFileName = 0;
    quint32 objectives = 0;
    quint32 levelNumber = 0;
    quint32 levelType = 0;
    quint32 lock = 0;
    quint32 themeType = 0;
    quint32 previewType = 0;
    quint32 bonusTime = 0;
    std::optional<quint32> levelSection;
};
QByteArray levelDetailsPayload(const LevelDetailsFields &f);

// One object of every specially treated kind plus schema-walked ones, listed by a data bank:
//  1 XDataBank                   lists int 2, uint 3, string 4, float 5, vector 6, container 7, color 8
//  2..8 the seven resource details, named "IntName", "UintName", "StrName", "FloatName",
//       "VecName", "W" (container details, target 9), "ColorName"
//  9 WXFE_WormAttachments        Offsets 10, 0, 11; FrontEndOffsets 12
//  10..12 WXFE_AttachmentOffsets
//  13 WXFE_LevelDetails (zver 1)
//  14 WXFE_UnlockableItem (zver 3, packed string collections)
//  15 NotInSchema                reached by no list, unknown to the schema
XomBuilder typicalObjectsFixture();

// Two types unknown to the schema (their payloads travel raw), three containers.
XomBuilder unknownTypesFixture();
