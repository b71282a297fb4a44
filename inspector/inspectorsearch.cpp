#include "inspectorsearch.h"

#include "inspectorfilerows.h"
#include "inspectorparser.h"
#include "inspectorrowbuilder.h"
#include "inspectorrowtexts.h"
#include "threadhandoff.h"
#include "untouchedzeros.h"
#include "varint.h"
#include "xomfile.h"

#include <QMetaObject>
#include <QMutex>
#include <QObject>
#include <QStringView>
#include <QThread>
#include <QWaitCondition>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace {

// Whether every character of the needle is one of `alphabet`: a text made only of those
// characters can contain no other needle, so it need not be made.
bool within(const QString &needle, const char *alphabet)
{
    for (const QChar c : needle)
        if (c.unicode() > 127 || !std::strchr(alphabet, char(c.unicode())))
            return false;
    return true;
}

// Whether every character of the needle is one of the marks: a text made only of them (an index name)
// can contain no other needle.
bool within(const QString &needle, const QString &marks)
{
    for (const QChar c : needle)
        if (!marks.contains(c))
            return false;
    return true;
}

// Whether the needle holds one of the characters a format adds around its parts ("[#N] " before a
// container's type, " [N]" after a collection's field, "#N → " and " [" around a reference's id
// and type): a needle with none of them is found only inside the parts.
bool anyOf(const QString &needle, const QString &marks)
{
    for (const QChar c : needle)
        if (marks.contains(c))
            return true;
    return false;
}

// Which needles a field kind's value text can contain, judged from the needle alone.
struct KindFilter
{
    bool possible[32] = {};

    explicit KindFilter(const QString &needle)
    {
        for (int k = 0; k < 32; ++k) {
            const char *alphabet = inspectorValueAlphabet(k);
            possible[k] = !alphabet || within(needle, alphabet);
        }
    }
};

bool containsLower(const QString &text, const QString &needle)
{
    return text.toLower().contains(needle);
}

