// Where the painted listings put each character, measured in pixels: a marked character's glyph in the
// pane's own image must lie where Qt itself draws that character of the same line in the same font, under
// its mark, and clicks and selections must land on it. Runs at the screen scale CTest gives the program
// (QT_SCALE_FACTOR 1, 1.25, 1.5 and 2).

#include "diffpane.h"
#include "hexdiffpreparer.h"
#include "hexviewerwidget.h"
#include "inspectortreeview.h"
#include "xominspectorwidget.h"
#include "textdiffpanes.h"

#include "textdiff.h"

#include "schemapayloads.h"
#include "testfiles.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QHeaderView>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

namespace {

// Another source with one character of one line drawn blank, its marks unchanged: the pixels that differ
// from the source's own image are that character's glyph.
class BlankedSource final : public DiffPaneSource
{
public:
    BlankedSource(std::shared_ptr<const DiffPaneSource> base, qsizetype line, int column)
        : base(std::move(base))
        , line(line)
        , column(column)
    { }
    qsizetype lineCount() const override { return base->lineCount(); }
    QString lineText(qsizetype at) const override
    {
        QString text = base->lineText(at);
        if (at == line && column >= 0 && column < text.size())
            text[column] = QLatin1Char(' ');
        return text;
    }
    int widestLine() const override { return base->widestLine(); }
    void lineMarks(qsizetype at, QList<DiffPaneMark> &out) const override { base->lineMarks(at, out); }

private:
    std::shared_ptr<const DiffPaneSource> base;
    qsizetype line;
    int column;
};

// Device pixel columns [left, right] where a glyph has ink; empty when left > right.
struct Ink
{
    int left = 0;
    int right = -1;
    bool isEmpty() const { return left > right; }
    qreal centre() const { return (left + right + 1) / 2.0; }
};

Ink differingColumns(const QImage &a, const QImage &b, int top, int bottom)
{
    Ink ink { a.width(), -1 };
    const QImage ca = a.convertToFormat(QImage::Format_RGB32);
    const QImage cb = b.convertToFormat(QImage::Format_RGB32);
    for (int y = std::max(0, top); y < std::min({ bottom, ca.height(), cb.height() }); ++y) {
        const auto *ra = reinterpret_cast<const QRgb *>(ca.constScanLine(y));
        const auto *rb = reinterpret_cast<const QRgb *>(cb.constScanLine(y));
        for (int x = 0; x < std::min(ca.width(), cb.width()); ++x) {
            if (ra[x] != rb[x]) {
                ink.left = std::min(ink.left, x);
                ink.right = std::max(ink.right, x);
            }
        }
    }
    return ink;
}

// The line as one column per code unit: a tab, a control character, a character the font lacks and each
// half of a surrogate pair stand as one letter each, as wide as the pane gives them.
QString oneColumnEach(const QString &line, const QFont &font)
{
    const QFontMetricsF fm(font);
    QString out = line;
    for (QChar &c : out)
        if (c.unicode() < 0x20 || c.isSurrogate() || !fm.inFont(c))
            c = QLatin1Char('x');
    return out;
}

// Qt's own drawing of the line, starting at the same x as the pane's first column: the glyph of column k.
Ink qtGlyph(const QString &text, int k, const QFont &font, qreal x0, int width, qreal dpr)
{
    const QString line = oneColumnEach(text, font);
    const QFontMetricsF fm(font);
    const int height = int(std::ceil(fm.height())) + 4;
    const auto draw = [&](const QString &text) {
        QImage image(int(std::ceil(width * dpr)), int(std::ceil(height * dpr)), QImage::Format_RGB32);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QPointF(x0, std::ceil(fm.ascent()) + 2), text);
        return image;
    };
    QString blanked = line;
    blanked[k] = QLatin1Char(' ');
    return differingColumns(draw(line), draw(blanked), 0, int(std::ceil(height * dpr)));
}

