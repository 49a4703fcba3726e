// velmor: smooths a series read one value per line by cutting its spectrum.
// The dialogue reads the series, shows it, optionally removes the line
// through its end points, shows the modulus of its spectrum, keeps the low
// frequencies up to the point the user chooses (square or parabolic weight),
// shows the smoothed series over the rotated one, repeats with new cuts on
// request, and writes one smoothed value per point to the file named last.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "console/console.hpp"
#include "plot/plot.hpp"
#include "programs/spectral/spectral_filter.hpp"

namespace {

using cplx = std::complex<double>;

constexpr const char* usage =
    "Usage: velmor [--png]\n"
    "Smooths a series by cutting its spectrum. Asks on the console for the file\n"
    "holding the series (the first number of each line is one value; at least 2\n"
    "values, as many as memory holds), whether to remove the line through the\n"
    "first and last points, whether to smooth, the filter (0 square, 1 parabolic)\n"
    "and the last spectrum point kept (columns 1 to 5), whether to repeat with\n"
    "another cut, and the name of the file that receives one smoothed value per\n"
    "line. Shows the series, the rotated series, the modulus of the spectrum and\n"
    "the smoothed series; without a display these pictures are written to\n"
    "velmor-NN.png.\n"
    "Options:\n"
    "  --png      write the pictures to velmor-NN.png also when a window shows them\n"
    "  --help     this text\n"
    "  --version  the version of the suite\n";

// The captions of every picture: the axis letter followed by blanks to nine
// characters.
constexpr std::string_view xlabel = "X        ";
constexpr std::string_view ylabel = "Y        ";

// A picture title as a field of 40 characters.
std::string title_field(std::string_view title) {
  std::string field(title);
  field.resize(40, ' ');
  return field;
}

// Storage for n values that the dialogue fills in full before it reads any:
// left unzeroed, so that fresh memory is touched once, by the step that
// fills it (a million points take over 80 MB of such arrays).
template <class T>
class fill_later {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  explicit fill_later(std::size_t n) : data_(std::allocator<T>().allocate(n)), n_(n) {}
  ~fill_later() { std::allocator<T>().deallocate(data_, n_); }
  fill_later(const fill_later&) = delete;
  fill_later& operator=(const fill_later&) = delete;
  T* data() const { return data_; }
  T& operator[](std::size_t i) const { return data_[i]; }

