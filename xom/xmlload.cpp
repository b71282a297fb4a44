#include "xmlload.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <new>
#include <string>

namespace {

// What the parse of one load on this thread has reached. pugixml parses in place and takes the memory
// for its nodes in pages, filled front to back; when it asks for a new page, the last nodes of the page
// before point into the buffer where the parse has got to.
struct ParseWatch
{
    const char *begin = nullptr;
    const char *end = nullptr;
    const unsigned char *lastBlock = nullptr;
    size_t lastSize = 0;
    size_t reached = 0; // bytes of the buffer parsed, as far as seen
    size_t nextReport = 0;
    size_t reportBytes = 0;
    int from = 0;
    int to = 0;
    const ProgressCallback *progress = nullptr;
    std::exception_ptr error;
};

thread_local ParseWatch *watch = nullptr;

// Only the end of a page is looked at, where its last nodes lie; larger blocks are no pages.
constexpr size_t kScannedTail = 2048;
constexpr size_t kLargestPage = size_t(1) << 20;

void notePage(ParseWatch &w)
{
    if (!w.lastBlock || w.lastSize > kLargestPage)
        return;
    const size_t tail = std::min(w.lastSize, kScannedTail) / sizeof(uintptr_t) * sizeof(uintptr_t);
    const unsigned char *first = w.lastBlock + (w.lastSize - tail) / sizeof(uintptr_t) * sizeof(uintptr_t);
    const uintptr_t low = reinterpret_cast<uintptr_t>(w.begin);
    const uintptr_t high = reinterpret_cast<uintptr_t>(w.end);
    uintptr_t reached = low + w.reached;
    for (const unsigned char *p = first; p + sizeof(uintptr_t) <= w.lastBlock + w.lastSize; p += sizeof(uintptr_t)) {
        uintptr_t word = 0;
        std::memcpy(&word, p, sizeof word);
        if (word > reached && word < high)
            reached = word;
    }
    w.reached = size_t(reached - low);
    if (w.reached < w.nextReport || w.error)
        return;
    const size_t size = size_t(high - low);
    w.nextReport = (w.reached / w.reportBytes + 1) * w.reportBytes;
    const int mid = w.from + (w.to - w.from) / 4;
    const int percent = mid + int(double(w.to - 1 - mid) * double(w.reached) / double(size));
    try {
        (*w.progress)(percent, "parsing XML...");
    } catch (...) {
        w.error = std::current_exception();
    }
}

void *watchedAllocate(size_t size)
{
    ParseWatch *w = watch;
    if (w)
        notePage(*w);
    void *block = std::malloc(size);
    if (w) {
        w->lastBlock = static_cast<const unsigned char *>(block);
        w->lastSize = block ? size : 0;
    }
    return block;
}

void watchedDeallocate(void *block)
{
    if (ParseWatch *w = watch; w && w->lastBlock == block)
        w->lastBlock = nullptr;
    std::free(block);
}

// Before main, while no thread uses pugixml yet.
const bool watchInstalled = (pugi::set_memory_management_functions(watchedAllocate, watchedDeallocate), true);

pugi::xml_parse_result failed(pugi::xml_parse_status status)
{
    pugi::xml_parse_result result;
    result.status = status;
    return result;
}

// The encoding pugixml's guess of encoding_auto gives as a word: its byte order marks, "<" and "<?" in
// UTF-16 and UTF-32, else the encoding the declaration names when it is Latin-1, else UTF-8.
bool guessedUtf8(const char *data, size_t size)
{
    if (size < 4)
        return true;
    const auto d = [data](size_t i) { return static_cast<unsigned char>(data[i]); };
    const unsigned d0 = d(0), d1 = d(1), d2 = d(2), d3 = d(3);
    if ((d0 == 0 && d1 == 0 && d2 == 0xFE && d3 == 0xFF) || (d0 == 0xFF && d1 == 0xFE && d2 == 0 && d3 == 0)
        || (d0 == 0xFE && d1 == 0xFF) || (d0 == 0xFF && d1 == 0xFE))
        return false;
    if (d0 == 0xEF && d1 == 0xBB && d2 == 0xBF)
        return true;
    if ((d0 == 0 && d1 == 0 && d2 == 0 && d3 == 0x3C) || (d0 == 0x3C && d1 == 0 && d2 == 0 && d3 == 0)
        || (d0 == 0 && d1 == 0x3C) || (d0 == 0x3C && d1 == 0))
        return false;
    // The declaration's encoding, scanned as pugixml scans it.
    const auto space = [](unsigned c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    if (size < 6 || std::memcmp(data, "<?xml", 5) != 0 || !space(d(5)))
        return true;
    for (size_t i = 6; i + 1 < size; ++i) {
        if (data[i] == '?')
            return true;
        if (data[i] != 'e' || data[i + 1] != 'n')
            continue;
        size_t at = i;
        const auto scan = [&](const char *word) {
            for (; *word; ++word, ++at)
                if (at >= size || data[at] != *word)
                    return false;
            return true;
        };
        if (!scan("encoding"))
            return true;
        while (at < size && space(d(at)))
            ++at;
        if (!scan("="))
            return true;
        while (at < size && space(d(at)))
            ++at;
        const char delimiter = at < size && data[at] == '"' ? '"' : '\'';
        if (at >= size || data[at] != delimiter)
            return true;
        const size_t start = ++at;
        while (at < size
            && (std::isalnum(d(at)) || d(at) >= 0x80 || data[at] == '-' || data[at] == '_' || data[at] == '.'
                || data[at] == ':'))
            ++at;
        if (at >= size || data[at] != delimiter)
            return true;
        std::string name(data + start, at - start);
        for (char &c : name)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        return name != "iso-8859-1" && name != "latin1";
    }
    return true;
}

// While alive, the parses of this thread are watched by w (none when null).
struct Watching
{
    explicit Watching(ParseWatch *w) { watch = w; }
    ~Watching() { watch = nullptr; }
    Watching(const Watching &) = delete;
    Watching &operator=(const Watching &) = delete;
};

} // namespace

pugi::xml_parse_result loadXmlDocument(pugi::xml_document &doc, const std::filesystem::path &path, unsigned options,
    const ProgressCallback &progress, int from, int to, size_t reportBytes)
{
    (void)watchInstalled;
    doc.reset();
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return failed(pugi::status_file_not_found);
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    in.seekg(0, std::ios::beg);
    if (end < 0 || !in)
        return failed(pugi::status_io_error);
    const size_t size = size_t(end);

    // pugixml takes the buffer over and frees it with the functions installed above.
    char *buffer = static_cast<char *>(watchedAllocate(size + 1));
    if (!buffer)
        return failed(pugi::status_out_of_memory);
    reportBytes = std::max<size_t>(reportBytes, 1);
    const int mid = from + (to - from) / 4;
    const bool reporting = progress && size >= reportBytes;
    for (size_t done = 0; done < size;) {
        const size_t slice = std::min(reportBytes, size - done);
        if (!in.read(buffer + done, std::streamsize(slice))) {
            watchedDeallocate(buffer);
            return failed(pugi::status_io_error);
        }
        done += slice;
        if (reporting && done < size)
            progress(from + int(double(mid - from) * double(done) / double(size)), "reading XML...");
    }
    in.close();

    ParseWatch w;
    w.begin = buffer;
    w.end = buffer + size;
    w.reportBytes = reportBytes;
    w.nextReport = reportBytes;
    w.from = from;
    w.to = to;
    w.progress = &progress;
    pugi::xml_parse_result result;
    {
        const Watching watching(reporting ? &w : nullptr);
        // As load_file hands it over: a buffer parsed in place ends in a zero, counted; one to be converted
        // does not.
        if (guessedUtf8(buffer, size)) {
            buffer[size] = 0;
            result = doc.load_buffer_inplace_own(buffer, size + 1, options, pugi::encoding_utf8);
        } else {
            result = doc.load_buffer_inplace_own(buffer, size, options, pugi::encoding_auto);
        }
    }
    if (w.error)
        std::rethrow_exception(w.error);
    return result;
}