// A run of one colour along a device pixel row of an image, around column at.
Ink colourRun(const QImage &image, int row, int at, QColor colour)
{
    const QImage c = image.convertToFormat(QImage::Format_RGB32);
    if (row < 0 || row >= c.height() || at < 0 || at >= c.width())
        return Ink();
    const auto *r = reinterpret_cast<const QRgb *>(c.constScanLine(row));
    const QRgb want = colour.rgb();
    if (r[at] != want)
        return Ink();
    Ink run { at, at };
    while (run.left > 0 && r[run.left - 1] == want)
        --run.left;
    while (run.right + 1 < c.width() && r[run.right + 1] == want)
        ++run.right;
    return run;
}

// The line texts the text views compare: `value=12345;` against `value=12945;` after `before` characters,
// between equal lines; or words whose wide and narrow letters stand next to the change; or after a tab, a
// control character, a character of another script and one outside the Basic Multilingual Plane.
std::pair<QString, QString> farRightPair(int before, const QString &view)
{
    const bool letters = view.endsWith(QLatin1String("letters"));
    QString prefix = view.endsWith(QLatin1String("specials")) ? QStringLiteral("\t\x01\u4E2D\U0001F600") : QString();
    const QString words = QStringLiteral("<item name=\"gunner\" kind=\"Grenade\" mass=\"0.75\" ");
    while (prefix.size() < before)
        prefix += words;
    prefix.truncate(before);
    const QString same = QStringLiteral("<same line=\"1\"/>\n");
    const QString a = letters ? QStringLiteral("title=Wimmel;\n") : QStringLiteral("value=12345;\n");
    const QString b = letters ? QStringLiteral("title=Wammel;\n") : QStringLiteral("value=12945;\n");
    return { same + prefix + a + same, same + prefix + b + same };
}

std::shared_ptr<const DiffPaneSource> textSource(const QString &view, int before)
{
    const auto [a, b] = farRightPair(before, view);
    const TextDiffResult result = computeTextDiff(a, b);
    const auto layout = view.startsWith(QLatin1String("unified")) ? TextDiffPaneSource::Layout::Unified
        : view == QLatin1String("side A")                         ? TextDiffPaneSource::Layout::SideA
                                                                  : TextDiffPaneSource::Layout::SideB;
    return TextDiffPaneSource::build(result.rows, layout);
}

// The JSON result's text page: two objects whose one member differs, "size": 10 against 14, the member's
// name long enough to put the value at the column wanted.
std::shared_ptr<const DiffPaneSource> jsonSource(int before)
{
    const QString name = QString(std::max(1, before), QLatin1Char('s')) + QStringLiteral("ize");
    const auto text = [&](int size) {
        QJsonObject inner;
        inner.insert(name, size);
        inner.insert(QStringLiteral("name"), QStringLiteral("unit"));
        QJsonObject outer;
        outer.insert(QStringLiteral("container"), inner);
        return QString::fromUtf8(QJsonDocument(outer).toJson(QJsonDocument::Indented));
    };
    return TextDiffPaneSource::build(computeTextDiff(text(10), text(14)).rows, TextDiffPaneSource::Layout::Unified);
}

// Two 64-byte files that differ in the byte at offset.
std::shared_ptr<const DiffPaneSource> hexSource(const QString &view, int offset)
{
    QByteArray a(64, 0), b;
    for (int i = 0; i < a.size(); ++i)
        a[i] = char('0' + i % 40);
    b = a;
    b[offset] = char(a[offset] ^ 0x0D);
    const auto prepared = prepareHexDiff(
        QStringLiteral("a.bin"), QStringLiteral("b.bin"), a, b, 0, quint64(a.size()), [] { return false; });
    return view == QLatin1String("hex A") ? prepared->listingA : prepared->listingB;
}

// The first mark of the source that is bold (a changed character) or not (a line's colour, a hex cell).
struct Target
{
    qsizetype line = -1;
    DiffPaneMark mark;
};

Target findMark(const DiffPaneSource &source, bool bold)
{
    QList<DiffPaneMark> marks;
    for (qsizetype line = 0; line < source.lineCount(); ++line) {
        marks.clear();
        source.lineMarks(line, marks);
        for (const DiffPaneMark &mark : marks)
            if (mark.bold == bold && mark.end > mark.start)
                return { line, mark };
    }
    return {};
}

