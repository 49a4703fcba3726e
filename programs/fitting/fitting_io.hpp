// Files of the console fitting programs: (x, y) points in, and grid
// abscissa, value and first derivative out.
#pragma once

#include <string>
#include <vector>

namespace fitting {

// Throws console::program_error when SPLINELIB_THREADS is set to something
// that is not a thread count (the library would take its default count
// instead), so that a mistyped setting is reported before the dialogue
// starts rather than ignored.
void check_thread_setting();

// Reads (x, y) pairs from the named file (created empty when missing), a
// pair beginning on a new line and completed from the next one when a line
// holds one number, a lone trailing x dropped; as many pairs as memory
// holds. Throws console::program_error when the file holds no complete pair
// (or more than an int counts), and console::input_error for a value that
// cannot be read.
void read_points(const std::string& name, std::vector<double>& x, std::vector<double>& f);

// n grid abscissae from first with step |(last - first) / (n - 1)|; a grid of
// one point is just first. n < 1 gives an empty grid (the library reports
// it).
std::vector<double> make_grid(double first, double last, int n);

// The end of both dialogues: the spline of method type itype fitted to
// (x, f) and its first derivative evaluated on the grid (a grid of n < 1
// points is left to the library, which reports it), then the output file
// asked for and written. Where the file's first or last point is not an
// extreme of the abscissae, so that the grid covers only part of the data
// (or runs past it), a note on standard error says what it covers.
void evaluate_and_write(int itype, const std::vector<double>& x, const std::vector<double>& f, int n,
                        const std::vector<double>& grid);

}  // namespace fitting
