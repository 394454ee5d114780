// The first look at a search copy: whether it holds dark structure of a code's size and
// density at all, before zbar and zxing-cpp are asked to search it.

#include "core_barcode/barcode_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace velmaris {
namespace {

// Dark and light are told apart against the neighbourhood, as zxing-cpp's binarizer does
// (8 x 8 blocks): a faded code is as dark against its paper as a black one. Blocks whose
// neighbourhood varies by less than this are flat; zbar and zxing-cpp need more contrast than
// this to find an edge.
constexpr int block = 8;
constexpr int min_contrast = 16;

// Per cell of one size: its dark pixels, and for each of its rows (and columns) the edges
// along it inside the cell, counted up to two.
struct Cells {
    int size = 0, cols = 0, rows = 0;
    std::vector<std::uint32_t> ink;
    std::vector<std::uint8_t> across;  // [cell][size]: edges along each row
    std::vector<std::uint8_t> down;    // [cell][size]: edges down each column

    std::size_t at(int x, int y) const { return static_cast<std::size_t>(y) * cols + x; }
};

// The buffers of one first look, kept between looks so that a label allocates nothing
// once a few have been looked at.
struct Scratch {
    std::vector<std::uint8_t> dark;  // the mask's pixels
    std::vector<std::uint8_t> lo, hi, col_lo, col_hi, limit, limits;
    std::vector<std::vector<int>> looked_rows, looked_columns;
    std::vector<int> edges, more;
    std::vector<std::uint8_t> along, downs, ink;
    std::vector<std::uint32_t> sums;
    Cells cells[2];
    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Vec4i> hierarchy;
};

// Scratch sets for the looks in progress; few run at once (the page engine reads two
// labels at a time), so few are kept.
class ScratchPool {
public:
    std::unique_ptr<Scratch> take()
    {
        const std::lock_guard lock(m_mutex);
        if (m_free.empty())
            return std::make_unique<Scratch>();
        std::unique_ptr<Scratch> s = std::move(m_free.back());
        m_free.pop_back();
        return s;
    }
    void give(std::unique_ptr<Scratch> s)
    {
        const std::lock_guard lock(m_mutex);
        if (m_free.size() < kept)
            m_free.push_back(std::move(s));
    }

private:
    static constexpr std::size_t kept = 4;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<Scratch>> m_free;
};

ScratchPool& scratch_pool()
{
    static ScratchPool pool;
    return pool;
}

// 1 where the copy is dark against its neighbourhood of 3 x 3 blocks, in s.dark. Plain
// loops over rows that the compiler vectorises.
cv::Mat dark_pixels(const cv::Mat& gray, Scratch& s)
{
    const int w = gray.cols, bw = (w + block - 1) / block, bh = (gray.rows + block - 1) / block;
    std::vector<std::uint8_t>&lo = s.lo, &hi = s.hi, &col_lo = s.col_lo, &col_hi = s.col_hi;
    lo.resize(static_cast<std::size_t>(bw) * bh);
    hi.resize(lo.size());
    col_lo.resize(static_cast<std::size_t>(bw) * block);
    col_hi.resize(col_lo.size());
    for (int by = 0; by < bh; ++by) {
        std::fill(col_lo.begin(), col_lo.end(), 255);
        std::fill(col_hi.begin(), col_hi.end(), 0);
        std::uint8_t* l = col_lo.data();
        std::uint8_t* h = col_hi.data();
        for (int y = by * block; y < std::min(gray.rows, (by + 1) * block); ++y) {
            const std::uint8_t* row = gray.ptr<std::uint8_t>(y);
            for (int x = 0; x < w; ++x) {
                l[x] = std::min(l[x], row[x]);
                h[x] = std::max(h[x], row[x]);
            }
        }
        // The ragged end of the last block repeats its last column.
        for (int x = w; x < bw * block; ++x)
            l[x] = l[w - 1], h[x] = h[w - 1];
        for (int bx = 0; bx < bw; ++bx) {
            std::uint8_t a = 255, b = 0;
            for (int i = 0; i < block; ++i)
                a = std::min(a, l[bx * block + i]), b = std::max(b, h[bx * block + i]);
            lo[static_cast<std::size_t>(by) * bw + bx] = a;
            hi[static_cast<std::size_t>(by) * bw + bx] = b;
        }
    }
    // Each block's threshold from its neighbourhood: the middle of its range, or for a flat
    // neighbourhood all dark or all light.
    std::vector<std::uint8_t>& limit = s.limit;
    limit.resize(lo.size());
    for (int by = 0; by < bh; ++by)
        for (int bx = 0; bx < bw; ++bx) {
            int a = 255, b = 0;
            for (int j = std::max(0, by - 1); j <= std::min(bh - 1, by + 1); ++j)
                for (int i = std::max(0, bx - 1); i <= std::min(bw - 1, bx + 1); ++i) {
                    a = std::min<int>(a, lo[static_cast<std::size_t>(j) * bw + i]);
                    b = std::max<int>(b, hi[static_cast<std::size_t>(j) * bw + i]);
                }
            const int mid = (a + b + 1) / 2;
            limit[static_cast<std::size_t>(by) * bw + bx] =
                static_cast<std::uint8_t>(b - a >= min_contrast ? mid : (mid < 128 ? 255 : 0));
        }
    s.dark.resize(gray.total());
    cv::Mat dark(gray.size(), CV_8UC1, s.dark.data());
    std::vector<std::uint8_t>& limits = s.limits;
    limits.resize(static_cast<std::size_t>(bw) * block);
    for (int y = 0; y < gray.rows; ++y) {
        if (y % block == 0)
            for (int x = 0; x < bw * block; ++x)
                limits[static_cast<std::size_t>(x)] = limit[static_cast<std::size_t>(y / block) * bw + x / block];
        const std::uint8_t* row = gray.ptr<std::uint8_t>(y);
        const std::uint8_t* lim = limits.data();
        std::uint8_t* out = dark.ptr<std::uint8_t>(y);
        for (int x = 0; x < w; ++x)
            out[x] = static_cast<std::uint8_t>(row[x] < lim[x]);
    }
    return dark;
}

// ---- Bars: a linear code crossed by a line gives many edges close together, and a line
// further along its bars gives the same edges again, all shifted alike (by no more than
// that distance for a code turned up to 45 degrees). Text gives many edges too, but its
// strokes are short: a line that far on runs through the gap between two lines of text,
// or through other parts of the letters.

// Every sixth line is looked at, as zbar scans the reduced copy.
constexpr int line_step = 6;
// The fewest edges of a linear code the readers decode: eight bars (Codabar or ITF with
// the fewest characters, Code 128 with start, check and stop).
constexpr int window_edges = 16;

// How far along the bars the edges must repeat: eight times the window's middle element
// width, within these bounds. Printed codes are far taller than that (at least 15 % of
// their length, and a quarter inch, by the symbologies' rules); a letter's strokes are
// about eight times as long as they are wide, and often far shorter.
constexpr int element_reach = 8;
constexpr int least_reach = 18, most_reach = 48;
// Edges that find their partner on the compared line, within this many pixels.
constexpr int edge_slack = 2;
constexpr int edges_matched = 14;

// The edges along one line of the dark mask: position, plus 1 << 30 where dark starts.
constexpr int dark_start = 1 << 30;
int pos(int e) { return e & (dark_start - 1); }
int kind(int e) { return e & dark_start; }

void line_edges(const std::uint8_t* line, int n, std::vector<int>& edges)
{
    edges.clear();
    int i = 1;
    while (i < n) {
        // Eight pixels at a time over runs without an edge.
        while (i + 8 <= n) {
            std::uint64_t a, b;
            std::memcpy(&a, line + i, 8);
            std::memcpy(&b, line + i - 1, 8);
            if (a != b)
                break;
            i += 8;
        }
        const int end = std::min(n, i + 8);
        for (; i < end; ++i)
            if (line[i] != line[i - 1])
                edges.push_back(line[i] ? i | dark_start : i);
    }
}

// Whether the edges `a[first, first + window_edges)` appear again among `b`, all shifted
// alike by at most `reach` (and the slack).
bool repeated(const std::vector<int>& a, std::size_t first, const std::vector<int>& b, int reach)
{
    const auto before = [](int e, int v) { return pos(e) < v; };
    constexpr int may_miss = window_edges - edges_matched;
    // The shift takes one of the window's first edges (one of those that may miss, and one
    // more) onto an edge of b.
    for (std::size_t k = first; k <= first + may_miss; ++k) {
        const int at = pos(a[k]);
        for (auto it = std::lower_bound(b.begin(), b.end(), at - reach - edge_slack, before);
             it != b.end() && pos(*it) <= at + reach + edge_slack; ++it) {
            if (kind(*it) != kind(a[k]))
                continue;
            const int shift = pos(*it) - at;
            int missed = 0;
            auto j = b.begin();
            for (std::size_t i = first; i < first + window_edges && missed <= may_miss; ++i) {
                const int want = pos(a[i]) + shift;
                j = std::lower_bound(j, b.end(), want - edge_slack, before);
                bool found = false;
                for (auto m = j; m != b.end() && pos(*m) <= want + edge_slack && !found; ++m)
                    found = kind(*m) == kind(a[i]);
                missed += !found;
            }
            if (missed <= may_miss)
                return true;
        }
    }
    return false;
}

// How far along the bars the edges of a window must repeat, in whole line steps; 0 for a
// window whose widest element is more than this many times its narrowest (a code's widest
// is four modules, its narrowest one, thinned or widened by a pixel at most: the rules of
// a table with text between them are not a code).
constexpr int widest_to_narrowest = 8;

int reach_of(const std::vector<int>& e, std::size_t first)
{
    constexpr std::size_t n = window_edges - 1;
    int widths[n];
    for (std::size_t i = 0; i < n; ++i)
        widths[i] = pos(e[first + i + 1]) - pos(e[first + i]);
    const auto [narrowest, widest] = std::minmax_element(widths, widths + n);
    if (*widest > widest_to_narrowest * *narrowest)
        return 0;
    std::nth_element(widths, widths + n / 2, widths + n);
    const int reach = std::clamp(element_reach * widths[n / 2], least_reach, most_reach);
    return (reach + line_step - 1) / line_step * line_step;
}

// The mask's rows, or its columns, as lines of edges: those looked at kept whole, any other
// made when asked for.
struct Lines {
    const cv::Mat& dark;
    bool columns;
    std::vector<std::vector<int>>& looked;  // every line_step-th line