struct NamedFont
{
    const char *name;
    QFont font;
};

QString fixedFamily()
{
    if (QFontDatabase::hasFamily(QStringLiteral("Consolas")))
        return QStringLiteral("Consolas");
    return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
}

QList<NamedFont> testedFonts()
{
    QList<NamedFont> fonts;
    fonts.append({ "system fixed", QFontDatabase::systemFont(QFontDatabase::FixedFont) });
    QFont f(fixedFamily());
    f.setPointSize(9);
    fonts.append({ "fixed 9pt", f });
    f.setPointSize(10);
    fonts.append({ "fixed 10pt", f });
    f.setPixelSize(13);
    fonts.append({ "fixed 13px", f });
    QFont rounded(fixedFamily());
    rounded.setPointSizeF(10.5);
    rounded.setHintingPreference(QFont::PreferFullHinting); // an engine that rounds each advance
    fonts.append({ "fixed 10.5pt full hinting", rounded });
    QFont proportional = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    proportional.setPointSize(10);
    fonts.append({ "proportional", proportional });
    return fonts;
}

bool isProportional(const QFont &font)
{
    const QFontMetricsF fm(font);
    return std::abs(fm.horizontalAdvance(QLatin1Char('i')) - fm.horizontalAdvance(QLatin1Char('W'))) > 0.01;
}

// A pane showing source with line `line` at the top and column k in the middle of the view.
class ShownPane
{
public:
    ShownPane(
        DiffPane &pane, const QFont &font, std::shared_ptr<const DiffPaneSource> source, qsizetype line, int column)
        : pane(pane)
    {
        pane.setFont(font);
        pane.setSource(std::move(source));
        scrollTo(line, column);
    }

    void scrollTo(qsizetype line, int column)
    {
        pane.verticalScrollBar()->setValue(int(line));
        const DiffPaneMetrics m = pane.metrics();
        pane.horizontalScrollBar()->setValue(int(m.columnX(column, 0) - m.viewportWidth / 2));
    }

    QImage image() { return pane.viewport()->grab().toImage(); }
    // The device pixel rows of a line in the pane's image.
    std::pair<int, int> rows(qsizetype line) const
    {
        const qreal dpr = pane.devicePixelRatioF();
        const int lineHeight = pane.metrics().lineHeight;
        const qreal top = qreal(line - pane.verticalScrollBar()->value()) * lineHeight;
        return { int(std::floor(top * dpr)), int(std::ceil((top + lineHeight) * dpr)) };
    }

    DiffPane &pane;
};

// The glyph the pane draws for column k of line: its image against the image of the same source with
// that character blanked (kept in *blanked when asked for).
Ink paneGlyph(ShownPane &shown, const std::shared_ptr<const DiffPaneSource> &source, qsizetype line, int k,
    const QImage &withGlyph, QImage *blanked = nullptr)
{
    const int top = shown.pane.verticalScrollBar()->value();
    const int left = shown.pane.horizontalScrollBar()->value();
    shown.pane.setSource(std::make_shared<BlankedSource>(source, line, k));
    shown.pane.verticalScrollBar()->setValue(top);
    shown.pane.horizontalScrollBar()->setValue(left);
    const QImage without = shown.image();
    shown.pane.setSource(source);
    shown.pane.verticalScrollBar()->setValue(top);
    shown.pane.horizontalScrollBar()->setValue(left);
    const auto [from, to] = shown.rows(line);
    if (blanked)
        *blanked = without;
    return differingColumns(withGlyph, without, from, to);
}

QPoint logicalPoint(qreal deviceX, const ShownPane &shown, qsizetype line)
{
    const auto [from, to] = shown.rows(line);
    const qreal dpr = shown.pane.devicePixelRatioF();
    return QPoint(int(std::floor(deviceX / dpr)), int(std::floor((from + to) / 2.0 / dpr)));
}

} // namespace