// A row's text laid out lower-cased, piece by piece, in one buffer kept for every row it judges,
// instead of formatted and lower-cased as new strings. Lowering goes character by character, so
// the pieces lowered one by one make the whole text lowered.
class LoweredText
{
public:
    void clear() { text.clear(); }
    // A piece that is lower case already.
    void append(QStringView lowered) { text.insert(text.end(), lowered.utf16(), lowered.utf16() + lowered.size()); }
    void appendNumber(uint32_t n)
    {
        char16_t digits[10];
        int count = 0;
        do {
            digits[count++] = char16_t(u'0' + n % 10);
            n /= 10;
        } while (n != 0);
        while (count > 0)
            text.push_back(digits[--count]);
    }
    // UTF-8 as QString::fromStdString reads it.
    void appendUtf8(const std::string &s)
    {
        if (!std::all_of(s.begin(), s.end(), [](char c) { return uchar(c) < 0x80; })) {
            append(QString::fromStdString(s).toLower());
            return;
        }
        for (const char c : s)
            text.push_back(char16_t(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    }
    // A text made from a format (the formats' own characters are lower case): piece(k) appends the part
    // that stands for %k.
    template <typename Piece> void appendFormat(const char16_t *format, const Piece &piece)
    {
        for (const char16_t *c = format; *c; ++c) {
            if (*c == u'%' && c[1] >= u'1' && c[1] <= u'9')
                piece(int(*++c - u'0'));
            else
                text.push_back(*c);
        }
    }
    bool contains(const QString &needle) const
    {
        return QStringView(text.data(), qsizetype(text.size())).contains(needle);
    }

private:
    std::vector<char16_t> text;
};

// The type names of a file lower-cased, each once.
class LoweredTypeNames
{
public:
    explicit LoweredTypeNames(const XomFile &file)
        : xom(file)
        , names(file.types.size())
        , known(file.types.size(), false)
    { }
    const QString &operator()(int32_t typeIndex)
    {
        if (typeIndex < 0 || size_t(typeIndex) >= names.size()) {
            outside = inspectorTypeName(xom, typeIndex).toLower();
            return outside;
        }
        if (!known[size_t(typeIndex)]) {
            names[size_t(typeIndex)] = inspectorTypeName(xom, typeIndex).toLower();
            known[size_t(typeIndex)] = true;
        }
        return names[size_t(typeIndex)];
    }

private:
    const XomFile &xom;
    std::vector<QString> names;
    std::vector<bool> known;
    QString outside;
};

// Whether a container reference's text ("#N → id [type]"), lower-cased, contains the needle, for
// every container in turn.
class ReferenceTexts
{
public:
    ReferenceTexts(const XomFile &file, const QString &needleText)
        : xom(file)
        , needle(needleText)
        , typeNames(file)
    { }

    // 1 <= index < the number of containers.
    bool contains(uint32_t index)
    {
        const XomContainer &target = xom.containers[index];
        text.clear();
        text.appendFormat(containerRefFormat, [&](int part) {
            if (part == 1)
                text.appendNumber(index);
            else if (part == 3)
                text.append(typeNames(target.typeIndex));
            else if (!target.id.empty())
                text.appendUtf8(target.id);
            else
                text.appendFormat(unnamedIdFormat, [&](int) { text.appendNumber(index); });
        });
        return text.contains(needle);
    }

private:
    const XomFile &xom;
    const QString &needle;
    LoweredTypeNames typeNames;
    LoweredText text;
};

// Of every container, whether a reference to it matches: bit i - 1 for container i. Threads fill
// disjoint runs of 64 containers, so no word is written by two of them.
class ReferenceHits
{
public:
    void reset(uint32_t containers)
    {
        count = containers;
        bits.assign((size_t(containers) + 63) / 64, 0);
    }
    // Containers first to last, both included; first - 1 a multiple of 64.
    void fill(ReferenceTexts &texts, uint32_t first, uint32_t last)
    {
        for (uint32_t i = first; i <= last; ++i)
            if (texts.contains(i))
                bits[(i - 1) / 64] |= uint64_t(1) << ((i - 1) % 64);
    }
    bool covers(uint32_t index) const { return index != 0 && index <= count; }
    bool at(uint32_t index) const { return (bits[(index - 1) / 64] >> ((index - 1) % 64)) & 1; }

private:
    uint32_t count = 0;
    std::vector<uint64_t> bits;
};

// Whether one row matches: what the search knows of its needle, and the answers it has already
// found for texts shared by many rows (names, strings, type names); the references' answers are
// the search's, found before any row is judged (none: each reference judged as met). One a thread.
class Judge
{
public:
    Judge(const XomFile &file, const InspectorNames &n, const InspectorRowTexts &t, const QString &needleText,
        const ReferenceHits *referenceHits)
        : xom(file)
        , names(n)
        , texts(t)
        , refs(referenceHits)
        , needle(needleText)
        , kinds(needleText)
        , indexPossible(within(needleText, inspectorFormatMarks(InspectorNames::indexNameFormat)))
        , containerMarked(anyOf(needleText, inspectorFormatMarks(InspectorRowTexts::containerNameFormat)))
        , countMarked(anyOf(needleText, inspectorFormatMarks(InspectorRowTexts::countedNameFormat)))
        , stringHit(file.strings.size(), -1)
        , typeHit(file.types.size(), -1)
        , typeNames(file)
        , collectionHit(containsLower(inspectorFormat(InspectorRowTexts::collectionValue), needleText))
        , mapHit(containsLower(inspectorFormat(InspectorRowTexts::mapValue), needleText))
    { }

    bool row(const InspectorRow &r, InspectorRowPlace place)
    {
        switch (r.tag) {
        case InspectorRowTag::Field:
        case InspectorRowTag::PackedElement: {
            if (fieldName(r))
                return true;
            if (r.kind >= 32 || !kinds.possible[r.kind])
                return false;
            if (r.tag == InspectorRowTag::Field
                && (r.kind == kindNumber(XomFieldKind::String) || r.kind == kindNumber(XomFieldKind::ContainerRef))) {
                const InspectorCursorRange range = texts.payloadAt(place, r);
                if (!range.start)
                    return false;
                const uint8_t *cur = range.cur;
                const uint32_t index = cur < range.end ? readVarint(cur, range.end) : 0;
                if (r.kind == kindNumber(XomFieldKind::String))
                    return cached(
                        stringHit, index, [&] { return QString::fromStdString(stringRefText(xom.strings, index)); });
                // A table of hundreds of thousands looked up at random: one bit each keeps it in the cache.
                if (refs && refs->covers(index))
                    return refs->at(index);
                return containsLower(containerRefText(xom, index), needle);
            }
            return containsLower(texts.value(r, place), needle);
        }
        case InspectorRowTag::Skipped:
        case InspectorRowTag::PackedString:
            return fieldName(r) || containsLower(texts.value(r, place), needle);
        case InspectorRowTag::Container:
            if (r.name >= xom.containers.size())
                return containsLower(texts.name(r), needle);
            if (!containerMarked)
                return typeName(xom.containers[r.name].typeIndex);
            text.clear();
            text.appendFormat(InspectorRowTexts::containerNameFormat, [&](int part) {
                if (part == 1)
                    text.appendNumber(r.name);
                else
                    text.append(typeNames(xom.containers[r.name].typeIndex));
            });
            return text.contains(needle);
        case InspectorRowTag::Collection:
        case InspectorRowTag::Map: {
            const bool valueHit = r.tag == InspectorRowTag::Map ? mapHit : collectionHit;
            if (!countMarked)
                return fieldName(r) || valueHit;
            text.clear();
            text.appendFormat(InspectorRowTexts::countedNameFormat, [&](int part) {
                if (part == 2)
                    text.appendNumber(r.aux);
                else if (r.indexName)
                    text.appendFormat(InspectorNames::indexNameFormat, [&](int) { text.appendNumber(r.name); });
                else
                    text.append(loweredName(r.name));
            });
            return text.contains(needle) || valueHit;
        }
        default:
            return containsLower(texts.name(r), needle) || containsLower(texts.value(r, place), needle);
        }
    }

private:
    bool fieldName(const InspectorRow &r)
    {
        if (r.indexName)
            return indexPossible && names.nameText(r.name, true).contains(needle);
        if (r.name >= nameHit.size()) // interned since the last row
            nameHit.resize(names.nameCount(), -1);
        int8_t &hit = nameHit[r.name];
        if (hit < 0)
            hit = loweredName(r.name).contains(needle) ? 1 : 0;
        return hit == 1;
    }
    const QString &loweredName(uint32_t id)
    {
        if (id >= lowerNames.size()) {
            if (id >= names.nameCount()) {
                outsideName.clear();
                return outsideName;
            }
            lowerNames.resize(names.nameCount());
            lowerKnown.resize(names.nameCount(), false);
        }
        if (!lowerKnown[id]) {
            lowerNames[id] = names.name(id).toLower();
            lowerKnown[id] = true;
        }
        return lowerNames[id];
    }
    template <typename Make> bool cached(std::vector<int8_t> &hits, uint32_t index, const Make &make)
    {
        if (index >= hits.size())
            return containsLower(make(), needle);
        int8_t &hit = hits[index];
        if (hit < 0)
            hit = containsLower(make(), needle) ? 1 : 0;
        return hit == 1;
    }
    bool typeName(int32_t typeIndex)
    {
        const auto make = [&] { return inspectorTypeName(xom, typeIndex); };
        return typeIndex >= 0 && size_t(typeIndex) < typeHit.size() ? cached(typeHit, uint32_t(typeIndex), make)
                                                                    : containsLower(make(), needle);
    }
    const XomFile &xom;
    const InspectorNames &names;
    const InspectorRowTexts &texts;
    const ReferenceHits *refs;
    const QString needle;
    const KindFilter kinds;
    const bool indexPossible;
    const bool containerMarked;
    const bool countMarked;
    std::vector<int8_t> nameHit;
    std::vector<int8_t> stringHit;
    std::vector<int8_t> typeHit;
    std::vector<QString> lowerNames;
    std::vector<bool> lowerKnown;
    QString outsideName;
    LoweredTypeNames typeNames;
    LoweredText text;
    const bool collectionHit;
    const bool mapHit;
};

// Containers a thread takes at a time: small enough that the threads end together.
constexpr uint32_t kChunkContainers = 1024;

using ShownRow = InspectorShownRows::Row;

} // namespace

// One search: what it reads (the loaded file, unchanged until the search's threads are done), what
// its threads have found, chunk by chunk, and how the result goes back.
struct InspectorSearch::Run
{
    // The shown rows below the containers of one chunk, container by container, each row's parent
    // and children as positions among its container's shown rows (parent none: the container).
    struct Chunk
    {
        struct Block
        {
            uint32_t container;
            uint32_t first;
            uint32_t count;
        };
        std::vector<ShownRow> rows;
        std::vector<Block> blocks;
        std::vector<uint32_t> matched; // containers whose own row matches
    };