    Lines(const cv::Mat& mask, bool down_columns, Scratch& s)
        : dark(mask), columns(down_columns), looked(down_columns ? s.looked_columns : s.looked_rows)
    {
        const int count = columns ? dark.cols : dark.rows, length = columns ? dark.rows : dark.cols;
        looked.resize(static_cast<std::size_t>((count + line_step - 1) / line_step));
        for (std::vector<int>& l : looked)
            l.clear();
        if (!columns) {
            for (std::size_t i = 0; i < looked.size(); ++i)
                line_edges(dark.ptr<std::uint8_t>(static_cast<int>(i) * line_step), length, looked[i]);
            return;
        }
        // Columns in one pass down the rows, not through a turned copy.
        for (int y = 1; y < dark.rows; ++y) {
            const std::uint8_t* row = dark.ptr<std::uint8_t>(y);
            const std::uint8_t* up = dark.ptr<std::uint8_t>(y - 1);
            for (std::size_t i = 0; i < looked.size(); ++i) {
                const std::size_t x = i * line_step;
                if (row[x] != up[x])
                    looked[i].push_back(row[x] ? y | dark_start : y);
            }
        }
    }
    int count() const { return columns ? dark.cols : dark.rows; }
    int length() const { return columns ? dark.rows : dark.cols; }

