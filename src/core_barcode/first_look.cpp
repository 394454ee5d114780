// The first look at a search copy: whether it holds dark structure of a code's size and
// density at all, before zbar and zxing-cpp are asked to search it.

#include "core_barcode/barcode_reader.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

namespace velmaris {
namespace {

// Dark and light are told apart against the neighbourhood, as zxing-cpp's binarizer does
// (8 x 8 blocks): a faded code is as dark against its paper as a black one. Blocks whose
// neighbourhood varies by less than this are flat; zbar and zxing-cpp need more contrast than
// this to find an edge.
constexpr int block = 8;
constexpr int min_contrast = 16;

// 1 where the copy is dark against its neighbourhood of 3 x 3 blocks.
cv::Mat dark_pixels(const cv::Mat& gray)
{
    const int bw = (gray.cols + block - 1) / block, bh = (gray.rows + block - 1) / block;
    std::vector<std::uint8_t> lo(static_cast<std::size_t>(bw) * bh, 255), hi(lo.size(), 0);
    for (int y = 0; y < gray.rows; ++y) {
        const std::uint8_t* row = gray.ptr<std::uint8_t>(y);
        std::uint8_t* l = &lo[static_cast<std::size_t>(y / block) * bw];
        std::uint8_t* h = &hi[static_cast<std::size_t>(y / block) * bw];
        for (int bx = 0; bx < bw; ++bx) {
            const int x0 = bx * block, x1 = std::min(gray.cols, x0 + block);
            std::uint8_t a = l[bx], b = h[bx];
            for (int x = x0; x < x1; ++x)
                a = std::min(a, row[x]), b = std::max(b, row[x]);
            l[bx] = a, h[bx] = b;
        }
    }
    // Each block's threshold from its neighbourhood: the middle of its range, or for a flat
    // neighbourhood all dark or all light.
    std::vector<std::uint8_t> limit(lo.size());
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
    cv::Mat dark(gray.size(), CV_8UC1);
    std::vector<std::uint8_t> limits(static_cast<std::size_t>(gray.cols));
    for (int y = 0; y < gray.rows; ++y) {
        if (y % block == 0)
            for (int x = 0; x < gray.cols; ++x)
                limits[static_cast<std::size_t>(x)] = limit[static_cast<std::size_t>(y / block) * bw + x / block];
        const std::uint8_t* row = gray.ptr<std::uint8_t>(y);
        std::uint8_t* out = dark.ptr<std::uint8_t>(y);
        for (int x = 0; x < gray.cols; ++x)
            out[x] = row[x] < limits[static_cast<std::size_t>(x)] ? 1 : 0;
    }
    return dark;
}

// ---- Bars: a linear code crossed by a line gives many edges close together, and a line
// further along its bars gives the same edges again, all shifted alike (by no more than
// that distance for a code turned up to 45 degrees). Text gives many edges too, but its
// strokes are short: a line that far on runs through the gap between two lines of text,
// or through other parts of the letters.

// Every third line is looked at.
constexpr int line_step = 3;
// The fewest edges of a linear code the readers decode: eight bars (Codabar or ITF with
// the fewest characters, Code 128 with start, check and stop), and the widest element of
// one (four modules of Code 128 at 8 pixels a module, far above any label's code).
constexpr int window_edges = 16;
constexpr int widest_element = 32;
// How far along the bars the edges must repeat: eight times the window's middle element
// width, within these bounds. Printed codes are far taller than that (at least 15 % of
// their length, and a quarter inch, by the symbologies' rules); a letter's strokes are
// about eight times as long as they are wide, and often far shorter.
constexpr int element_reach = 8;
constexpr int least_reach = 15, most_reach = 48;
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
    std::uint8_t previous = line[0];
    for (int i = 1; i < n; ++i) {
        const std::uint8_t v = line[i];
        if (v != previous)
            edges.push_back(v ? i | dark_start : i);
        previous = v;
    }
}

// Whether the edges `a[first, first + window_edges)` appear again among `b`, all shifted
// alike by at most `reach` (and the slack).
bool repeated(const std::vector<int>& a, std::size_t first, const std::vector<int>& b, int reach)
{
    const auto before = [](int e, int v) { return pos(e) < v; };
    // The shift is one that takes one of the window's first edges onto an edge of b.
    for (std::size_t k = first; k < first + window_edges - edges_matched + 1; ++k) {
        const int at = pos(a[k]);
        for (auto it = std::lower_bound(b.begin(), b.end(), at - reach - edge_slack, before); it != b.end() && pos(*it) <= at + reach + edge_slack;
             ++it) {
            if (kind(*it) != kind(a[k]))
                continue;
            const int shift = pos(*it) - at;
            int matched = 0;
            auto j = b.begin();
            for (std::size_t i = first; i < first + window_edges; ++i) {
                const int want = pos(a[i]) + shift;
                j = std::lower_bound(j, b.end(), want - edge_slack, before);
                for (auto m = j; m != b.end() && pos(*m) <= want + edge_slack; ++m)
                    if (kind(*m) == kind(a[i])) {
                        ++matched;
                        break;
                    }
            }
            if (matched >= edges_matched)
                return true;
        }
    }
    return false;
}

// How far along the bars the edges of a window must repeat, in whole line steps; 0 for a
// window whose widest element is more than this many times its middle one (a code's widest
// is four modules, its middle one at least one: rules of a table with text between them
// are not a code).
constexpr int widest_to_middle = 6;

int reach_of(const std::vector<int>& e, std::size_t first)
{
    int widths[window_edges - 1];
    for (std::size_t i = 0; i + 1 < window_edges; ++i)
        widths[i] = pos(e[first + i + 1]) - pos(e[first + i]);
    const int widest = *std::max_element(widths, widths + window_edges - 1);
    std::nth_element(widths, widths + window_edges / 2, widths + window_edges - 1);
    const int middle = widths[window_edges / 2];
    if (widest > widest_to_middle * middle)
        return 0;
    const int reach = std::clamp(element_reach * middle, least_reach, most_reach);
    return (reach + line_step - 1) / line_step * line_step;
}

// Whether the window of line `l` repeats on every looked-at line up to its reach: bars are
// unbroken, while lines of text repeat at their pitch with gaps between them.
bool repeated_along(const std::vector<std::vector<int>>& lines, std::size_t l, std::size_t first)
{
    const int reach = reach_of(lines[l], first);
    if (reach == 0 || l + static_cast<std::size_t>(reach / line_step) >= lines.size())
        return false;
    for (int d = line_step; d <= reach; d += line_step)
        if (!repeated(lines[l], first, lines[l + static_cast<std::size_t>(d / line_step)], d))
            return false;
    return true;
}

// Whether the rows of a mask cross bars that a row further on crosses again.
bool bars_across(const cv::Mat& dark)
{
    if (dark.rows <= least_reach || dark.cols < window_edges)
        return false;
    std::vector<std::vector<int>> lines(static_cast<std::size_t>((dark.rows + line_step - 1) / line_step));
    for (std::size_t i = 0; i < lines.size(); ++i)
        line_edges(dark.ptr<std::uint8_t>(static_cast<int>(i) * line_step), dark.cols, lines[i]);
    for (std::size_t l = 0; l < lines.size(); ++l) {
        const std::vector<int>& e = lines[l];
        // Groups of edges close together; windows of them, half-overlapping, compared.
        std::size_t start = 0;
        for (std::size_t i = 1; i <= e.size(); ++i) {
            if (i < e.size() && pos(e[i]) - pos(e[i - 1]) <= widest_element)
                continue;
            if (i - start >= window_edges)
                for (std::size_t w = start;; w += window_edges / 2) {
                    const std::size_t first = std::min(w, i - window_edges);
                    if (repeated_along(lines, l, first))
                        return true;
                    if (first == i - window_edges)
                        break;
                }
            start = i;
        }
    }
    return false;
}

// ---- Blocks: a two-dimensional code is a square at least eight modules across, about half
// dark, whose rows and columns nearly all cross two edges or more within any part of it
// eight modules across. A square of that size over text holds the blank rows between its
// lines and the sparse rows of its capitals and ascenders; a piece of a large letter has
// rows or columns that run along one stroke.

constexpr int cell = 4;
constexpr int square_cells = 4;       // a square is 4 x 4 cells: 16 to 128 pixels at four sizes
constexpr int levels = 4;
constexpr double lines_with_edges = 0.75;  // of a square's rows, and of its columns
constexpr double least_ink = 0.25, most_ink = 0.75;

// Per cell of one size: its dark pixels, and for each of its rows (and columns) the edges
// along it inside the cell, counted up to two.
struct Cells {
    int size = 0, cols = 0, rows = 0;
    std::vector<std::uint32_t> ink;
    std::vector<std::uint8_t> across;  // [cell][size]: edges along each row
    std::vector<std::uint8_t> down;    // [cell][size]: edges down each column

