// Headless pictures: PNG files named in drawing order, read back pixel for
// pixel, and the configuration the presenter resolves.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "plot/presenters.hpp"
#include "plot_support.hpp"

namespace {

namespace fs = std::filesystem;

// Draws on canvases in memory, writes them as PNG files and decodes those again, so the checks
// cover what reached the disk. The fixture gives each test an empty directory and removes it
// afterwards. One test compares a single file with its canvas, another follows a presenter from
// configure through repeated shows, and the last needs no directory because it only resolves
// sizes.
class PngPictures : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel test processes apart; tests within one process share the name,
    // hence the removal before creation.
    dir = fs::temp_directory_path() / ("plot_png_test_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(PngPictures, ReadBackEqualsTheCanvas) {
  plot::canvas pic(7, 5, plot::rgb(255, 255, 255));
  // Three different channel values make a swapped red and blue visible in the comparison.
  pic.set_color(plot::rgb(1, 2, 3));
  pic.move_to(0, 0);
  pic.line_to(6, 4);
  pic.set_color(plot::rgb(250, 128, 7));
  pic.move_to(6, 0);
  // Runs right to left along row 0 and ends on (0, 0), repainting the first line's starting pixel.
  pic.line_to(0, 0);
  std::string path = (dir / "p.png").string();
  ASSERT_TRUE(plot::write_png(pic, path));
  plot_test::image back = plot_test::read_png(path);
  ASSERT_EQ(back.width, 7);
  ASSERT_EQ(back.height, 5);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) EXPECT_EQ(back.at(x, y), pic.pixel(x, y)) << x << ", " << y;
  EXPECT_FALSE(fs::exists(dir / "p.png.part"));

  // A missing parent directory makes the write return false, and it must not be created.
  EXPECT_FALSE(plot::write_png(pic, (dir / "missing" / "q.png").string()));
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST_F(PngPictures, EachFinishedPictureIsAFileInDrawingOrder) {
  auto presenter = plot::make_png_presenter(dir.string(), "demo");
  plot::window_config c;
  ASSERT_TRUE(presenter->configure(c));
  EXPECT_EQ(c.pixel_width, 1024);
  EXPECT_EQ(c.pixel_height, 768);
  plot::canvas pic(c.pixel_width, c.pixel_height);
  for (int i = 0; i < 3; ++i) presenter->show(pic);
  for (const char* name : {"demo-01.png", "demo-02.png", "demo-03.png"}) {
    plot_test::image back = plot_test::read_png((dir / name).string());
    EXPECT_EQ(back.width, 1024) << name;
    EXPECT_EQ(back.height, 768) << name;
  }
  // Counts every directory entry, so a leftover partial file would fail here too.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 3);

  // A picture that cannot be written is reported, and the run goes on.
  auto nowhere = plot::make_png_presenter((dir / "missing").string(), "demo");
  ::testing::internal::CaptureStderr();
  nowhere->show(pic);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("cannot write the picture"), std::string::npos) << err;
  // Numbering belongs to the presenter: this one starts at 01 although the other has shown three
  // pictures.
  EXPECT_NE(err.find("demo-01.png"), std::string::npos) << err;
}

TEST(PngPresenter, AdjustsAnImpossibleSizeSoThatTheRetrySucceeds) {
  auto presenter = plot::make_png_presenter(".", "unused");
  plot::window_config c;
  c.pixel_width = 100000;
  c.pixel_height = 0;
  EXPECT_FALSE(presenter->configure(c));
  EXPECT_EQ(c.pixel_width, 16384);
  EXPECT_EQ(c.pixel_height, 768);
  // Passes the same c again, now 16384 x 768, so the corrected values must themselves be
  // acceptable.
  EXPECT_TRUE(presenter->configure(c));

  plot::window_config exact;
  exact.pixel_width = 300;
  exact.pixel_height = 200;
  EXPECT_TRUE(presenter->configure(exact));
  EXPECT_EQ(exact.pixel_width, 300);
  EXPECT_EQ(exact.pixel_height, 200);
}

}  // namespace
