// Errors handed back to a library caller: nothing printed, the process not
// stopped, the error thrown with its type, code, routine and message, and
// the error stack ready for the next call.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "library_run.hpp"
#include "splinelib/errors.hpp"
#include "splinelib/facade.hpp"

namespace splinelib {
namespace {

using testing_support::LibraryTest;

class ErrorCaptureTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    set_stop_handler([this] {
      ++stops_;
      throw testing_support::program_stopped{};
    });
  }
  int stops_ = 0;
};

// The error DSPLEZ hands back for a call, or a default-made one (code -1)
// when the call returns normally.
library_error run_dsplez(const std::vector<double>& x, int itype, int ider, int n,
                         std::vector<double>& value) {
  const std::vector<double> y(x.size(), 1.0);
  const std::vector<double> xvec{0.25, 0.5};
  value.assign(2, -7.0);
  try {
    DSPLEZ(static_cast<int>(x.size()), x.data(), y.data(), itype, ider, n, xvec.data(), value.data());
  } catch (const library_error& e) {
    return e;
  }
  return library_error(0, -1, "", "");
}

TEST_F(ErrorCaptureTest, ErrorsAreHandedBackWithoutPrintingOrStopping) {
  const std::vector<double> distinct{0, 0.2, 0.4, 0.6, 0.8, 1.0};
  const std::vector<double> repeated{0, 1, 2, 3, 4, 5, 1};
  struct expectation {
    std::vector<double> x;
    int itype, ider, n;
    int type, code;
    std::string routine, message;
  };
  const std::vector<expectation> cases{
      // Both argument errors of one call, the first one's type and code.
      {distinct, 9, -1, 0, 5, 1, "DSPLEZ",
       "The length of XVEC must be at least 1 while N = 0 is given.\n"
       "The order of the derivative to be evaluated must be nonnegative, but IDER = -1."},
      // A fatal error posted below the entry level, named after the entry.
      {repeated, 6, 0, 2, 4, 1, "DSPLEZ",
       "Points in the data point abscissas array, XDATA, must be distinct, but XDATA(2) = XDATA(7) = "
       "1.000000000000000D+00."},
      {distinct, 16, 0, 2, 5, 3, "DSPLEZ",
       "The value of ITYPE must be in the range 1,..,15, but ITYPE = 16."},
  };
  for (const expectation& c : cases) {
    SCOPED_TRACE(c.message);
    error_capture capture;
    std::vector<double> value;
    const library_error e = run_dsplez(c.x, c.itype, c.ider, c.n, value);
    EXPECT_EQ(e.type(), c.type);
    EXPECT_EQ(e.code(), c.code);
    EXPECT_EQ(e.routine(), c.routine);
    EXPECT_EQ(std::string(e.what()), c.message);
    EXPECT_EQ(value, std::vector<double>(2, -7.0));
    EXPECT_TRUE(capture.warnings().empty());
  }
  EXPECT_EQ(output_, "");
  EXPECT_EQ(stops_, 0);
}

TEST_F(ErrorCaptureTest, TheNextCallRunsCleanAfterAnError) {
  error_capture capture;
  std::vector<double> value;
  EXPECT_EQ(run_dsplez({0, 1, 2, 3, 4, 1}, 9, 0, 2, value).type(), kFatal);
  // A straight line is kept by the smoothing spline.
  const std::vector<double> x{0, 0.2, 0.4, 0.6, 0.8, 1.0};
  EXPECT_EQ(run_dsplez(x, 9, 0, 2, value).code(), -1);
  EXPECT_NEAR(value[0], 1.0, 1e-12);
  EXPECT_NEAR(value[1], 1.0, 1e-12);
  EXPECT_EQ(N1RTY(1), 0);
  EXPECT_EQ(output_, "");
}

TEST_F(ErrorCaptureTest, WarningsAreKeptAndTheCallGoesOn) {
  error_capture capture;
  E1PSH("DWARN");
  set_message_int(1, 3);
  E1MES(kWarning, 2, "Something to know: %(I1).");
  E1POP("DWARN");
  ASSERT_EQ(capture.warnings().size(), 1u);
  EXPECT_EQ(capture.warnings()[0].type(), kWarning);
  EXPECT_EQ(capture.warnings()[0].code(), 2);
  EXPECT_EQ(capture.warnings()[0].routine(), "DWARN");
  EXPECT_EQ(std::string(capture.warnings()[0].what()), "Something to know: 3.");
  EXPECT_EQ(output_, "");
}

// A capture receives the errors of its own thread only: a call on another
// thread at the same time prints and stops as that thread says, and a
// capture there receives that thread's errors.
TEST_F(ErrorCaptureTest, ACaptureBelongsToTheThreadThatMadeIt) {
  error_capture capture;
  std::string printed_there, captured_there;
  std::thread([&] {
    detail::set_error_output([&](std::string_view text) { printed_there += text; });
    E1PSH("DWARN");
    E1MES(kWarning, 2, "Printed there.");
    E1POP("DWARN");
    detail::set_error_output(nullptr);
    error_capture own;
    std::vector<double> value;
    captured_there = run_dsplez({0, 1, 2, 3, 4, 5, 1}, 6, 0, 2, value).what();
  }).join();
  EXPECT_EQ(printed_there, "\n *** WARNING  ERROR 2 from DWARN.  Printed there.\n");
  EXPECT_NE(captured_there.find("must be distinct"), std::string::npos) << captured_there;
  EXPECT_TRUE(capture.warnings().empty());
  EXPECT_EQ(output_, "");
  EXPECT_EQ(stops_, 0);
}

TEST_F(ErrorCaptureTest, AnyExceptionLeavesTheStackAtTheCallersLevel) {
  {
    error_capture capture;
    try {
      E1PSH("DOUTER");
      E1PSH("DINNER");
      throw std::runtime_error("out of the library");
    } catch (const std::runtime_error&) {
    }
  }
  // Back at the program's level: an immediate error of a routine called
  // now prints without a traceback, and prints at all.
  EXPECT_TRUE(as_program([] {
    E1PSH("DNEXT");
    E1MES(kTerminal, 1, "Stops.");
    E1POP("DNEXT");
  }));
  EXPECT_TRUE(printed("TERMINAL ERROR 1 from DNEXT.  Stops.")) << output_;
  EXPECT_EQ(output_.find("traceback"), std::string::npos);
}

TEST_F(ErrorCaptureTest, FixedMessagesOutsideTheStackAreHandedBackToo) {
  error_capture capture;
  try {
    IMACH(13);
    FAIL() << "IMACH(13) returned";
  } catch (const library_error& e) {
    EXPECT_EQ(e.type(), kTerminal);
    EXPECT_EQ(std::string(e.what()),
              "TERMINAL ERROR 5 from IMACH.  The argument must be between 1 and 12 inclusive. N =     13.");
  }
  EXPECT_EQ(output_, "");
}

}  // namespace
}  // namespace splinelib
