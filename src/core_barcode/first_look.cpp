// The first look at a search copy: whether it holds dark structure of a code's size and
// density at all, before zbar and zxing-cpp are asked to search it.

#include "core_barcode/barcode_reader.h"
#include "first_look.h"
#include "scratch_pool.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/hal/intrin.hpp>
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

// The buffers of one first look.
struct Scratch {
    std::vector<std::uint8_t> dark;  // the mask's pixels
    std::vector<std::uint8_t> lo, hi, col_lo, col_hi, row_lo, row_hi, limit, limits, inked_rows;
    std::vector<std::vector<int>> looked_columns;
    std::vector<std::span<const int>> looked_row_views, looked_column_views;
    // Each row's edges, found once a look for every pass that reads the row.
    std::vector<std::vector<int>> row_edges;
    std::vector<std::uint8_t> row_known;
    std::vector<int> edges, more, previous_guards, widths;
    std::vector<std::uint8_t> along, downs, ink;
    std::vector<std::uint32_t> sums;
    Cells cells[2];
    // The dark components as runs along rows: each run's ends and row, its component.
    struct Run {
        int x0, x1, y, parent;
    };
    std::vector<Run> runs;
    std::vector<int> pixels, first, next;  // per component: dark pixels; runs by component
    std::vector<cv::Point> ends;
};

detail::ScratchPool<Scratch>& scratch_pool()
{
    static detail::ScratchPool<Scratch> pool;
    return pool;
}