class TestPaneGrid : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void marksSitOnTheirGlyphs_data();
    void marksSitOnTheirGlyphs();

    void hexViewCellsSitOnTheirGlyphs_data();
    void hexViewCellsSitOnTheirGlyphs();
    void treeTextsStayInTheirColumns();

private:
    std::unique_ptr<DiffPane> pane;
};

void TestPaneGrid::initTestCase()
{
    qInfo("device pixel ratio %g, fixed family %s", qApp->devicePixelRatio(), qPrintable(fixedFamily()));
    // One window for every row: a new one each time costs a second under Wine.
    pane = std::make_unique<DiffPane>();
    pane->resize(900, 200);
    pane->show();
    QVERIFY(QTest::qWaitForWindowExposed(pane.get()));
    QTRY_COMPARE(pane->viewport()->width(), pane->width() - 2 * pane->frameWidth());
}

void TestPaneGrid::marksSitOnTheirGlyphs_data()
{
    QTest::addColumn<QString>("view");
    QTest::addColumn<QFont>("font");
    QTest::addColumn<int>("place"); // characters before the change, or the differing byte's offset
    QTest::addColumn<bool>("bold");
    const QString scale = QString::number(qApp->devicePixelRatio());
    for (const NamedFont &font : testedFonts()) {
        for (const char *view :
            { "unified", "unified, letters", "unified, specials", "side A", "side B", "JSON text", "hex A", "hex B" }) {
            const bool hex = QByteArray(view).startsWith("hex");
            const QList<int> places = hex ? QList<int> { 0, 4, 8, 12, 15 } : QList<int> { 9, 34, 84, 109, 180 };
            for (const int place : places) {
                for (const bool bold : { true, false }) {
                    if (hex && bold)
                        continue; // hex cells are marked in the regular weight only
                    QTest::addRow("%s, %s, scale %s, at %d, %s", view, font.name, qPrintable(scale), place,
                        bold ? "bold" : "regular")
                        << QString::fromLatin1(view) << font.font << place << bold;
                }
            }
        }
    }
}

