// DFFTCF and DFFTCB over FFTW's one-dimensional complex DFT: FFTW's
// mixed-radix and prime-length (Rader, Bluestein) codelets give O(n log n)
// for every length. Each call makes an FFTW_ESTIMATE plan, which measures
// nothing and never writes the arrays while planning, runs it once and
// destroys it; FFTW's planner remembers the plans it has chosen, so planning
// a length again is cheap. FFTW's planner is one per process and not safe
// to enter from two threads at once, so making and destroying a plan is
// serialised by one lock; running a plan is safe, and transforms of
// several threads run at the same time.
#include "programs/spectral/fft.hpp"

#include <fftw3.h>

#include <mutex>
#include <new>

namespace spectral {

namespace detail {

namespace {
// Held while FFTW's planner makes or destroys a plan.
std::mutex planner_lock;
}  // namespace

// std::complex<double> and fftw_complex share their layout (real part, then
// imaginary part), which FFTW documents for exactly this cast. An out-of-place
// complex transform planned with FFTW_PRESERVE_INPUT does not write its input,
// so dropping const on it is sound.
void run_transform(int n, const std::complex<double>* in, std::complex<double>* out, int sign) {
  if (n < 1) return;
  auto* src = reinterpret_cast<fftw_complex*>(const_cast<std::complex<double>*>(in));
  auto* dst = reinterpret_cast<fftw_complex*>(out);
  fftw_plan plan;
  {
    const std::lock_guard<std::mutex> lock(planner_lock);
    plan = fftw_plan_dft_1d(n, src, dst, sign, FFTW_ESTIMATE | FFTW_PRESERVE_INPUT);
  }
  if (plan == nullptr) {
    // FFTW plans every length >= 1 under FFTW_ESTIMATE; a null plan means
    // it could not obtain memory.
    throw std::bad_alloc();
  }
  fftw_execute(plan);
  const std::lock_guard<std::mutex> lock(planner_lock);
  fftw_destroy_plan(plan);
}

}  // namespace detail

void DFFTCF(int n, const std::complex<double>* c, std::complex<double>* F) {
  detail::run_transform(n, c, F, FFTW_FORWARD);
}

void DFFTCB(int n, const std::complex<double>* F, std::complex<double>* c) {
  detail::run_transform(n, F, c, FFTW_BACKWARD);
}

}  // namespace spectral