// 1 where the copy is dark against its neighbourhood of 3 x 3 blocks, in s.dark; `contrast`
// tells whether any neighbourhood has contrast enough for an edge. Plain loops over rows
// that the compiler vectorises.
cv::Mat dark_pixels(const cv::Mat& gray, Scratch& s, bool& contrast)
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
    // Block rows whose every pixel is light (a limit of 0), left blank in the mask.
    std::vector<std::uint8_t>& inked_rows = s.inked_rows;
    inked_rows.assign(static_cast<std::size_t>(bh), 0);
    contrast = false;
    // The range of each block with its neighbours in its row, then of three such rows.
    std::vector<std::uint8_t>&row_lo = s.row_lo, &row_hi = s.row_hi;
    row_lo.resize(lo.size());
    row_hi.resize(lo.size());
    for (int by = 0; by < bh; ++by) {
        const std::size_t r = static_cast<std::size_t>(by) * bw;
        for (int bx = 0; bx < bw; ++bx) {
            const std::size_t k = r + bx, left = bx > 0 ? k - 1 : k, right = bx + 1 < bw ? k + 1 : k;
            row_lo[k] = std::min({lo[left], lo[k], lo[right]});
            row_hi[k] = std::max({hi[left], hi[k], hi[right]});
        }
    }
    for (int by = 0; by < bh; ++by)
        for (int bx = 0; bx < bw; ++bx) {
            const std::size_t k = static_cast<std::size_t>(by) * bw + bx;
            const std::size_t up = by > 0 ? k - bw : k, down = by + 1 < bh ? k + bw : k;
            const int a = std::min({row_lo[up], row_lo[k], row_lo[down]});
            const int b = std::max({row_hi[up], row_hi[k], row_hi[down]});
            const int mid = (a + b + 1) / 2;
            const bool varies = b - a >= min_contrast;
            const auto l = static_cast<std::uint8_t>(varies ? mid : (mid < 128 ? 255 : 0));
            limit[static_cast<std::size_t>(by) * bw + bx] = l;
            contrast = contrast || varies;
            inked_rows[static_cast<std::size_t>(by)] |= l != 0;
        }
    s.dark.resize(gray.total());
    cv::Mat dark(gray.size(), CV_8UC1, s.dark.data());
    std::vector<std::uint8_t>& limits = s.limits;
    limits.resize(static_cast<std::size_t>(bw) * block);
    for (int y = 0; y < gray.rows; ++y) {
        if (!inked_rows[static_cast<std::size_t>(y / block)]) {
            std::memset(dark.ptr<std::uint8_t>(y), 0, static_cast<std::size_t>(w));
            continue;
        }
        if (y % block == 0)
            for (int bx = 0; bx < bw; ++bx)
                std::memset(limits.data() + static_cast<std::size_t>(bx) * block,
                            limit[static_cast<std::size_t>(y / block) * bw + bx], block);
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
#if CV_SIMD128
    // Sixteen pixels at a time, each edge from the mask of those that differ from their left.
    for (; i + 16 <= n; i += 16) {
        auto differ = static_cast<unsigned>(cv::v_signmask(cv::v_load(line + i) != cv::v_load(line + i - 1)));
        for (; differ != 0; differ &= differ - 1) {
            const int at = i + std::countr_zero(differ);
            edges.push_back(line[at] ? at | dark_start : at);
        }
    }
#endif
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

// The edges of row y of the mask, found on the first call of a look.
const std::vector<int>& row_edges(const cv::Mat& dark, int y, Scratch& s)
{
    std::vector<int>& e = s.row_edges[static_cast<std::size_t>(y)];
    if (!s.row_known[static_cast<std::size_t>(y)]) {
        line_edges(dark.ptr<std::uint8_t>(y), dark.cols, e);
        s.row_known[static_cast<std::size_t>(y)] = 1;
    }
    return e;
}

// Whether the edges `a[first, first + window_edges)` appear again among `b`, all shifted
// alike by at most `reach` (and the slack).
bool repeated(std::span<const int> a, std::size_t first, std::span<const int> b, int reach)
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

int reach_of(std::span<const int> e, std::size_t first)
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
    Scratch& s;
    std::vector<std::span<const int>>& looked;  // every line_step-th line

    Lines(const cv::Mat& mask, bool down_columns, Scratch& scratch)
        : dark(mask), columns(down_columns), s(scratch),
          looked(down_columns ? scratch.looked_column_views : scratch.looked_row_views)
    {
        const int count = columns ? dark.cols : dark.rows;
        looked.resize(static_cast<std::size_t>((count + line_step - 1) / line_step));
        if (!columns) {
            for (std::size_t i = 0; i < looked.size(); ++i)
                looked[i] = row_edges(dark, static_cast<int>(i) * line_step, s);
            return;
        }
        std::vector<std::vector<int>>& columns_looked = s.looked_columns;
        columns_looked.resize(looked.size());
        for (std::vector<int>& l : columns_looked)
            l.clear();
        // Columns in one pass down the rows, not through a turned copy; a row like the one
        // above it (paper between lines of text) holds no edge down any column.
        for (int y = 1; y < dark.rows; ++y) {
            const std::uint8_t* row = dark.ptr<std::uint8_t>(y);
            const std::uint8_t* up = dark.ptr<std::uint8_t>(y - 1);
            if (std::memcmp(row, up, static_cast<std::size_t>(dark.cols)) == 0)
                continue;
            for (std::size_t i = 0; i < looked.size(); ++i) {
                const std::size_t x = i * line_step;
                if (row[x] != up[x])
                    columns_looked[i].push_back(row[x] ? y | dark_start : y);
            }
        }
        for (std::size_t i = 0; i < looked.size(); ++i)
            looked[i] = columns_looked[i];
    }
    int count() const { return columns ? dark.cols : dark.rows; }
    int length() const { return columns ? dark.rows : dark.cols; }

    // The edges of line `n` between `from` and `to` (those after `from`, before `to`).
    std::span<const int> edges(int n, int from, int to, std::vector<int>& out) const
    {
        if (!columns) {
            const std::vector<int>& e = row_edges(dark, n, s);
            const auto before = [](int edge, int v) { return pos(edge) < v; };
            const auto first = std::lower_bound(e.begin(), e.end(), from + 1, before);
            return {first, std::lower_bound(first, e.end(), to, before)};
        }
        out.clear();
        for (int y = from + 1; y < to; ++y) {
            const std::uint8_t v = dark.at<std::uint8_t>(y, n);
            if (v != dark.at<std::uint8_t>(y - 1, n))
                out.push_back(v ? y | dark_start : y);
        }
        return out;
    }
};