void TestPaneGrid::marksSitOnTheirGlyphs()
{
    QFETCH(QString, view);
    QFETCH(QFont, font);
    QFETCH(int, place);
    QFETCH(bool, bold);

    std::shared_ptr<const DiffPaneSource> source = view.startsWith(QLatin1String("hex")) ? hexSource(view, place)
        : view == QLatin1String("JSON text")                                             ? jsonSource(place)
                                                                                         : textSource(view, place);
    QVERIFY(source);
    // A bold mark is the changed character; a regular one is the character of its coloured line just
    // before it, or a hex cell's second digit.
    const bool hex = view.startsWith(QLatin1String("hex"));
    const Target target = findMark(*source, !hex);
    QVERIFY(target.line >= 0);
    const Target lineMark = findMark(*source, false);
    const qsizetype line = target.line;
    const QString text = source->lineText(line);
    int k = target.mark.start;
    DiffPaneMark mark = target.mark;
    if (hex) {
        k = mark.start + 1;
    } else if (!bold) {
        k = target.mark.start - 1;
        mark = lineMark.mark;
        QVERIFY(lineMark.line == line && k >= mark.start);
    }
    QVERIFY(text.at(k) != QLatin1Char(' '));

    ShownPane shown(*pane, font, source, line, k);
    const qreal dpr = shown.pane.devicePixelRatioF();
    QCOMPARE(dpr, qApp->devicePixelRatio());
    const DiffPaneMetrics m = shown.pane.metrics();
    const int xOffset = shown.pane.horizontalScrollBar()->value();
    const QImage image = shown.image();
    QImage blanked;
    const Ink glyph = paneGlyph(shown, source, line, k, image, &blanked);
    QVERIFY2(!glyph.isEmpty(), "the pane draws no glyph for the character");

    // The mark's background covers the glyph: the background the glyph is drawn on, along the middle row of
    // the line once the character is blanked.
    const auto [top, bottom] = shown.rows(line);
    const Ink background = colourRun(blanked, (top + bottom) / 2, int(glyph.centre()), mark.background);
    QVERIFY2(!background.isEmpty(), "no mark behind the glyph's middle");
    const qreal slack = dpr; // one pixel of the screen's logical size
    QVERIFY2(background.left <= glyph.left + slack && background.right >= glyph.right - slack,
        qPrintable(QStringLiteral("glyph %1..%2 outside its mark %3..%4")
                       .arg(glyph.left)
                       .arg(glyph.right)
                       .arg(background.left)
                       .arg(background.right)));

    if (isProportional(font)) {
        // No glyph reaches into a neighbour's.
        for (const int neighbour : { k - 1, k + 1 }) {
            if (neighbour < 0 || neighbour >= text.size() || text.at(neighbour).isSpace())
                continue;
            const Ink other = paneGlyph(shown, source, line, neighbour, image);
            QVERIFY(!other.isEmpty());
            QVERIFY2(neighbour < k ? other.right < glyph.left : other.left > glyph.right,
                qPrintable(QStringLiteral("glyphs overlap: %1..%2 and %3..%4")
                               .arg(glyph.left)
                               .arg(glyph.right)
                               .arg(other.left)
                               .arg(other.right)));
        }
    } else {
        // Where Qt draws the same character of the same line in the same font and weight.
        QFont drawn = font;
        if (target.mark.bold && k == target.mark.start)
            drawn.setWeight(QFont::Bold);
        // (as wide as the whole line, wherever Qt's own advances put its end)
        const int width = m.viewportWidth + int(std::ceil(QFontMetricsF(drawn).horizontalAdvance(text)));
        const Ink qt = qtGlyph(text, k, drawn, m.columnX(0, xOffset), width, dpr);
        QVERIFY(!qt.isEmpty());
        const bool off = std::abs(qt.left - glyph.left) > slack || std::abs(qt.right - glyph.right) > slack;
        QVERIFY2(!off,
            qPrintable(QStringLiteral("pane draws column %1 at %2..%3, Qt at %4..%5 (device pixels)")
                           .arg(k)
                           .arg(glyph.left)
                           .arg(glyph.right)
                           .arg(qt.left)
                           .arg(qt.right)));
    }

    // A click left of the glyph's middle puts the cursor before it, right of it after it.
    const qreal quarter = m.charWidth * dpr / 4;
    QTest::mouseClick(shown.pane.viewport(), Qt::LeftButton, {}, logicalPoint(glyph.centre() - quarter, shown, line));
    QCOMPARE(shown.pane.cursorPosition(), (DiffPanePosition { line, k }));
    QTest::mouseClick(shown.pane.viewport(), Qt::LeftButton, {}, logicalPoint(glyph.centre() + quarter, shown, line));
    QCOMPARE(shown.pane.cursorPosition(), (DiffPanePosition { line, k + 1 }));

    // From the first marked character to the last, by clicks on their glyphs: exactly the marked text.
    const Ink first = mark.start == k ? glyph : paneGlyph(shown, source, line, mark.start, image);
    const int last = std::min<int>(mark.end, text.size()) - 1;
    const Ink end = last == k ? glyph : paneGlyph(shown, source, line, last, image);
    if (!first.isEmpty() && !end.isEmpty() && (end.centre() - first.centre()) < m.viewportWidth * dpr) {
        shown.scrollTo(line, (mark.start + last) / 2);
        const int moved = xOffset - shown.pane.horizontalScrollBar()->value();
        QTest::mouseClick(shown.pane.viewport(), Qt::LeftButton, {},
            logicalPoint(first.centre() + moved * dpr - quarter, shown, line));
        QTest::mouseClick(shown.pane.viewport(), Qt::LeftButton, Qt::ShiftModifier,
            logicalPoint(end.centre() + moved * dpr + quarter, shown, line));
        QCOMPARE(shown.pane.selectedText(), text.mid(mark.start, last + 1 - mark.start));
    }
}