    Run(const InspectorFileRows &m, const QString &n)
        : file(m.file())
        , types(m.containerTypes())
        , offsets(m.containerOffsets())
        , fileSize(m.fileBytes())
        , needle(n)
    { }

    const XomFile &file;
    const std::vector<const XomTypeDesc *> &types;
    const std::vector<uint64_t> &offsets;
    const uint64_t fileSize;
    const QString needle;
    uint32_t containers = 0;
    uint32_t firstContainerRow = 0; // the rows before it lie above the containers
    uint32_t containersSection = InspectorRow::none;
    std::vector<uint32_t> topParent; // of the rows before firstContainerRow
    std::vector<uint32_t> topMatched; // those rows that match, ascending
    std::vector<Chunk> chunks;
    // Before any container is judged, the threads find which references match, chunk by chunk
    // as they judge them later; refsDone counts the chunks found, under refsLock.
    ReferenceHits refs;
    std::atomic<uint32_t> nextRefs { 0 };
    QMutex refsLock;
    QWaitCondition refsFound;
    uint32_t refsDone = 0;
    // Counting rows instead of judging them: the rows below container i at i - 1.
    bool counting = false;
    // First touched by the threads that count, not by the thread that starts them (2 MiB for a
    // large file).
    UntouchedZeros<uint32_t> counts;
    std::atomic<uint32_t> next { 0 };
    std::atomic<uint32_t> finished { 0 };
    std::atomic<bool> cancelled { false };
    std::atomic<bool> failed { false };
    // From a search thread: hands the result, or the failure, to the owner's thread.
    std::function<void(std::shared_ptr<InspectorShownRows>)> deliver;
    std::function<void()> fail;
    std::function<void()> deliverCounts;
};

namespace {

// What one thread needs to judge containers: names of its own (the parse interns them), the rows
// of the container at hand and the buffers of its layout.
struct Worker
{
    explicit Worker(const XomFile &f, uint64_t fileSize, const QString &needle, const ReferenceHits &refs)
        : file(f)
        , texts(f, names, fileSize)
        , judge(f, names, texts, needle, &refs)
    { }

