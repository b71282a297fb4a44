/*
 * Builds grid faces that look up the glyph and advance of every code point below kCached once,
 * derives the column width from the widest printable ASCII advance in either weight, and gathers a
 * line's glyphs into runs by weight and colour. The runs keep their storage from one clear() to
 * the next, so each painted line reuses the lists of the last. draw() paints every run with its
 * raw font at the origin, so the positions given to add() are where the glyphs land.
 */
#include "glyphgrid.h"

#include <QGlyphRun>
#include <QPainter>

#include <algorithm>

GridFace::GridFace()
    : GridFace(QFont())
{ }

GridFace::GridFace(const QFont &font)
    : raw(QRawFont::fromFont(font))
    , metrics(font)
{
    // A code point the font lacks, an invalid raw font or a failed lookup all leave glyph 0, and
    // the advance stays at 0 because no advance is asked for.
    for (int c = 0; c < kCached; ++c) {
        const QChar ch(c);
        quint32 glyph = 0;
        int found = 1;
        // found goes in as 1, the room for one glyph, and comes back as the count written, so
        // anything but 1 counts as no glyph.
        if (!raw.isValid() || !raw.glyphIndexesForChars(&ch, 1, &glyph, &found) || found != 1)
            glyph = 0;
        QPointF advance;
        if (glyph != 0)
            raw.advancesForGlyphIndexes(&glyph, &advance, 1);
        cachedGlyphs[size_t(c)] = glyph;
        cachedAdvances[size_t(c)] = advance.x();
    }
}

std::pair<quint32, qreal> GridFace::glyphOf(QChar c) const
{
    // A cached entry of 0 means the same as the uncached refusal below: the font has no glyph of
    // its own for this character.
    if (c.unicode() < kCached)
        return { cachedGlyphs[c.unicode()], cachedAdvances[c.unicode()] };
    quint32 glyph = 0;
    int found = 1;
    // A lone surrogate half names no character on its own, so it gets {0, 0} like a glyph the font
    // lacks.
    if (!raw.isValid() || c.isSurrogate() || !raw.glyphIndexesForChars(&c, 1, &glyph, &found) || found != 1
        || glyph == 0)
        return { 0, 0 };
    QPointF advance;
    raw.advancesForGlyphIndexes(&glyph, &advance, 1);
    return { glyph, advance.x() };
}

qreal gridColumnWidth(const GridFace &regular, const GridFace &bold)
{
    // Starts from the advance of '0' but at least 1 pixel, so a column never has zero width. The
    // loop then widens it: a 'W' of 7.2 regular and 7.8 bold makes the column 7.8.
    qreal width = std::max<qreal>(1, regular.metrics.horizontalAdvance(QLatin1Char('0')));
    for (char16_t c = 0x21; c < 0x7F; ++c)
        width = std::max(
            { width, regular.metrics.horizontalAdvance(QChar(c)), bold.metrics.horizontalAdvance(QChar(c)) });
    return width;
}

void GridGlyphRuns::clear()
{
    // Only the runs in use are emptied; their lists keep their capacity, and the runs past used
    // stay for later lines.
    for (qsizetype i = 0; i < used; ++i) {
        runs[i].glyphs.clear();
        runs[i].positions.clear();
    }
    used = 0;
}

void GridGlyphRuns::add(bool bold, const QColor &colour, quint32 glyph, QPointF position)
{
    // A linear search over the runs in use; a new combination of weight and colour takes the next
    // slot.
    auto run = std::find_if(
        runs.begin(), runs.begin() + used, [&](const Run &r) { return r.bold == bold && r.colour == colour; });
    if (run == runs.begin() + used) {
        // A slot left over from an earlier line is reused as it is; a new Run is appended only
        // when every slot is in use.
        if (used == runs.size())
            runs.append(Run());
        run = runs.begin() + used++;
        run->bold = bold;
        run->colour = colour;
    }
    run->glyphs.append(glyph);
    run->positions.append(position);
}

void GridGlyphRuns::draw(QPainter &painter, const QRawFont &regular, const QRawFont &bold)
{
    QGlyphRun glyphRun;
    for (qsizetype i = 0; i < used; ++i) {
        const Run &run = runs.at(i);
        glyphRun.setRawFont(run.bold ? bold : regular);
        glyphRun.setGlyphIndexes(run.glyphs);
        glyphRun.setPositions(run.positions);
        painter.setPen(run.colour);
        // The origin is (0, 0) because each position passed to add() is already the glyph's place
        // in painter coordinates.
        painter.drawGlyphRun(QPointF(0, 0), glyphRun);
    }
}