void TestPaneGrid::hexViewCellsSitOnTheirGlyphs_data()
{
    QTest::addColumn<int>("byte"); // in the row
    QTest::addColumn<bool>("characters"); // the character column rather than the hex cell
    const QString scale = QString::number(qApp->devicePixelRatio());
    for (const int byte : { 0, 4, 8, 12, 15 })
        for (const bool characters : { false, true })
            QTest::addRow("hex view, scale %s, byte %d, %s", qPrintable(scale), byte, characters ? "character" : "hex")
                << byte << characters;
}

// The hex view's own font against Qt's drawing of the whole row as one line: the offset, a blank, three
// columns per byte, a blank and the characters. A byte's glyphs are found by changing the byte (both
// images, the pane's and Qt's, show the two glyphs it has in turn).
void TestPaneGrid::hexViewCellsSitOnTheirGlyphs()
{
    QFETCH(int, byte);
    QFETCH(bool, characters);
    const int row = 2;
    QByteArray bytes(64, 0);
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char('0' + (i * 7) % 43);
    const int offset = row * 16 + byte;
    QByteArray changed = bytes;
    changed[offset] = char(bytes.at(offset) == 'W' ? 'M' : 'W');

    HexViewerWidget view;
    view.resize(1400, 200); // room for the character column of a wide font
    view.setData(bytes);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTRY_VERIFY(view.viewport()->width() >= 1200);
    view.highlight(quint64(offset), 1);
    const qreal dpr = view.devicePixelRatioF();
    const auto grab = [&](const QByteArray &data) {
        view.setData(data);
        view.highlight(quint64(offset), 1);
        return view.viewport()->grab().toImage();
    };
    const QImage image = grab(bytes);
    const QImage other = grab(changed);
    const HexViewMetrics m = view.metrics();
    const qreal split = m.asciiX() - m.charWidth / 2; // between the hex cells and the characters
    const auto within = [&](Ink ink) {
        const int edge = int(std::round(split * dpr));
        if (characters)
            ink.left = std::max(ink.left, edge);
        else
            ink.right = std::min(ink.right, edge);
        return ink;
    };
    const int top = int(std::floor(row * m.lineHeight * dpr));
    const int bottom = int(std::ceil((row + 1) * m.lineHeight * dpr));
    const auto onlyIn = [&](const QImage &a, const QImage &b) {
        QImage ca = a.convertToFormat(QImage::Format_RGB32), cb = b.convertToFormat(QImage::Format_RGB32);
        const int edge = int(std::round(split * dpr));
        for (QImage *im : { &ca, &cb }) {
            im->setDevicePixelRatio(1); // painted in device pixels
            QPainter painter(im);
            painter.fillRect(
                characters ? QRect(0, 0, edge, im->height()) : QRect(edge, 0, im->width(), im->height()), Qt::white);
        }
        return within(differingColumns(ca, cb, top, bottom));
    };
    const Ink glyphs = onlyIn(image, other);
    QVERIFY(!glyphs.isEmpty());

    // Where Qt draws the same row, from the offset column's x.
    const auto rowText = [&](const QByteArray &data) {
        QString text = hexRowOffsetText(quint64(row * 16)) + QLatin1Char(' ');
        for (int i = 0; i < 16; ++i)
            text += QStringLiteral("%1 ").arg(uchar(data.at(row * 16 + i)), 2, 16, QLatin1Char('0')).toUpper();
        text += QLatin1Char(' ');
        for (int i = 0; i < 16; ++i)
            text += hexDisplayChar(uchar(data.at(row * 16 + i)));
        return text;
    };
    QFont font(QStringLiteral("Consolas"));
    font.setStyleHint(QFont::Monospace);
    font.setPointSize(10);
    const auto qtRow = [&](const QByteArray &data) {
        QImage out(image.size(), QImage::Format_RGB32);
        out.setDevicePixelRatio(dpr);
        out.fill(Qt::white);
        QPainter painter(&out);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QPointF(m.leftMargin, row * m.lineHeight + m.lineHeight - 4), rowText(data));
        return out;
    };
    const qreal slack = dpr;
    // (a proportional font, where no fixed-pitch one is installed, moves the rest of Qt's line with the byte)
    const Ink qt = isProportional(font) ? glyphs : onlyIn(qtRow(bytes), qtRow(changed));
    QVERIFY(!qt.isEmpty());
    QVERIFY2(std::abs(qt.left - glyphs.left) <= slack && std::abs(qt.right - glyphs.right) <= slack,
        qPrintable(QStringLiteral("the view draws byte %1 at %2..%3, Qt at %4..%5 (device pixels)")
                       .arg(byte)
                       .arg(glyphs.left)
                       .arg(glyphs.right)
                       .arg(qt.left)
                       .arg(qt.right)));

    // The highlight covers the glyphs: every pixel column they take shows the highlight somewhere in the row
    // (the glyphs of a tall font may reach its top).
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const QRgb gold = QColor(255, 215, 0).rgb();
    for (int x = int(std::ceil(glyphs.left + slack)); x <= int(glyphs.right - slack); ++x) {
        bool covered = false;
        for (int y = top; y < bottom && !covered; ++y)
            covered = rgb.pixel(x, y) == gold;
        QVERIFY2(covered,
            qPrintable(QStringLiteral("glyphs %1..%2 not under the highlight at %3")
                           .arg(glyphs.left)
                           .arg(glyphs.right)
                           .arg(x)));
    }

    // A click on the middle of the glyphs reports the byte.
    QSignalSpy clicked(&view, &HexViewerWidget::offsetClicked);
    QTest::mouseClick(
        view.viewport(), Qt::LeftButton, {}, QPoint(int(glyphs.centre() / dpr), int((row + 0.5) * m.lineHeight)));
    QCOMPARE(clicked.size(), 1);
    QCOMPARE(clicked.at(0).at(0).value<uint64_t>(), uint64_t(offset));
}