    // The shown rows below container i go to the chunk; true when the container's own row matches.
    bool judgeContainer(uint32_t i, const XomTypeDesc *type, uint64_t offset, InspectorSearch::Run &run);
    // The number of rows below container i.
    uint32_t countContainer(uint32_t i, const XomTypeDesc *type, uint64_t offset);

    const XomFile &file;
    InspectorNames names;
    InspectorRowTexts texts;
    Judge judge;
    InspectorRowBuilder builder;
    InspectorRowLayout layout;
    std::vector<uint8_t> shown;
    std::vector<uint32_t> position;
    size_t lastChunkRows = 0;
};

} // namespace

InspectorSearch::InspectorSearch()
    // One core stays with the window.
    : pool(std::max(1, QThread::idealThreadCount() - 1))
{ }

InspectorSearch::~InspectorSearch()
{
    waitIdle();
}

void InspectorSearch::cancel()
{
    if (current)
        current->cancelled = true;
    current.reset();
    ++generation;
    busy = false;
}

void InspectorSearch::waitIdle()
{
    cancel();
    pool.waitIdle();
}

bool InspectorSearch::start(const InspectorFileRows &fileRows, const QString &needle, size_t inlineBytes,
    InspectorShownRows &shown, QObject *owner, std::function<void(InspectorShownRows &&)> done,
    std::function<void()> failed)
{
    cancel();
    const auto run = std::make_shared<Run>(fileRows, needle);
    const InspectorRowStore &rows = fileRows.parsedRows();
    run->containers = uint32_t(fileRows.containerOffsets().size());
    run->firstContainerRow = run->containers == 0 ? uint32_t(rows.size()) : fileRows.rowOfContainer(1);
    run->containersSection = fileRows.containersRow();
    // The rows above the containers are few: judged here, with the file rows' own texts.
    {
        Judge judge(fileRows.file(), fileRows.names(), fileRows.texts(), needle, nullptr);
        run->topParent.reserve(run->firstContainerRow);
        for (uint32_t id = 0; id < run->firstContainerRow; ++id) {
            run->topParent.push_back(rows[id].parent);
            if (judge.row(rows[id], {}))
                run->topMatched.push_back(id);
        }
    }
    run->chunks.resize((size_t(run->containers) + kChunkContainers - 1) / kChunkContainers);
    run->refs.reset(run->containers);
    if (run->chunks.empty() || run->fileSize <= inlineBytes) {
        ReferenceTexts references(run->file, needle);
        run->refs.fill(references, 1, run->containers);
        Worker worker(run->file, run->fileSize, needle, run->refs);
        for (uint32_t i = 1; i <= run->containers; ++i)
            if (worker.judgeContainer(i, run->types[i - 1], run->offsets[i - 1], *run))
                run->chunks[(i - 1) / kChunkContainers].matched.push_back(i);
        shown = assemble(*run);
        return true;
    }
    const uint64_t ticket = ++generation;
    busy = true;
    current = run;
    // The owner's thread runs these; the owner owns this search, so neither outlives it.
    run->deliver = [this, owner, ticket, done](std::shared_ptr<InspectorShownRows> result) {
        finishOn(owner, ticket, [done, result] { done(std::move(*result)); });
    };
    run->fail = [this, owner, ticket, failed] { finishOn(owner, ticket, failed); };
    launch(run);
    return false;
}

bool InspectorSearch::findReferences(Run &run)
{
    const auto chunks = uint32_t(run.chunks.size());
    ReferenceTexts references(run.file, run.needle);
    for (;;) {
        const uint32_t k = run.nextRefs++;
        if (k >= chunks)
            break;
        if (run.cancelled || run.failed)
            return false;
        const uint32_t first = k * kChunkContainers + 1;
        run.refs.fill(references, first, std::min(run.containers, first + kChunkContainers - 1));
        HANDOFF_RELEASE(&run.refsFound);
        const QMutexLocker lock(&run.refsLock);
        if (++run.refsDone == chunks)
            run.refsFound.wakeAll();
    }
    // A thread that took the last chunks may be held by another program for a while.
    QMutexLocker lock(&run.refsLock);
    while (run.refsDone < chunks) {
        if (run.cancelled || run.failed)
            return false;
        run.refsFound.wait(&run.refsLock, 5);
    }
    // The wait took the mutex back inside Qt: every thread's references are seen from here.
    HANDOFF_ACQUIRE(&run.refsFound);
    return true;
}

void InspectorSearch::work(const std::shared_ptr<Run> &run)
{
    try {
        if (!run->counting && !findReferences(*run))
            return;
        Worker worker(run->file, run->fileSize, run->needle, run->refs);
        for (;;) {
            const uint32_t k = run->next++;
            if (k >= run->chunks.size() || run->cancelled || run->failed)
                return;
            const uint32_t first = k * kChunkContainers + 1;
            const uint32_t last = std::min(run->containers, first + kChunkContainers - 1);
            // Chunks of a file are alike: room for as many shown rows as this thread's last chunk had, so
            // that most chunks never copy theirs as they grow.
            if (!run->counting)
                run->chunks[k].rows.reserve(worker.lastChunkRows + worker.lastChunkRows / 8);
            for (uint32_t i = first; i <= last; ++i) {
                if (run->cancelled)
                    return;
                if (run->counting)
                    run->counts[i - 1] = worker.countContainer(i, run->types[i - 1], run->offsets[i - 1]);
                else if (worker.judgeContainer(i, run->types[i - 1], run->offsets[i - 1], *run))
                    run->chunks[k].matched.push_back(i);
            }
            worker.lastChunkRows = run->chunks[k].rows.size();
            if (run->finished.fetch_add(1) + 1 != run->chunks.size())
                continue;
            if (run->counting) {
                if (!run->cancelled)
                    run->deliverCounts();
                return;
            }
            auto result = std::make_shared<InspectorShownRows>(assemble(*run));
            if (!run->cancelled)
                run->deliver(std::move(result));
            return;
        }
    } catch (...) {
        // Memory for a large file, mostly; an exception must not leave a pool thread, so the owner
        // hears of it instead.
        if (!run->failed.exchange(true) && !run->cancelled)
            run->fail();
    }
}

bool Worker::judgeContainer(uint32_t i, const XomTypeDesc *type, uint64_t offset, InspectorSearch::Run &run)
{
    const XomContainer &c = file.containers[i];
    InspectorRow own;
    own.tag = InspectorRowTag::Container;
    own.name = i;
    own.offset = offset;
    own.size = inspectorContainerSize(file, c);
    const bool matched = judge.row(own, {});
    if (!inspectorContainerHasRows(file, c, type))
        return matched;

    const size_t textsBefore = names.textCount();
    builder.pending().clear();
    InspectorParse parse { names, builder, file.strings, file, c.zver, false };
    parseInspectorContainerRows(parse, type, c, offset);
    const std::vector<InspectorRow> &rows = builder.pending();
    layout.layOut(rows);
    const InspectorRowPlace place { i, inspectorPayloadOffset(c, offset) };
    const auto m = uint32_t(rows.size());
    shown.assign(m, 0);
    for (uint32_t p = 0; p < m; ++p)
        shown[p] = judge.row(rows[layout.order[p]], place) ? 1 : 0;
    names.dropTextsFrom(textsBefore);
    // A parent lies before its children: from the last row up, a shown row shows its parent.
    bool any = false;
    for (uint32_t p = m; p-- > 0;)
        if (shown[p]) {
            any = true;
            if (layout.parentAt[p] != InspectorRow::none)
                shown[layout.parentAt[p]] = 1;
        }
    if (!any)
        return matched;

    InspectorSearch::Run::Chunk &chunk = run.chunks[(i - 1) / kChunkContainers];
    const auto first = uint32_t(chunk.rows.size());
    position.resize(m);
    for (uint32_t p = 0; p < m; ++p) {
        if (!shown[p])
            continue;
        const auto at = uint32_t(chunk.rows.size()) - first;
        position[p] = at;
        ShownRow row;
        row.id = p;
        const uint32_t parent = layout.parentAt[p];
        if (parent != InspectorRow::none) {
            row.parent = position[parent];
            ShownRow &up = chunk.rows[first + position[parent]];
            if (up.childCount++ == 0)
                up.firstChild = at;
        }
        chunk.rows.push_back(row);
    }
    chunk.blocks.push_back({ i, first, uint32_t(chunk.rows.size()) - first });
    return matched;
}

uint32_t Worker::countContainer(uint32_t i, const XomTypeDesc *type, uint64_t offset)
{
    const XomContainer &c = file.containers[i];
    if (!inspectorContainerHasRows(file, c, type))
        return 0;
    const size_t textsBefore = names.textCount();
    builder.pending().clear();
    InspectorParse parse { names, builder, file.strings, file, c.zver, false };
    parseInspectorContainerRows(parse, type, c, offset);
    names.dropTextsFrom(textsBefore);
    return uint32_t(builder.pending().size());
}

bool InspectorSearch::countRows(const InspectorFileRows &fileRows, size_t inlineBytes, std::vector<uint32_t> &counts,
    QObject *owner, std::function<void(std::vector<uint32_t> &&)> done)
{
    cancel();
    const auto run = std::make_shared<Run>(fileRows, QString());
    run->counting = true;
    run->containers = uint32_t(fileRows.containerOffsets().size());
    run->chunks.resize((size_t(run->containers) + kChunkContainers - 1) / kChunkContainers);
    if (run->chunks.empty() || run->fileSize <= inlineBytes) {
        Worker worker(run->file, run->fileSize, QString(), run->refs);
        counts.resize(run->containers);
        for (uint32_t i = 1; i <= run->containers; ++i)
            counts[i - 1] = worker.countContainer(i, run->types[i - 1], run->offsets[i - 1]);
        return true;
    }
    run->counts = untouchedZeros<uint32_t>(run->containers);
    const uint64_t ticket = ++generation;
    busy = true;
    current = run;
    Run *raw = run.get();
    run->deliverCounts = [this, owner, ticket, done, raw] {
        std::shared_ptr<std::vector<uint32_t>> result;
        try {
            result = std::make_shared<std::vector<uint32_t>>(raw->counts.get(), raw->counts.get() + raw->containers);
        } catch (const std::bad_alloc &) {
            finishOn(owner, ticket, [] {}); // the counts stay unknown; another count may start
            return;
        }
        finishOn(owner, ticket, [done, result] { done(std::move(*result)); });
    };
    // Memory for the counts' parse is small and reused; a failure only leaves the counts unknown.
    run->fail = [] {};
    launch(run);
    return false;
}

template <typename Then> void InspectorSearch::finishOn(QObject *owner, uint64_t ticket, Then then)
{
    QMetaObject::invokeMethod(owner, HANDED_OVER([this, ticket, then = std::move(then)] {
        if (ticket != generation)
            return;
        busy = false;
        current.reset();
        then();
    }),
        Qt::QueuedConnection);
}

void InspectorSearch::launch(const std::shared_ptr<Run> &run)
{
    const int threads = std::min<int>(pool.maxThreadCount(), int(run->chunks.size()));
    for (int t = 0; t < threads; ++t)
        pool.start([run] { work(run); });
}

InspectorShownRows InspectorSearch::assemble(Run &run)
{
    InspectorShownRows out;
    const uint32_t top = run.firstContainerRow + run.containers;
    // Shown above the containers: the matches, the containers with a match or a shown row below,
    // and every ancestor of one; a parent's id is below its children's.
    std::vector<uint8_t> shown(top, 0);
    for (const uint32_t id : run.topMatched)
        shown[id] = 1;
    for (const Run::Chunk &chunk : run.chunks) {
        for (const uint32_t i : chunk.matched)
            shown[run.firstContainerRow + i - 1] = 1;
        for (const Run::Chunk::Block &b : chunk.blocks)
            shown[run.firstContainerRow + b.container - 1] = 1;
    }
    const auto parentOf
        = [&run](uint32_t id) { return id < run.firstContainerRow ? run.topParent[id] : run.containersSection; };
    for (uint32_t id = top; id-- > 0;)
        if (shown[id] && parentOf(id) != InspectorRow::none)
            shown[parentOf(id)] = 1;

    size_t below = 0;
    size_t count = 0;
    for (const Run::Chunk &chunk : run.chunks) {
        below += chunk.rows.size();
        count += chunk.blocks.size();
    }
    std::vector<uint32_t> keyOf(top, InspectorRow::none);
    for (uint32_t id = 0; id < top; ++id)
        if (shown[id])
            keyOf[id] = out.topCount++;
    out.rows.reserve(out.topCount + below);
    out.below.reserve(count);
    out.belowOfTop.assign(out.topCount, InspectorRow::none);
    for (uint32_t id = 0; id < top; ++id) {
        if (!shown[id])
            continue;
        ShownRow row;
        row.id = id;
        const uint32_t parent = parentOf(id);
        if (parent != InspectorRow::none) {
            row.parent = keyOf[parent];
            ShownRow &up = out.rows[row.parent];
            if (up.childCount++ == 0)
                up.firstChild = keyOf[id];
        }
        out.rows.push_back(row);
    }
    // Each chunk's rows go once they are copied, so the result is not held twice.
    for (Run::Chunk &chunk : run.chunks) {
        for (const Run::Chunk::Block &b : chunk.blocks) {
            const uint32_t containerKey = keyOf[run.firstContainerRow + b.container - 1];
            const auto base = uint32_t(out.rows.size());
            uint32_t direct = 0;
            for (uint32_t k = b.first; k < b.first + b.count; ++k) {
                ShownRow row = chunk.rows[k];
                if (row.parent == InspectorRow::none) {
                    row.parent = containerKey;
                    ++direct;
                } else {
                    row.parent += base;
                }
                if (row.childCount != 0) {
                    row.firstChild += base;
                    out.openBelow.push_back({ uint32_t(out.rows.size()), b.container, row.id });
                }
                out.rows.push_back(row);
            }
            ShownRow &container = out.rows[containerKey];
            container.firstChild = base;
            container.childCount = direct;
            out.belowOfTop[containerKey] = uint32_t(out.below.size());
            out.below.push_back({ b.container, containerKey, base, b.count, false });
        }
        Run::Chunk().rows.swap(chunk.rows);
    }
    return out;
}

InspectorShownRows InspectorSearch::judgeAll(const InspectorFileRows &fileRows, const QString &needle)
{
    InspectorSearch search;
    InspectorShownRows shown;
    search.start(fileRows, needle, SIZE_MAX, shown, nullptr, nullptr, nullptr);
    return shown;
}
