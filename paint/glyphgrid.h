#pragma once

// Glyphs placed on a grid of equal columns, each at the x its column has, instead of at a font's own
// advances: those may be fractional, rounded by the font engine, differ between weights, or belong to a
// proportional font, while marks, selections and clicks use the grid. GUI thread only.

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QList>
#include <QPointF>
#include <QRawFont>

#include <array>
#include <utility>

class QPainter;

// A font's glyphs and advances as the grid needs them, looked up once for the Latin letters.
class GridFace
{
public:
    GridFace();
    explicit GridFace(const QFont &font);

    // The font's own glyph of c (0 where the font lacks it, so a fallback font has to draw it) and its
    // advance in pixels.
    std::pair<quint32, qreal> glyphOf(QChar c) const;

    QRawFont raw;
    QFontMetricsF metrics;

private:
    static constexpr int kCached = 0x250;
    std::array<quint32, kCached> cachedGlyphs {};
    std::array<qreal, kCached> cachedAdvances {};
};

// Pixels by which a glyph may exceed its column and still count as fitting it (the font engines'
// fixed-point unit).
inline constexpr qreal kSubpixel = 1.0 / 64;

// The width of a grid column for a regular and a bold face: the widest printable ASCII advance of both,
// which for a fixed-pitch font is its one advance, so the grid is where Qt's own drawing of a line puts
// each character; a proportional font's columns are wide enough that no glyph reaches into the next.
qreal gridColumnWidth(const GridFace &regular, const GridFace &bold);

// The glyphs of a painted line gathered by weight and colour, then drawn as one glyph run each.
class GridGlyphRuns
{
public:
    void clear();
    void add(bool bold, const QColor &colour, quint32 glyph, QPointF position);
    void draw(QPainter &painter, const QRawFont &regular, const QRawFont &bold);

private:
    struct Run
    {
        bool bold = false;
        QColor colour;
        QList<quint32> glyphs;
        QList<QPointF> positions;
    };
    QList<Run> runs; // kept with their capacity from line to line
    qsizetype used = 0;
};