 private:
  T* data_;
  std::size_t n_;
};

// The series of the input file: the first number of every non-blank line.
// Stops with a message when the file holds fewer than two values (no line to
// rotate onto, no spectrum to cut) or more than the transforms can count.
std::vector<double> read_series(const std::string& name) {
  std::vector<double> y;
  auto src = console::open_input_file(name);
  // Room for a value per 8 bytes of the file, as a value per line of 8
  // characters or more takes: one allocation for most files rather than a
  // chain of copies; shorter lines grow it as usual.
  std::error_code ec;
  const std::uintmax_t bytes = std::filesystem::file_size(name, ec);
  if (!ec && bytes / 8 < std::numeric_limits<int>::max()) y.reserve(static_cast<std::size_t>(bytes / 8));
  double value = 0.0;
  while (console::read_first_number(*src, value)) {
    if (y.size() == static_cast<std::size_t>(std::numeric_limits<int>::max()))
      throw console::program_error("the file \"" + name + "\" holds more values than velmor can count");
    y.push_back(value);
  }
  if (y.empty()) throw console::program_error("the file \"" + name + "\" holds no value to smooth");
  if (y.size() == 1) {
    throw console::program_error("the file \"" + name +
                                 "\" holds a single value; smoothing needs at least two");
  }
  return y;
}

// Values near the largest double overflow in the rotation or in the sums of
// the transforms; the run stops rather than show or write infinities.
void check_finite(const std::string& name, const double* v, int n) {
  for (int i = 0; i < n; ++i) {
    if (!std::isfinite(v[i])) {
      throw console::program_error("the values of \"" + name + "\" are too large to transform");
    }
  }
}

// The cut point, from columns 1 to 5, asked again until it lies in 1..half
// so that the spectrum is only cut between its mean and its middle.
int read_cut(int half) {
  for (;;) {
    console::write_line("enter the point number for cutting the fft");
    const int cut = console::read_fixed_integer(1, 5);
    if (cut >= 1 && cut <= half) return cut;
    console::flush();
    std::cerr << console::program_name() << ": the cut point must be between 1 and " << half << ", not "
              << cut << std::endl;
  }
}

int run_dialogue() {
  console::write_line("enter file name containing data to FFT transform");
  const std::string input_name = console::read_input_name();
  const std::vector<double> y = read_series(input_name);
  const int n = static_cast<int>(y.size());
  const int half = n / 2;

  const auto size = static_cast<std::size_t>(n);
  fill_later<double> t(size), rotated(size);
  for (int i = 1; i <= n; ++i) t[static_cast<std::size_t>(i - 1)] = i;
  fill_later<cplx> spectrum(size), filtered(size), restored(size);
  // The modulus of the spectrum (third picture), then the smoothed series
  // of each pass (fourth picture), then the values written: each is done
  // with before the next is computed, so they share one array.
  fill_later<double> curve(size);
  double* const modulus = curve.data();
  double* const smoothed = curve.data();
  double* const values = curve.data();

  // The count in six columns, wider for a million values or more.
  const std::string count = std::to_string(n);
  console::write_raw_line(" N= " + console::edit_i(n, std::max(6, static_cast<int>(count.size()))));
  console::wait();

  plot::PLOT(n, t.data(), y.data(), title_field("graph"), xlabel, ylabel);
  plot::set_background_rgb(0);
  console::wait();

  console::write_line("do you wish to rotate data?");
  console::write_line("enter yes or no");
  const bool rotate = console::read_text(9) == "yes      ";
  const double slope = spectral::rotate_series(rotate, n, t.data(), y.data(), rotated.data());
  check_finite(input_name, rotated.data(), n);

  plot::PLOT(n, t.data(), rotated.data(), title_field("rotated y=f(t)"), xlabel, ylabel);
  plot::set_background_rgb(0);
  console::wait("press any button");

  // The restored series is not needed before the backward transform writes
  // it: its array holds the copy that the forward transform reads.
  spectral::transform_forward(n, rotated.data(), spectrum.data(), modulus, restored.data());
  check_finite(input_name, modulus, n);
  console::write_line("FFT");

  // The first half of the spectrum, by point number: the points the cut
  // is chosen from.
  if (half > 0) {
    plot::PLOT(half, t.data(), modulus, title_field("FFT modulus"), xlabel, ylabel);
    plot::set_background_rgb(0);
  }
  console::wait("press any button");

  console::write_line("do you wish to smooth data?");
  console::write_line("enter yes or no");
  const std::string smooth_answer = console::read_text(3);
  const bool smooth = !(smooth_answer == "no " || smooth_answer == "NO ");

  if (!smooth) {
    spectral::transform_backward(n, spectrum.data(), restored.data());
    console::write_line("coef");
  } else {
    console::write_line("enter 0 for square filter");
    console::write_line("enter 1 for parabolic filter");
    const int filter_type = console::read_integer();
    console::write_line_int("you can cut up to", half);
    for (;;) {
      const int cut = read_cut(half);
      spectral::filter_spectrum(n, half, filter_type, cut, spectrum.data(), filtered.data());
      console::wait();

      spectral::transform_backward(n, filtered.data(), restored.data());
      console::write_line("coef1");
      for (int i = 0; i < n; ++i) smoothed[i] = restored[static_cast<std::size_t>(i)].real();

      plot::PLOT2(n, t.data(), rotated.data(), t.data(), smoothed, title_field("smoothed real"), xlabel,
                  ylabel);
      plot::set_background_rgb(0);
      console::wait();

      console::write_line("do you wish to repeat smoothing?");
      console::write_line("enter yes or no");
      if (console::read_text(3) != "yes") break;
    }
  }

  for (int i = 1; i <= n; ++i)
    values[i - 1] = spectral::result_value(i, rotate, t.data(), y.data(), slope, restored.data());
  check_finite(input_name, values, n);

  console::write_line("enter file name for the smoothed results");
  // One line per point: a blank and the value in 1PE17.9.
  console::read_result_name([&](const std::string& name) {
    console::write_table(name, static_cast<std::size_t>(n), {values}, 17, 9);
  });
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const console::program_info info{"velmor", usage, plot::picture_option};
  return console::run_program(argc, argv, info, run_dialogue);
}