    std::size_t at(int x, int y) const { return static_cast<std::size_t>(y) * cols + x; }
};

Cells finest_cells(const cv::Mat& dark)
{
    Cells c;
    c.size = cell, c.cols = dark.cols / cell, c.rows = dark.rows / cell;
    const std::size_t n = static_cast<std::size_t>(c.cols) * c.rows;
    c.ink.assign(n, 0);
    c.across.assign(n * cell, 0);
    c.down.assign(n * cell, 0);
    for (int y = 0; y < c.rows * cell; ++y) {
        const std::uint8_t* row = dark.ptr<std::uint8_t>(y);
        const std::uint8_t* up = dark.ptr<std::uint8_t>(std::max(0, y - 1));
        const int r = y % cell;
        for (int cx = 0; cx < c.cols; ++cx) {
            const std::size_t k = c.at(cx, y / cell);
            int along = 0;
            for (int i = 0; i < cell; ++i) {
                const int x = cx * cell + i;
                c.ink[k] += row[x];
                along += x > 0 && row[x] != row[x - 1];
                std::uint8_t& d = c.down[k * cell + i];
                d = static_cast<std::uint8_t>(std::min(2, d + (row[x] != up[x])));
            }
            c.across[k * cell + r] = static_cast<std::uint8_t>(std::min(2, along));
        }
    }
    return c;
}

// Cells of twice the size, from 2 x 2 cells.
Cells coarser(const Cells& f)
{
    Cells c;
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
    return c;
}

bool square_found(const Cells& c)
{
    const int side = square_cells * c.size;
    const int need = static_cast<int>(lines_with_edges * side + 0.5);
    const double area = double(side) * side;
    const std::size_t s = static_cast<std::size_t>(c.size);
    for (int y = 0; y + square_cells <= c.rows; ++y)
        for (int x = 0; x + square_cells <= c.cols; ++x) {
            std::uint32_t ink = 0;
            for (int j = 0; j < square_cells; ++j)
                for (int i = 0; i < square_cells; ++i)
                    ink += c.ink[c.at(x + i, y + j)];
            if (ink < least_ink * area || ink > most_ink * area)
                continue;
            int rows = 0, cols = 0;
            for (int j = 0; j < square_cells; ++j)
                for (std::size_t r = 0; r < s; ++r) {
                    int along = 0, downwards = 0;
                    for (int i = 0; i < square_cells; ++i) {
                        along += c.across[c.at(x + i, y + j) * s + r];
                        downwards += c.down[c.at(x + j, y + i) * s + r];
                    }
                    rows += along >= 2;
                    cols += downwards >= 2;
                }
            if (rows >= need && cols >= need)
                return true;
        }
    return false;
}

bool blocks_in(const cv::Mat& dark)
{
    Cells c = finest_cells(dark);
    for (int level = 0; level < levels; ++level) {
        if (c.cols < square_cells || c.rows < square_cells)
            return false;
        if (square_found(c))
            return true;
        if (level + 1 < levels)
            c = coarser(c);
    }
    return false;
}

}  // namespace

FirstLook first_look(const cv::Mat& copy)
{
    if (copy.empty() || copy.type() != CV_8UC1)
        return {false, false};
    const cv::Mat dark = dark_pixels(copy);
    FirstLook look;
    // Bars across the rows, then (turned) across the columns.
    look.bars = bars_across(dark);
    if (!look.bars) {
        cv::Mat turned;
        cv::transpose(dark, turned);
        look.bars = bars_across(turned);
    }
    look.blocks = blocks_in(dark);
    return look;
}

}  // namespace velmaris