// The inspector's tree with narrow columns, so that most texts are cut short: no glyph reaches the last pixels
// before a column's edge, and the selected row's highlight spans the row.
void TestPaneGrid::treeTextsStayInTheirColumns()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("file.xom"));
    QVERIFY(writeBytes(path, schemaLaidOutFile(builtInSchema(), 21, 6, 30, 70).build()));
    XomInspectorWidget widget;
    widget.schemaPath = QStringLiteral(":/XOMSCHM.dat");
    widget.resize(1000, 600);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    widget.loadFile(path);
    auto *tree = widget.findChild<InspectorTreeView *>(QStringLiteral("tree"));
    QVERIFY(tree);
    QTRY_VERIFY(tree->model() && tree->model()->rowCount() > 0);
    tree->expandAll();
    const QList<int> widths { 130, 90, 60, 50 };
    for (int c = 0; c < widths.size(); ++c)
        tree->header()->resizeSection(c, widths.at(c));
    const int clickY = 40;
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(200, clickY));
    widget.findChild<QLineEdit *>()->setFocus(); // no focus frame over the rows
    QTest::qWait(20);
    const QImage image = tree->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const qreal dpr = image.devicePixelRatio();
    const QPalette &pal = tree->palette();
    const QList<QRgb> backgrounds { pal.color(QPalette::Base).rgb(), pal.color(QPalette::AlternateBase).rgb(),
        pal.color(QPalette::Highlight).rgb() };
    for (int c = 0; c < widths.size(); ++c) {
        const int edge = tree->header()->sectionViewportPosition(c) + tree->header()->sectionSize(c);
        for (int x = int(std::ceil((edge - 3) * dpr)); x < int(std::floor(edge * dpr)); ++x) {
            for (int y = 0; y < image.height(); ++y) {
                if (!backgrounds.contains(image.pixel(x, y)))
                    QFAIL(qPrintable(QStringLiteral("ink at %1, %2 right before the edge of column %3 at %4")
                                         .arg(x)
                                         .arg(y)
                                         .arg(c)
                                         .arg(edge)));
            }
        }
    }
    const QRgb highlight = pal.color(QPalette::Highlight).rgb();
    const int y = int(clickY * dpr);
    QCOMPARE(image.pixel(1, y), highlight);
    QCOMPARE(image.pixel(image.width() - 2, y), highlight);
}

QTEST_MAIN(TestPaneGrid)
#include "tst_panegrid.moc"