// Whether the window of line `l` (of those looked at) repeats on every line up to its
// reach: bars are unbroken, while lines of text repeat at their pitch with gaps between
// them, and the edges of a text line's letters along its top and foot stop between letters.
// The lines looked at are compared first, the furthest and the next before the others;
// then every line between, of which a few may fail (a speck on a bar).
bool repeated_along(const Lines& lines, std::size_t l, std::size_t first, std::vector<int>& scratch)
{
    const std::span<const int> e = lines.looked[l];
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
        if (!repeated(e, first, lines.edges(n0 + d, from, to, scratch), d) && ++failed > reach / 16)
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
    std::uint8_t* al = along.data();
    std::uint8_t* dn = downs.data();
    std::uint8_t* ik = ink.data();
    const auto blank = [&](int y) { return std::memchr(dark.ptr<std::uint8_t>(y), 1, static_cast<std::size_t>(w)) == nullptr; };
    for (int cy = 0; cy < c.rows; ++cy) {
        // Cells of blank rows, after a blank row, are left empty.
        bool empty = cy == 0 || blank(cy * cell - 1);
        for (int r = 0; r < cell && empty; ++r)
            empty = blank(cy * cell + r);
        if (empty)
            continue;
        std::fill(downs.begin(), downs.end(), 0);
        std::fill(ink.begin(), ink.end(), 0);
        for (int r = 0; r < cell; ++r) {
            const int y = cy * cell + r;
            const std::uint8_t* row = dark.ptr<std::uint8_t>(y);
            const std::uint8_t* up = dark.ptr<std::uint8_t>(std::max(0, y - 1));
            al[0] = 0;
            for (int x = 1; x < w; ++x)
                al[x] = row[x] ^ row[x - 1];
            for (int x = 0; x < w; ++x) {
                dn[x] = static_cast<std::uint8_t>(dn[x] + (row[x] ^ up[x]));
                ik[x] = static_cast<std::uint8_t>(ik[x] + row[x]);
            }
            // Four 0/1 bytes added up at once: the top byte of their product with 0x01010101.
            std::uint8_t* across = c.across.data() + c.at(0, cy) * cell + r;
            for (int cx = 0; cx < c.cols; ++cx) {
                std::uint32_t four;
                std::memcpy(&four, al + cx * cell, 4);
                across[cx * cell] = static_cast<std::uint8_t>(std::min(2u, (four * 0x01010101u) >> 24));
            }
        }
        for (int cx = 0; cx < c.cols; ++cx) {
            const std::size_t k = c.at(cx, cy);
            const std::uint8_t* d = dn + cx * cell;
            const std::uint8_t* i = ik + cx * cell;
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


// ---- Finders: the square texture of a code is also that of small text, whose letters are
// as dense as modules. What text lacks is the fixed figure by which zxing-cpp finds each
// symbology it is asked for: the square rings of a QR or Micro QR finder (1:1:3:1:1 along
// every line through their middle), the concentric rings of an Aztec or MaxiCode centre
// (runs of one width along lines through it), the start and stop columns of PDF417 (bars
// of 8 1 1 1 and 7 1 1 1 1 modules down every row), the solid L and the alternating edges
// of a DataMatrix. The run figures are accepted with wider tolerances than the readers use
// (on this mask rather than zxing-cpp's, which may differ by a pixel a run); the DataMatrix
// outline is looser than the symbol's own rules, and every code the readers find on the
// carrier samples, the corpus and the test labels is seen by it alone as well.

// Lines looked at for the run figures: every second one (zxing-cpp looks at every third).
constexpr int finder_step = 2;
// A run may differ from its expected width by this many tenths of a module and pixels, more
// than the readers allow (zxing-cpp: about half a module for a QR finder's runs, 0.8 of a
// module for PDF417's patterns).
struct Tolerance {
    int tenths_of_modules, pixels;
};
constexpr Tolerance ring_tolerance{5, 1};
constexpr Tolerance guard_tolerance{9, 1};

// Whether the widths of `count` runs fit `modules`, at the scale of their sum (at least a
// pixel a module, as the readers ask). In whole numbers: |w - m * unit| <= slack, for a
// unit of total / units, times 10 * units.
bool runs_fit(const int* widths, const int* modules, int count, Tolerance t = ring_tolerance)
{
    int total = 0, units = 0;
    for (int i = 0; i < count; ++i)
        total += widths[i], units += modules[i];
    if (total < units)
        return false;
    const int slack = t.tenths_of_modules * total + 10 * t.pixels * units;
    for (int i = 0; i < count; ++i)
        if (10 * std::abs(widths[i] * units - modules[i] * total) > slack)
            return false;
    return true;
}

// The runs along column x outwards from row y: the run holding (x, y) whole, then `each`
// runs above and `each` below it, as widths from the top; false where the column ends first.
bool column_runs(const cv::Mat& dark, int x, int y, int each, int* widths)
{
    const std::uint8_t v = dark.at<std::uint8_t>(y, x);
    int top = y, bottom = y;
    while (top > 0 && dark.at<std::uint8_t>(top - 1, x) == v)
        --top;
    while (bottom + 1 < dark.rows && dark.at<std::uint8_t>(bottom + 1, x) == v)
        ++bottom;
    widths[each] = bottom - top + 1;
    for (int k = 0, at = top - 1; k < each; ++k) {
        if (at < 0)
            return false;
        const std::uint8_t c = dark.at<std::uint8_t>(at, x);
        int n = 0;
        while (at >= 0 && dark.at<std::uint8_t>(at, x) == c)
            --at, ++n;
        if (at < 0 && k + 1 < each)
            return false;
        widths[each - 1 - k] = n;
    }
    for (int k = 0, at = bottom + 1; k < each; ++k) {
        if (at >= dark.rows)
            return false;
        const std::uint8_t c = dark.at<std::uint8_t>(at, x);
        int n = 0;
        while (at < dark.rows && dark.at<std::uint8_t>(at, x) == c)
            ++at, ++n;
        if (at >= dark.rows && k + 1 < each)
            return false;
        widths[each + 1 + k] = n;
    }
    return true;
}

constexpr int qr_finder[] = {1, 1, 3, 1, 1};
constexpr int rings[] = {1, 1, 1, 1, 1, 1, 1};
// PDF417's start and stop patterns, each also read backwards (the symbol upside down).
constexpr int pdf417_start[] = {8, 1, 1, 1, 1, 1, 1, 3};
constexpr int pdf417_start_back[] = {3, 1, 1, 1, 1, 1, 1, 8};
constexpr int pdf417_stop[] = {7, 1, 1, 3, 1, 1, 1, 2, 1};
constexpr int pdf417_stop_back[] = {1, 2, 1, 1, 1, 3, 1, 1, 7};

// Whether the runs across the middle of the run from edge k (of `count` runs, the middle
// one at k + count / 2) fit `modules` down its column too, at a like scale.
bool crossed(const cv::Mat& dark, const std::vector<int>& e, std::size_t k, int y, const int* modules, int count)
{
    const int middle = count / 2;
    const int from = pos(e[k + static_cast<std::size_t>(middle)]), to = pos(e[k + static_cast<std::size_t>(middle) + 1]);
    int down[9];
    if (!column_runs(dark, (from + to) / 2, y, middle, down) || !runs_fit(down, modules, count))
        return false;
    int across = 0, along = 0;
    for (int i = 0; i < count; ++i)
        across += pos(e[k + static_cast<std::size_t>(i) + 1]) - pos(e[k + static_cast<std::size_t>(i)]), along += down[i];
    return 2 * along >= across && along <= 2 * across + 4;
}

// Whether row y holds a figure of a QR finder or of concentric rings, crossed the same way
// down its column.
// The widths of the runs between a row's edges, run k from edge k to edge k + 1.
void run_widths(const std::vector<int>& e, std::vector<int>& widths)
{
    widths.resize(e.empty() ? 0 : e.size() - 1);
    for (std::size_t k = 0; k < widths.size(); ++k)
        widths[k] = pos(e[k + 1]) - pos(e[k]);
}

// `widths`: those of the runs between the edges `e`.
bool ring_figure_in_row(const cv::Mat& dark, int y, const std::vector<int>& e, const std::vector<int>& widths)
{
    for (std::size_t k = 0; k + 1 < e.size(); ++k) {
        const std::size_t left = e.size() - 1 - k;  // runs bounded on both sides from edge k
        const int n = static_cast<int>(std::min<std::size_t>(left, 9));
        const int* w = widths.data() + k;
        const bool dark_first = kind(e[k]) != 0;
        if (n >= 5 && dark_first && runs_fit(w, qr_finder, 5) && crossed(dark, e, k, y, qr_finder, 5))
            return true;
        if (n >= 7 && runs_fit(w, rings, 7) && crossed(dark, e, k, y, rings, 7))
            return true;
    }
    return false;
}

// Where along a row a PDF417 start or stop pattern begins (its first edge), into `out`.
void pdf417_guards_in_row(const std::vector<int>& e, const std::vector<int>& widths, std::vector<int>& out)
{
    for (std::size_t k = 0; k + 8 < e.size(); ++k) {
        const std::size_t left = e.size() - 1 - k;
        const int n = static_cast<int>(std::min<std::size_t>(left, 9));
        const int* w = widths.data() + k;
        const bool dark_first = kind(e[k]) != 0;
        const Tolerance t = guard_tolerance;
        if ((dark_first && runs_fit(w, pdf417_start, 8, t)) || (!dark_first && runs_fit(w, pdf417_start_back, 8, t)) ||
            (n >= 9 && dark_first && (runs_fit(w, pdf417_stop, 9, t) || runs_fit(w, pdf417_stop_back, 9, t))))
            out.push_back(pos(e[k]));
    }
}

bool ring_or_guard_figure(const cv::Mat& dark, Scratch& s)
{
    std::vector<int>&guards = s.more, &previous = s.previous_guards;
    previous.clear();
    for (int y = 0; y < dark.rows; y += finder_step) {
        const std::vector<int>& edges = row_edges(dark, y, s);
        run_widths(edges, s.widths);
        guards.clear();
        if (edges.size() >= 6 && ring_figure_in_row(dark, y, edges, s.widths))
            return true;
        // A PDF417 symbol's rows are three modules high or more, and it has three rows or
        // more: its start and stop columns run on over the next line looked at.
        pdf417_guards_in_row(edges, s.widths, guards);
        for (int g : guards)
            for (int p : previous)
                if (std::abs(g - p) <= 3)
                    return true;
        std::swap(guards, previous);
    }
    return false;
}

// ---- DataMatrix: the outline of a dark component that is a rectangle (turned any way),
// two adjacent sides of which are solid and the other two alternate dark and light. A
// letter has at most one such corner with a third side open (L) or solid (E, a box); a
// table's frame and rules are a component of little ink.

constexpr int least_matrix_side = 6;  // eight modules of 0.75 px and more (the readers need a pixel)
constexpr double most_matrix_aspect = 4.5;  // 8 x 32 modules and squarer
constexpr double least_component_ink = 0.15;  // of its rectangle
constexpr int solid_fifths = 4;  // of a solid side are dark
constexpr double solid_side = solid_fifths / 5.0;
constexpr int least_side_darks = 3;

struct Side {
    double dark_share = 0;
    int darks = 0;  // dark runs along it
};

// The mask sampled along the side from a to b, `inset` pixels towards `centre`.
// With `solid_only`, sampling stops once the side can no longer be solid: its share then
// tells only that it is not, and its dark runs are not all counted.
Side sample_side(const cv::Mat& dark, cv::Point2f a, cv::Point2f b, cv::Point2f centre, float inset,
                 bool solid_only = false)
{
    const cv::Point2f mid = (a + b) * 0.5f, in = centre - mid;
    const float norm = std::sqrt(in.x * in.x + in.y * in.y);
    const cv::Point2f shift = norm > 0 ? in * (inset / norm) : cv::Point2f();
    const float length = std::sqrt((b - a).x * (b - a).x + (b - a).y * (b - a).y);
    const int n = std::max(8, static_cast<int>(2 * length));
    Side side;
    int dark_samples = 0;
    bool was_dark = false;
    // The fewest dark samples of a solid side: a share of d / n is solid_side or more
    // exactly when 5 d >= 4 n (the quotient is rounded to the double nearest it).
    const int least_dark = (solid_fifths * n + 4) / 5;
    for (int i = 0; i < n; ++i) {
        const cv::Point2f p = a + (b - a) * ((i + 0.5f) / n) + shift;
        // Rounded half up; a point off the raster is clamped onto its edge anyway.
        const int x = std::clamp(static_cast<int>(p.x + 0.5f), 0, dark.cols - 1);
        const int y = std::clamp(static_cast<int>(p.y + 0.5f), 0, dark.rows - 1);
        const bool d = dark.at<std::uint8_t>(y, x) != 0;
        dark_samples += d;
        side.darks += d && !was_dark;
        was_dark = d;
        if (solid_only && dark_samples + n - 1 - i < least_dark)
            break;
    }
    side.dark_share = double(dark_samples) / n;
    return side;
}

// Whether a dark component, given by the ends of its runs (the same outer corners as its
// outline) and its dark pixels, is a DataMatrix's outline.
bool matrix_outline(const cv::Mat& dark, const cv::Point* ends, int count, int pixels)
{
    const cv::Mat points(count, 1, CV_32SC2, const_cast<cv::Point*>(ends));
    const cv::Rect box = cv::boundingRect(points);
    if (std::min(box.width, box.height) < least_matrix_side)
        return false;
    const cv::RotatedRect r = cv::minAreaRect(points);
    const double a = r.size.width + 1, b = r.size.height + 1;  // from pixel centres to pixel edges
    if (std::min(a, b) < least_matrix_side || std::max(a, b) > most_matrix_aspect * std::min(a, b))
        return false;
    // About half its rectangle is dark: a table's frame and rules are far less.
    if (pixels < least_component_ink * a * b)
        return false;
    cv::Point2f corner[4];
    r.points(corner);
    // Whether each side is solid first, each sampled only as far as it can still be: most
    // letters have no two solid sides that meet. The others' dark runs only then.
    const auto sample = [&](int k, int i, bool solid_only) {
        return sample_side(dark, corner[k], corner[(k + 1) % 4], r.center, i == 0 ? 0.25f : 1.0f, solid_only);
    };
    bool solid[4];
    for (int k = 0; k < 4; ++k)
        solid[k] = sample(k, 0, true).dark_share >= solid_side || sample(k, 1, true).dark_share >= solid_side;
    const auto alternating = [&](int k) {
        return !solid[k] && std::max(sample(k, 0, false).darks, sample(k, 1, false).darks) >= least_side_darks;
    };
    for (int k = 0; k < 4; ++k)
        if (solid[k] && solid[(k + 1) % 4] && alternating((k + 2) % 4) && alternating((k + 3) % 4))
            return true;
    return false;
}

int root_of(std::vector<Scratch::Run>& runs, int i)
{
    while (runs[static_cast<std::size_t>(i)].parent != i) {
        Scratch::Run& r = runs[static_cast<std::size_t>(i)];
        r.parent = runs[static_cast<std::size_t>(r.parent)].parent;  // halves the path
        i = r.parent;
    }
    return i;
}

// Every component of set pixels of a mask (touching by corners too), from its runs in
// s.runs: those of a row joined with those of the row above that they overlap or touch
// diagonally. A component's root is its first run. `edges_of(y)` gives row y's edges.
template <class EdgesOf>
void label_runs(const cv::Mat& mask, Scratch& s, EdgesOf edges_of)
{
    std::vector<Scratch::Run>& runs = s.runs;
    runs.clear();
    std::size_t row_start = 0;  // the first run of the row above
    for (int y = 0; y < mask.rows; ++y) {
        const std::uint8_t* line = mask.ptr<std::uint8_t>(y);
        const std::size_t start = runs.size();
        int from = line[0] ? 0 : -1;
        for (int e : edges_of(y)) {
            if (kind(e))
                from = pos(e);
            else if (from >= 0)
                runs.push_back({from, pos(e) - 1, y, static_cast<int>(runs.size())}), from = -1;
        }
        if (from >= 0)
            runs.push_back({from, mask.cols - 1, y, static_cast<int>(runs.size())});
        std::size_t j = row_start;
        for (std::size_t i = start; i < runs.size(); ++i) {
            while (j < start && runs[j].x1 + 1 < runs[i].x0)
                ++j;
            for (std::size_t k = j; k < start && runs[k].x0 <= runs[i].x1 + 1; ++k) {
                const int a = root_of(runs, static_cast<int>(i)), b = root_of(runs, static_cast<int>(k));
                runs[static_cast<std::size_t>(std::max(a, b))].parent = std::min(a, b);
            }
        }
        row_start = start;
    }
}

bool matrix_figure(const cv::Mat& dark, Scratch& s)
{
    label_runs(dark, s, [&](int y) -> const std::vector<int>& { return row_edges(dark, y, s); });
    std::vector<Scratch::Run>& runs = s.runs;
    // Each component's runs in a list, its dark pixels added up.
    const std::size_t n = runs.size();
    s.pixels.assign(n, 0);
    s.first.assign(n, -1);
    s.next.resize(n);
    for (std::size_t i = n; i-- > 0;) {
        const std::size_t r = static_cast<std::size_t>(root_of(runs, static_cast<int>(i)));
        s.pixels[r] += runs[i].x1 - runs[i].x0 + 1;
        s.next[i] = s.first[r];
        s.first[r] = static_cast<int>(i);
    }
    for (std::size_t r = 0; r < n; ++r) {
        if (s.first[r] < 0 || s.pixels[r] < least_matrix_side * least_matrix_side / 4)
            continue;
        // The first and last dark pixel of each of its rows (its runs come row by row): they
        // hold every corner of its outline.
        s.ends.clear();
        int top = -1, left = 0, right = 0, x0 = dark.cols, x1 = -1;
        for (int i = s.first[r]; i >= 0; i = s.next[static_cast<std::size_t>(i)]) {
            const Scratch::Run& run = runs[static_cast<std::size_t>(i)];
            if (run.y != top && top >= 0) {
                s.ends.push_back({left, top});
                if (right != left)
                    s.ends.push_back({right, top});
            }
            if (run.y != top)
                top = run.y, left = run.x0, right = run.x1;
            left = std::min(left, run.x0), right = std::max(right, run.x1);
            x0 = std::min(x0, run.x0), x1 = std::max(x1, run.x1);
        }
        s.ends.push_back({left, top});
        if (right != left)
            s.ends.push_back({right, top});
        const int height = top - runs[static_cast<std::size_t>(s.first[r])].y + 1;
        if (std::min(x1 - x0 + 1, height) < least_matrix_side)
            continue;
        if (matrix_outline(dark, s.ends.data(), static_cast<int>(s.ends.size()), s.pixels[r]))
            return true;
    }
    return false;
}

bool finder_in(const cv::Mat& dark, Scratch& s) { return ring_or_guard_figure(dark, s) || matrix_figure(dark, s); }

}  // namespace

namespace detail {

void blob_boxes(const cv::Mat& mask, std::vector<cv::Rect>& boxes)
{
    boxes.clear();
    if (mask.empty() || mask.type() != CV_8UC1)
        return;
    const detail::Borrowed<Scratch> s(scratch_pool());
    label_runs(mask, *s, [&](int y) -> const std::vector<int>& {
        line_edges(mask.ptr<std::uint8_t>(y), mask.cols, s->edges);
        return s->edges;
    });
    std::vector<Scratch::Run>& runs = s->runs;
    std::vector<int>& index = s->first;  // of each root's box
    index.assign(runs.size(), -1);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const Scratch::Run& run = runs[i];
        const auto r = static_cast<std::size_t>(root_of(runs, static_cast<int>(i)));
        if (index[r] < 0) {
            index[r] = static_cast<int>(boxes.size());
            boxes.emplace_back(run.x0, run.y, run.x1 - run.x0 + 1, 1);
            continue;
        }
        cv::Rect& b = boxes[static_cast<std::size_t>(index[r])];
        const int x0 = std::min(b.x, run.x0), x1 = std::max(b.x + b.width, run.x1 + 1);
        b = cv::Rect(x0, b.y, x1 - x0, run.y - b.y + 1);
    }
}

SeenAlong first_look_along(const cv::Mat& copy)
{
    if (copy.empty() || copy.type() != CV_8UC1)
        return {false, false, false};
    const detail::Borrowed<Scratch> s(scratch_pool());
    bool contrast = false;
    const cv::Mat dark = dark_pixels(copy, *s, contrast);
    // Without an edge anywhere (blank paper, flat gray) neither reader finds a code.
    SeenAlong seen{false, false, false};
    if (contrast) {
        s->row_edges.resize(static_cast<std::size_t>(dark.rows));
        s->row_known.assign(static_cast<std::size_t>(dark.rows), 0);
        seen.rows = bars_across(dark, false, *s);
        seen.columns = bars_across(dark, true, *s);
        seen.blocks = blocks_in(dark, *s) && finder_in(dark, *s);
    }
    return seen;
}

}  // namespace detail

FirstLook first_look(const cv::Mat& copy)
{
    const detail::SeenAlong seen = detail::first_look_along(copy);
    return {seen.rows || seen.columns, seen.blocks};
}

}  // namespace velmaris