    // The edges of line `n` between `from` and `to`.
    void edges(int n, int from, int to, std::vector<int>& out) const
    {
        if (!columns) {
            line_edges(dark.ptr<std::uint8_t>(n) + from, to - from, out);
            for (int& e : out)
                e += from;
            return;
        }
        out.clear();
        for (int y = from + 1; y < to; ++y) {
            const std::uint8_t v = dark.at<std::uint8_t>(y, n);
            if (v != dark.at<std::uint8_t>(y - 1, n))
                out.push_back(v ? y | dark_start : y);
        }
    }
};

// Whether the window of line `l` (of those looked at) repeats on every line up to its
// reach: bars are unbroken, while lines of text repeat at their pitch with gaps between
// them, and the edges of a text line's letters along its top and foot stop between letters.
// The lines looked at are compared first, the furthest and the next before the others;
// then every line between, of which a few may fail (a speck on a bar).
bool repeated_along(const Lines& lines, std::size_t l, std::size_t first, std::vector<int>& scratch)
{
    const std::vector<int>& e = lines.looked[l];
    const int reach = reach_of(e, first);
    const std::size_t steps = static_cast<std::size_t>(reach / line_step);
    if (reach == 0 || l + steps >= lines.looked.size())
        return false;
    if (!repeated(e, first, lines.looked[l + steps], reach) || !repeated(e, first, lines.looked[l + 1], line_step))
        return false;
    for (std::size_t k = 2; k < steps; ++k)
        if (!repeated(e, first, lines.looked[l + k], static_cast<int>(k) * line_step))
            return false;
    int failed = 0;
    const int n0 = static_cast<int>(l) * line_step;
    // Only the part of each line the window can shift into.
    const int from = std::max(0, pos(e[first]) - reach - edge_slack - 1);
    const int to = std::min(lines.length(), pos(e[first + window_edges - 1]) + reach + edge_slack + 2);
    for (int d = 1; d <= reach; ++d) {
        if (d % line_step == 0)
            continue;
        lines.edges(n0 + d, from, to, scratch);
        if (!repeated(e, first, scratch, d) && ++failed > reach / 16)
            return false;
    }
    return true;
}

// Whether the rows (or the columns) of a mask cross bars that a line further on crosses again.
bool bars_across(const cv::Mat& dark, bool columns, Scratch& s)
{
    if ((columns ? dark.cols : dark.rows) <= least_reach || (columns ? dark.rows : dark.cols) < window_edges)
        return false;
    const Lines lines(dark, columns, s);
    std::vector<int>& scratch = s.edges;
    for (std::size_t l = 0; l < lines.looked.size(); ++l)
        // Every window of edges in a row: one lies inside the fewest edges of a code.
        for (std::size_t first = 0; first + window_edges <= lines.looked[l].size(); ++first)
            if (repeated_along(lines, l, first, scratch))
                return true;
    return false;
}

// ---- Blocks: a two-dimensional code is a square at least eight modules across, about half
// dark, whose rows and columns nearly all cross two edges or more within any part of it
// eight modules across. A square of that size over text holds the blank rows between its
// lines and the sparse rows of its capitals and ascenders; a piece of a large letter has
// rows or columns that run along one stroke.

constexpr int cell = 4;  // finest_cells adds up four pixels a cell
constexpr int square_cells = 4;  // a square is 4 x 4 cells of 4, 8, 16, ... pixels
constexpr double lines_with_edges = 0.75;  // of a square's rows, and of its columns
constexpr double least_ink = 0.25, most_ink = 0.75;

void finest_cells(const cv::Mat& dark, Cells& c, Scratch& s)
{
    c.size = cell, c.cols = dark.cols / cell, c.rows = dark.rows / cell;
    const std::size_t n = static_cast<std::size_t>(c.cols) * c.rows;
    const int w = c.cols * cell;
    c.ink.assign(n, 0);
    c.across.assign(n * cell, 0);
    c.down.assign(n * cell, 0);
    std::vector<std::uint8_t>&along = s.along, &downs = s.downs, &ink = s.ink;
    along.resize(static_cast<std::size_t>(w));
    downs.resize(along.size());
    ink.resize(along.size());
    for (int cy = 0; cy < c.rows; ++cy) {
        std::fill(downs.begin(), downs.end(), 0);
        std::fill(ink.begin(), ink.end(), 0);
        for (int r = 0; r < cell; ++r) {
            const int y = cy * cell + r;
            const std::uint8_t* row = dark.ptr<std::uint8_t>(y);
            const std::uint8_t* up = dark.ptr<std::uint8_t>(std::max(0, y - 1));
            along[0] = 0;
            for (int x = 1; x < w; ++x)
                along[static_cast<std::size_t>(x)] = row[x] ^ row[x - 1];
            for (int x = 0; x < w; ++x) {
                downs[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(downs[static_cast<std::size_t>(x)] + (row[x] ^ up[x]));
                ink[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(ink[static_cast<std::size_t>(x)] + row[x]);
            }
            for (int cx = 0; cx < c.cols; ++cx) {
                const std::uint8_t* a = &along[static_cast<std::size_t>(cx) * cell];
                c.across[c.at(cx, cy) * cell + r] = static_cast<std::uint8_t>(std::min(2, a[0] + a[1] + a[2] + a[3]));
            }
        }
        for (int cx = 0; cx < c.cols; ++cx) {
            const std::size_t k = c.at(cx, cy);
            const std::uint8_t* d = &downs[static_cast<std::size_t>(cx) * cell];
            const std::uint8_t* i = &ink[static_cast<std::size_t>(cx) * cell];
            c.ink[k] = static_cast<std::uint32_t>(i[0] + i[1] + i[2] + i[3]);
            for (int j = 0; j < cell; ++j)
                c.down[k * cell + static_cast<std::size_t>(j)] = static_cast<std::uint8_t>(std::min<int>(2, d[j]));
        }
    }
}

// Cells of twice the size, from 2 x 2 cells.
void coarser(const Cells& f, Cells& c)
{
    c.size = 2 * f.size, c.cols = f.cols / 2, c.rows = f.rows / 2;
    const std::size_t n = static_cast<std::size_t>(c.cols) * c.rows, s = static_cast<std::size_t>(c.size);
    const std::size_t fs = static_cast<std::size_t>(f.size);
    c.ink.assign(n, 0);
    c.across.assign(n * s, 0);
    c.down.assign(n * s, 0);
    for (int y = 0; y < c.rows; ++y)
        for (int x = 0; x < c.cols; ++x) {
            const std::size_t k = c.at(x, y);
            const std::size_t q[2][2] = {{f.at(2 * x, 2 * y), f.at(2 * x + 1, 2 * y)},
                                         {f.at(2 * x, 2 * y + 1), f.at(2 * x + 1, 2 * y + 1)}};
            c.ink[k] = f.ink[q[0][0]] + f.ink[q[0][1]] + f.ink[q[1][0]] + f.ink[q[1][1]];
            for (std::size_t half = 0; half < 2; ++half)
                for (std::size_t i = 0; i < fs; ++i) {
                    // Rows of the top (half 0) or bottom cells: left and right halves joined.
                    c.across[k * s + half * fs + i] = static_cast<std::uint8_t>(
                        std::min(2, f.across[q[half][0] * fs + i] + f.across[q[half][1] * fs + i]));
                    c.down[k * s + half * fs + i] = static_cast<std::uint8_t>(
                        std::min(2, f.down[q[0][half] * fs + i] + f.down[q[1][half] * fs + i]));
                }
        }
}

enum class Squares { found, none, none_inked };

// Whether a square of cells is the texture of a code; none_inked when no square has ink
// enough, and then no square of a larger size has either: each is made of four of these.
Squares square_found(const Cells& c, std::vector<std::uint32_t>& sums)
{
    const int side = square_cells * c.size;
    const int need = static_cast<int>(lines_with_edges * side + 0.5);
    const double area = double(side) * side;
    const auto least = static_cast<std::uint32_t>(least_ink * area), most = static_cast<std::uint32_t>(most_ink * area);
    const std::size_t s = static_cast<std::size_t>(c.size);
    // The dark pixels of every square from sums over the cells above and left of it.
    const std::size_t iw = static_cast<std::size_t>(c.cols) + 1;
    sums.assign(iw * (static_cast<std::size_t>(c.rows) + 1), 0);
    for (int y = 0; y < c.rows; ++y)
        for (int x = 0; x < c.cols; ++x)
            sums[(y + 1) * iw + x + 1] =
                c.ink[c.at(x, y)] + sums[y * iw + x + 1] + sums[(y + 1) * iw + x] - sums[y * iw + x];
    const int lines = square_cells * c.size;
    bool inked = false;
    for (int y = 0; y + square_cells <= c.rows; ++y)
        for (int x = 0; x + square_cells <= c.cols; ++x) {
            const std::size_t y0 = static_cast<std::size_t>(y), x0 = static_cast<std::size_t>(x);
            const std::uint32_t ink = sums[(y0 + square_cells) * iw + x0 + square_cells] -
                                      sums[y0 * iw + x0 + square_cells] - sums[(y0 + square_cells) * iw + x0] +
                                      sums[y0 * iw + x0];
            inked = inked || ink >= least;
            if (ink < least || ink > most)
                continue;
            int rows = 0, cols = 0, looked = 0;
            for (int j = 0; j < square_cells; ++j)
                for (std::size_t r = 0; r < s; ++r) {
                    int along = 0, downwards = 0;
                    for (int i = 0; i < square_cells; ++i) {
                        along += c.across[c.at(x + i, y + j) * s + r];
                        downwards += c.down[c.at(x + j, y + i) * s + r];
                    }
                    rows += along >= 2;
                    cols += downwards >= 2;
                    ++looked;
                    if (rows + lines - looked < need || cols + lines - looked < need)
                        goto next;  // this square can no longer have enough
                }
            if (rows >= need && cols >= need)
                return Squares::found;
        next:;
        }
    return inked ? Squares::none : Squares::none_inked;
}

bool blocks_in(const cv::Mat& dark, Scratch& s)
{
    if (dark.cols < square_cells * cell || dark.rows < square_cells * cell)
        return false;
    // Every size up to the raster's: a full-size raster holds modules of tens of pixels.
    finest_cells(dark, s.cells[0], s);
    for (int i = 0; s.cells[i].cols >= square_cells && s.cells[i].rows >= square_cells; i ^= 1) {
        switch (square_found(s.cells[i], s.sums)) {
        case Squares::found:
            return true;
        case Squares::none_inked:
            return false;
        case Squares::none:
            break;
        }
        coarser(s.cells[i], s.cells[i ^ 1]);
    }
    return false;
}

}  // namespace

FirstLook first_look(const cv::Mat& copy)
{
    if (copy.empty() || copy.type() != CV_8UC1)
        return {false, false};
    std::unique_ptr<Scratch> s = scratch_pool().take();
    const cv::Mat dark = dark_pixels(copy, *s);
    FirstLook look;
    look.bars = bars_across(dark, false, *s) || bars_across(dark, true, *s);
    look.blocks = blocks_in(dark, *s);
    scratch_pool().give(std::move(s));
    return look;
}

}  // namespace velmaris
